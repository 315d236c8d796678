/*
 * Binds the editor's callbacks to one processor and carries out the preset and state-chunk
 * operations behind them. Each save builds the state document with PresetXmlSerializer and hands
 * it to the serializer's writers. Each load parses a file or chunk into a document and routes it
 * through applyDocument. That function loads the document with parameter notifications suppressed,
 * always passes the result to the processor, and turns the outcome into a PresetFileStatus.
 */
#include "processor/ProcessorActions.h"

#include "processor/PluginProcessor.h"
#include "processor/PresetXmlSerializer.h"

#include <limits>

ProcessorActions ProcessorActions::forProcessor(TorlinAudioProcessor& processor)
{
    ProcessorActions actions;
    // Each lambda captures the processor by reference and only forwards to ProcessorActionOps, so
    // every copy of the record is usable only while that processor lives.
    actions.savePresetToFile = [&processor](const juce::File& file) {
        return ProcessorActionOps::savePresetToFile(processor, file);
    };
    actions.loadPresetFromFile = [&processor](const juce::File& file) {
        return ProcessorActionOps::loadPresetFromFile(processor, file);
    };
    actions.setCabFile = [&processor](int fileSlot, const juce::String& path) {
        return ProcessorActionOps::setCabFile(processor, fileSlot, path);
    };
    actions.savePresetToFileWithResult = [&processor](const juce::File& file) {
        return ProcessorActionOps::savePresetToFileWithResult(processor, file);
    };
    actions.loadPresetFromFileWithStatus = [&processor](const juce::File& file) {
        return ProcessorActionOps::loadPresetFromFileWithStatus(processor, file);
    };
    return actions;
}

namespace ProcessorActionOps
{
namespace
{
// Applies a parsed document (or nothing) as a preset load does and tells what came of it.
PresetFileStatus applyDocument(TorlinAudioProcessor& processor, const juce::XmlElement* document,
                               PresetFileStatus parseStatus)
{
    PresetXmlSerializer::LoadResult result;
    // With no document nothing is loaded, yet the default result still goes to
    // applyPresetLoadResult below.
    if (document != nullptr)
    {
        // The guard ends with this block, so notifications are back on before
        // applyPresetLoadResult runs.
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(processor);
        const PresetXmlSerializer serializer;
        result = serializer.loadRoutedXml(*document, processor.parameterState, processor.parameterIds,
                                          processor.nonParamState);
    }
    processor.applyPresetLoadResult(result);
    if (result.parametersLoaded || result.nonParamsLoaded)
        return PresetFileStatus::loaded;
    // A document that parsed but carried neither part is notAPreset; with no document the parser's
    // cause is passed on, such as tooLarge from restoreStateChunk.
    return document != nullptr ? PresetFileStatus::notAPreset : parseStatus;
}
} // namespace

juce::Result savePresetToFileWithResult(TorlinAudioProcessor& processor, const juce::File& file)
{
    const PresetXmlSerializer serializer;
    const auto document =
        serializer.createPluginStateXml(processor.parameterState, processor.parameterIds, processor.nonParamState);
    // Reports a null document as a failed Result instead of dereferencing it.
    if (document == nullptr)
        return juce::Result::fail("there is no state to save");
    return PresetXmlSerializer::writeXmlFile(*document, file);
}

bool savePresetToFile(TorlinAudioProcessor& processor, const juce::File& file)
{
    return savePresetToFileWithResult(processor, file).wasOk();
}

void writePreset(TorlinAudioProcessor& processor, juce::OutputStream& out)
{
    const PresetXmlSerializer serializer;
    const auto document =
        serializer.createPluginStateXml(processor.parameterState, processor.parameterIds, processor.nonParamState);
    PresetXmlSerializer::writeXmlText(*document, out);
}

PresetFileStatus loadPresetFromFileWithStatus(TorlinAudioProcessor& processor, const juce::File& file)
{
    // The status is read only when no document comes back; it then holds the cause that
    // parseXmlFile gave.
    auto status = PresetFileStatus::notAPreset;
    const auto document = PresetXmlSerializer::parseXmlFile(file, &status);
    return applyDocument(processor, document.get(), status);
}

bool loadPresetFromFile(TorlinAudioProcessor& processor, const juce::File& file)
{
    return loadPresetFromFileWithStatus(processor, file) == PresetFileStatus::loaded;
}

PresetFileStatus restoreStateChunk(TorlinAudioProcessor& processor, const void* data, size_t numBytes)
{
    // parseStateChunk takes an int size, so a larger chunk is refused here before the cast could
    // change its value; it still passes through applyDocument.
    if (numBytes > static_cast<size_t>(std::numeric_limits<int>::max()))
        return applyDocument(processor, nullptr, PresetFileStatus::tooLarge);
    auto status = PresetFileStatus::notAPreset;
    const auto document = PresetXmlSerializer::parseStateChunk(data, static_cast<int>(numBytes), &status);
    return applyDocument(processor, document.get(), status);
}

int setCabFile(TorlinAudioProcessor& processor, int /*fileSlot*/, const juce::String& path)
{
    // The slot argument is unused: the path goes to whichever channel selectedChannel holds at the
    // moment of the call.
    return processor.setCabFileName(processor.selectedChannel.load(), path);
}
} // namespace ProcessorActionOps
