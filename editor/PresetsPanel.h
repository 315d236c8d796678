#pragma once

#include "editor/LookAndFeelClasses.h"
#include "editor/MainPanel.h"
#include "processor/ProcessorActions.h"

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
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    // Carries the mode out when the button is OK (1), then hides the dialog; when it could not be
    // carried out, the dialog stays and says why.
    void presetDialogButtonClicked(int mode, int buttonIndex);
    // Shows in the dialog why its action was not carried out.
    void showProblem(const juce::String& problem);

    PresetsPanel& presetsPanel;
    const int mode;
    const juce::String folderPath;
    const juce::String name;
    juce::TextEditor nameEditor;
    juce::Label titleLabel;
    SvToggleButton cancelButton;
    SvToggleButton okButton;
    LookandFeel_pushButton pushButtonLookAndFeel;

private:
    void hideDialog();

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

    void openDialogPanel(int mode, const juce::String& dialogName, bool isFolder);
    // An action button's work for the given highlighted entry (the empty file: nothing highlighted).
    void actionButtonClicked(int index, const juce::File& highlighted);
    // What a dialog's OK does, for its text and the highlighted entry. Returns why it was not
    // done (a refused name, a failed save or load), or nothing.
    juce::String carryOut(int mode, const juce::String& folderPath, const juce::String& text, const juce::File& highlighted);
    // Hides the browser and the root panel's dimming layer, and switches the presets button off.
    void closeBrowser();
    juce::File getHighlightedFile() const { return browser->getHighlightedFile(); }

    // A folder's name, a preset's name without suffix, else empty.
    static juce::String entryName(const juce::File& f);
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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetsPanel)
};
