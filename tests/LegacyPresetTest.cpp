/*
 * Tests the reader that brings old preset trees up to date and loads them. The standalone
 * conversion functions are checked for stored sample values and for rising steadily within zero to
 * one. Version-routed migration of a parsed XML tree is checked for renaming older knob names to
 * indexed slider names, rescaling older values, idempotence and leaving non-"Preset" trees alone.
 * Loading into a processor's parameter and non-parameter state is checked for defaults, converted
 * scales, bad values and a stored preset file, using the shared state helpers.
 */
#include "StateTestSupport.h"

#include "processor/LegacyTrubaxonPresetReader.h"

#include <gtest/gtest.h>

using namespace StateTestSupport;
using R = LegacyTrubaxonPresetReader;

namespace
{
juce::ValueTree treeFrom(const juce::String& xmlText)
{
    // A parse failure gives an invalid ValueTree, so malformed text still yields a tree the reader
    // can be run on.
    const auto xml = juce::parseXML(xmlText);
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
}

// Reads a property by a slash-separated child path; an empty path has no tokens and reads the
// root. A missing child or property both read as "<missing>", which lets tests assert absence with
// one string compare.
juce::String prop(const juce::ValueTree& tree, const juce::String& path, const juce::String& name)
{
    auto node = tree;
    for (const auto& part : juce::StringArray::fromTokens(path, "/", ""))
        node = node.getChildWithName(part);
    return node.getProperty(name, "<missing>").toString();
}

juce::String fiveDecimals(float v)
{
    // Formats with exactly five decimals, as a migrated preset stores its values, so the cases
    // compare exact text instead of using a tolerance.
    return juce::String(static_cast<double>(v), 5);
}
} // namespace

// The sample values of the old-scale conversions, as a migrated preset stores them.
TEST(LegacyConversions, SampleValuesMatchStoredFiveDecimals)
{
    struct Case
    {
        const char* name;
        float (*convert)(float);
        float x;
        const char* expected;
    };
    // For the bass conversions the ends 0 and 1 map to themselves; the two input-level samples are
    // each two thirds of their input (1 gives 0.66667, 0.5 gives 0.33333).
    const Case cases[] {
        { "zumet bass", R::convertZumetBass, 0.0f, "0.00000" },   { "zumet bass", R::convertZumetBass, 0.5f, "0.59284" },
        { "zumet bass", R::convertZumetBass, 1.0f, "1.00000" },   { "kelvo bass", R::convertKelvoBass, 0.0f, "0.00000" },
        { "kelvo bass", R::convertKelvoBass, 0.5f, "0.63924" },   { "kelvo bass", R::convertKelvoBass, 1.0f, "1.00000" },
        { "kelvo treble", R::convertKelvoTreble, 0.5f, "0.21975" }, { "kelvo treble", R::convertKelvoTreble, 1.0f, "1.00000" },
        { "input", R::convertInputLevel, 1.0f, "0.66667" },       { "input", R::convertInputLevel, 0.5f, "0.33333" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fiveDecimals(c.convert(c.x)), c.expected) << c.name << " of " << c.x;
}

TEST(LegacyConversions, RiseSteadilyWithinUnitRange)
{
    // All four conversions share the signature float(float), so they can be iterated as plain
    // function pointers.
    for (auto* convert : { R::convertZumetBass, R::convertKelvoBass, R::convertKelvoTreble, R::convertInputLevel })
    {
        // Starting below the range lets the first sample pass; the 1e-6 slack tolerates float
        // rounding where a curve is flat.
        float previous = -1.0f;
        for (int i = 0; i <= 1000; ++i)
        {
            const float y = convert(static_cast<float>(i) / 1000.0f);
            ASSERT_TRUE(y >= 0.0f && y <= 1.0f) << i;
            EXPECT_GE(y, previous - 1.0e-6f) << i;
            previous = y;
        }
    }
}

// Version routing: step A (older names) below 1.1.99, step B (older scales) below 1.0.99.
TEST(LegacyMigration, RoutesByVersion)
{
    struct Case
    {
        const char* versionAttribute;
        bool renamed;
        bool rescaled;
    };
    // No version attribute counts as the oldest and takes both steps. The limits are exclusive:
    // 1.1.99 itself takes neither step, while 1.1.0 is only renamed.
    const Case cases[] {
        { "", true, true },
        { " version=\"1.0.5\"", true, true },
        { " version=\"1.1.0\"", true, false },
        { " version=\"1.1.99\"", false, false },
        { " version=\"1.2\"", false, false },
    };
    for (const auto& c : cases)
    {
        auto tree = treeFrom(juce::String("<Preset") + c.versionAttribute
                             + "><Global inlevel=\"1\"/><Amp0 model=\"Zumet\"><Sliders zumetvol=\"0.25\" zumetbass=\"0.5\"/>"
                               "</Amp0></Preset>");
        R().updateOldVersionsParameters(tree);
        SCOPED_TRACE(c.versionAttribute);
        // Every migrated tree is stamped 1.3.1, including one that already claimed 1.2.
        EXPECT_EQ(prop(tree, "", "version"), "1.3.1");
        // The older names map to slider indices in order, so zumetvol becomes slider0 and
        // zumetbass becomes slider1.
        EXPECT_EQ(prop(tree, "Amp0/Sliders", "zumetvol") == "<missing>", c.renamed);
        EXPECT_EQ(prop(tree, "Amp0/Sliders", "slider0"), c.renamed ? "0.25" : "<missing>");
        // Rescaled trees hold convertZumetBass(0.5), 0.59284; trees that are only renamed keep
        // 0.5; untouched trees have no slider1 at all.
        EXPECT_EQ(prop(tree, "Amp0/Sliders", "slider1"), c.rescaled ? "0.59284" : (c.renamed ? "0.5" : "<missing>"));
        EXPECT_EQ(prop(tree, "Global", "inlevel"), c.rescaled ? "0.66667" : "1");
    }
}

TEST(LegacyMigration, SecondMigrationChangesNothing)
{
    for (const char* version : { "", " version=\"1.0.0\"", " version=\"1.1.5\"", " version=\"1.3.1\"" })
    {
        auto tree = treeFrom(juce::String("<Preset") + version
                             + "><Global inlevel=\"0.8\" channel=\"7\"/><Amp1 model=\"Kelvo\"><Sliders kelvobass=\"0.3\" "
                               "kelvotreble=\"0.9\"/></Amp1><Cab2><Sliders ircabhcfreq=\"0.2\"/><Buttons ircabir=\"1\"/>"
                               "<Files ircabirfile=\"/a.wav\" error0=\"9\"/></Cab2></Preset>");
        R().updateOldVersionsParameters(tree);
        // ValueTree copies share one underlying object, so a deep copy is needed for a snapshot
        // that the second run cannot change.
        const auto once = tree.createCopy();
        R().updateOldVersionsParameters(tree);
        EXPECT_TRUE(tree.isEquivalentTo(once)) << version;
    }
}

TEST(LegacyMigration, RenamesEveryOlderKnobName)
{
    // Each list position becomes the slider index. Every list goes under a model="Ostra" amp, so
    // the renaming is shown not to depend on the model attribute.
    const std::vector<std::vector<const char*>> lists {
        { "noampvol" },
        { "zumetvol", "zumetbass", "zumetmiddle", "zumettreble", "zumetlevel" },
        { "kelvopreamp", "kelvomaster", "kelvobass", "kelvomiddle", "kelvotreble", "kelvopresence", "kelvolevel" },
        { "ostragain", "ostramaster", "ostrabass", "ostramiddle", "ostratreble", "ostrapresence", "ostralevel" },
    };
    for (const auto& names : lists)
    {
        juce::String sliders;
        for (size_t k = 0; k < names.size(); ++k)
            sliders << " " << names[k] << "=\"0." << juce::String(static_cast<int>(k) + 1) << "\"";
        auto tree = treeFrom("<Preset version=\"1.1.0\"><Amp2 model=\"Ostra\"><Sliders" + sliders + "/></Amp2></Preset>");
        R().updateOldVersionsParameters(tree);
        for (size_t k = 0; k < names.size(); ++k)
        {
            EXPECT_EQ(prop(tree, "Amp2/Sliders", "slider" + juce::String(static_cast<int>(k))),
                      "0." + juce::String(static_cast<int>(k) + 1))
                << names[k];
            EXPECT_EQ(prop(tree, "Amp2/Sliders", names[k]), "<missing>");
        }
    }
}

TEST(LegacyMigration, RenamesCabinetNamesAndFillsMissingOnes)
{
    // Cab1 already has slider0 but lacks the older names. The test expects the default 0.5 to
    // replace its 0.9, and an empty file0 to be added.
    auto tree = treeFrom("<Preset version=\"1.1.0\">"
                         "<Cab0><Sliders ircabhcfreq=\"0.7\"/><Buttons ircabir=\"1\" ircabhc=\"0\"/>"
                         "<Files ircabirfile=\"/ir/a.wav\"/></Cab0>"
                         "<Cab1><Sliders slider0=\"0.9\"/><Files/></Cab1></Preset>");
    R().updateOldVersionsParameters(tree);
    EXPECT_EQ(prop(tree, "Cab0/Sliders", "slider0"), "0.7");
    EXPECT_EQ(prop(tree, "Cab0/Buttons", "button0"), "1");
    EXPECT_EQ(prop(tree, "Cab0/Buttons", "button1"), "0");
    EXPECT_EQ(prop(tree, "Cab0/Files", "file0"), "/ir/a.wav");
    EXPECT_EQ(prop(tree, "Cab0/Files", "ircabirfile"), "<missing>");
    // Older trees without the older names get the defaults.
    EXPECT_EQ(prop(tree, "Cab1/Sliders", "slider0"), "0.5");
    EXPECT_EQ(prop(tree, "Cab1/Files", "file0"), "");
}

TEST(LegacyMigration, LeavesOtherTreesAlone)
{
    // The lowercase root is not "Preset", so migration must leave the tree equivalent to its copy.
    auto tree = treeFrom("<preset><Global inlevel=\"1\"/></preset>");
    const auto before = tree.createCopy();
    R().updateOldVersionsParameters(tree);
    EXPECT_TRUE(tree.isEquivalentTo(before));

    auto p = makeProcessor();
    // The state text is taken before both failed loads so the test can show they changed nothing.
    // The second call shows an invalid tree is also refused for non-parameter state.
    const auto state = stateText(*p);
    EXPECT_FALSE(R().applyPresetTreeToParametersAndNonParamState(tree, p->parameterState, p->parameterIds, p->nonParamState));
    EXPECT_FALSE(R().loadNonParamStateFromPresetTree(juce::ValueTree(), p->nonParamState));
    EXPECT_EQ(stateText(*p), state);
}

// An empty "Preset" tree: every default, the input level converted by step B.
TEST(LegacyApply, EmptyPresetLoadsDefaults)
{
    auto p = makeProcessor();
    // Every parameter and cabinet slot is first moved off its default, so each default seen after
    // the load was written by it.
    for (const auto& id : allParameterIds(*p))
        setPlain(*p, id, 1.0f);
    for (int c = 0; c < 3; ++c)
        setCab(*p, c, "/old/path.wav", 3);

    // A bare "Preset" has no version, so step B converts the default input level of 0.5 to
    // 0.33333.
    const auto result = loadText(*p, "<Preset/>");
    EXPECT_TRUE(result.parametersLoaded);
    EXPECT_TRUE(result.nonParamsLoaded);

    EXPECT_NEAR(rawValue(*p, "inlevel"), 0.33333f, 1.0e-6f);
    EXPECT_EQ(rawValue(*p, "mute"), 0.0f);
    EXPECT_EQ(rawValue(*p, "channel"), 0.0f);
    for (const char* ch : { "A-", "B-", "C-" })
    {
        const juce::String c(ch);
        EXPECT_EQ(rawValue(*p, c + "selectedamp"), 0.0f) << ch;
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(rawValue(*p, c + "ampslider" + juce::String(k)), 0.5f) << ch << k;
        EXPECT_EQ(rawValue(*p, c + "cabslider0"), 0.5f);
        EXPECT_EQ(rawValue(*p, c + "cabbutton0"), 0.0f);
        EXPECT_EQ(rawValue(*p, c + "cabbutton1"), 0.0f);
    }
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(cabPath(*p, c), "");
        EXPECT_EQ(cabCode(*p, c), 0);
    }
}

TEST(LegacyApply, OldScalesLoadConverted)
{
    auto p = makeProcessor();
    // Version 1.0.0 takes both steps. Amp0, Amp1 and Amp2 feed channels A-, B- and C-, and the
    // models select amps 1, 2 and 3. The volume (0.1) and level (0.9) knobs keep their values
    // while the bass and treble are rescaled.
    loadText(*p, "<Preset version=\"1.0.0\"><Global inlevel=\"1\" channel=\"1\" mute=\"yes\"/>"
                 "<Amp0 model=\"Zumet\"><Sliders zumetbass=\"0.5\" zumetvol=\"0.1\"/></Amp0>"
                 "<Amp1 model=\"Kelvo\"><Sliders kelvobass=\"0.5\" kelvotreble=\"0.5\" kelvolevel=\"0.9\"/></Amp1>"
                 "<Amp2 model=\"Ostra\"><Sliders ostrabass=\"0.5\"/></Amp2></Preset>");
    EXPECT_NEAR(rawValue(*p, "inlevel"), 0.66667f, 1.0e-6f);
    EXPECT_EQ(rawValue(*p, "mute"), 1.0f);
    EXPECT_EQ(rawValue(*p, "channel"), 1.0f);
    EXPECT_EQ(rawValue(*p, "A-selectedamp"), 1.0f);
    EXPECT_NEAR(rawValue(*p, "A-ampslider0"), 0.1f, 1.0e-6f);
    EXPECT_NEAR(rawValue(*p, "A-ampslider1"), 0.59284f, 1.0e-6f);
    EXPECT_EQ(rawValue(*p, "B-selectedamp"), 2.0f);
    EXPECT_NEAR(rawValue(*p, "B-ampslider2"), 0.63924f, 1.0e-6f);
    EXPECT_NEAR(rawValue(*p, "B-ampslider4"), 0.21975f, 1.0e-6f);
    EXPECT_NEAR(rawValue(*p, "B-ampslider6"), 0.9f, 1.0e-6f);
    // Ostra knobs kept their scale.
    EXPECT_EQ(rawValue(*p, "C-selectedamp"), 3.0f);
    EXPECT_NEAR(rawValue(*p, "C-ampslider2"), 0.5f, 1.0e-6f);
}

// Damaged and out-of-range values load as the fixed defaults, never clamped or passed on.
TEST(LegacyApply, BadValuesLoadAsDefaults)
{
    struct Case
    {
        const char* global;
        const char* ampSliders;
        const char* files;
        const char* model;
        float channel;
        float knob0;
        float knob1;
        int code;
        float inlevel;
    };
    // Only exact "Zumet" selects amp 1; the lowercase, uppercase and trailing-space names all
    // leave selectedamp at 0. Channels 3 and -1 fall back to 0 while 2 is kept. Error codes 9, -1
    // and 99999999999 become 4 while 2 is kept. Infinite input levels load as 0.5.
    const Case cases[] {
        { "channel=\"3\"", "slider0=\"1.5\" slider1=\"-0.1\"", "error0=\"9\"", "Zumet", 0, 0.5f, 0.5f, 4, 0.5f },
        { "channel=\"-1\"", "slider0=\"nan\" slider1=\"inf\"", "error0=\"-1\"", "zumet", 0, 0.5f, 0.5f, 4, 0.5f },
        { "channel=\"2\" inlevel=\"-inf\"", "slider0=\"1\" slider1=\"0\"", "error0=\"2\"", "ZUMET", 2, 1.0f, 0.0f, 2, 0.5f },
        { "channel=\"-2147483648\" inlevel=\"1e999\"", "slider0=\"abc\" slider1=\"0.25x\"", "error0=\"99999999999\"",
          "Kelvo ", 0, 0.0f, 0.25f, 4, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ampSliders);
        auto p = makeProcessor();
        // Version 1.3.1 takes no migration step, so each value is read as written. Cab1 is given a
        // path so its error code belongs to a set file.
        loadText(*p, juce::String("<Preset version=\"1.3.1\"><Global ") + c.global + "/><Amp0 model=\"" + c.model
                         + "\"><Sliders " + c.ampSliders + "/></Amp0><Cab1><Files file0=\"/x.wav\" " + c.files
                         + "/></Cab1></Preset>");
        EXPECT_EQ(rawValue(*p, "channel"), c.channel);
        EXPECT_EQ(rawValue(*p, "A-selectedamp"), juce::String(c.model) == "Zumet" ? 1.0f : 0.0f);
        EXPECT_EQ(rawValue(*p, "A-ampslider0"), c.knob0);
        EXPECT_EQ(rawValue(*p, "A-ampslider1"), c.knob1);
        EXPECT_EQ(rawValue(*p, "inlevel"), c.inlevel);
        EXPECT_EQ(cabCode(*p, 1), c.code); // an inactive channel keeps the code as read
    }
}

TEST(LegacyApply, OldPresetFileLoads)
{
    auto p = makeProcessor();
    const auto file = juce::File(TRUBAXON_TEST_DATA_DIR).getChildFile("presets/legacy-1.0.2.sorv");
    ASSERT_TRUE(file.existsAsFile());
    const auto document = PresetXmlSerializer::parseXmlFile(file);
    ASSERT_NE(document, nullptr);
    const PresetXmlSerializer serializer;
    PresetXmlSerializer::LoadResult result;
    {
        // The guard's scope closes after loadRoutedXml returns, so applyPresetLoadResult runs only
        // once the guard is gone.
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(*p);
        result = serializer.loadRoutedXml(*document, p->parameterState, p->parameterIds, p->nonParamState);
    }
    p->applyPresetLoadResult(result);
    EXPECT_TRUE(result.parametersLoaded && result.nonParamsLoaded);
    EXPECT_EQ(rawValue(*p, "channel"), 2.0f);
    EXPECT_EQ(rawValue(*p, "C-selectedamp"), 2.0f);
    EXPECT_NEAR(rawValue(*p, "C-ampslider0"), 0.8f, 1.0e-6f);
    EXPECT_NEAR(rawValue(*p, "C-ampslider2"), 0.63924f, 1.0e-6f);
    EXPECT_NEAR(rawValue(*p, "C-cabslider0"), 0.3f, 1.0e-6f);
    EXPECT_EQ(rawValue(*p, "C-cabbutton0"), 1.0f);
    EXPECT_EQ(rawValue(*p, "C-cabbutton1"), 0.0f);
    // Channel 0 is not the active channel (channel is 2), so its stored path and code are kept as
    // read.
    EXPECT_EQ(cabPath(*p, 0), "/Users/someone/IR/Green 4x12.wav");
    EXPECT_EQ(cabCode(*p, 0), 2);
    // The active channel's path was checked again: it names no file here.
    EXPECT_EQ(cabPath(*p, 2), "/Users/someone/IR/Room.wav");
    EXPECT_EQ(cabCode(*p, 2), 1);
}
