#include "processor/ParameterIds.h"

#include <algorithm>

const juce::String ParameterIds::inputLevelPropStr { "inlevel" };
const juce::String ParameterIds::mutePropStr { "mute" };
const juce::String ParameterIds::selectedChannelPropStr { "channel" };
const juce::String ParameterIds::selectedAmpParamPrefix { "selectedamp" };
const juce::String ParameterIds::selectedCabParamPrefix { "selectedcab" };
const juce::String ParameterIds::ampSliderParamPrefix { "ampslider" };
const juce::String ParameterIds::cabSliderParamPrefix { "cabslider" };
const juce::String ParameterIds::cabButtonParamPrefix { "cabbutton" };
const juce::String ParameterIds::inputLevelName { "Input Level" };
const juce::String ParameterIds::muteName { "Mute" };
const juce::String ParameterIds::channelName { "Channel" };

void ParameterIds::initPropertiesArrays()
{
    static const char* const letters[numChannels] { "A", "B", "C" };

    for (int c = 0; c < numChannels; ++c)
    {
        const juce::String letter { letters[c] };
        const juce::String p = letter + "-";

        selectedAmpIds[c] = p + selectedAmpParamPrefix;
        selectedCabIds[c] = p + selectedCabParamPrefix;
        for (int k = 0; k < numAmpSliders; ++k)
            ampSliderIds[c][k] = p + ampSliderParamPrefix + juce::String(k);
        cabSliderIds[c] = p + cabSliderParamPrefix + "0";
        for (int k = 0; k < numCabButtons; ++k)
            cabButtonIds[c][k] = p + cabButtonParamPrefix + juce::String(k);

        ampNames[c] = letter + "-Amp";
        for (int k = 0; k < numAmpSliders; ++k)
            ampKnobNames[c][k] = letter + "-AmpKnob" + juce::String(k + 1);
        cabKnobNames[c] = letter + "-CabKnob" + "1";
        for (int k = 0; k < numCabButtons; ++k)
            cabButtonNames[c][k] = letter + "-CabButton" + juce::String(k + 1);
    }
}

int ParameterIds::getChannelNumFromString(const juce::String& id) const
{
    // The first character as a signed 8-bit code: anything outside 7-bit ASCII reads as negative.
    const auto code = static_cast<int>(static_cast<signed char>(id.isEmpty() ? 0 : id[0]));
    if (code < 'A')
        return 0;
    return std::min(code, static_cast<int>('C')) - 'A';
}
