#include "processor/PluginProcessor.h"
#include "processor/PresetXmlSerializer.h"

// The host stores the state document inside its project as a state chunk; restoring applies it
// exactly as a preset load does.

void TorlinAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const PresetXmlSerializer serializer;
    const auto document = serializer.createPluginStateXml(parameterState, parameterIds, nonParamState);
    destData.reset();
    PresetXmlSerializer::writeStateChunk(*document, destData);
}

void TorlinAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A chunk that does not hold a usable document changes nothing.
    const auto document = PresetXmlSerializer::parseStateChunk(data, sizeInBytes);
    if (document == nullptr)
        return;

    const PresetXmlSerializer serializer;
    PresetXmlSerializer::LoadResult result;
    {
        const ScopedIgnoreParameterChanges ignore(*this);
        result = serializer.loadRoutedXml(*document, parameterState, parameterIds, nonParamState);
    }
    applyPresetLoadResult(result);
}
