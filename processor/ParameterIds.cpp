/*
 * Builds each channel's parameter ids and display names, plus a table that maps each id to its
 * role (kind, channel, index). initPropertiesArrays fills the arrays and then the roles table, in
 * parameter order. roleOf looks ids up in that table and, for an id the table lacks, falls back to
 * parseRole, which decodes the id's leading channel letter and trailing digits.
 */
#include "processor/ParameterIds.h"

#include "processor/SorvaneUtils.h"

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
        // Ids count from 0 and display names from 1: channel 1, knob 3 gets the id "B-ampslider3"
        // and the name "B-AmpKnob4".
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

    // Fills roles in a fixed order: the three global ids first, then for each channel the amp
    // selector, its knobs, the cab knob and its switches. The assert checks the count against
    // numParameters in debug builds only.
    int n = 0;
    const auto add = [this, &n](const juce::String& id) { roles[n++] = { id, parseRole(id) }; };
    add(inputLevelPropStr);
    add(mutePropStr);
    add(selectedChannelPropStr);
    for (int c = 0; c < numChannels; ++c)
    {
        add(selectedAmpIds[c]);
        for (const auto& id : ampSliderIds[c])
            add(id);
        add(cabSliderIds[c]);
        for (const auto& id : cabButtonIds[c])
            add(id);
    }
    jassert(n == numParameters);
}

ParameterIds::Role ParameterIds::parseRole(const juce::String& id) const
{
    if (id == inputLevelPropStr)
        return { Kind::inputLevel, 0, 0 };
    if (id == mutePropStr)
        return { Kind::mute, 0, 0 };
    if (id == selectedChannelPropStr)
        return { Kind::channel, 0, 0 };

    // The global ids must return before this point, because their first letter would otherwise
    // read as a channel: "inlevel" starts with 'i', which reads as channel 2.
    const int c = getChannelNumFromString(id);
    const int d = SorvaneUtils::getLastDigitsFromString(id);
    if (id.contains(selectedAmpParamPrefix))
        return { Kind::selectedAmp, c, 0 };
    // The knob index is clamped to 0..numAmpSliders-1, and any cab switch digit of 1 or more maps
    // to 1, so a malformed id still yields an in-range index; an id matching no prefix gets a
    // default Role.
    if (id.contains(ampSliderParamPrefix))
        return { Kind::ampSlider, c, std::clamp(d, 0, numAmpSliders - 1) };
    if (id.contains(cabSliderParamPrefix))
        return { Kind::cabSlider, c, 0 };
    if (id.contains(cabButtonParamPrefix))
        return { Kind::cabButton, c, d < 1 ? 0 : 1 };
    return {};
}

ParameterIds::Role ParameterIds::roleOf(const juce::String& id) const
{
    // A linear search of the table; an id not in it is parsed again on every call.
    for (const auto& entry : roles)
        if (entry.id == id)
            return entry.role;
    return parseRole(id);
}

int ParameterIds::getChannelNumFromString(const juce::String& id) const
{
    // The first character as a signed 8-bit code: anything outside 7-bit ASCII reads as negative.
    const auto code = static_cast<int>(static_cast<signed char>(id.isEmpty() ? 0 : id[0]));
    // 'A' gives 0, 'B' gives 1, 'C' and every higher code give 2; an empty id, a code below 'A'
    // and a negative code all give 0.
    if (code < 'A')
        return 0;
    return std::min(code, static_cast<int>('C')) - 'A';
}
