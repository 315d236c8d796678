#pragma once

#include "processor/PresetFileStatus.h"

#include <juce_core/juce_core.h>

#include <functional>

class TorlinAudioProcessor;

// The three ways the editor's panels reach the processor, as callbacks, so that the panels need
// no reference to it. Each holder keeps its own copy; an empty member is never called (an empty
// loadPresetFromFile counts as nothing loaded, an empty setCabFile as status 4).
struct ProcessorActions
{
    // Writes the current state as a preset file; true on success.
    std::function<bool(const juce::File&)> savePresetToFile;
    // Reads a preset file and applies it; true when anything was loaded.
    std::function<bool(const juce::File&)> loadPresetFromFile;
    // Gives the active channel a new impulse-response path (the file slot is ignored); returns
    // its status code 0 to 4.
    std::function<int(int, const juce::String&)> setCabFile;

    // The same work as the two preset callbacks, telling why it failed, so that the presets
    // browser can say so. Either may be empty; the browser then uses the plain form.
    std::function<juce::Result(const juce::File&)> savePresetToFileWithResult;
    std::function<PresetFileStatus(const juce::File&)> loadPresetFromFileWithStatus;

    // A record whose callbacks act on the given processor, which must outlive every copy.
    static ProcessorActions forProcessor(TorlinAudioProcessor& processor);
};

// The operations behind the callbacks; called on the message thread (or by a headless host).
namespace ProcessorActionOps
{
// Writes the state document through a temporary file that then replaces the target once all of
// it is on the disk; any failure returns false and leaves an existing target as it was.
bool savePresetToFile(TorlinAudioProcessor& processor, const juce::File& file);
// As savePresetToFile, with a message that says what failed.
juce::Result savePresetToFileWithResult(TorlinAudioProcessor& processor, const juce::File& file);
// Writes the preset file's text to a stream whose file the caller puts in place itself.
void writePreset(TorlinAudioProcessor& processor, juce::OutputStream& out);

// Parses and applies a preset file with the processor's parameter notifications suppressed, then
// lets the processor re-read what was loaded (always, also when nothing was). True when the
// parameters or the impulse-response paths were loaded.
bool loadPresetFromFile(TorlinAudioProcessor& processor, const juce::File& file);
// As loadPresetFromFile, answering `loaded` or the cause of the failure.
PresetFileStatus loadPresetFromFileWithStatus(TorlinAudioProcessor& processor, const juce::File& file);
// Applies a state chunk as setStateInformation does, answering `loaded` or why it was not.
PresetFileStatus restoreStateChunk(TorlinAudioProcessor& processor, const void* data, size_t numBytes);

// Stores the path for the channel that is active now and returns its status code.
int setCabFile(TorlinAudioProcessor& processor, int fileSlot, const juce::String& path);
} // namespace ProcessorActionOps
