#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

class TorlinAudioProcessor;
class IRCabProcessor;

// Operations of trubaxon-host that go beyond the generic juce::AudioProcessor interface and need
// the Trubaxon processor itself. Each returns juce::Result::ok() or a failure with a one-line message.
namespace HostExtensions
{
// The Trubaxon processor, built from the product's own models as the plug-in factory builds it,
// together with its impulse-response cabinets, so that the host can see when their background
// loads are done.
class Instance
{
public:
    Instance();
    ~Instance();

    juce::AudioProcessor& processor();

    // True when every impulse-response cabinet the current bus layout runs plays the active
    // channel's file alone (its load and the engine cross-fade are over), or when there is nothing
    // to wait for: the channel has no file, the file disappeared, or its impulse-response switch is
    // off. A load only advances while blocks are processed with the switch on, so the caller
    // feeds blocks until this holds.
    bool impulseResponseReady() const;

    // What the loader threads of those cabinets have done with the load the last block started.
    enum class Load
    {
        working, // still reading or building
        built,   // every engine built (or nothing to build): taken over, or the next blocks take them over
        failed   // a file could not be read, or held no audio, by the time the loader got to it
    };
    Load impulseResponseLoad() const;

    // The active channel's impulse response when its cabinet cannot play it: the file was
    // refused when it was handed over (status 1 to 4, as setImpulseResponse reports them), or the
    // loader could not read it (status 0, loadFailed). The path is empty when it was refused as a
    // path (not absolute, or not storable).
    struct ImpulseResponseProblem
    {
        int channel = 0;
        juce::String path;
        int status = 0;
        bool loadFailed = false;
    };
    std::optional<ImpulseResponseProblem> impulseResponseProblem() const;

private:
    // The end of the cabinets the current bus layout runs (the first ones, in audio-channel order).
    std::vector<IRCabProcessor*>::const_iterator usedCabinetsEnd() const;

    std::unique_ptr<TorlinAudioProcessor> trubaxon;
    std::vector<IRCabProcessor*> cabinets; // owned by the processor, in audio-channel order
};

// Why the cabinet refused an impulse-response file, as a phrase after its name, for the status
// codes 1 to 4 of setCabFileName.
juce::String describeImpulseResponseStatus(int status);

// Gives the active channel an impulse-response file (an absolute path).
juce::Result setImpulseResponse(juce::AudioProcessor& processor, const juce::File& file);

// Loads a preset file as the editor's presets browser would; a failure's message is a phrase
// that follows the file's name ("does not exist").
juce::Result loadPreset(juce::AudioProcessor& processor, const juce::File& file);

// Restores a state chunk as setStateInformation does; a failure's message says why the chunk
// was not restored, as a phrase that follows the file's name.
juce::Result restoreState(juce::AudioProcessor& processor, const juce::MemoryBlock& chunk);

// Writes the processor's state as a preset file's text. The caller writes it to a temporary file
// next to the target and puts it in place itself.
juce::Result savePreset(juce::AudioProcessor& processor, juce::OutputStream& out);
} // namespace HostExtensions
