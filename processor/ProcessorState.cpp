#include "processor/PluginProcessor.h"

// Placeholder: the state chunk (state XML in the host's project) is written and read here.
void TorlinAudioProcessor::getStateInformation(juce::MemoryBlock&)
{
}

void TorlinAudioProcessor::setStateInformation(const void*, int)
{
}
