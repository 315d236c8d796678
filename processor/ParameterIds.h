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
    // inlevel, mute, channel, and per channel: selectedamp, seven amplifier knobs, the cabinet
    // knob and the two cabinet switches.
    static constexpr int numParameters = 3 + numChannels * (1 + numAmpSliders + 1 + numCabButtons);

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

    // What a parameter stands for: its kind, the channel (0..2) and the index within that kind
    // (amplifier knob 0..6, cabinet switch 0..1), both 0 where the kind has none.
    enum class Kind
    {
        none,
        inputLevel,
        mute,
        channel,
        selectedAmp,
        ampSlider,
        cabSlider,
        cabButton
    };
    struct Role
    {
        Kind kind = Kind::none;
        int channel = 0;
        int index = 0;
    };

    // Fills the per-channel arrays and the table of roles; identifiers count from 0, display
    // names from 1.
    void initPropertiesArrays();

    // The role of an id: exact names first (inlevel, mute, channel), then the first per-channel
    // prefix the id contains (selectedamp, ampslider, cabslider, cabbutton); the channel from the
    // leading letter, the index from the id's last digits, clamped (a cabinet switch index above 0
    // is the hi-cut switch). Anything else is Kind::none.
    Role parseRole(const juce::String& id) const;
    // The same answer, for the 36 parameters from the table initPropertiesArrays made, without
    // parsing: a host may change a parameter on its audio thread, and this is asked there. An id
    // outside the table is parsed.
    Role roleOf(const juce::String& id) const;

    // Channel 0..2 from the leading letter of a per-channel id ("A-..." -> 0, "B-..." -> 1,
    // "C-..." and anything above -> 2, anything below 'A' -> 0).
    int getChannelNumFromString(const juce::String& id) const;

private:
    struct Entry
    {
        juce::String id;
        Role role;
    };
    Entry roles[numParameters];
};
