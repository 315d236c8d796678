// Names typed in the presets browser stay inside the presets folder, and the browser and the
// impulse-response chooser say why a file was not saved, loaded or taken.

#include "EditorTestSupport.h"
#include "StateTestSupport.h"

#include "editor/IRCabPanel.h"
#include "editor/MainPanel.h"
#include "editor/PluginEditor.h"
#include "editor/PresetsPanel.h"
#include "processor/PresetNames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace StateTestSupport;

TEST(PresetNames, OnlyNamesInsideTheFolderAreAccepted)
{
    struct Case
    {
        const char* name;
        bool accepted;
    };
    const Case cases[] {
        { "Lead", true },
        { "Live/Lead", true },
        { "a/b/c", true },
        { "..x", true },
        { "x..", true },
        { "~", true },
        { "with space", true },
        { "", false },
        { "..", false },
        { "../x", false },
        { "../../x", false },
        { "a/../../x", false },
        { "a/..", false },
        { ".", false },
        { "./x", false },
        { "/etc/x", false },
        { "/", false },
        { "a//b", false },
        { "a/", false },
    };
    const juce::File root("/presets");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PresetNames::checkName(c.name).isEmpty(), c.accepted);
        juce::String problem;
        const auto file = PresetNames::fileInFolder(root, "/presets/Sub", c.name, ".sorv", problem);
        EXPECT_EQ(problem.isEmpty(), c.accepted);
        if (c.accepted)
        {
            EXPECT_TRUE(file.isAChildOf(root)) << file.getFullPathName();
        }
        else
        {
            EXPECT_EQ(file, juce::File());
        }
    }

    // A folder outside the presets folder is refused whatever the name; a name part longer than
    // any file system takes is refused as well.
    juce::String problem;
    EXPECT_EQ(PresetNames::fileInFolder(root, "/elsewhere", "x", ".sorv", problem), juce::File());
    EXPECT_TRUE(problem.isNotEmpty());
    EXPECT_EQ(PresetNames::fileInFolder(root, "/presets", juce::String::repeatedString("n", 251), ".sorv", problem),
              juce::File());
    EXPECT_TRUE(problem.isNotEmpty());
    EXPECT_NE(PresetNames::fileInFolder(root, "/presets", juce::String::repeatedString("n", 250), ".sorv", problem),
              juce::File());
}

namespace
{
// The editor without a display, with the presets browser on a folder of its own.
class EditorFileMessages : public PresetsBrowser
{
protected:
    // Opens the dialog of a mode, types the text and presses OK; answers what the dialog says
    // after: its problem message when it shows one, else its title.
    juce::String okWith(int mode, const juce::String& text)
    {
        presets().openDialogPanel(mode, {}, false);
        presets().dialog->nameEditor.setText(text, false);
        presets().dialog->presetDialogButtonClicked(mode, 1);
        const auto& d = *presets().dialog;
        return d.problemLabel.isVisible() ? d.problemLabel.getText() : d.titleLabel.getText();
    }
    juce::StringArray allFilesUnder(const juce::File& dir)
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
            names.add(f.getRelativePathFrom(dir));
        names.sort(false);
        return names;
    }
};
} // namespace

// A name that leads out of the presets folder is refused: the dialog stays open and says why,
// and nothing is written anywhere. Names inside it still work, also into sub-folders.
TEST_F(EditorFileMessages, NamesLeadingOutOfThePresetsFolderAreRefused)
{
    ASSERT_TRUE(presetsDir.getChildFile("Live").createDirectory());
    const auto victim = presetsDir.getChildFile("Victim.sorv");
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, victim));
    const auto outside = presetsRoot.getParentDirectory();
    const auto before = allFilesUnder(outside);

    struct Case
    {
        int mode;
        const char* text;
    };
    const Case refused[] {
        { PresetsDialogPanel::saveMode, "../../x" },
        { PresetsDialogPanel::saveMode, "/tmp/x" },
        { PresetsDialogPanel::saveMode, "Live//x" },
        { PresetsDialogPanel::newFolderMode, "../../made" },
        { PresetsDialogPanel::newFolderMode, "/tmp/made" },
        { PresetsDialogPanel::renameMode, "../moved" },
        { PresetsDialogPanel::renameMode, "Live/.." },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.text);
        const auto problem = presets().carryOut(c.mode, presetsDir.getFullPathName(), c.text, victim);
        EXPECT_TRUE(problem.startsWith("A name may not")) << problem;
    }
    EXPECT_TRUE(victim.existsAsFile());
    EXPECT_EQ(allFilesUnder(outside), before);

    // Through the dialog: it stays open and says why.
    const auto title = okWith(PresetsDialogPanel::saveMode, "../../x");
    EXPECT_TRUE(title.startsWith("A name may not")) << title;
    EXPECT_TRUE(presets().dialog->isVisible());
    EXPECT_EQ(allFilesUnder(outside), before);

    // Inside the folder: saved, and the dialog closes.
    EXPECT_EQ(okWith(PresetsDialogPanel::saveMode, "Live/Lead"), "Save preset as");
    EXPECT_FALSE(presets().dialog->isVisible());
    EXPECT_TRUE(presetsDir.getChildFile("Live/Lead.sorv").existsAsFile());
}

// A failed save or load keeps the dialog open with the cause in its title.
TEST_F(EditorFileMessages, FailedSaveAndLoadSayWhy)
{
    EXPECT_TRUE(okWith(PresetsDialogPanel::saveMode, "Missing/Lead").contains("does not exist"));
    EXPECT_TRUE(presets().dialog->isVisible());

    const auto notPreset = presetsDir.getChildFile("Other.sorv");
    ASSERT_TRUE(notPreset.replaceWithText("<Other/>"));
    presets().openDialogPanel(PresetsDialogPanel::loadMode, "Other", false);
    EXPECT_EQ(presets().carryOut(PresetsDialogPanel::loadMode, presetsDir.getFullPathName(), {}, notPreset),
              "Not loaded: the file " + describePresetFileStatus(PresetFileStatus::notAPreset));
    const auto pipe = presetsDir.getChildFile("Pipe.sorv");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ(presets().carryOut(PresetsDialogPanel::loadMode, presetsDir.getFullPathName(), {}, pipe),
              "Not loaded: the file " + describePresetFileStatus(PresetFileStatus::notRegularFile));
}

// An impulse response whose name is not UTF-8 is not handed to the processor under the name JUCE
// made of it; the panel says why.
TEST_F(EditorFileMessages, ImpulseResponseNameThatIsNotUtf8IsRefused)
{
    const std::string raw = presetsDir.getFullPathName().toStdString() + "/caf\xe9.wav";
    const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const auto asChosen = presetsDir.getChildFile(juce::String::fromUTF8("caf\xe9.wav"));

    auto* panel = dynamic_cast<IRCabPanel*>(editor->getMainPanel().cabPanel.get());
    ASSERT_NE(panel, nullptr);
    setCab(*processor, 0, "/ir/before.wav", 0);
    panel->fileChosen(0, asChosen);
    EXPECT_TRUE(panel->getFileNameLabel(0).getText().contains("not UTF-8")) << panel->getFileNameLabel(0).getText();
    EXPECT_EQ(cabPath(*processor, 0), "/ir/before.wav");
}
