#pragma once

#include "editor/LookAndFeelClasses.h"
#include "editor/MainPanel.h"
#include "processor/ProcessorActions.h"
#include "processor/SafeFileIO.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PresetsPanel;

// The small dialog of the presets browser: says what will be done and, where a name is
// needed, takes it. OK carries the action out through the owning browser.
class PresetsDialogPanel : public juce::Component, public juce::TextEditor::Listener, public juce::KeyListener
{
public:
    enum Mode
    {
        saveMode = 0,
        loadMode = 1,
        trashMode = 2,
        newFolderMode = 3,
        renameMode = 4
    };

    PresetsDialogPanel(PresetsPanel& owner, int mode, const juce::String& folderPath, const juce::String& name, bool isFolder);
    ~PresetsDialogPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    // Carries the mode out when the button is OK (1), then hides the dialog; when the action
    // failed with a message, the dialog stays open and shows it.
    void presetDialogButtonClicked(int mode, int buttonIndex);
    // Shows what went wrong below the name, in lines broken at spaces and after "/"; the dialog
    // grows to make room. The next edit of the name takes the message away.
    void showProblem(const juce::String& message);
    void hideProblem();
    // The message's lines as the dialog shows them, each at most `width` wide in `font`.
    static juce::StringArray breakIntoLines(const juce::String& message, const juce::Font& font, float width);
    // As breakIntoLines, in at most maxLines lines: a message that needs more has its longest
    // quoted name ("…" or '…') shortened in the middle, as the cabinet's file-name label
    // shortens a file name, and the words around it kept whole. A message without such a name
    // (or one that does not fit even so) is shortened as a whole.
    static juce::StringArray fitIntoLines(const juce::String& message, const juce::Font& font, float width, int maxLines);
    // The dialog's height: the artwork's 138 pixels, plus the room a long name or a message needs.
    int getWantedHeight() const { return baseHeight + nameExtraHeight + problemHeight; }

    static constexpr int baseHeight = 138;
    // The tallest the message area grows.
    static constexpr int maxProblemHeight = 60;
    // Where the dialog sits in the root panel's coordinates while it fits there; its buttons'
    // places are given in the same coordinates.
    static constexpr int homeX = 277;
    static constexpr int homeY = 187;
    static constexpr int nameFieldWidth = 170;
    static constexpr int nameFieldHeight = 28;

    PresetsPanel& presetsPanel;
    const int mode;
    const juce::String folderPath;
    const juce::String name;
    // The entry the dialog was opened for. OK acts on it even when the list was read again
    // meanwhile and the highlight is not (yet) back.
    juce::File entry;
    juce::TextEditor nameEditor;
    juce::Label titleLabel;
    SvToggleButton cancelButton;
    SvToggleButton okButton;
    LookandFeel_pushButton pushButtonLookAndFeel;
    // The problem message, drawn in the lines breakIntoLines makes of its text.
    struct MessageLabel : juce::Label
    {
        void paint(juce::Graphics& g) override;
        float lineWidth() const { return (float)getBorderSize().subtractedFrom(getLocalBounds()).getWidth(); }
        int lineHeight() const { return (int)std::ceil(getFont().getHeight()); }
        // How many lines the area holds at its tallest.
        int maxLines() const { return (maxProblemHeight - getBorderSize().getTopAndBottom() - 2) / lineHeight(); }
        // The lines drawn: the text (getText() keeps all of it) fitted into maxLines lines.
        juce::StringArray getShownLines() const { return fitIntoLines(getText(), getFont(), lineWidth(), maxLines()); }
    };
    MessageLabel problemLabel;
    int nameExtraHeight = 0;
    int problemHeight = 0;

private:
    void hideDialog();
    // Sizes the name's font (and, for a name too long even at the smallest size, the field's
    // height) so that the whole name shows.
    void fitName();
    void relayout();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetsDialogPanel)
};

// The presets overlay: a file tree of the presets folder, an up button and the actions New
// Folder, Delete, Rename, Save As, Load and Close.
class PresetsPanel : public juce::Component, public juce::FileBrowserListener, public juce::KeyListener
{
public:
    static constexpr int numActions = 6;
    enum Action
    {
        newFolderAction = 0,
        deleteAction = 1,
        renameAction = 2,
        saveAsAction = 3,
        loadAction = 4,
        closeAction = 5
    };
    static const juce::String upButtonTooltipString;
    static const juce::String buttonTooltipString[numActions];

    PresetsPanel(MainPanel& owner, ProcessorActions actions);
    ~PresetsPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File&) override {}
    void browserRootChanged(const juce::File&) override;
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void openDialogPanel(int mode, const juce::String& dialogName, bool isFolder, const juce::File& entry);
    // For the entry highlighted now.
    void openDialogPanel(int mode, const juce::String& dialogName, bool isFolder);
    // An action button's work for the given highlighted entry (the empty file: nothing highlighted).
    void actionButtonClicked(int index, const juce::File& highlighted);
    // What a dialog's OK does, for its text and the entry it was opened for (the empty file: none).
    // Returns why it was not done (a refused name, a name already taken, anything the file system
    // refused), or nothing.
    juce::String carryOut(int mode, const juce::String& folderPath, const juce::String& text, const juce::File& entry);
    // Hides the browser and the root panel's dimming layer, and switches the presets button off.
    void closeBrowser();
    // Reads the browser's folder again. The list is rebuilt once it is read; the folders that
    // were open and the highlighted entry are opened and highlighted again where they still
    // exist, and the buttons follow what is highlighted then.
    void refreshList();
    // True while a refresh is still putting the open folders and the highlight back.
    bool isRestoringList() const { return listRestorer.isTimerRunning(); }
    void visibilityChanged() override;
    juce::File getHighlightedFile() const { return browser->getHighlightedFile(); }

    // A folder's name, a preset's name without suffix, else empty.
    static juce::String entryName(const juce::File& f);
    // The path with every symbolic link on it resolved, also where its end does not exist.
    static juce::File resolvedPath(const juce::File& f);
    // The presets folder, or a folder in it, by where the path really leads.
    static bool isPresetsFolderOrInside(const juce::File& folder);
    // Why Delete, Rename or Load may not act on the entry (the entry itself, where it stands, lies
    // inside the presets folder and is not that folder or one that holds it), or nothing.
    static juce::String whyNotInPresetsFolder(const juce::File& entry);
    // The folder itself when it exists inside the presets folder, else the nearest folder above
    // it that does; the presets folder when none does.
    static juce::File nearestExistingFolder(const juce::File& folder);
    // The up button's work, 100 ms after a press made while the browser showed `pressedAt`: up
    // from that folder, only while the browser still shows it and it lies below the presets
    // folder, so that quick presses never climb above it.
    void goUpFrom(const juce::File& pressedAt);
    static bool isPresetFile(const juce::File& f);

    ProcessorActions processorActions;
    std::unique_ptr<juce::FileBrowserComponent> browser;
    std::unique_ptr<PresetsDialogPanel> dialog;
    MainPanel& mainPanel;
    FadePanel fadePanel;
    SvToggleButton upButton;
    SvToggleButton actionButtons[numActions];
    juce::WildcardFileFilter fileFilter;
    LookandFeel_pushOverButton pushOverButtonLookAndFeel;
    LookandFeel_FileBrowser fileBrowserLookAndFeel;
    // The calls that rename, create folders and move to the trash (a test makes them fail).
    SafeFileIO::FileSystemCalls* fileCalls = &SafeFileIO::FileSystemCalls::system();

private:
    // Hears the browser's folder list once it has been read, and then puts back what a refresh
    // took away, step by step as the open folders are read in turn.
    struct ListRestorer : juce::Timer, juce::ChangeListener
    {
        explicit ListRestorer(PresetsPanel& p) : panel(p) {}
        void timerCallback() override { panel.restoreListStep(); }
        void changeListenerCallback(juce::ChangeBroadcaster*) override { panel.listWasRead(); }
        PresetsPanel& panel;
    };
    void listWasRead();
    void restoreListStep();
    void stopRestoring();

    ListRestorer listRestorer { *this };
    juce::StringArray foldersToOpen;
    juce::File highlightToRestore;
    // The last root that lay in the presets folder: where a root outside it is sent back to.
    juce::File lastGoodRoot;
    bool listRead = false;
    int restoreStepsLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetsPanel)
};
