// Names typed in the presets browser stay inside the presets folder, and the browser and the
// impulse-response chooser say why a file was not saved, loaded or taken.

#include "EditorTestSupport.h"
#include "StateTestSupport.h"

#include "editor/IRCabPanel.h"
#include "editor/MainPanel.h"
#include "editor/PluginEditor.h"
#include "editor/PresetsPanel.h"
#include "editor/PresetTrash.h"
#include "processor/PresetNames.h"
#include "processor/PresetXmlSerializer.h"

#include <gtest/gtest.h>

#include <cerrno>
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
        { "x..", true },
        { "a.b", true },
        { "Live/x.y", true },
        { "..x", false },
        { ".x", false },
        { "...", false },
        { ".Guitar Sounds", false },
        { "Live/.x", false },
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

namespace
{
// The calls of a folder that cannot be written, also for root (whom permission bits do not
// stop): every call that adds, removes or moves an entry inside it fails with EACCES.
class ReadOnlyFolder : public SafeFileIO::FileSystemCalls
{
public:
    explicit ReadOnlyFolder(const juce::File& f) : folder(f.getFullPathName().toStdString() + "/") {}
    int rename(const char* from, const char* to) override
    {
        return inside(from) || inside(to) ? refuse() : FileSystemCalls::rename(from, to);
    }
    int renameNoReplace(const char* from, const char* to) override
    {
        return inside(from) || inside(to) ? refuse() : FileSystemCalls::renameNoReplace(from, to);
    }
    int link(const char* from, const char* to) override { return inside(to) ? refuse() : FileSystemCalls::link(from, to); }
    int unlink(const char* path) override { return inside(path) ? refuse() : FileSystemCalls::unlink(path); }
    int mkdir(const char* path, mode_t mode) override { return inside(path) ? refuse() : FileSystemCalls::mkdir(path, mode); }
    int rmdir(const char* path) override { return inside(path) ? refuse() : FileSystemCalls::rmdir(path); }

private:
    bool inside(const char* path) const { return std::string(path).rfind(folder, 0) == 0; }
    static int refuse()
    {
        errno = EACCES;
        return -1;
    }
    std::string folder;
};

// Every entry below the folder with what it holds, to tell that nothing changed.
juce::StringArray snapshotOf(const juce::File& dir)
{
    juce::StringArray entries;
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
        entries.add(f.getRelativePathFrom(dir) + (f.isDirectory() ? "/" : "=" + f.loadFileAsString()));
    entries.sort(false);
    return entries;
}
} // namespace

// Each of the four actions that change the folder, against a folder that cannot be written, a
// name that is taken and a folder on the way that is missing: what the file system refuses
// keeps the dialog open with its cause and changes nothing; no message names a full path.
TEST_F(EditorFileMessages, EveryRefusedActionKeepsTheDialogOpenWithItsCause)
{
    enum Condition { readOnly, existingTarget, missingParent };
    struct Case
    {
        const char* what;
        int mode;
        const char* highlighted; // below the test's folder; empty: none
        const char* text;
        Condition condition;
        const char* said; // part of the message; null: carried out, the dialog closes
        const char* made = nullptr; // when carried out: what is there now ("trash:" in the trash)
    };
    using D = PresetsDialogPanel;
    const Case cases[] {
        { "save, read-only", D::saveMode, "", "New", readOnly, "Permission denied" },
        { "save onto a preset", D::saveMode, "", "B", existingTarget, nullptr, "B.sorv" },
        { "save into a missing folder", D::saveMode, "", "nosuch/z", missingParent, "/nosuch' does not exist" },
        { "new folder, read-only", D::newFolderMode, "", "New", readOnly, "Not created: Permission denied" },
        { "new folder onto a folder", D::newFolderMode, "", "Live", existingTarget, "Not created: a folder named \"" },
        { "new folder onto a preset's name", D::newFolderMode, "", "B.sorv", existingTarget, "a preset named \"" },
        { "new folder in a missing folder", D::newFolderMode, "", "nosuch/z", missingParent, nullptr, "nosuch/z" },
        { "rename, read-only", D::renameMode, "A.sorv", "C", readOnly, "Not renamed: Permission denied" },
        { "rename onto a preset", D::renameMode, "A.sorv", "B", existingTarget, "Not renamed: a preset named \"" },
        { "rename a folder onto a folder with presets", D::renameMode, "Empty", "Live", existingTarget,
          "Not renamed: a folder named \"" },
        { "rename a folder onto an empty folder", D::renameMode, "Live", "Empty", existingTarget,
          "Not renamed: a folder named \"" },
        { "rename into a missing folder", D::renameMode, "A.sorv", "nosuch/z", missingParent,
          "Not renamed: the folder \"" },
        { "delete, read-only", D::trashMode, "A.sorv", "", readOnly, "Not moved to the trash: Permission denied" },
        { "delete, its name in the trash", D::trashMode, "A.sorv", "", existingTarget, nullptr, "trash:A 2.sorv" },
        { "delete, its folder gone", D::trashMode, "Live/set.sorv", "", missingParent,
          "Not moved to the trash: it no longer exists" },
    };
    ReadOnlyFolder readOnlyCalls(presetsDir);
    const auto defaultSave = presets().processorActions.savePresetToFileWithResult;
    const auto trashFiles = PresetTrash::homeTrash().getChildFile("files");

    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.what);
        for (const auto& f : presetsDir.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            f.deleteRecursively();
        setPlain(*processor, ids().selectedAmpIds[0], 2.0f);
        ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, presetsDir.getChildFile("A.sorv")));
        setPlain(*processor, ids().selectedAmpIds[0], 3.0f);
        ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, presetsDir.getChildFile("B.sorv")));
        ASSERT_TRUE(presetsDir.getChildFile("Live").createDirectory());
        ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, presetsDir.getChildFile("Live/set.sorv")));
        setPlain(*processor, ids().selectedAmpIds[0], 1.0f); // a save writes other bytes than B's
        ASSERT_TRUE(presetsDir.getChildFile("Empty").createDirectory());
        PresetTrash::homeTrash().deleteRecursively();
        ASSERT_TRUE(trashFiles.createDirectory());
        ASSERT_TRUE(trashFiles.getChildFile("A.sorv").replaceWithText("trashed before"));
        const auto highlighted = juce::String(tc.highlighted).isEmpty() ? juce::File() : presetsDir.getChildFile(tc.highlighted);
        if (highlighted != juce::File())
        {
            ASSERT_TRUE(highlight(highlighted));
        }

        if (tc.condition == readOnly)
        {
            presets().fileCalls = &readOnlyCalls;
            presets().processorActions.savePresetToFileWithResult = [this, &readOnlyCalls](const juce::File& f) {
                const PresetXmlSerializer serializer;
                const auto document = serializer.createPluginStateXml(processor->parameterState, processor->parameterIds,
                                                                      processor->nonParamState);
                return PresetXmlSerializer::writeXmlFile(*document, f, readOnlyCalls);
            };
        }
        if (tc.mode == D::trashMode && tc.condition == missingParent)
        {
            ASSERT_TRUE(presetsDir.getChildFile("Live").deleteRecursively());
        }
        const auto before = snapshotOf(presetsDir);
        const auto trashBefore = snapshotOf(trashFiles);

        presets().actionButtonClicked(tc.mode == D::saveMode        ? PresetsPanel::saveAsAction
                                      : tc.mode == D::newFolderMode ? PresetsPanel::newFolderAction
                                      : tc.mode == D::renameMode    ? PresetsPanel::renameAction
                                                                    : PresetsPanel::deleteAction,
                                      presets().getHighlightedFile());
        auto* d = presets().dialog.get();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->mode, tc.mode);
        if (!d->nameEditor.isReadOnly())
            d->nameEditor.setText(tc.text, true);
        d->presetDialogButtonClicked(tc.mode, 1);
        presets().fileCalls = &SafeFileIO::FileSystemCalls::system();
        presets().processorActions.savePresetToFileWithResult = defaultSave;

        const auto message = d->problemLabel.isVisible() ? d->problemLabel.getText() : juce::String();
        EXPECT_FALSE(message.contains(presetsRoot.getFullPathName())) << message;
        if (tc.said == nullptr)
        {
            EXPECT_EQ(message, "");
            EXPECT_FALSE(d->isVisible());
            EXPECT_NE(snapshotOf(presetsDir), before);
            const juce::String made(tc.made);
            if (made.startsWith("trash:"))
            {
                EXPECT_TRUE(trashFiles.getChildFile(made.fromFirstOccurrenceOf(":", false, false)).existsAsFile());
                EXPECT_EQ(trashFiles.getChildFile("A.sorv").loadFileAsString(), "trashed before");
            }
            else
            {
                EXPECT_TRUE(presetsDir.getChildFile(made).exists()) << made;
            }
            continue;
        }
        EXPECT_TRUE(message.contains(tc.said)) << message;
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(presets().fadePanel.isVisible());
        // Nothing changed, byte for byte, and nothing went to the trash.
        EXPECT_EQ(snapshotOf(presetsDir), before);
        EXPECT_EQ(snapshotOf(trashFiles), trashBefore);
    }
    PresetTrash::homeTrash().deleteRecursively();
}

// A name that begins with a dot would be hidden by the browser: Save As, New Folder and Rename
// refuse it, the dialog stays open and says why, and nothing is written.
TEST_F(EditorFileMessages, NamesBeginningWithADotAreRefusedInEveryDialog)
{
    const auto victim = presetsDir.getChildFile("Victim.sorv");
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, victim));
    const auto folder = presetsDir.getChildFile("Guitar Sounds");
    ASSERT_TRUE(folder.createDirectory());
    const auto before = snapshotOf(presetsDir);

    struct Case
    {
        int mode;
        juce::File entry;
    };
    using D = PresetsDialogPanel;
    const Case dialogs[] { { D::saveMode, {} }, { D::newFolderMode, {} }, { D::renameMode, victim }, { D::renameMode, folder } };
    for (const auto& c : dialogs)
        for (const char* name : { ".x", "...", ".Guitar Sounds", "Live/.x" })
        {
            SCOPED_TRACE(juce::String(c.mode) + " " + c.entry.getFileName() + " " + name);
            presets().openDialogPanel(c.mode, {}, c.entry.isDirectory(), c.entry);
            auto& d = *presets().dialog;
            d.nameEditor.setText(name, false);
            d.presetDialogButtonClicked(c.mode, 1);
            EXPECT_TRUE(d.isVisible());
            ASSERT_TRUE(d.problemLabel.isVisible());
            EXPECT_TRUE(d.problemLabel.getText().contains("may not begin with \".\"")) << d.problemLabel.getText();
            EXPECT_EQ(snapshotOf(presetsDir), before);
        }
}

// Delete, Rename and Load act only on what lies in the presets folder: never on that folder
// itself, on what holds it, on anything outside it, nor through a link that leads out of it.
TEST_F(EditorFileMessages, DeleteRenameAndLoadActOnlyInsideThePresetsFolder)
{
    const auto outside = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                             .getChildFile("outside-" + presetsDir.getFileName());
    outside.deleteRecursively();
    ASSERT_TRUE(outside.getChildFile("Docs").createDirectory());
    const auto outsidePreset = outside.getChildFile("Outside.sorv");
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, outsidePreset));
    const auto away = presetsDir.getChildFile("Away");
    const auto self = presetsDir.getChildFile("Self");
    ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(), away.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink(presetsRoot.getFullPathName().toRawUTF8(), self.getFullPathName().toRawUTF8()), 0);
    const auto inside = presetsDir.getChildFile("Inside.sorv");
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, inside));

    int loads = 0;
    const auto realLoad = presets().processorActions.loadPresetFromFileWithStatus;
    presets().processorActions.loadPresetFromFileWithStatus = [&loads, realLoad](const juce::File& f) {
        ++loads;
        return realLoad(f);
    };
    // Other tests share the trash: what is looked for there is only what this one could have put.
    const auto trashFiles = PresetTrash::homeTrash().getChildFile("files");
    const auto outsideBefore = snapshotOf(outside);
    const auto rootListing = presetsRoot.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false, "*");

    using D = PresetsDialogPanel;
    const juce::File refused[] { presetsRoot,
                                 presetsRoot.getParentDirectory(),
                                 outsidePreset,
                                 outside.getChildFile("Docs"),
                                 away.getChildFile("Outside.sorv"),
                                 away.getChildFile("Docs"),
                                 self };
    for (const auto& entry : refused)
        for (const int mode : { (int)D::trashMode, (int)D::renameMode, (int)D::loadMode })
        {
            SCOPED_TRACE(juce::String(mode) + " " + entry.getFullPathName());
            const auto problem = presets().carryOut(mode, presetsDir.getFullPathName(), "Moved", entry);
            EXPECT_TRUE(problem.contains("presets folder")) << problem;
        }
    EXPECT_EQ(loads, 0);
    for (const auto& entry : refused)
        EXPECT_FALSE(trashFiles.getChildFile(entry.getFileName()).exists()) << entry.getFileName();
    EXPECT_EQ(snapshotOf(outside), outsideBefore);
    EXPECT_EQ(presetsRoot.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false, "*"), rootListing);
    EXPECT_TRUE(presetsRoot.isDirectory() && presetsDir.isDirectory());
    EXPECT_FALSE(presetsDir.getChildFile("Moved").exists() || presetsDir.getChildFile("Moved.sorv").exists());

    // Inside it, the same calls act.
    EXPECT_EQ(presets().carryOut(D::loadMode, presetsDir.getFullPathName(), {}, inside), "");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(presets().carryOut(D::renameMode, presetsDir.getFullPathName(), "Moved", inside), "");
    EXPECT_TRUE(presetsDir.getChildFile("Moved.sorv").existsAsFile());
    outside.deleteRecursively();
}

// Save As onto a write-protected preset is refused, with its cause in the dialog.
TEST_F(EditorFileMessages, SaveAsOntoAWriteProtectedPresetIsRefusedInTheDialog)
{
    const auto kept = presetsDir.getChildFile("Kept.sorv");
    ASSERT_TRUE(kept.replaceWithText("<TrubaxonState/>"));
    ASSERT_EQ(::chmod(kept.getFullPathName().toRawUTF8(), 0444), 0);
    const auto said = okWith(PresetsDialogPanel::saveMode, "Kept");
    EXPECT_TRUE(said.startsWith("Not saved: ")) << said;
    EXPECT_TRUE(said.contains("is write-protected")) << said;
    EXPECT_FALSE(said.contains(presetsRoot.getFullPathName())) << said;
    EXPECT_TRUE(presets().dialog->isVisible());
    EXPECT_EQ(kept.loadFileAsString(), "<TrubaxonState/>");
    ::chmod(kept.getFullPathName().toRawUTF8(), 0644);
}
