/*
 * Checks the processor's 36 host parameters against a list written out here, covering id, name,
 * type, range, default and initial raw value, in creation order. It also checks the ParameterIds
 * string constants and per-channel arrays. Further tests check how the first character of an id
 * maps to a channel, and how roleOf and parseRole classify each id, both inside and outside the
 * table.
 */
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Which JUCE parameter class a row must be.
enum class Kind
{
    Float,
    Bool,
    Int
};

struct ParamRow
{
    juce::String id;
    juce::String name;
    Kind kind;
    float minimum;
    float maximum;
    float defaultValue; // in the parameter's own units
};

// The 36 host parameters in creation order, written out independently of the code that builds them.
std::vector<ParamRow> expectedParameters()
{
    // Three global parameters come first, then eleven per channel for A, B and C: 3 + 3·11 = 36.
    std::vector<ParamRow> rows {
        { "inlevel", "Input Level", Kind::Float, 0.0f, 1.0f, 0.5f },
        { "mute", "Mute", Kind::Bool, 0.0f, 1.0f, 0.0f },
        { "channel", "Channel", Kind::Int, 0.0f, 2.0f, 0.0f },
    };
    const char* letters[] { "A", "B", "C" };
    for (int c = 0; c < 3; ++c)
    {
        const juce::String L { letters[c] };
        // Default amp selection is the channel's position plus one: A → 1, B → 2, C → 3.
        rows.push_back({ L + "-selectedamp", L + "-Amp", Kind::Int, 0.0f, 3.0f, static_cast<float>(c + 1) });
        for (int k = 0; k < 7; ++k)
            rows.push_back({ L + "-ampslider" + juce::String(k), L + "-AmpKnob" + juce::String(k + 1), Kind::Float,
                             0.0f, 1.0f, 0.5f });
        rows.push_back({ L + "-cabslider0", L + "-CabKnob1", Kind::Float, 0.0f, 1.0f, 0.5f });
        rows.push_back({ L + "-cabbutton0", L + "-CabButton1", Kind::Bool, 0.0f, 1.0f, 0.0f });
        rows.push_back({ L + "-cabbutton1", L + "-CabButton2", Kind::Bool, 0.0f, 1.0f, 0.0f });
    }
    return rows;
}

TEST(ParameterTable, ThirtySixParametersInOrder)
{
    TorlinAudioProcessor processor;
    const auto& params = processor.getParameters();
    const auto expected = expectedParameters();
    ASSERT_EQ(expected.size(), 36u);
    ASSERT_EQ(static_cast<size_t>(params.size()), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = expected[i];
        // Every parameter must be a RangedAudioParameter so its id, range and default can be read.
        auto* withId = dynamic_cast<juce::RangedAudioParameter*>(params[static_cast<int>(i)]);
        ASSERT_NE(withId, nullptr) << i;
        EXPECT_EQ(withId->getParameterID(), row.id) << i;
        // The 100 is the maximum name length requested, large enough for every name here.
        EXPECT_EQ(withId->getName(100), row.name) << row.id;
        EXPECT_EQ(withId->getVersionHint(), 1) << row.id;
        EXPECT_TRUE(withId->getLabel().isEmpty()) << row.id;
        EXPECT_TRUE(withId->isAutomatable()) << row.id;

        const auto& range = withId->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, row.minimum) << row.id;
        EXPECT_FLOAT_EQ(range.end, row.maximum) << row.id;
        // getDefaultValue is normalised, so it is mapped back to the parameter's own units before
        // the comparison.
        EXPECT_FLOAT_EQ(withId->convertFrom0to1(withId->getDefaultValue()), row.defaultValue) << row.id;
        // The raw value held in the state right after construction must equal that default.
        EXPECT_FLOAT_EQ(processor.parameterState.getRawParameterValue(row.id)->load(), row.defaultValue) << row.id;

        switch (row.kind)
        {
            case Kind::Float:
                EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(withId), nullptr) << row.id;
                // Float parameters must be continuous (interval 0) and linear (skew 1).
                EXPECT_FLOAT_EQ(range.interval, 0.0f) << row.id;
                EXPECT_FLOAT_EQ(range.skew, 1.0f) << row.id;
                break;
            case Kind::Bool: EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(withId), nullptr) << row.id; break;
            case Kind::Int: EXPECT_NE(dynamic_cast<juce::AudioParameterInt*>(withId), nullptr) << row.id; break;
        }
    }
}

TEST(ParameterTable, StateTreeIsNamedParameters)
{
    TorlinAudioProcessor processor;
    EXPECT_EQ(processor.parameterState.state.getType().toString(), "Parameters");
    // The state tree's type and the processor name are fixed strings checked as they stand.
    EXPECT_EQ(processor.getName(), "Trubaxon");
}

TEST(ParameterTable, OneProgramWithAName)
{
    // Hosts list the program by name; an empty one is a blank entry in their menus.
    TorlinAudioProcessor processor;
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
}

TEST(ParameterIds, StaticMembers)
{
    EXPECT_EQ(ParameterIds::inputLevelPropStr, "inlevel");
    EXPECT_EQ(ParameterIds::mutePropStr, "mute");
    EXPECT_EQ(ParameterIds::selectedChannelPropStr, "channel");
    EXPECT_EQ(ParameterIds::selectedAmpParamPrefix, "selectedamp");
    EXPECT_EQ(ParameterIds::selectedCabParamPrefix, "selectedcab");
    EXPECT_EQ(ParameterIds::ampSliderParamPrefix, "ampslider");
    EXPECT_EQ(ParameterIds::cabSliderParamPrefix, "cabslider");
    EXPECT_EQ(ParameterIds::cabButtonParamPrefix, "cabbutton");
    EXPECT_EQ(ParameterIds::inputLevelName, "Input Level");
    EXPECT_EQ(ParameterIds::muteName, "Mute");
    EXPECT_EQ(ParameterIds::channelName, "Channel");
}

TEST(ParameterIds, PerChannelArrays)
{
    ParameterIds ids;
    ids.initPropertiesArrays();
    // After initPropertiesArrays, each array holds the channel letter, a dash and the prefix or
    // name, indexed by channel and then by slot.
    EXPECT_EQ(ids.selectedAmpIds[1], "B-selectedamp");
    EXPECT_EQ(ids.selectedCabIds[0], "A-selectedcab");
    EXPECT_EQ(ids.selectedCabIds[2], "C-selectedcab");
    EXPECT_EQ(ids.ampSliderIds[2][6], "C-ampslider6");
    EXPECT_EQ(ids.cabSliderIds[1], "B-cabslider0");
    EXPECT_EQ(ids.cabButtonIds[0][1], "A-cabbutton1");
    EXPECT_EQ(ids.ampNames[2], "C-Amp");
    EXPECT_EQ(ids.ampKnobNames[0][0], "A-AmpKnob1");
    EXPECT_EQ(ids.ampKnobNames[1][6], "B-AmpKnob7");
    EXPECT_EQ(ids.cabKnobNames[2], "C-CabKnob1");
    EXPECT_EQ(ids.cabButtonNames[1][0], "B-CabButton1");
    EXPECT_EQ(ids.cabButtonNames[2][1], "C-CabButton2");
}

struct ChannelCase
{
    const char* id;
    int channel;
};

// Only the first character counts. 'A' → 0, 'B' → 1 and 'C' → 2; anything below 'A', including
// '-', '7', '@' and the empty string, gives 0. Anything above 'C', including 'D', 'a' and '~',
// gives 2.
TEST(ParameterIds, ChannelNumFromString)
{
    ParameterIds ids;
    const ChannelCase cases[] {
        { "A-ampslider6", 0 }, { "B-cabslider0", 1 }, { "C-cabbutton1", 2 }, { "-x", 0 },   { "7-ampslider0", 0 },
        { "D-ampslider0", 2 }, { "a-ampslider0", 2 }, { "", 0 },              { "@", 0 },    { "~", 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids.getChannelNumFromString(c.id), c.channel) << '"' << c.id << '"';
    // A first character outside 7-bit ASCII reads as a negative 8-bit code: channel 0.
    EXPECT_EQ(ids.getChannelNumFromString(juce::String::fromUTF8("\xc3\xa9-ampslider0")), 0);
}

// What each parameter stands for, written out from the id scheme: the 36 ids answer from the
// table, and ids outside it by the same rule (the first prefix contained, the channel letter, the
// last digits clamped).
TEST(ParameterIds, RoleOfEveryIdAndOfIdsOutsideTheTable)
{
    using K = ParameterIds::Kind;
    // Expected kind, channel and slot index for one id.
    struct RoleCase
    {
        juce::String id;
        K kind;
        int channel;
        int index;
    };
    std::vector<RoleCase> cases {
        { "inlevel", K::inputLevel, 0, 0 }, { "mute", K::mute, 0, 0 }, { "channel", K::channel, 0, 0 },
    };
    const char* letters[] { "A", "B", "C" };
    for (int c = 0; c < 3; ++c)
    {
        const juce::String L { letters[c] };
        // The per-channel ids take their channel from the letter and their index from the trailing
        // digit. Ids without a slot have index 0.
        cases.push_back({ L + "-selectedamp", K::selectedAmp, c, 0 });
        for (int k = 0; k < 7; ++k)
            cases.push_back({ L + "-ampslider" + juce::String(k), K::ampSlider, c, k });
        cases.push_back({ L + "-cabslider0", K::cabSlider, c, 0 });
        cases.push_back({ L + "-cabbutton0", K::cabButton, c, 0 });
        cases.push_back({ L + "-cabbutton1", K::cabButton, c, 1 });
    }
    ASSERT_EQ(cases.size(), 36u);
    // Ids outside the table check the rule itself. The index is clamped to the valid range,
    // letters above C map to channel C, the first prefix found decides the kind, and global names
    // must match exactly, case included.
    cases.insert(cases.end(), {
                                  { "A-ampslider9", K::ampSlider, 0, 6 },   // index clamped
                                  { "B-cabbutton7", K::cabButton, 1, 1 },   // any index above 0: the hi-cut
                                  { "Z-cabslider3", K::cabSlider, 2, 0 },   // letters above C: channel C
                                  { "xselectedampslider2", K::selectedAmp, 2, 0 }, // the first prefix wins
                                  { "Inlevel", K::none, 0, 0 },             // exact names are case-sensitive
                                  { "A-selectedcab", K::none, 0, 0 },
                                  { "", K::none, 0, 0 },
                              });

    ParameterIds ids;
    ids.initPropertiesArrays();
    // Each id goes through both roleOf and parseRole, and both must agree with the expected kind,
    // channel and index.
    for (const auto& c : cases)
        for (const auto& role : { ids.roleOf(c.id), ids.parseRole(c.id) })
        {
            EXPECT_EQ(role.kind, c.kind) << '"' << c.id << '"';
            EXPECT_EQ(role.channel, c.channel) << '"' << c.id << '"';
            EXPECT_EQ(role.index, c.index) << '"' << c.id << '"';
        }
}
} // namespace
