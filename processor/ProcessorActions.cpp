#include "processor/ProcessorActions.h"

#include "processor/PluginProcessor.h"
#include "processor/PresetXmlSerializer.h"

ProcessorActions ProcessorActions::forProcessor(TorlinAudioProcessor& processor)
{
    ProcessorActions actions;
    actions.savePresetToFile = [&processor](const juce::File& file) {
        return ProcessorActionOps::savePresetToFile(processor, file);
    };
    actions.loadPresetFromFile = [&processor](const juce::File& file) {
        return ProcessorActionOps::loadPresetFromFile(processor, file);
    };
    actions.setCabFile = [&processor](int fileSlot, const juce::String& path) {
        return ProcessorActionOps::setCabFile(processor, fileSlot, path);
    };
    return actions;
}

namespace ProcessorActionOps
{
bool savePresetToFile(TorlinAudioProcessor& processor, const juce::File& file)
{
    const PresetXmlSerializer serializer;
    const auto document =
        serializer.createPluginStateXml(processor.parameterState, processor.parameterIds, processor.nonParamState);
    if (document == nullptr)
        return false;
    return PresetXmlSerializer::writeXmlFile(*document, file);
}

bool loadPresetFromFile(TorlinAudioProcessor& processor, const juce::File& file)
{
    PresetXmlSerializer::LoadResult result;
    if (const auto document = PresetXmlSerializer::parseXmlFile(file))
    {
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(processor);
        const PresetXmlSerializer serializer;
        result = serializer.loadRoutedXml(*document, processor.parameterState, processor.parameterIds,
                                          processor.nonParamState);
    }
    processor.applyPresetLoadResult(result);
    return result.parametersLoaded || result.nonParamsLoaded;
}

int setCabFile(TorlinAudioProcessor& processor, int /*fileSlot*/, const juce::String& path)
{
    return processor.setCabFileName(processor.selectedChannel.load(), path);
}
} // namespace ProcessorActionOps
