#pragma once

#include <juce_core/juce_core.h>

// The one table of parameter identifiers and display names. The prefixes are shared by every
// instance; the per-channel arrays (channels A, B, C) are built once per processor and never
// change afterwards, so the editor may read them from any thread without a lock.
class ParameterIds
{
public:
    static constexpr int numChannels = 3;
    static constexpr int numAmpSliders = 7;
    static constexpr int numCabButtons = 2;

    static const juce::String inputLevelPropStr;     // "inlevel"
    static const juce::String mutePropStr;           // "mute"
    static const juce::String selectedChannelPropStr; // "channel"
    static const juce::String selectedAmpParamPrefix; // "selectedamp"
    static const juce::String selectedCabParamPrefix; // "selectedcab"
    static const juce::String ampSliderParamPrefix;  // "ampslider"
    static const juce::String cabSliderParamPrefix;  // "cabslider"
    static const juce::String cabButtonParamPrefix;  // "cabbutton"
    static const juce::String inputLevelName;        // "Input Level"
    static const juce::String muteName;              // "Mute"
    static const juce::String channelName;           // "Channel"

    juce::String selectedAmpIds[numChannels];
    juce::String selectedCabIds[numChannels];
    juce::String ampSliderIds[numChannels][numAmpSliders];
    juce::String cabSliderIds[numChannels];
    juce::String cabButtonIds[numChannels][numCabButtons];
    juce::String ampNames[numChannels];
    juce::String ampKnobNames[numChannels][numAmpSliders];
    juce::String cabKnobNames[numChannels];
    juce::String cabButtonNames[numChannels][numCabButtons];

    // Fills the per-channel arrays; identifiers count from 0, display names from 1.
    void initPropertiesArrays();

    // Channel 0..2 from the leading letter of a per-channel id ("A-..." -> 0, "B-..." -> 1,
    // "C-..." and anything above -> 2, anything below 'A' -> 0).
    int getChannelNumFromString(const juce::String& id) const;
};
