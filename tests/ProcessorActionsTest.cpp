/*
 * Tests the preset actions against real files on disk. A save writes a UTF-8 XML text with CRLF
 * line endings, and loading it into a fresh processor restores every parameter and each of the
 * three channels' cabinet path and code. Failed saves and loads must leave the disk and the
 * processor exactly as they were. Each test works in a fresh folder inside a per-process folder
 * under the home directory, so concurrent test processes never share files. Tests use both the
 * ProcessorActions object built by forProcessor and the free ProcessorActionOps functions, and
 * stored fixtures of several layouts are loaded as well.
 */
#include "StateTestSupport.h"

#include "processor/ProcessorActions.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace StateTestSupport;

namespace
{
// This test process's own folder under the test home, removed when the process ends. ctest runs
// the tests as separate processes at the same time, all with one test home, so a fixed name there
// would be shared (and emptied) by whichever processes run at once.
const juce::File& processFolder()
{
    // The destructor runs during static destruction, after every test in this process has
    // finished. The process id built into the name is read on the first call only.
    struct Folder
    {
        juce::File dir = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                             .getChildFile("trubaxon-actions-test-" + juce::String(static_cast<int>(getpid())));
        ~Folder() { dir.deleteRecursively(); }
    };
    // A function-local static is initialised once, on the first call, and that initialisation is
    // thread-safe in C++11. Every later call returns the same path.
    static const Folder folder;
    return folder.dir;
}

// A fresh folder under this process's folder for each test.
juce::File freshFolder(const juce::String& name)
{
    auto dir = processFolder().getChildFile(name);
    // Deleting first empties whatever a run of the same test name left earlier in this process, so
    // the child-file counts below start from zero.
    dir.deleteRecursively();
    // createDirectory also makes the missing per-process parent. A failure is recorded, but the
    // test goes on with the returned path.
    EXPECT_TRUE(dir.createDirectory());
    return dir;
}

// Gives every parameter a random normalised value from the seed, so one seed always yields the
// same state. It then fixes channel to index 2 and sets three cabinets with codes: a missing
// absolute path, a path with escaped bytes and characters that XML must quote, and an empty path
// with code 0.
void randomiseState(TorlinAudioProcessor& p, int seed)
{
    juce::Random random(seed);
    for (const auto& id : allParameterIds(p))
        p.parameterState.getParameter(id)->setValueNotifyingHost(random.nextFloat());
    // This comes after the loop so that a known plain channel index overrides the random value
    // channel received there.
    setPlain(p, "channel", 2.0f);
    setCab(p, 0, "/nowhere/a.wav", 3);
    setCab(p, 1, juce::String::fromUTF8("/ir/b \xc3\xa9\"&<>.wav"), 2);
    setCab(p, 2, "", 0);
}
} // namespace

// Saving from one processor and loading into another must reproduce each raw parameter value
// exactly, along with each channel's cabinet path and code.
TEST(ProcessorActions, PresetFileRoundTripRestoresEverything)
{
    const auto dir = freshFolder("roundtrip");
    const auto file = dir.getChildFile("My Preset.sorv");
    auto source = makeProcessor();
    randomiseState(*source, 7);
    const auto actions = ProcessorActions::forProcessor(*source);
    // ASSERT stops the test here, since the load below would have no file to read.
    ASSERT_TRUE(actions.savePresetToFile(file));

    auto target = makeProcessor();
    EXPECT_TRUE(ProcessorActions::forProcessor(*target).loadPresetFromFile(file));
    for (const auto& id : allParameterIds(*source))
        EXPECT_EQ(rawValue(*target, id), rawValue(*source, id)) << id;
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(cabPath(*target, c), cabPath(*source, c));
        EXPECT_EQ(cabCode(*target, c), cabCode(*source, c));
    }
    // Loading a file replaces non-parameter state, so the load must raise the UI sync flag.
    EXPECT_TRUE(target->nonParamState.needsUiSync.load());

    // Only the target remains: the temporary file was moved into its place.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

TEST(ProcessorActions, PresetFileIsWrappedTextWithDeclarationAndCrLf)
{
    const auto file = freshFolder("format").getChildFile("p.sorv");
    auto p = makeProcessor();
    p->setCabFileName(0, ""); // no file: the short CabFile element below
    // The free ProcessorActionOps function is called directly here, instead of going through a
    // ProcessorActions object.
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*p, file));
    juce::MemoryBlock data;
    ASSERT_TRUE(file.loadFileAsData(data));
    // The file is read as raw bytes, not as a decoded string, so the declaration and line endings
    // are checked exactly as written.
    const std::string text(static_cast<const char*>(data.getData()), data.getSize());
    // rfind from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            ++lines;
            // The i > 0 test guards the look-back in case a line feed is the very first byte.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << i;
        }
    EXPECT_GT(lines, 40u);
    // Attributes move to a new line once a line passes 60 columns.
    EXPECT_NE(text.find("<CabFile channel=\"0\" file=\"0\" name=\"\" error=\"0\"/>"), std::string::npos);
}

// Saving over a file of plain text must replace it completely. Reading the new value back shows
// that none of the old contents got in the way.
TEST(ProcessorActions, SaveReplacesAnExistingFile)
{
    const auto file = freshFolder("replace").getChildFile("p.sorv");
    ASSERT_TRUE(file.replaceWithText("old contents"));
    auto p = makeProcessor();
    setPlain(*p, "inlevel", 0.125f);
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*p, file));
    auto q = makeProcessor();
    EXPECT_TRUE(ProcessorActionOps::loadPresetFromFile(*q, file));
    // Exact equality is required: 0.125 must survive being written as text and read back with no
    // rounding.
    EXPECT_EQ(rawValue(*q, "inlevel"), 0.125f);
}

// A failed save reports false, creates nothing and leaves an earlier file as it was.
TEST(ProcessorActions, FailedSaveLeavesTargetIntact)
{
    const auto dir = freshFolder("failing");
    auto p = makeProcessor();

    const auto plainFile = dir.getChildFile("plain");
    ASSERT_TRUE(plainFile.replaceWithText("x"));
    // The parent path runs through a regular file, so no folder can exist there.
    EXPECT_FALSE(ProcessorActionOps::savePresetToFile(*p, plainFile.getChildFile("sub/p.sorv")));
    // A save does not create a missing parent folder.
    EXPECT_FALSE(ProcessorActionOps::savePresetToFile(*p, dir.getChildFile("missing/p.sorv")));
    EXPECT_FALSE(dir.getChildFile("missing").exists());

    // A folder of the target's name is not replaced, even an empty one.
    const auto folder = dir.getChildFile("folder.sorv");
    ASSERT_TRUE(folder.createDirectory());
    EXPECT_FALSE(ProcessorActionOps::savePresetToFile(*p, folder));
    EXPECT_TRUE(folder.isDirectory());

    // A name too long for the file system cannot be written, whoever runs the test.
    EXPECT_FALSE(ProcessorActionOps::savePresetToFile(*p, dir.getChildFile(juce::String::repeatedString("n", 251) + ".sorv")));

    if (geteuid() != 0) // permissions do not bind root
    {
        const auto locked = dir.getChildFile("locked");
        ASSERT_TRUE(locked.createDirectory());
        const auto target = locked.getChildFile("p.sorv");
        ASSERT_TRUE(target.replaceWithText("previous preset"));
        // A read-only folder blocks creating any new entry in it, so the earlier file must keep
        // its contents.
        ASSERT_TRUE(locked.setReadOnly(true));
        EXPECT_FALSE(ProcessorActionOps::savePresetToFile(*p, target));
        // Write permission is restored before the contents check, and before the process-exit
        // cleanup has to delete the folder.
        locked.setReadOnly(false);
        EXPECT_EQ(target.loadFileAsString(), "previous preset");
    }

    // Only "plain" is left: no temporary file either.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles, "*"), 1);
}

// Each candidate must be refused without changing the processor: a folder, a missing file, a
// default File, plain text, XML with an unknown root, and an oversized file. The state text must
// stay the same, parameter notifications must not be left suppressed, and no UI sync may be
// requested.
TEST(ProcessorActions, LoadOfFolderMissingOrBadFileLoadsNothing)
{
    const auto dir = freshFolder("badload");
    const auto notXml = dir.getChildFile("not-xml.sorv");
    ASSERT_TRUE(notXml.replaceWithText("just text"));
    const auto unknownRoot = dir.getChildFile("unknown.sorv");
    ASSERT_TRUE(unknownRoot.replaceWithText("<Other format=\"2\"/>"));
    const auto huge = dir.getChildFile("huge.sorv");
    {
        juce::FileOutputStream out(huge);
        out << "<Preset><Global inlevel=\"0.1\"/>";
        // Each comment is 19 bytes, so 400000 of them add about 7.6 MB to a well-formed document.
        for (int i = 0; i < 400000; ++i)
            out << "<!-- ---------- -->";
        out << "</Preset>";
    }

    for (const auto& file : { dir, dir.getChildFile("missing.sorv"), juce::File(), notXml, unknownRoot, huge })
    {
        SCOPED_TRACE(file.getFullPathName());
        auto p = makeProcessor();
        setPlain(*p, "inlevel", 0.9f);
        // The whole state is captured as text, so even a partial change by a refused load would
        // show up.
        const auto before = stateText(*p);
        EXPECT_FALSE(ProcessorActionOps::loadPresetFromFile(*p, file));
        // A failed load must not leave the processor ignoring parameter changes.
        EXPECT_FALSE(p->ignoresParameterChanges());
        EXPECT_FALSE(p->nonParamState.needsUiSync.load());
        EXPECT_EQ(stateText(*p), before);
    }
}

// The current layout, a UTF-16 encoding of it, the format-1 layout and a legacy file must all
// load. Each one's inlevel, channel and channel-A cabinet path are checked.
TEST(ProcessorActions, LoadsFixturesOfEveryLayout)
{
    struct Case
    {
        const char* file;
        float inlevel;
        float channel;
        const char* pathA;
    };
    const Case cases[] {
        { "state-current.sorv", 0.25f, 1.0f, "/ir/current A.wav" },
        { "state-current-utf16.sorv", 0.25f, 1.0f, "/ir/current A.wav" },
        { "state-format1-preset.sorv", 0.125f, 0.0f, "/ir/older A.wav" },
        { "legacy-1.0.2.sorv", 0.5f, 2.0f, "/Users/someone/IR/Green 4x12.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        auto p = makeProcessor();
        const auto file = juce::File(TRUBAXON_TEST_DATA_DIR).getChildFile("presets").getChildFile(c.file);
        ASSERT_TRUE(file.existsAsFile());
        EXPECT_TRUE(ProcessorActionOps::loadPresetFromFile(*p, file));
        // inlevel is compared with a tolerance for its stored text form. Channel is a plain index
        // and must match exactly.
        EXPECT_NEAR(rawValue(*p, "inlevel"), c.inlevel, 1.0e-6f);
        EXPECT_EQ(rawValue(*p, "channel"), c.channel);
        EXPECT_EQ(cabPath(*p, 0), c.pathA);
    }
}

// With channel B active, setCabFile changes B's path whatever slot is passed, 3 or 0, while A and
// C keep theirs. An absolute path to an existing file returns 0. A relative path returns 1,
// empties the stored path and stores code 1.
TEST(ProcessorActions, SetCabFileTargetsTheActiveChannelWhateverTheSlot)
{
    const auto dir = freshFolder("cab");
    const auto ir = dir.getChildFile("ir.wav");
    // Creates a file so that the absolute path names something that exists.
    ASSERT_TRUE(ir.replaceWithText("stand-in"));
    auto p = makeProcessor();
    setPlain(*p, "channel", 1.0f);
    const auto pathA = cabPath(*p, 0);
    const auto pathC = cabPath(*p, 2);
    const auto actions = ProcessorActions::forProcessor(*p);

    // Slot 3 lies beyond the three channels, yet the call still succeeds and reaches channel B.
    EXPECT_EQ(actions.setCabFile(3, ir.getFullPathName()), 0);
    EXPECT_EQ(cabPath(*p, 1), ir.getFullPathName());
    EXPECT_EQ(actions.setCabFile(0, "relative/ir.wav"), 1);
    EXPECT_EQ(cabPath(*p, 1), "");
    EXPECT_EQ(cabCode(*p, 1), 1);
    EXPECT_EQ(cabPath(*p, 0), pathA);
    EXPECT_EQ(cabPath(*p, 2), pathC);
}
