// Renders the real editor (TorlinAudioProcessorEditor on a real processor) without a
// display and writes what a user would see as PNG files: the window with each amplifier
// model, both overlays, the presets dialog and a tooltip; plus two sheets that show every
// frame of the button, knob and meter strips, so the artwork can be judged frame by frame.
//
//   trubaxon-preview [output-folder [bitmap-folder]]
//
// Defaults: <build>/preview and the source tree's resources/bitmaps (for the sheets; the
// window itself shows the pictures compiled into the program). The editor runs on a private
// home inside the output folder, with a sample presets folder and impulse responses there.

#include "editor/AmpPanel.h"
#include "editor/AmpSelectPanel.h"
#include "editor/ChannelSelectPanel.h"
#include "editor/InfoPanel.h"
#include "editor/MainPanel.h"
#include "editor/PluginEditor.h"
#include "editor/PresetsPanel.h"
#include "processor/PluginProcessor.h"
#include "processor/Trubaxon.h"

#include <cstdlib>
#include <iostream>
#include <map>

using namespace juce;

namespace
{
// The pictures, read from the bitmap folder so a changed PNG shows on the sheets without a rebuild.
struct Pictures
{
    std::map<String, MemoryBlock> blocks;

    explicit Pictures (const File& folder)
    {
        for (const auto& f : folder.findChildFiles (File::findFiles, false, "*.png"))
            f.loadFileAsData (blocks[f.getFileNameWithoutExtension()]);
    }

    Image image (const String& name) const
    {
        auto it = blocks.find (name);
        return it == blocks.end() ? Image() : ImageCache::getFromMemory (it->second.getData(), (int) it->second.getSize());
    }
};

bool writePng (const Image& image, const File& file)
{
    file.deleteFile();
    FileOutputStream out (file);
    PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::cout << (ok ? "wrote " : "cannot write ") << file.getFullPathName() << "\n";
    return ok;
}

void pump (int ms)
{
    MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The editor on its processor, driven as a host and a user would drive it.
struct Session
{
    std::unique_ptr<TorlinAudioProcessor> processor = std::make_unique<TorlinAudioProcessor>();
    std::unique_ptr<TorlinAudioProcessorEditor> editor;

    Session()
    {
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        editor.reset (dynamic_cast<TorlinAudioProcessorEditor*> (processor->createEditor()));
        tick();
    }

    ~Session()
    {
        editor.reset();
        processor->releaseResources();
    }

    MainPanel& root() { return editor->getMainPanel(); }
    const ParameterIds& ids() { return processor->parameterIds; }

    void set (const String& id, float normalised)
    {
        if (auto* p = processor->parameterState.getParameter (id))
            p->setValueNotifyingHost (normalised);
    }

    void setPlain (const String& id, float plain)
    {
        if (auto* p = processor->parameterState.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void tick()
    {
        editor->timerCallback();
        pump (20);
    }

    // Channel c with amplifier model `model` and its knobs, made the active channel.
    void channel (int c, int model, std::initializer_list<float> knobs)
    {
        setPlain (ParameterIds::selectedChannelPropStr, (float) c);
        setPlain (ids().selectedAmpIds[c], (float) model);
        int i = 0;
        for (float k : knobs)
            set (ids().ampSliderIds[c][i++], k);
        tick();
    }

    void meters (float inL, float inR, float outL, float outR)
    {
        processor->inputPeakLevels[0] = inL;
        processor->inputPeakLevels[1] = inR;
        processor->outputPeakLevels[0] = outL;
        processor->outputPeakLevels[1] = outR;
        tick();
    }

    void impulseResponse (const String& path)
    {
        processor->setCabFileName (processor->selectedChannel.load(), path);
        processor->nonParamState.needsUiSync = true;
        tick();
    }

    Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    // A tooltip as the editor's tooltip window draws it, for the control under `pointer`.
    static void drawTooltip (Image& image, LookandFeel_ToolTip& look, Point<int> pointer, const String& text)
    {
        const auto bounds = look.getTooltipBounds (text, pointer, image.getBounds());
        Graphics g (image);
        g.setOrigin (bounds.getPosition());
        g.reduceClipRegion (0, 0, bounds.getWidth(), bounds.getHeight());
        look.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    }
};

bool save (const Image& image, const File& file, bool withCloseUps = false)
{
    bool ok = writePng (image, file);
    if (withCloseUps)
    {
        // The four quarters of the window, twice the size, for a closer look.
        const int w = image.getWidth() / 2, h = image.getHeight() / 2;
        for (int q = 0; q < 4; ++q)
        {
            const Rectangle<int> area ((q % 2) * w, (q / 2) * h, w, h);
            ok = writePng (image.getClippedImage (area).rescaled (2 * w, 2 * h, Graphics::lowResamplingQuality),
                           file.getSiblingFile (file.getFileNameWithoutExtension() + "-closeup" + String (q + 1) + ".png")) && ok;
        }
    }
    return ok;
}

// A close-up of the knob and meter strips, enlarged three times.
bool stripSheet (const Pictures& pics, const File& file)
{
    const int scale = 3;
    Image sheet (Image::RGB, 5 * 64 * scale + 20, 4 * 64 * scale, true);
    Graphics g (sheet);
    g.fillAll (Colour (0xffd9c79c));
    g.setImageResamplingQuality (Graphics::lowResamplingQuality);
    const char* knobs[] { "Knob1510", "KnobWood", "KnobWood2" };
    for (int row = 0; row < 3; ++row)
    {
        const auto strip = pics.image (knobs[row]);
        const int s = strip.getWidth();
        for (int i = 0; i < 5; ++i)
            g.drawImage (strip, 10 + i * 64 * scale, 10 + row * 64 * scale, s * scale, s * scale, 0, 15 * i * s, s, s);
    }
    const auto meterStrip = pics.image ("TorlinVuInL");
    for (int i = 0; i < 5; ++i)
        g.drawImage (meterStrip, 10 + (i % 2) * 110 * scale, 3 * 64 * scale + 5 + (i / 2) * 18 * scale, 106 * scale, 15 * scale, 0, 15 * (i * 6), 106, 15);
    return writePng (sheet, file);
}

// Every button strip with its frames side by side, twice the size, on the panel colour.
bool buttonSheet (const Pictures& pics, const File& file)
{
    struct Strip { const char* name; int frameHeight; };
    const Strip strips[] { { "TorlinButtonMute", 25 }, { "TorlinButtonIR", 25 }, { "TorlinButtonHiCut", 25 }, { "TorlinButtonLoadIR", 25 },
                           { "TorlinButtonAmpUp", 32 }, { "TorlinButtonAmpDown", 32 }, { "TorlinButtonChannelA", 32 },
                           { "TorlinButtonInfo", 42 }, { "TorlinButtonPresets", 42 }, { "TorlinSelectLED", 19 },
                           { "TorlinPresetsButtonUp", 41 }, { "TorlinPresetsDialogButtons", 25 }, { "TorlinInfoButtonTooltip", 31 },
                           { "TorlinInfoButtonClose", 31 }, { "TorlinInfoButtonVisit", 61 }, { "TorlinPresetsButtons", 31 } };
    const int scale = 2, width = 1400;
    int x = 10, y = 10, rowHeight = 0;
    Image sheet (Image::RGB, width, 900, true);
    Graphics g (sheet);
    g.fillAll (Colour (0xffd9c79c));
    for (const auto& s : strips)
    {
        const auto strip = pics.image (s.name);
        const int frames = strip.getHeight() / s.frameHeight;
        const int w = strip.getWidth() * scale, h = s.frameHeight * scale;
        for (int k = 0; k < frames; ++k)
        {
            if (x + w > width - 10) { x = 10; y += rowHeight + 10; rowHeight = 0; }
            g.drawImage (strip, x, y, w, h, 0, k * s.frameHeight, strip.getWidth(), s.frameHeight);
            x += w + 6;
            rowHeight = jmax (rowHeight, h);
        }
        x += 14;
    }
    return writePng (sheet.getClippedImage ({ 0, 0, width, jmin (900, y + rowHeight + 10) }), file);
}

void makePresetsFolder (const File& folder)
{
    for (auto name : { "Clean/Sparkle.sorv", "Clean/Jazz bridge.sorv", "Crunch rhythm.sorv", "Lead/Singing lead.sorv",
                       "Lead/Solo boost.sorv", "Bass heavy.sorv", "Glassy pop rhythm (Gig, July).sorv" })
    {
        auto f = folder.getChildFile (name);
        f.getParentDirectory().createDirectory();
        // Each file its own bytes, so that a preset replaced by another would be noticed.
        f.replaceWithText ("<TrubaxonState sample=\"" + String (name) + "\"/>");
    }
}

// The presets browser opened, its folder scanned, one entry highlighted (or none).
void openBrowser (Session& s, const File& highlighted)
{
    auto& presets = *s.root().presetsPanel;
    s.root().channelSelectPanel->presetsButton.setToggleState (true, dontSendNotification);
    s.root().openOverlay (presets);
    presets.browser->refresh();
    pump (400);
    if (auto* tree = dynamic_cast<FileTreeComponent*> (presets.browser->getDisplayComponent()))
    {
        if (auto* item = tree->getRootItem())
            for (int i = 0; i < item->getNumSubItems(); ++i)
                if (item->getSubItem (i)->getUniqueName().contains ("Lead"))
                    item->getSubItem (i)->setOpen (true);
        pump (300);
        if (highlighted != File())
            tree->setSelectedFile (highlighted);
        else
            tree->clearSelectedItems();
        pump (100);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const File outFolder (argc > 1 ? File::getCurrentWorkingDirectory().getChildFile (argv[1]) : File (TRUBAXON_PREVIEW_DIR));
    const File bitmapFolder (argc > 2 ? File::getCurrentWorkingDirectory().getChildFile (argv[2]) : File (TRUBAXON_SOURCE_DIR "/resources/bitmaps"));
    outFolder.createDirectory();

    // The editor creates and reads the per-user folders: give it a home of its own, before
    // anything asks for a folder.
    const auto home = outFolder.getChildFile ("home");
    home.deleteRecursively();
    home.createDirectory();
    const auto homePath = home.getFullPathName();
    setenv ("HOME", homePath.toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", (homePath + "/.config").toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", (homePath + "/.local/share").toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", (homePath + "/.cache").toRawUTF8(), 1);
    setenv ("XDG_DOCUMENTS_DIR", (homePath + "/Documents").toRawUTF8(), 1);

    ScopedJuceInitialiser_GUI juce;

    const Pictures pics (bitmapFolder);
    if (pics.blocks.empty())
    {
        std::cerr << "no pictures in " << bitmapFolder.getFullPathName() << "\n";
        return 1;
    }

    // Impulse responses: the default one under two user-facing names.
    const File irSource (TRUBAXON_SOURCE_DIR "/resources/ir/Trubaxon Default Cab.wav");
    const File irFolder (Trubaxon::getIRUserDirName());
    irFolder.createDirectory();
    const auto irClose = irFolder.getChildFile ("Vintage 2x12 close.wav");
    const auto irLong = irFolder.getChildFile ("Greg's jangly Tweed 1x12, ribbon mic at grille edge, long take.wav");
    irSource.copyFileTo (irClose);
    irSource.copyFileTo (irLong);

    bool ok = true;
    {
        Session s;
        s.channel (0, 1, { 0.3f, 0.65f, 0.5f, 0.8f, 0.45f });
        s.set (s.ids().cabButtonIds[0][0], 1.0f);
        s.impulseResponse (irClose.getFullPathName());
        s.meters (0.55f, 0.46f, 0.87f, 0.78f);
        ok = save (s.snapshot(), outFolder.getChildFile ("main-zumet.png")) && ok;
    }
    {
        Session s;
        s.channel (1, 2, { 0.7f, 0.4f, 0.55f, 0.3f, 0.6f, 0.75f, 0.5f });
        s.set (s.ids().cabButtonIds[1][1], 1.0f);
        s.impulseResponse (irLong.getFullPathName());
        s.meters (1.0f, 0.97f, 1.05f, 1.2f);
        ok = save (s.snapshot(), outFolder.getChildFile ("main-kelvo.png"), true) && ok;
    }
    {
        Session s;
        s.channel (2, 3, { 1.0f, 0.0f, 0.25f, 0.5f, 0.75f, 0.9f, 0.1f });
        s.set (ParameterIds::mutePropStr, 1.0f);
        s.impulseResponse (irFolder.getChildFile ("Missing cabinet.wav").getFullPathName());
        auto image = s.snapshot();
        // The tooltip of the last knob, with the pointer resting on it.
        auto* knob = s.root().ampPanel->getSlider (6);
        const auto pointer = s.root().getLocalPoint (knob, knob->getLocalBounds().getCentre());
        Session::drawTooltip (image, s.root().tooltipLookAndFeel, pointer, knob->getTooltip());
        ok = save (image, outFolder.getChildFile ("main-ostra-tooltip.png")) && ok;
    }
    {
        Session s;
        s.channel (0, 0, {});
        s.meters (0.25f, 0.3f, 0.25f, 0.3f);
        ok = save (s.snapshot(), outFolder.getChildFile ("main-noamp.png")) && ok;
    }
    {
        Session s;
        s.channel (0, 1, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f });
        s.impulseResponse (irClose.getFullPathName());
        s.root().ampSelectPanel->infoButton.setToggleState (true, dontSendNotification);
        s.root().openOverlay (*s.root().infoPanel);
        s.root().infoPanel->tooltipButton.setToggleState (true, sendNotificationSync);
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-info.png"), true) && ok;
    }

    const File presetsFolder (Trubaxon::getDefaultPresetsDirFullPath());
    makePresetsFolder (presetsFolder);
    const auto crunch = presetsFolder.getChildFile ("Crunch rhythm.sorv");
    const auto longName = presetsFolder.getChildFile ("Glassy pop rhythm (Gig, July).sorv");
    {
        Session s;
        openBrowser (s, crunch);
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-presets.png")) && ok;
    }
    {
        // Nothing highlighted: Delete, Rename and Load are unavailable and drawn dimmed.
        Session s;
        openBrowser (s, {});
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-presets-nothing-highlighted.png")) && ok;
    }
    {
        Session s;
        openBrowser (s, crunch);
        auto& presets = *s.root().presetsPanel;
        presets.actionButtonClicked (PresetsPanel::saveAsAction, presets.getHighlightedFile());
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-presets-dialog.png"), true) && ok;
    }
    {
        Session s;
        openBrowser (s, longName);
        auto& presets = *s.root().presetsPanel;
        presets.actionButtonClicked (PresetsPanel::deleteAction, presets.getHighlightedFile());
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-presets-delete-long-name.png")) && ok;
        presets.openDialogPanel (PresetsDialogPanel::renameMode, "Singing lead with a long delay tail and a boost for solos", false);
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-presets-rename-wrapped.png")) && ok;
        presets.openDialogPanel (PresetsDialogPanel::trashMode, "Crunch rhythm", false);
        presets.dialog->showProblem ("Not moved to the trash: the trash folder cannot be made (Permission denied)");
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-presets-trash-problem.png")) && ok;
    }
    {
        // Rename onto the name of another preset, as a user does it: typed, then OK. The dialog
        // stays open and says why; both presets must still be there, each with its own bytes.
        const auto bass = presetsFolder.getChildFile ("Bass heavy.sorv");
        MemoryBlock crunchBefore, bassBefore;
        crunch.loadFileAsData (crunchBefore);
        bass.loadFileAsData (bassBefore);
        Session s;
        openBrowser (s, crunch);
        auto& presets = *s.root().presetsPanel;
        presets.actionButtonClicked (PresetsPanel::renameAction, presets.getHighlightedFile());
        presets.dialog->nameEditor.setText ("Bass heavy", true);
        presets.dialog->okButton.triggerClick();
        pump (400);
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-presets-rename-onto-existing.png")) && ok;

        MemoryBlock crunchAfter, bassAfter;
        const bool bothKept = crunch.loadFileAsData (crunchAfter) && crunchAfter == crunchBefore
                              && bass.loadFileAsData (bassAfter) && bassAfter == bassBefore;
        const bool said = presets.dialog->isVisible() && presets.dialog->problemLabel.isVisible()
                          && presets.dialog->problemLabel.getText().contains ("exists");
        if (! bothKept || ! said)
        {
            std::cerr << "rename onto an existing preset: " << (bothKept ? "" : "a preset was lost or changed; ")
                      << (said ? "" : "the dialog does not say why") << "\n";
            ok = false;
        }
    }

    {
        // Rename onto a preset whose name takes the whole 255 bytes a file name may have: refused,
        // the message shortens the name so that every line of it and both buttons show.
        const auto longest = String::repeatedString ("Glassy pop rhythm, ", 14).substring (0, 250);
        const auto taken = presetsFolder.getChildFile (longest + ".sorv");
        // (JUCE's replaceWithText writes a temporary file under a longer name, which no file
        // system takes beside a 255-byte name.)
        const String bytes ("<TrubaxonState sample=\"longest\"/>");
        SafeFileIO::writeNewFileAtomically (taken, bytes.toRawUTF8(), bytes.getNumBytesAsUTF8());
        Session s;
        openBrowser (s, crunch);
        auto& presets = *s.root().presetsPanel;
        presets.actionButtonClicked (PresetsPanel::renameAction, presets.getHighlightedFile());
        auto& dialog = *presets.dialog;
        dialog.nameEditor.setText (longest, true);
        dialog.okButton.triggerClick();
        pump (400);
        ok = save (s.snapshot(), outFolder.getChildFile ("overlay-presets-long-name-message.png")) && ok;

        const auto& label = dialog.problemLabel;
        const auto lines = label.getShownLines();
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        const bool whole = dialog.isVisible() && label.isVisible() && taken.existsAsFile() && crunch.existsAsFile()
                           && taken.getFileName().getNumBytesAsUTF8() == 255
                           && lines.size() * label.lineHeight() <= area.getHeight()
                           && lines.joinIntoString (" ").endsWith ("\" exists")
                           && label.getBottom() <= dialog.okButton.getY() && dialog.okButton.getBottom() <= dialog.getHeight()
                           && dialog.getY() >= 0 && dialog.getBottom() <= presets.getHeight();
        if (! whole)
        {
            std::cerr << "rename onto a 255-byte name: the message or the buttons do not show whole\n";
            ok = false;
        }
        taken.deleteFile();
    }

    ok = buttonSheet (pics, outFolder.getChildFile ("buttons.png")) && ok;
    ok = stripSheet (pics, outFolder.getChildFile ("strips.png")) && ok;
    return ok ? 0 : 1;
}
