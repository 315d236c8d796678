/*
 * Migrates legacy "Preset" trees and applies them. applyPresetTreeToParametersAndNonParamState
 * first runs updateOldVersionsParameters, which renames pre-1.1.99 properties (step A) and then
 * converts pre-1.0.99 knob scales (step B). It then reads every value back through the static
 * getters and hands it to the parameter state or to NonParamState. The getters create missing
 * nodes and store defaults and corrected values back into the tree, so a later read of the same
 * value agrees with what was applied. The anonymous-namespace helpers hold the shared text
 * parsing, range checks and single-precision conversions.
 */
#include "processor/LegacyTrubaxonPresetReader.h"

#include "processor/SorvaneUtils.h"
#include "processor/Trubaxon.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// The conversions below are specified as separately rounded single-precision operations.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

// Each name is a node type or property key of the stored trees; ampNodeStr and cabNodeStr are
// plain strings because a channel digit is appended before each lookup.
const juce::Identifier LegacyTrubaxonPresetReader::presetsNodeId { "Preset" };
const juce::Identifier LegacyTrubaxonPresetReader::globalNodeId { "Global" };
const juce::String LegacyTrubaxonPresetReader::ampNodeStr { "Amp" };
const juce::String LegacyTrubaxonPresetReader::cabNodeStr { "Cab" };
const juce::Identifier LegacyTrubaxonPresetReader::slidersNodeId { "Sliders" };
const juce::Identifier LegacyTrubaxonPresetReader::buttonsNodeId { "Buttons" };
const juce::Identifier LegacyTrubaxonPresetReader::filesNodeId { "Files" };
const juce::Identifier LegacyTrubaxonPresetReader::versionPropId { "version" };
const juce::Identifier LegacyTrubaxonPresetReader::bypassPropId { "bypass" };
const juce::Identifier LegacyTrubaxonPresetReader::modelPropId { "model" };
const juce::Identifier LegacyTrubaxonPresetReader::sliderPropId { "slider" };
const juce::Identifier LegacyTrubaxonPresetReader::buttonPropId { "button" };
const juce::Identifier LegacyTrubaxonPresetReader::filePropId { "file" };
const juce::Identifier LegacyTrubaxonPresetReader::fileErrorPropId { "error" };

namespace
{
constexpr int numChannels = NonParamState::numChannels;
constexpr int numAmpKnobs = ParameterIds::numAmpSliders;

// Versions below which a tree still uses the older names (step A) and the older scales (step B).
const char* const namesChangedBefore = "1.1.99";
const char* const scalesChangedBefore = "1.0.99";

// Knob names of the versions before 1.1.99, per model, in knob order; applied in this order.
const char* const noAmpOldNames[] { "noampvol" };
// A name's position in the list is its new index: zumetbass, second, becomes slider1, which is the
// knob step B converts for this model.
const char* const zumetOldNames[] { "zumetvol", "zumetbass", "zumetmiddle", "zumettreble", "zumetlevel" };
const char* const kelvoOldNames[] { "kelvopreamp", "kelvomaster", "kelvobass", "kelvomiddle",
                                    "kelvotreble", "kelvopresence", "kelvolevel" };
const char* const ostraOldNames[] { "ostragain", "ostramaster", "ostrabass", "ostramiddle",
                                    "ostratreble", "ostrapresence", "ostralevel" };

// Every public entry point uses this guard: for an invalid tree, or a tree of another type, it
// returns without touching anything.
bool isPresetTree(const juce::ValueTree& tree)
{
    return tree.isValid() && tree.getType() == LegacyTrubaxonPresetReader::presetsNodeId;
}

// Any channel other than 0 and 1, negatives and 3 included, maps to "2", so getAmpNode and
// getCabNode only ever name Amp0..Amp2 and Cab0..Cab2.
juce::String channelDigit(int channel)
{
    return channel == 0 ? "0" : (channel == 1 ? "1" : "2");
}

// Knob values are stored as text with exactly five decimals.
juce::var knobText(float value)
{
    // Example: 0.5f becomes "0.50000".
    return juce::String(static_cast<double>(value), 5);
}

// A stored number as float, or nothing when it is no finite number (a damaged "nan", "inf" or
// "1e999" must not reach a parameter).
std::optional<float> readFiniteFloat(const juce::var& value)
{
    // The magnitude bound keeps the cast to float finite: a double beyond the float range would
    // become infinity.
    const double d = static_cast<double>(value);
    if (!std::isfinite(d) || std::abs(d) > 1.0e30)
        return std::nullopt;
    return static_cast<float>(d);
}

// A 0..1 value of a node; a missing, out-of-range or non-finite value gives 0.5, stored back.
// (A text without a number reads as 0, as older versions read it.)
float readUnitValue(juce::ValueTree node, const juce::Identifier& property)
{
    // The default of -1 sends a missing property into the out-of-range case. Example: "1.2", or no
    // property at all, returns 0.5 and leaves "0.50000" in the node, so the next read agrees.
    const auto value = readFiniteFloat(node.getProperty(property, -1));
    if (value && *value >= 0.0f && *value <= 1.0f)
        return *value;
    node.setProperty(property, knobText(0.5f), nullptr);
    return 0.5f;
}

// First the smaller of 1 and the value, then 0 for a negative one.
float clampConverted(float y)
{
    // NaN must be caught before std::min, because std::min(1.0f, NaN) returns 1. Examples: 1.7
    // gives 1, -0.2 gives 0.
    if (std::isnan(y))
        return 0.0f;
    y = std::min(1.0f, y);
    return y < 0.0f ? 0.0f : y;
}

// The q coefficients form the cubic q, the p coefficients the sixth-degree polynomial under the
// square root, m scales that root, and k1..k3 map the cube root back to a knob value;
// cardanoConversion shows each use.
struct CardanoConstants
{
    float q0, q1, q2, q3;
    float p0, p1, p2, p3, p4, p5, p6;
    float m, k1, k2, k3;
};

constexpr CardanoConstants zumetBass { -1.3456028e9f, 2.2833011e11f, -2.7421154e11f, 5.8525745e11f,
                                       5.715313e11f,  -2.2821424e13f, 1.9636466e15f, -4.709124e15f,
                                       1.2718537e16f, -1.1920524e16f, 1.2721156e16f,
                                       5189.0f,       9.635768e-5f,  -229.87984f,   0.035555985f };

constexpr CardanoConstants kelvoBass { -7.03587e9f,    1.3105753e12f, -1.5739267e12f, 3.3592765e12f,
                                       1.2236093e11f,  -4.4748136e13f, 4.2213695e15f, -1.0124873e16f,
                                       2.7375825e16f,  -2.5658154e16f, 2.7381462e16f,
                                       20301.0f,       4.925866e-5f,  -47.998768f,   0.099256195f };

// A cube root of a sum with a square root, the form of Cardano's formula for a cubic. Each
// operation is rounded to single precision in the grouping of the old scale's fit.
float cardanoConversion(float x, const CardanoConstants& c)
{
    // Higher powers are built from lower ones (x4 = x2 * x2, x6 = x2 * x4), each rounded to float,
    // so the result depends on this exact sequence and not only on the polynomial.
    const float x2 = x * x;
    const float x3 = x * x2;
    const float x4 = x2 * x2;
    const float x5 = x * x4;
    const float x6 = x2 * x4;

    // q = q0 + q1 x + q2 x² + q3 x³, accumulated from the cubic term down.
    const float qInner = x3 * c.q3 + c.q0;
    const float qMid = x2 * c.q2 + qInner;
    const float q = x * c.q1 + qMid;

    // p = p0 + p1 x + … + p6 x⁶, with the terms added in the order 3, 2, 1, 6, 5, 4; another order
    // would round differently.
    const float p3Term = x3 * c.p3 + c.p0;
    const float p2Term = x2 * c.p2 + p3Term;
    const float p1Term = x * c.p1 + p2Term;
    const float p6Term = x6 * c.p6 + p1Term;
    const float p5Term = x5 * c.p5 + p6Term;
    const float p = x4 * c.p4 + p5Term;

    // A negative p makes sqrt return NaN, and a negative s makes pow with a fractional exponent
    // return NaN; either way clampConverted returns 0.
    const float s = std::sqrt(p) * c.m + q;
    const float cube = std::pow(s, 0.33333334f);
    // y = k1·cube + k2/cube + k3, with the first two terms summed before k3 is added.
    const float y = (cube * c.k1 + c.k2 / cube) + c.k3;
    return clampConverted(y);
}

// A missing old name leaves the node unchanged, so repeating a rename, or running it on a tree
// already in the new names, does nothing. A value already under the new name is overwritten.
void renameProperty(juce::ValueTree node, const juce::Identifier& from, const juce::Identifier& to)
{
    if (!node.hasProperty(from))
        return;
    node.setProperty(to, node.getProperty(from), nullptr);
    node.removeProperty(from, nullptr);
}

// The k-th old name becomes "slider" + k; names the node lacks are skipped.
template <size_t N>
void renameKnobs(juce::ValueTree sliders, const char* const (&oldNames)[N])
{
    for (size_t k = 0; k < N; ++k)
        renameProperty(sliders, oldNames[k],
                       LegacyTrubaxonPresetReader::indexedProperty(LegacyTrubaxonPresetReader::sliderPropId,
                                                                   static_cast<int>(k)));
}

// Step A: the names used before 1.1.99. Nodes are only looked up here, never created.
void renameOlderNames(juce::ValueTree& tree)
{
    using R = LegacyTrubaxonPresetReader;
    // Unlike getAmpNode, this looks nodes up with juce::String(channel) and getChildWithName, so
    // missing channels are skipped, never created.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto amp = tree.getChildWithName(R::ampNodeStr + juce::String(channel));
        if (amp.isValid())
        {
            const auto sliders = amp.getChildWithName(R::slidersNodeId);
            if (sliders.isValid())
            {
                // Every list goes over every amplifier node, whatever its model.
                renameKnobs(sliders, noAmpOldNames);
                renameKnobs(sliders, zumetOldNames);
                renameKnobs(sliders, kelvoOldNames);
                renameKnobs(sliders, ostraOldNames);
            }
        }

        const auto cab = tree.getChildWithName(R::cabNodeStr + juce::String(channel));
        if (!cab.isValid())
            continue;

        auto sliders = cab.getChildWithName(R::slidersNodeId);
        if (sliders.isValid())
        {
            // Unlike the knob renames, this always writes slider0: a missing "ircabhcfreq" gives
            // 0.5, which replaces any slider0 already present.
            const juce::Identifier oldName { "ircabhcfreq" };
            sliders.setProperty(R::indexedProperty(R::sliderPropId, 0), sliders.getProperty(oldName, 0.5), nullptr);
            sliders.removeProperty(oldName, nullptr);
        }

        const auto buttons = cab.getChildWithName(R::buttonsNodeId);
        if (buttons.isValid())
        {
            // These become the two switches getCabButtonState reads by index: "ircabir" becomes
            // button0 and "ircabhc" becomes button1.
            renameProperty(buttons, "ircabir", R::indexedProperty(R::buttonPropId, 0));
            renameProperty(buttons, "ircabhc", R::indexedProperty(R::buttonPropId, 1));
        }

        auto files = cab.getChildWithName(R::filesNodeId);
        if (files.isValid())
        {
            // file0 is always written; it is an empty string when the old property is missing.
            const juce::Identifier oldName { "ircabirfile" };
            files.setProperty(R::indexedProperty(R::filePropId, 0), files.getProperty(oldName, juce::String()), nullptr);
            files.removeProperty(oldName, nullptr);
        }
    }
}

// Step B: the scales used before 1.0.99.
void convertOlderScales(juce::ValueTree& tree)
{
    using R = LegacyTrubaxonPresetReader;
    // The input level is always converted. A stored 0.75 becomes "0.50000", and a missing or
    // invalid one first becomes 0.5 and then 0.33333.
    const float inputLevel = R::convertInputLevel(R::getInputSliderValue(tree));
    tree.getOrCreateChildWithName(R::globalNodeId, nullptr)
        .setProperty(ParameterIds::inputLevelPropStr, knobText(inputLevel), nullptr);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // getAmpId creates the Amp node and its model property when absent, so a channel without
        // them counts as ampIds[0] and is left unconverted.
        const auto model = R::getAmpId(tree, channel);
        if (model == Trubaxon::ampIds[1])
        {
            // Index 1 is zumetbass, second in zumetOldNames.
            R::setAmpSliderValue(tree, channel, 1, R::convertZumetBass(R::getAmpSliderValue(tree, channel, 1)));
        }
        else if (model == Trubaxon::ampIds[2])
        {
            // Kelvo's bass and treble are indices 2 and 4, matching kelvobass and kelvotreble in
            // kelvoOldNames; the other models keep their values.
            R::setAmpSliderValue(tree, channel, 2, R::convertKelvoBass(R::getAmpSliderValue(tree, channel, 2)));
            R::setAmpSliderValue(tree, channel, 4, R::convertKelvoTreble(R::getAmpSliderValue(tree, channel, 4)));
        }
    }
}
} // namespace

// Examples: " -12x" gives -12, "99999999999" gives INT_MAX, "-99999999999" gives INT_MIN, "abc"
// and "" give 0.
int LegacyTrubaxonPresetReader::readInteger(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long value = 0;
    // Digits accumulate in 64 bits and stop growing at INT_MAX + 1, so the multiply never
    // overflows; negating that cap gives exactly INT_MIN.
    constexpr long long limit = 1LL + std::numeric_limits<int>::max();
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = std::min(limit, value * 10 + (c - '0'));
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(std::min<long long>(value, std::numeric_limits<int>::max()));
}

// Numeric vars count as true when non-zero (0.5 is true). Anything else is read as text: "2abc" is
// true through readInteger, " Yes " is true through the trimmed comparison, and "0x1" and "on" are
// false.
bool LegacyTrubaxonPresetReader::readBool(const juce::var& value)
{
    if (value.isBool() || value.isInt() || value.isInt64())
        return static_cast<bool>(value);
    if (value.isDouble())
        return static_cast<double>(value) != 0.0;
    const auto text = value.toString();
    if (readInteger(text) != 0)
        return true;
    const auto trimmed = text.trim();
    return trimmed.equalsIgnoreCase("true") || trimmed.equalsIgnoreCase("yes");
}

// Example: sliderPropId with index 3 gives "slider3".
juce::Identifier LegacyTrubaxonPresetReader::indexedProperty(const juce::Identifier& base, int index)
{
    return base.toString() + juce::String(index);
}

juce::ValueTree LegacyTrubaxonPresetReader::getAmpNode(juce::ValueTree& presetTree, int channel)
{
    // Creates the node when missing and sets bypass to false when it is unset, so every read
    // through here leaves a complete Amp node behind.
    auto node = presetTree.getOrCreateChildWithName(ampNodeStr + channelDigit(channel), nullptr);
    if (!node.hasProperty(bypassPropId))
        node.setProperty(bypassPropId, false, nullptr);
    return node;
}

juce::ValueTree LegacyTrubaxonPresetReader::getCabNode(juce::ValueTree& presetTree, int channel)
{
    auto node = presetTree.getOrCreateChildWithName(cabNodeStr + channelDigit(channel), nullptr);
    if (!node.hasProperty(bypassPropId))
        node.setProperty(bypassPropId, false, nullptr);
    return node;
}

float LegacyTrubaxonPresetReader::getInputSliderValue(juce::ValueTree& presetTree)
{
    return readUnitValue(presetTree.getOrCreateChildWithName(globalNodeId, nullptr), ParameterIds::inputLevelPropStr);
}

float LegacyTrubaxonPresetReader::getAmpSliderValue(juce::ValueTree& presetTree, int channel, int knobIndex)
{
    // Creates the Amp and Sliders nodes as needed; a knob the model never stored reads as 0.5 and
    // is stored as 0.5.
    auto sliders = getAmpNode(presetTree, channel).getOrCreateChildWithName(slidersNodeId, nullptr);
    return readUnitValue(sliders, indexedProperty(sliderPropId, knobIndex));
}

void LegacyTrubaxonPresetReader::setAmpSliderValue(juce::ValueTree& presetTree, int channel, int knobIndex, float value)
{
    // NaN becomes 0.5 rather than 0; other values are clamped to 0..1 before they are stored as
    // five-decimal text.
    const float clamped = std::isnan(value) ? 0.5f : std::clamp(value, 0.0f, 1.0f);
    getAmpNode(presetTree, channel)
        .getOrCreateChildWithName(slidersNodeId, nullptr)
        .setProperty(indexedProperty(sliderPropId, knobIndex), knobText(clamped), nullptr);
}

juce::Identifier LegacyTrubaxonPresetReader::getAmpId(juce::ValueTree& presetTree, int channel)
{
    auto amp = getAmpNode(presetTree, channel);
    // Text that matches none of Trubaxon::ampIds falls back to ampIds[0]. The resolved id is
    // written back, so afterwards the model text is always a known id.
    const auto text = amp.getProperty(modelPropId, Trubaxon::ampIds[0].toString()).toString();
    juce::Identifier result = Trubaxon::ampIds[0];
    for (const auto& id : Trubaxon::ampIds)
        if (text == id.toString())
            result = id;
    amp.setProperty(modelPropId, result.toString(), nullptr);
    return result;
}

bool LegacyTrubaxonPresetReader::getCabButtonState(juce::ValueTree& presetTree, int channel, int switchIndex)
{
    const auto buttons = getCabNode(presetTree, channel).getOrCreateChildWithName(buttonsNodeId, nullptr);
    // A missing switch reads as false and is not stored back.
    return readBool(buttons.getProperty(indexedProperty(buttonPropId, switchIndex), false));
}

juce::String LegacyTrubaxonPresetReader::getCabFileName(juce::ValueTree& presetTree, int channel, int fileSlot)
{
    const auto files = getCabNode(presetTree, channel).getOrCreateChildWithName(filesNodeId, nullptr);
    // A missing slot gives an empty path, which is not stored back.
    return files.getProperty(indexedProperty(filePropId, fileSlot), juce::String()).toString();
}

int LegacyTrubaxonPresetReader::getCabFileError(juce::ValueTree& presetTree, int channel, int fileSlot)
{
    auto files = getCabNode(presetTree, channel).getOrCreateChildWithName(filesNodeId, nullptr);
    const auto property = indexedProperty(fileErrorPropId, fileSlot);
    // A missing code reads as 0 without being stored. A present code outside 0..4, such as "7" or
    // "-1", becomes 4 and is written back; text with no leading digits reads as 0.
    if (!files.hasProperty(property))
        return 0;
    const int code = readInteger(files.getProperty(property).toString());
    if (code >= 0 && code <= 4)
        return code;
    files.setProperty(property, 4, nullptr);
    return 4;
}

juce::String LegacyTrubaxonPresetReader::getVersion(const juce::ValueTree& presetTree)
{
    // Reads from the root, the same node updateOldVersionsParameters stamps, so a preset tree
    // nested in a larger tree takes the outer root's version.
    return presetTree.getRoot().getProperty(versionPropId, juce::String()).toString();
}

float LegacyTrubaxonPresetReader::convertZumetBass(float x)
{
    return cardanoConversion(x, zumetBass);
}

float LegacyTrubaxonPresetReader::convertKelvoBass(float x)
{
    return cardanoConversion(x, kelvoBass);
}

float LegacyTrubaxonPresetReader::convertKelvoTreble(float x)
{
    // y = 0.4224x - 0.5092x² + 1.0868x³. Since the coefficients sum to 1, x = 1 gives 1; x = 0.5
    // gives 0.21975 and x = 0 gives 0.
    const float x2 = x * x;
    const float x3 = x * x2;
    const float inner = x3 * 1.0868f + x2 * -0.5092f;
    return clampConverted(x * 0.4224f + inner);
}

float LegacyTrubaxonPresetReader::convertInputLevel(float x)
{
    // Two thirds of the old value, computed as (x + x) / 3 in float: 0.75 gives 0.5 and 1 gives
    // about 0.66667.
    return clampConverted((x + x) / 3.0f);
}

void LegacyTrubaxonPresetReader::updateOldVersionsParameters(juce::ValueTree& presetTree) const
{
    if (!isPresetTree(presetTree))
        return;

    // An empty or missing version counts as older than every threshold.
    if (SorvaneUtils::compareVersions(getVersion(presetTree), namesChangedBefore) == -1)
        renameOlderNames(presetTree);
    // The version is still unchanged here, and step B runs after step A because it reads knobs
    // under the names step A produces; a tree from 1.0.99 up to 1.1.99 gets only the renames.
    if (SorvaneUtils::compareVersions(getVersion(presetTree), scalesChangedBefore) == -1)
        convertOlderScales(presetTree);

    // The stamp marks the tree as migrated: a second migration changes nothing.
    presetTree.getRoot().setProperty(versionPropId, Trubaxon::productVersion, nullptr);
}

bool LegacyTrubaxonPresetReader::loadNonParamStateFromPresetTree(juce::ValueTree presetTree,
                                                                 NonParamState& nonParamState) const
{
    if (!isPresetTree(presetTree))
        return false;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Only file slot 0 of each channel is read. The tree is read outside cabFileLock, which is
        // held only for each store.
        const auto path = getCabFileName(presetTree, channel, 0);
        {
            const juce::ScopedLock lock(nonParamState.cabFileLock);
            nonParamState.cabFileNames[channel] = path;
        }
        const int code = std::min(getCabFileError(presetTree, channel, 0), 4);
        {
            const juce::ScopedLock lock(nonParamState.cabFileLock);
            nonParamState.cabFileErrors[channel] = code;
        }
    }
    return true;
}

bool LegacyTrubaxonPresetReader::applyPresetTreeToParametersAndNonParamState(
    juce::ValueTree presetTree, juce::AudioProcessorValueTreeState& parameterState, const ParameterIds& parameterIds,
    NonParamState& nonParamState) const
{
    if (!isPresetTree(presetTree))
        return false;

    // Migration must come first so that every read below sees the newest names and scales.
    // presetTree is a ValueTree handle that shares data with the caller's tree, so the migration
    // and the stored defaults land in that tree.
    updateOldVersionsParameters(presetTree);
    const bool loaded = loadNonParamStateFromPresetTree(presetTree, nonParamState);

    SorvaneUtils::setParamValue(parameterState, ParameterIds::inputLevelPropStr, getInputSliderValue(presetTree));

    auto global = presetTree.getOrCreateChildWithName(globalNodeId, nullptr);
    // A missing mute flag reads as false through readBool.
    SorvaneUtils::setParamState(parameterState, ParameterIds::mutePropStr,
                                readBool(global.getProperty(ParameterIds::mutePropStr, false)));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto model = getAmpId(presetTree, channel);
        // Only the first four ids are matched, and any other model gives index 0. Example:
        // ampIds[2] gives modelIndex 2.
        int modelIndex = 0;
        for (int i = 0; i < 4; ++i)
            if (model == Trubaxon::ampIds[i])
                modelIndex = i;
        SorvaneUtils::setParamIntValue(parameterState, parameterIds.selectedAmpIds[channel], modelIndex, 3);

        // All seven knobs are set: those a model with fewer knobs never stored load as 0.5.
        for (int k = 0; k < numAmpKnobs; ++k)
            SorvaneUtils::setParamValue(parameterState, parameterIds.ampSliderIds[channel][k],
                                        getAmpSliderValue(presetTree, channel, k));

        // The cab knob goes through readUnitValue directly, so a missing or invalid value is
        // applied as 0.5 and stored.
        auto cabSliders = getCabNode(presetTree, channel).getOrCreateChildWithName(slidersNodeId, nullptr);
        SorvaneUtils::setParamValue(parameterState, parameterIds.cabSliderIds[channel],
                                    readUnitValue(cabSliders, indexedProperty(sliderPropId, 0)));

        for (int b = 0; b < ParameterIds::numCabButtons; ++b)
            SorvaneUtils::setParamState(parameterState, parameterIds.cabButtonIds[channel][b],
                                        getCabButtonState(presetTree, channel, b));
    }

    // The default of -1 sends a missing channel into the reset branch, where it is applied and
    // stored as 0. Text such as "1abc" reads as 1.
    const juce::var storedChannel = global.getProperty(ParameterIds::selectedChannelPropStr, -1);
    int channel = readInteger(storedChannel.toString());
    if (channel < 0 || channel > 2)
    {
        channel = 0;
        global.setProperty(ParameterIds::selectedChannelPropStr, 0, nullptr);
    }
    SorvaneUtils::setParamIntValue(parameterState, ParameterIds::selectedChannelPropStr, channel, 2);

    // This is the NonParamState result; the tree has already passed isPresetTree, so it is true.
    return loaded;
}
