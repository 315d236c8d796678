/*
 * Checks the processor's helpers against tables of inputs and expected results: the trailing
 * number of a string, version comparison, which impulse-response paths are accepted and how the
 * folder paths end. It then drives the parameter setters on a fresh TorlinAudioProcessor's state,
 * with a listener recording what a host would see. Each row goes into the failure message, so a
 * broken expectation names the case.
 */
#include "processor/PluginProcessor.h"
#include "processor/SorvaneUtils.h"
#include "processor/Trubaxon.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One input to getLastDigitsFromString and the number it should give; rows with no digit at the
// end expect 0.
struct LastDigitsCase
{
    const char* text;
    int expected;
};

TEST(SorvaneUtils, LastDigitsFromString)
{
    // Only the final run of digits counts ("a1b23" gives 23), leading zeros drop ("x007" gives 7),
    // and text ending in a non-digit gives 0 ("9-").
    const LastDigitsCase cases[] {
        { "A-ampslider6", 6 }, { "A-cabbutton1", 1 }, { "B-cabslider0", 0 }, { "inlevel", 0 },
        { "", 0 },             { "12", 12 },          { "x007", 7 },          { "a1b23", 23 },
        { "ampslider10", 10 }, { "9-", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SorvaneUtils::getLastDigitsFromString(c.text), c.expected) << c.text;

    // A character above code 255 ends the scan like any other non-digit.
    EXPECT_EQ(SorvaneUtils::getLastDigitsFromString(juce::String::fromUTF8("5\xe2\x82\xac" "42")), 42);
    // Full-width digits are not decimal digits here.
    EXPECT_EQ(SorvaneUtils::getLastDigitsFromString(juce::String::fromUTF8("A\xef\xbc\x93")), 0);
}

// Two version strings and the expected sign of comparing a with b: -1, 0 or 1.
struct VersionCase
{
    const char* a;
    const char* b;
    int expected;
};

TEST(SorvaneUtils, CompareVersions)
{
    // Missing parts count as zero ("1.1" equals "1.1.0"), parts compare as numbers ("2" before
    // "10", "1.10" after "1.9"), and empty or non-numeric parts count as 0 ("1..2" equals
    // "1.0.2").
    const VersionCase cases[] {
        { "1.1", "1.1.0", 0 },   { "1.3.1", "1.1.99", 1 }, { "1.0.99", "1.1", -1 }, { "", "0", 0 },
        { "1.2.", "1.2", 0 },    { "1.3.1", "1.3.1", 0 },  { "2", "10", -1 },       { "1..2", "1.0.2", 0 },
        { "2beta", "2", 0 },     { "1.x", "1.0", 0 },      { "", "0.0.1", -1 },      { "1.10", "1.9", 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(SorvaneUtils::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // The swapped call must give the negated result, so each row also checks the comparison is
        // antisymmetric; for equal rows -0 is 0.
        EXPECT_EQ(SorvaneUtils::compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

struct PathCase
{
    const char* path;
    bool valid;
};

TEST(Trubaxon, IsValidIRFileFullPathName)
{
    // Absolute and "~" paths pass, "/" alone included; empty, blank, leading-space and relative
    // paths fail, as does any tab, newline or carriage return. A trailing space is accepted.
    const PathCase cases[] {
        { "/Users/me/IR/cab.wav", true },
        { "~/IR/cab.wav", true },
        { "/", true },
        { "", false },
        { "   ", false },
        { " /Users/me/cab.wav", false },
        { "cab.wav", false },
        { "IR/cab.wav", false },
        { "/Users/me/\tcab.wav", false },
        { "/Users/me/cab.wav\n", false },
        { "/Users/me/\rcab.wav", false },
        { "/Users/me/cab.wav ", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trubaxon::isValidIRFileFullPathName(c.path), c.valid) << '"' << c.path << '"';
}

TEST(Trubaxon, FolderPathsEndAsDocumented)
{
    EXPECT_TRUE(Trubaxon::getIRUserDirName().endsWith("/"));
    EXPECT_TRUE(Trubaxon::getIRSharedDirName().endsWith("/"));
    EXPECT_FALSE(Trubaxon::getDefaultPresetsDirFullPath().endsWith("/"));
    // Because the user folder name ends in a slash, plain concatenation with the file name must
    // give the default file's full path.
    EXPECT_EQ(Trubaxon::getIRUserDefaultFileFullPathName(), Trubaxon::getIRUserDirName() + Trubaxon::IRDefaultFileName);
    // Never the real user's folders.
    const juce::File home { "~" };
    EXPECT_TRUE(juce::File(Trubaxon::getDefaultPresetsDirFullPath()).isAChildOf(home));
    EXPECT_TRUE(juce::File(Trubaxon::getIRUserDirName()).isAChildOf(home));
}

// Records what a host would see of one parameter.
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    // One entry per callback, in arrival order: "begin" or "end" for gestures, "value " plus the
    // new value for changes.
    std::vector<juce::String> events;
    void parameterValueChanged(int, float newValue) override { events.push_back("value " + juce::String(newValue)); }
    void parameterGestureChanged(int, bool starting) override { events.push_back(starting ? "begin" : "end"); }
};

struct SetterCase
{
    const char* name;
    const char* id;
    // Calls one of the setters with the state and the row's id.
    std::function<void(juce::AudioProcessorValueTreeState&, const juce::String&)> set;
    float expectedNormalised;
};

TEST(SorvaneUtils, SettersNormaliseInsideOneGesture)
{
    using namespace SorvaneUtils;
    // setParamValue clamps to 0..1; setParamIntValue with index and maximum gives index / maximum
    // after clamping the index to 0..maximum (1 of 2 is 0.5, 5 of 2 is 1); setParamState gives 1
    // for true and 0 for false.
    const SetterCase cases[] {
        { "value in range", "A-ampslider3", [](auto& s, auto& id) { setParamValue(s, id, 0.25f); }, 0.25f },
        { "value above 1", "A-ampslider3", [](auto& s, auto& id) { setParamValue(s, id, 1.7f); }, 1.0f },
        { "value below 0", "inlevel", [](auto& s, auto& id) { setParamValue(s, id, -0.3f); }, 0.0f },
        { "channel 1 of 2", "channel", [](auto& s, auto& id) { setParamIntValue(s, id, 1, 2); }, 0.5f },
        { "channel 5 clamps to C", "channel", [](auto& s, auto& id) { setParamIntValue(s, id, 5, 2); }, 1.0f },
        { "channel -1 clamps to A", "channel", [](auto& s, auto& id) { setParamIntValue(s, id, -1, 2); }, 0.0f },
        { "model 2 of 3", "B-selectedamp", [](auto& s, auto& id) { setParamIntValue(s, id, 2, 3); }, 2.0f / 3.0f },
        { "switch on", "C-cabbutton1", [](auto& s, auto& id) { setParamState(s, id, true); }, 1.0f },
        { "switch off", "mute", [](auto& s, auto& id) { setParamState(s, id, false); }, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new processor for each row, so no row starts from a value an earlier row set.
        TorlinAudioProcessor processor;
        auto* parameter = processor.parameterState.getParameter(c.id);
        ASSERT_NE(parameter, nullptr) << c.name;
        GestureRecorder recorder;
        parameter->addListener(&recorder);
        c.set(processor.parameterState, c.id);
        // Removed before the recorder goes out of scope, so the parameter is left with no pointer
        // to it.
        parameter->removeListener(&recorder);

        EXPECT_FLOAT_EQ(parameter->getValue(), c.expectedNormalised) << c.name;
        // Exactly three events: a value sent outside a gesture, or more than one value change,
        // fails here.
        ASSERT_EQ(recorder.events.size(), 3u) << c.name;
        EXPECT_EQ(recorder.events[0], "begin") << c.name;
        EXPECT_TRUE(recorder.events[1].startsWith("value")) << c.name;
        EXPECT_EQ(recorder.events[2], "end") << c.name;
    }
}

TEST(SorvaneUtils, SettersIgnoreUnknownIds)
{
    TorlinAudioProcessor processor;
    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back(p->getValue());
    // None of these ids names a parameter of the processor.
    SorvaneUtils::setParamValue(processor.parameterState, "D-ampslider0", 1.0f);
    SorvaneUtils::setParamIntValue(processor.parameterState, "nosuch", 1, 2);
    SorvaneUtils::setParamState(processor.parameterState, "", true);
    std::vector<float> after;
    for (auto* p : processor.getParameters())
        after.push_back(p->getValue());
    // Every parameter's normalised value, compared in order, must be unchanged.
    EXPECT_EQ(before, after);
}
} // namespace
