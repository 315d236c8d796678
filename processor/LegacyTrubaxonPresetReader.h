#pragma once

#include "processor/NonParamState.h"
#include "processor/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Reads the "Preset" tree that state and preset documents carried before they had "Parameters"
// and "NonParams": migrates it to its newest form (newer property names, converted values,
// version stamp) and applies it to the host parameters and to NonParamState.
//
// The tree is always the caller's temporary copy made for one load; readers create the nodes
// they miss and store back the values they use, so nothing of this outlives the load.
class LegacyTrubaxonPresetReader
{
public:
    static const juce::Identifier presetsNodeId; // "Preset"
    static const juce::Identifier globalNodeId;  // "Global"
    static const juce::String ampNodeStr;        // "Amp" + channel digit
    static const juce::String cabNodeStr;        // "Cab" + channel digit
    static const juce::Identifier slidersNodeId; // "Sliders"
    static const juce::Identifier buttonsNodeId; // "Buttons"
    static const juce::Identifier filesNodeId;   // "Files"
    static const juce::Identifier versionPropId; // "version"
    static const juce::Identifier bypassPropId;  // "bypass"
    static const juce::Identifier modelPropId;   // "model"
    static const juce::Identifier sliderPropId;  // "slider" + index
    static const juce::Identifier buttonPropId;  // "button" + index
    static const juce::Identifier filePropId;    // "file" + slot
    static const juce::Identifier fileErrorPropId; // "error" + slot

    // Migrates the tree, then sets all 36 parameters and the three channels' paths and codes.
    // Returns false, changing nothing, when the tree is not a "Preset" tree.
    // The caller suppresses the processor's parameter notifications around the call.
    bool applyPresetTreeToParametersAndNonParamState(juce::ValueTree presetTree,
                                                     juce::AudioProcessorValueTreeState& parameterState,
                                                     const ParameterIds& parameterIds,
                                                     NonParamState& nonParamState) const;

    // Brings an older tree to the newest form in place and stamps it with the product version,
    // so a second migration changes nothing.
    void updateOldVersionsParameters(juce::ValueTree& presetTree) const;

    // Stores the three channels' impulse-response paths and codes; false when not a "Preset" tree.
    bool loadNonParamStateFromPresetTree(juce::ValueTree presetTree, NonParamState& nonParamState) const;

    static float getInputSliderValue(juce::ValueTree& presetTree);
    static juce::Identifier getAmpId(juce::ValueTree& presetTree, int channel);
    static float getAmpSliderValue(juce::ValueTree& presetTree, int channel, int knobIndex);
    static void setAmpSliderValue(juce::ValueTree& presetTree, int channel, int knobIndex, float value);
    static bool getCabButtonState(juce::ValueTree& presetTree, int channel, int switchIndex);
    static juce::String getCabFileName(juce::ValueTree& presetTree, int channel, int fileSlot);
    static int getCabFileError(juce::ValueTree& presetTree, int channel, int fileSlot);
    static juce::ValueTree getAmpNode(juce::ValueTree& presetTree, int channel);
    static juce::ValueTree getCabNode(juce::ValueTree& presetTree, int channel);
    static juce::String getVersion(const juce::ValueTree& presetTree);
    static juce::Identifier indexedProperty(const juce::Identifier& base, int index);

    // A stored integer read as atoi does (leading blanks, optional sign, digits up to the first
    // other character; 0 without digits), saturating instead of overflowing.
    static int readInteger(const juce::String& text);
    // A stored switch: true when its leading integer is not 0, or its trimmed text is "true" or
    // "yes" in any letter case.
    static bool readBool(const juce::var& value);

    // The value conversions of presets older than 1.0.99, in single precision, clamped to 0..1.
    static float convertZumetBass(float x);
    static float convertKelvoBass(float x);
    static float convertKelvoTreble(float x);
    static float convertInputLevel(float x);
};
