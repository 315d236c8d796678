#include "editor/PresetsPanel.h"

#include "editor/Bitmaps.h"
#include "editor/ChannelSelectPanel.h"
#include "editor/IRCabPanel.h"
#include "editor/MainPanel.h"
#include "editor/PresetTrash.h"
#include "editor/SvFonts.h"
#include "processor/PresetNames.h"
#include "processor/Trubaxon.h"

#include <cstdlib>
#include <functional>

namespace
{
bool noModifiers(const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    return !m.isShiftDown() && !m.isCtrlDown() && !m.isAltDown() && !m.isCommandDown();
}

// The name field wraps long names, so it is a multi-line editor; a name still has one line.
struct NoLineBreaks : juce::TextEditor::InputFilter
{
    juce::String filterNewText(juce::TextEditor&, const juce::String& newInput) override
    {
        return newInput.replaceCharacters("\r\n", "  ");
    }
};
} // namespace

const juce::String PresetsPanel::upButtonTooltipString { "Go up to the enclosing folder" };
const juce::String PresetsPanel::buttonTooltipString[PresetsPanel::numActions] = {
    "Create a new folder", "Move the selected preset or folder to the trash", "Rename the selected preset or folder",
    "Save the current settings as a preset", "Load the selected preset", "Close the presets browser"
};

//==============================================================================
PresetsPanel::PresetsPanel(MainPanel& owner, ProcessorActions actions)
    : processorActions(std::move(actions)),
      mainPanel(owner),
      fileFilter("*" + Trubaxon::fileSuffix, "*", "Sorvane Presets")
{
    fileBrowserLookAndFeel.setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colours::white.withAlpha(0.0f));
    fileBrowserLookAndFeel.setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colours::white);
    fileBrowserLookAndFeel.setColour(juce::ScrollBar::thumbColourId, Trubaxon::LightWood);
    fileBrowserLookAndFeel.setColour(juce::CaretComponent::caretColourId, Trubaxon::DarkWood);

    const int browserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::useTreeView;
    browser = std::make_unique<juce::FileBrowserComponent>(browserFlags, juce::File(Trubaxon::getDefaultPresetsDirFullPath()),
                                                           &fileFilter, nullptr);
    browser->setLookAndFeel(&fileBrowserLookAndFeel);
    addAndMakeVisible(*browser);

    upButton.setClickingTogglesState(false);
    upButton.setTriggeredOnMouseDown(true);
    upButton.onClick = [this] {
        juce::Component::SafePointer<PresetsPanel> self(this);
        const auto pressedAt = browser->getRoot();
        juce::Timer::callAfterDelay(100, [self, pressedAt] {
            if (self != nullptr)
                self->goUpFrom(pressedAt);
        });
    };
    upButton.setTooltip(upButtonTooltipString);
    upButton.imageData = resource_Bitmap_TorlinPresetsButtonUp_png;
    upButton.imageDataSize = resource_Bitmap_TorlinPresetsButtonUp_pngSize;
    upButton.stripIndex = 0;
    upButton.setLookAndFeel(&pushOverButtonLookAndFeel);
    addAndMakeVisible(upButton);

    for (int i = 0; i < numActions; ++i)
    {
        auto& b = actionButtons[i];
        b.setClickingTogglesState(false);
        b.setTriggeredOnMouseDown(false);
        b.onClick = [this, i] { actionButtonClicked(i, getHighlightedFile()); };
        b.setTooltip(buttonTooltipString[i]);
        b.imageData = resource_Bitmap_TorlinPresetsButtons_png;
        b.imageDataSize = resource_Bitmap_TorlinPresetsButtons_pngSize;
        b.stripIndex = i;
        b.setLookAndFeel(&pushOverButtonLookAndFeel);
        addAndMakeVisible(b);
    }

    upButton.setEnabled(false);
    actionButtons[deleteAction].setEnabled(false);
    actionButtons[renameAction].setEnabled(false);
    actionButtons[loadAction].setEnabled(false);

    lastGoodRoot = browser->getRoot();
    browser->addListener(this);
    browser->getDisplayComponent()->directoryContentsList.addChangeListener(&listRestorer);
    fadePanel.setAlwaysOnTop(false);
    addChildComponent(fadePanel);
    setWantsKeyboardFocus(true);
    addKeyListener(this);
}

PresetsPanel::~PresetsPanel()
{
    removeKeyListener(this);
    stopRestoring();
    browser->getDisplayComponent()->directoryContentsList.removeChangeListener(&listRestorer);
    browser->removeListener(this);
    dialog.reset();
    browser->setLookAndFeel(nullptr);
    // The browser's scanning thread reads fileFilter, which is declared (and so destroyed) after
    // the browser: stop the browser and its thread first.
    browser.reset();
    upButton.setLookAndFeel(nullptr);
    for (auto& b : actionButtons)
        b.setLookAndFeel(nullptr);
}

void PresetsPanel::paint(juce::Graphics& g)
{
    auto image = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinPresetsBackground_png,
                                                 resource_Bitmap_TorlinPresetsBackground_pngSize);
    g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}

void PresetsPanel::resized()
{
    const int x0 = getX();
    const int y0 = getY();
    browser->setBounds(40, 85, getWidth() - 290, getHeight() - 118);
    upButton.setBounds(367 - x0, 49 - y0, 45, 41);
    for (int i = 0; i < numActions; ++i)
        actionButtons[i].setBounds(657 - x0, 113 + 51 * i - y0, 94, 31);
    if (dialog != nullptr)
    {
        // A dialog grown by a long name and a message moves up as far as it must to stay whole
        // inside the browser.
        const int height = dialog->getWantedHeight();
        const int y = juce::jmax(8, juce::jmin(PresetsDialogPanel::homeY - y0, getHeight() - 8 - height));
        dialog->setBounds(PresetsDialogPanel::homeX - x0, y, 226, height);
    }
    fadePanel.setBounds(0, 0, getWidth(), getHeight());
}

bool PresetsPanel::isPresetFile(const juce::File& f)
{
    return f != juce::File() && !f.isDirectory() && f.getFileExtension().equalsIgnoreCase(Trubaxon::fileSuffix);
}

juce::String PresetsPanel::entryName(const juce::File& f)
{
    if (f == juce::File())
        return {};
    if (f.isDirectory())
        return f.getFileName();
    if (isPresetFile(f))
        return f.getFileNameWithoutExtension();
    return {};
}

juce::File PresetsPanel::resolvedPath(const juce::File& f)
{
    const auto path = f.getFullPathName();
    if (path.isEmpty())
        return {};
    if (char* real = ::realpath(path.toRawUTF8(), nullptr))
    {
        const juce::File resolved(juce::String::fromUTF8(real));
        std::free(real);
        return resolved;
    }
    const auto parent = f.getParentDirectory();
    if (parent == f)
        return f;
    return resolvedPath(parent).getChildFile(f.getFileName());
}

bool PresetsPanel::isPresetsFolderOrInside(const juce::File& folder)
{
    const auto presets = resolvedPath(juce::File(Trubaxon::getDefaultPresetsDirFullPath()));
    const auto resolved = resolvedPath(folder);
    return resolved == presets || resolved.isAChildOf(presets);
}

juce::String PresetsPanel::whyNotInPresetsFolder(const juce::File& entry)
{
    const auto presets = resolvedPath(juce::File(Trubaxon::getDefaultPresetsDirFullPath()));
    // Where the entry stands (a link is judged where it lies, not where it leads) ...
    const auto name = entry.getFileName();
    const auto place = resolvedPath(entry.getParentDirectory()).getChildFile(name);
    if (name.isEmpty() || name == "." || name == ".." || !place.isAChildOf(presets))
        return place == presets ? "it is the presets folder itself" : "it is not inside the presets folder";
    // ... and what it is: never the presets folder, nor a folder that holds it.
    const auto target = resolvedPath(entry);
    if (target == presets || presets.isAChildOf(target))
        return "it is the presets folder itself";
    return {};
}

juce::File PresetsPanel::nearestExistingFolder(const juce::File& folder)
{
    const juce::File presets(Trubaxon::getDefaultPresetsDirFullPath());
    for (auto f = folder; isPresetsFolderOrInside(f); f = f.getParentDirectory())
    {
        if (f.isDirectory())
            return f;
        if (f.getParentDirectory() == f)
            break;
    }
    return presets;
}

void PresetsPanel::goUpFrom(const juce::File& pressedAt)
{
    // A second press made before the first one's move acts on the same folder: once the first
    // has moved up, it has nothing left to do.
    if (browser->getRoot() != pressedAt || !isPresetsFolderOrInside(pressedAt.getParentDirectory()))
        return;
    browser->setRoot(pressedAt.getParentDirectory());
}

void PresetsPanel::selectionChanged()
{
    const auto f = getHighlightedFile();
    const bool any = f != juce::File();
    // A highlight the user chose while a refresh was putting the old one back wins.
    if (any && f != highlightToRestore)
        highlightToRestore = juce::File();
    actionButtons[deleteAction].setEnabled(any);
    actionButtons[renameAction].setEnabled(any);
    actionButtons[loadAction].setEnabled(any && !f.isDirectory());
}

void PresetsPanel::browserRootChanged(const juce::File&)
{
    const auto root = browser->getRoot();
    // The browser shows the presets folder and what lies in it, nothing else: a root that leads
    // elsewhere (through a link too) is sent back to the last one inside.
    if (!isPresetsFolderOrInside(root))
    {
        browser->setRoot(nearestExistingFolder(lastGoodRoot));
        return;
    }
    lastGoodRoot = root;
    // Another folder's tree: nothing of the old one is put back.
    foldersToOpen.clear();
    highlightToRestore = juce::File();
    upButton.setEnabled(isPresetsFolderOrInside(root.getParentDirectory()));
    selectionChanged();
}

void PresetsPanel::visibilityChanged()
{
    // Presets copied in or removed while the browser was closed show when it opens.
    if (isVisible())
        refreshList();
}

namespace
{
// The open folders of the tree, by full path, as far as they are shown.
void collectOpenFolders(juce::TreeViewItem& item, juce::StringArray& paths)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
        if (auto* sub = item.getSubItem(i); sub != nullptr && sub->isOpen())
        {
            paths.add(sub->getUniqueName());
            collectOpenFolders(*sub, paths);
        }
}
} // namespace

void PresetsPanel::refreshList()
{
    // A folder removed from outside is not listed from memory: the nearest folder above it
    // that still exists is read instead.
    if (!browser->getRoot().isDirectory())
        browser->setRoot(nearestExistingFolder(browser->getRoot()));
    auto* tree = dynamic_cast<juce::FileTreeComponent*>(browser->getDisplayComponent());
    // A refresh during a refresh keeps what the first one still has to put back.
    if (tree != nullptr && !isRestoringList())
    {
        foldersToOpen.clear();
        if (auto* rootItem = tree->getRootItem())
            collectOpenFolders(*rootItem, foldersToOpen);
        highlightToRestore = getHighlightedFile();
    }
    listRead = false;
    browser->refresh();
}

void PresetsPanel::listWasRead()
{
    // Also after the browser's own refreshes: the buttons follow what is highlighted after it.
    if (browser->getDisplayComponent()->directoryContentsList.isStillLoading())
        return;
    listRead = true;
    // At most ten seconds: an entry that never shows is given up. A sub-folder is read on a thread
    // of its own, which a loaded machine can hold back for seconds before its entries show.
    restoreStepsLeft = 500;
    listRestorer.startTimer(20);
}

void PresetsPanel::stopRestoring()
{
    listRestorer.stopTimer();
    foldersToOpen.clear();
    highlightToRestore = juce::File();
}

void PresetsPanel::restoreListStep()
{
    auto* tree = dynamic_cast<juce::FileTreeComponent*>(browser->getDisplayComponent());
    auto* rootItem = tree != nullptr ? tree->getRootItem() : nullptr;
    if (rootItem == nullptr || --restoreStepsLeft < 0)
    {
        stopRestoring();
        selectionChanged();
        return;
    }
    if (!listRead)
        return; // refreshed again meanwhile: wait for that reading

    // What is gone from the disk is not waited for.
    for (int i = foldersToOpen.size(); --i >= 0;)
        if (!juce::File(foldersToOpen[i]).isDirectory())
            foldersToOpen.remove(i);
    if (!highlightToRestore.exists())
        highlightToRestore = juce::File();

    // The items shown so far: open the folders to open (their entries show once read), and
    // highlight the entry again when its item is there.
    juce::Array<juce::TreeViewItem*> pending { rootItem };
    while (!pending.isEmpty())
    {
        auto* item = pending.removeAndReturn(pending.size() - 1);
        for (int i = 0; i < item->getNumSubItems(); ++i)
        {
            auto* sub = item->getSubItem(i);
            const auto path = sub->getUniqueName();
            if (foldersToOpen.contains(path))
            {
                foldersToOpen.removeString(path);
                sub->setOpen(true);
            }
            if (highlightToRestore != juce::File() && juce::File(path) == highlightToRestore)
            {
                highlightToRestore = juce::File();
                sub->setSelected(true, true);
            }
            if (sub->isOpen())
                pending.add(sub);
        }
    }

    if (foldersToOpen.isEmpty() && highlightToRestore == juce::File())
        stopRestoring();
    selectionChanged();
}

void PresetsPanel::actionButtonClicked(int index, const juce::File& highlighted)
{
    const auto nameOfEntry = entryName(highlighted);
    const bool isFolder = highlighted != juce::File() && highlighted.isDirectory();
    switch (index)
    {
    case newFolderAction:
        openDialogPanel(PresetsDialogPanel::newFolderMode, {}, false, highlighted);
        break;
    case deleteAction:
        if (nameOfEntry.isNotEmpty())
            openDialogPanel(PresetsDialogPanel::trashMode, nameOfEntry, isFolder, highlighted);
        break;
    case renameAction:
        if (nameOfEntry.isNotEmpty())
            openDialogPanel(PresetsDialogPanel::renameMode, nameOfEntry, isFolder, highlighted);
        break;
    case saveAsAction:
        openDialogPanel(PresetsDialogPanel::saveMode, isPresetFile(highlighted) ? nameOfEntry : juce::String(), false,
                        highlighted);
        break;
    case loadAction:
        if (isPresetFile(highlighted))
            openDialogPanel(PresetsDialogPanel::loadMode, nameOfEntry, false, highlighted);
        break;
    case closeAction:
        closeBrowser();
        break;
    default:
        break;
    }
}

void PresetsPanel::openDialogPanel(int mode, const juce::String& dialogName, bool isFolder)
{
    openDialogPanel(mode, dialogName, isFolder, getHighlightedFile());
}

void PresetsPanel::openDialogPanel(int mode, const juce::String& dialogName, bool isFolder, const juce::File& entry)
{
    dialog = std::make_unique<PresetsDialogPanel>(*this, mode, browser->getRoot().getFullPathName(), dialogName, isFolder);
    dialog->entry = entry;
    resized();
    fadePanel.setVisible(true);
    addAndMakeVisible(*dialog);
    fadePanel.toBehind(dialog.get());
    if (dialog->isShowing() && dialog->nameEditor.isShowing())
        dialog->nameEditor.grabKeyboardFocus();
    // A name offered for editing is selected, so typing replaces it.
    if (!dialog->nameEditor.isReadOnly())
        dialog->nameEditor.selectAll();
}

juce::String PresetsPanel::carryOut(int mode, const juce::String& folderPath, const juce::String& text,
                                   const juce::File& entry)
{
    // Names typed here never lead out of the presets folder.
    const juce::File presetsRoot(Trubaxon::getDefaultPresetsDirFullPath());
    juce::String problem;
    // Delete, Rename and Load act on what lies in the presets folder, never on anything else.
    if (entry.getFullPathName().isNotEmpty()
        && (mode == PresetsDialogPanel::loadMode || mode == PresetsDialogPanel::trashMode
            || mode == PresetsDialogPanel::renameMode))
        if (const auto outside = whyNotInPresetsFolder(entry); outside.isNotEmpty())
            return (mode == PresetsDialogPanel::loadMode    ? "Not loaded: "
                    : mode == PresetsDialogPanel::trashMode ? "Not moved to the trash: "
                                                            : "Not renamed: ")
                   + outside;
    // A name that leads through a link out of the presets folder is refused as one with "..".
    const auto refuseOutside = [&problem](const juce::File& made) {
        if (problem.isEmpty() && !isPresetsFolderOrInside(made.getParentDirectory()))
            problem = "Presets are kept in the presets folder only";
    };
    switch (mode)
    {
    case PresetsDialogPanel::saveMode:
        if (text.isNotEmpty())
        {
            const auto file = PresetNames::fileInFolder(presetsRoot, folderPath, text, Trubaxon::fileSuffix, problem);
            refuseOutside(file);
            bool saved = false;
            if (problem.isEmpty() && processorActions.savePresetToFileWithResult)
            {
                const auto result = processorActions.savePresetToFileWithResult(file);
                if (result.failed())
                    problem = "Not saved: " + PresetNames::withShortPaths(presetsRoot, result.getErrorMessage());
                saved = result.wasOk();
            }
            else if (problem.isEmpty() && processorActions.savePresetToFile)
                saved = processorActions.savePresetToFile(file);
            refreshList();
            // The saved preset is highlighted, its folders opened on the way to it.
            if (saved)
            {
                highlightToRestore = file;
                for (auto f = file.getParentDirectory(); f.isAChildOf(browser->getRoot()); f = f.getParentDirectory())
                    foldersToOpen.addIfNotAlreadyThere(f.getFullPathName());
            }
            break;
        }
        refreshList();
        break;
    case PresetsDialogPanel::loadMode:
        if (processorActions.loadPresetFromFileWithStatus)
        {
            const auto status = processorActions.loadPresetFromFileWithStatus(entry);
            if (status == PresetFileStatus::loaded)
                closeBrowser();
            else
                problem = "Not loaded: the file " + describePresetFileStatus(status);
        }
        else if (processorActions.loadPresetFromFile && processorActions.loadPresetFromFile(entry))
            closeBrowser();
        break;
    case PresetsDialogPanel::trashMode:
        if (const auto failure = PresetTrash::moveToTrash(entry, *fileCalls); failure.isNotEmpty())
            problem = "Not moved to the trash: " + failure;
        refreshList();
        break;
    case PresetsDialogPanel::newFolderMode:
        // An empty text names the browser's folder itself, which exists: nothing is created.
        if (text.isNotEmpty())
        {
            const auto folder = PresetNames::fileInFolder(presetsRoot, folderPath, text, {}, problem);
            refuseOutside(folder);
            if (problem.isEmpty())
                problem = PresetNames::createFolder(presetsRoot, folder, *fileCalls);
        }
        refreshList();
        break;
    case PresetsDialogPanel::renameMode:
    {
        if (text.isEmpty())
            break;
        // Never onto an existing entry: that one would be lost without a trace.
        const auto suffix = entry.isDirectory() ? juce::String() : Trubaxon::fileSuffix;
        const auto target = PresetNames::fileInFolder(presetsRoot, folderPath, text, suffix, problem);
        refuseOutside(target);
        if (problem.isEmpty())
            problem = PresetNames::renameEntry(presetsRoot, entry, target, *fileCalls);
        refreshList();
        // The entry stays highlighted under its new name.
        if (problem.isEmpty())
            highlightToRestore = target;
        break;
    }
    default:
        break;
    }
    return problem;
}

void PresetsPanel::closeBrowser()
{
    if (mainPanel.channelSelectPanel != nullptr)
        mainPanel.channelSelectPanel->presetsButton.setToggleState(false, juce::dontSendNotification);
    mainPanel.closeOverlay(*this);
}

bool PresetsPanel::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && noModifiers(key))
    {
        closeBrowser();
        return true;
    }
    return false;
}

//==============================================================================
PresetsDialogPanel::PresetsDialogPanel(PresetsPanel& owner, int dialogMode, const juce::String& folder,
                                       const juce::String& dialogName, bool isFolder)
    : presetsPanel(owner), mode(dialogMode), folderPath(folder), name(dialogName)
{
    for (int i = 0; i < 2; ++i)
    {
        auto& b = i == 0 ? cancelButton : okButton;
        b.imageData = resource_Bitmap_TorlinPresetsDialogButtons_png;
        b.imageDataSize = resource_Bitmap_TorlinPresetsDialogButtons_pngSize;
        b.stripIndex = i;
        b.setLookAndFeel(&pushButtonLookAndFeel);
        b.onClick = [this, i] {
            juce::Component::SafePointer<PresetsDialogPanel> self(this);
            const int m = mode;
            juce::Timer::callAfterDelay(100, [self, m, i] {
                if (self != nullptr)
                    self->presetDialogButtonClicked(m, i);
            });
        };
        addAndMakeVisible(b);
    }

    // Its font is fitName's choice for the text it holds (applied at the end of this constructor).
    nameEditor.setColour(juce::TextEditor::textColourId, Trubaxon::DarkWood);
    nameEditor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha(0.0f));
    nameEditor.setColour(juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha(0.0f));
    nameEditor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::white.withAlpha(0.0f));
    nameEditor.setColour(juce::TextEditor::highlightColourId, Trubaxon::DarkWood);
    nameEditor.setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    nameEditor.setColour(juce::CaretComponent::caretColourId, Trubaxon::DarkWood);
    nameEditor.setMultiLine(true, true);
    nameEditor.setReturnKeyStartsNewLine(false);
    nameEditor.setScrollbarsShown(false);
    nameEditor.setJustification(juce::Justification::centredLeft);
    nameEditor.setInputFilter(new NoLineBreaks(), true);
    nameEditor.addListener(this);
    addAndMakeVisible(nameEditor);
    nameEditor.setWantsKeyboardFocus(true);
    nameEditor.setExplicitFocusOrder(1);
    nameEditor.setText(name, false);
    nameEditor.setReadOnly(mode == loadMode || mode == trashMode);

    titleLabel.setColour(juce::Label::textColourId, Trubaxon::DarkWood);
    titleLabel.setJustificationType(juce::Justification::centred);
    titleLabel.setFont(SvFonts::resolve(juce::FontOptions("Arial", 15.0f, juce::Font::bold)));
    const juce::String kind = isFolder ? "folder" : "preset";
    juce::String title;
    switch (mode)
    {
    case saveMode: title = "Save preset as"; break;
    case loadMode: title = "Load preset from"; break;
    case trashMode: title = "Delete " + kind; break;
    case newFolderMode: title = "Create new folder:"; break;
    case renameMode: title = "Rename " + kind; break;
    default: break;
    }
    titleLabel.setText(title, juce::dontSendNotification);
    addAndMakeVisible(titleLabel);

    problemLabel.setColour(juce::Label::textColourId, Trubaxon::DarkWood);
    problemLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentWhite);
    problemLabel.setColour(juce::Label::outlineColourId, juce::Colours::transparentWhite);
    problemLabel.setJustificationType(juce::Justification::centred);
    problemLabel.setFont(SvFonts::resolve(juce::FontOptions("Arial", 13.0f, juce::Font::bold)));
    problemLabel.setMinimumHorizontalScale(1.0f);
    addChildComponent(problemLabel);

    fitName();
    addKeyListener(this);
}

PresetsDialogPanel::~PresetsDialogPanel()
{
    removeKeyListener(this);
    nameEditor.removeListener(this);
    cancelButton.setLookAndFeel(nullptr);
    okButton.setLookAndFeel(nullptr);
}

namespace
{
// Rows of the dialog artwork that are repeated to make it taller: one across the middle of
// the name field, one between the field and the divider above the buttons.
constexpr int nameFieldStretchRow = 61;
constexpr int messageStretchRow = 82;
} // namespace

void PresetsDialogPanel::paint(juce::Graphics& g)
{
    auto image = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinPresetsDialog_png,
                                                 resource_Bitmap_TorlinPresetsDialog_pngSize);
    const int w = getWidth();
    if (getHeight() == baseHeight)
    {
        g.drawImage(image, 0, 0, w, getHeight(), 0, 0, w, getHeight());
        return;
    }
    // Taller than the artwork: the picture in bands, the two stretch rows repeated.
    const int a = nameFieldStretchRow, b = messageStretchRow;
    int y = 0;
    g.drawImage(image, 0, y, w, a, 0, 0, w, a);
    y += a;
    g.drawImage(image, 0, y, w, 1 + nameExtraHeight, 0, a, w, 1);
    y += 1 + nameExtraHeight;
    g.drawImage(image, 0, y, w, b - a - 1, 0, a + 1, w, b - a - 1);
    y += b - a - 1;
    g.drawImage(image, 0, y, w, 1 + problemHeight, 0, b, w, 1);
    y += 1 + problemHeight;
    g.drawImage(image, 0, y, w, baseHeight - b - 1, 0, b + 1, w, baseHeight - b - 1);
}

void PresetsDialogPanel::resized()
{
    // The buttons' places are given for the dialog at its home; a dialog moved up takes them along.
    const int dx = homeX;
    const int dy = homeY;
    const int grown = nameExtraHeight + problemHeight;
    titleLabel.setBounds((getWidth() - 170) / 2, 12, 170, 25);
    nameEditor.setBounds(27, 47, nameFieldWidth, nameFieldHeight + nameExtraHeight);
    problemLabel.setBounds(14, messageStretchRow - 4 + nameExtraHeight, getWidth() - 28, problemHeight + 2);
    cancelButton.setBounds(309 - dx, 285 - dy + grown, 59, 25);
    okButton.setBounds(411 - dx, 285 - dy + grown, 59, 25);
}

void PresetsDialogPanel::relayout()
{
    if (getParentComponent() != nullptr && getHeight() != getWantedHeight())
        presetsPanel.resized();
    else
        resized();
    repaint();
}

void PresetsDialogPanel::fitName()
{
    // Largest size first; below the smallest, the name wraps onto more lines.
    static constexpr float sizes[] { 15.0f, 13.5f, 12.0f };
    const auto text = nameEditor.getText();
    const auto border = nameEditor.getBorder();
    const float room = (float)(nameFieldWidth - border.getLeftAndRight() - nameEditor.getLeftIndent() - 2);
    juce::Font chosen = SvFonts::resolve(juce::FontOptions("Arial", sizes[0], juce::Font::plain));
    bool fits = false;
    for (float size : sizes)
    {
        chosen = SvFonts::resolve(juce::FontOptions("Arial", size, juce::Font::plain));
        if (chosen.getStringWidthFloat(text) <= room)
        {
            fits = true;
            break;
        }
    }
    nameEditor.applyFontToAllText(chosen, true);

    int extra = 0;
    if (!fits)
    {
        // Measure the wrapped text top-aligned (centring would count its offset too).
        nameEditor.setJustification(juce::Justification::topLeft);
        nameEditor.setSize(nameFieldWidth, 1000);
        const int needed = nameEditor.getTextHeight() + 2 * nameEditor.getTopIndent() + border.getTopAndBottom();
        nameEditor.setJustification(juce::Justification::centredLeft);
        // The dialog may grow to the bottom of the browser, no further; beyond, the field scrolls.
        extra = juce::jlimit(0, 90, needed - nameFieldHeight);
    }
    if (extra != nameExtraHeight)
    {
        nameExtraHeight = extra;
        relayout();
    }
    else
    {
        nameEditor.setSize(nameFieldWidth, nameFieldHeight + nameExtraHeight);
    }
}

juce::StringArray PresetsDialogPanel::breakIntoLines(const juce::String& message, const juce::Font& font, float width)
{
    // Pieces that end after a space or a "/": a line breaks only between them, so a path breaks
    // at its separators, never inside a name, unless a single piece is wider than a line.
    juce::StringArray pieces;
    juce::String piece;
    for (auto p = message.getCharPointer(); !p.isEmpty(); ++p)
    {
        piece += *p;
        if (*p == ' ' || *p == '/')
        {
            pieces.add(piece);
            piece.clear();
        }
    }
    if (piece.isNotEmpty())
        pieces.add(piece);

    juce::StringArray lines;
    juce::String line;
    const auto fits = [&](const juce::String& text) { return font.getStringWidthFloat(text.trimEnd()) <= width; };
    for (auto next : pieces)
    {
        if (fits(line + next))
        {
            line += next;
            continue;
        }
        if (line.isNotEmpty())
            lines.add(line.trimEnd());
        line.clear();
        // A piece wider than a line on its own is cut where the line is full.
        while (!fits(next))
        {
            int n = 1;
            while (n < next.length() && fits(next.substring(0, n + 1)))
                ++n;
            lines.add(next.substring(0, n));
            next = next.substring(n);
        }
        line = next;
    }
    if (line.trimEnd().isNotEmpty())
        lines.add(line.trimEnd());
    return lines;
}

juce::StringArray PresetsDialogPanel::fitIntoLines(const juce::String& message, const juce::Font& font, float width,
                                                   int maxLines)
{
    auto lines = breakIntoLines(message, font, width);
    if (lines.size() <= maxLines || maxLines < 1)
        return lines;

    // The largest width in [0, whole] at which `shortenedTo` still fits, found by halving.
    const auto fitting = [&](float whole, const std::function<juce::String(float)>& shortenedTo) -> juce::String {
        if (breakIntoLines(shortenedTo(0.0f), font, width).size() > maxLines)
            return {};
        float low = 0.0f, high = whole;
        for (int i = 0; i < 24 && high - low > 0.5f; ++i)
        {
            const float mid = 0.5f * (low + high);
            (breakIntoLines(shortenedTo(mid), font, width).size() <= maxLines ? low : high) = mid;
        }
        return shortenedTo(low);
    };

    // The longest quoted name: the part a shortening costs least.
    int start = -1, end = -1;
    for (const juce::juce_wchar quote : { (juce::juce_wchar)'"', (juce::juce_wchar)'\'' })
        for (int open = message.indexOfChar(quote); open >= 0;)
        {
            const int close = message.indexOfChar(open + 1, quote);
            if (close < 0)
                break;
            if (close - open > end - start)
            {
                start = open;
                end = close;
            }
            open = message.indexOfChar(close + 1, quote);
        }
    if (start >= 0)
    {
        const auto before = message.substring(0, start + 1), name = message.substring(start + 1, end),
                   after = message.substring(end);
        const auto shown = fitting(font.getStringWidthFloat(name), [&](float w) {
            return before + MiddleElidedLabel::elideMiddle(font, name, w) + after;
        });
        if (shown.isNotEmpty())
            return breakIntoLines(shown, font, width);
    }
    const auto shown = fitting(font.getStringWidthFloat(message),
                               [&](float w) { return MiddleElidedLabel::elideMiddle(font, message, w); });
    lines = breakIntoLines(shown, font, width);
    while (lines.size() > maxLines)
        lines.remove(lines.size() - 1);
    return lines;
}

void PresetsDialogPanel::MessageLabel::paint(juce::Graphics& g)
{
    const auto area = getBorderSize().subtractedFrom(getLocalBounds());
    const auto labelFont = getFont();
    const auto lines = getShownLines();
    g.setColour(findColour(juce::Label::textColourId));
    g.setFont(labelFont);
    const int height = lineHeight();
    // Centred in the area, never above its top.
    int y = juce::jmax(area.getY(), area.getCentreY() - height * lines.size() / 2);
    for (const auto& line : lines)
    {
        g.drawText(line, area.getX(), y, area.getWidth(), height, juce::Justification::centred, false);
        y += height;
    }
}

void PresetsDialogPanel::showProblem(const juce::String& message)
{
    problemLabel.setText(message, juce::dontSendNotification);
    problemLabel.setTooltip(message);
    problemLabel.setVisible(true);
    // The label's width is known before its height: place it, then make room for its lines.
    problemLabel.setSize(getWidth() - 28, problemLabel.getHeight());
    const auto lines = problemLabel.getShownLines();
    problemHeight = juce::jlimit(0, maxProblemHeight,
                                 problemLabel.lineHeight() * lines.size() + problemLabel.getBorderSize().getTopAndBottom() + 2);
    relayout();
}

void PresetsDialogPanel::hideProblem()
{
    if (!problemLabel.isVisible())
        return;
    problemLabel.setVisible(false);
    problemLabel.setText({}, juce::dontSendNotification);
    problemLabel.setTooltip({});
    problemHeight = 0;
    relayout();
}

void PresetsDialogPanel::textEditorTextChanged(juce::TextEditor&)
{
    // The message was about the name as it stood: the first edit takes it away.
    hideProblem();
    fitName();
}

void PresetsDialogPanel::hideDialog()
{
    setVisible(false);
    presetsPanel.fadePanel.setVisible(false);
    // The browser keeps the focus (and so its Escape) while it stays open.
    if (presetsPanel.isShowing())
        presetsPanel.grabKeyboardFocus();
}

void PresetsDialogPanel::presetDialogButtonClicked(int dialogMode, int buttonIndex)
{
    if (buttonIndex == 1 && dialogMode >= saveMode && dialogMode <= renameMode)
    {
        // A refused name or a failed save or load keeps the dialog open and says why.
        const auto problem =
            presetsPanel.carryOut(dialogMode, folderPath, nameEditor.getText(), entry);
        if (problem.isNotEmpty())
        {
            showProblem(problem);
            return;
        }
    }
    hideDialog();
}

void PresetsDialogPanel::textEditorReturnKeyPressed(juce::TextEditor&)
{
    if (!nameEditor.isReadOnly())
        presetDialogButtonClicked(mode, 1);
}

void PresetsDialogPanel::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    if (!nameEditor.isReadOnly())
        hideDialog();
}

bool PresetsDialogPanel::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (!noModifiers(key))
        return false;
    if (key.getKeyCode() == juce::KeyPress::returnKey && mode == loadMode)
    {
        presetDialogButtonClicked(mode, 1);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        hideDialog();
        return true;
    }
    return false;
}
