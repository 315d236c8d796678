// Lays the editor's pictures out as the editor does and writes what a user would see as
// PNG files, so the artwork can be judged without a plug-in host. The controls are the
// editor's own image-strip widgets drawn by its look-and-feel classes.
//
//   trubaxon-preview [output-folder [bitmap-folder]]
//
// Defaults: <build>/preview and the source tree's resources/bitmaps.

#include "ArtLayout.h"
#include "editor/LookAndFeelClasses.h"
#include "processor/Trubaxon.h"

#include <iostream>
#include <map>

using namespace juce;
namespace L = ArtLayout;

namespace
{
// The pictures, read from the bitmap folder so a changed PNG shows without a rebuild.
struct Pictures
{
    std::map<String, MemoryBlock> blocks;

    explicit Pictures (const File& folder)
    {
        for (const auto& f : folder.findChildFiles (File::findFiles, false, "*.png"))
            f.loadFileAsData (blocks[f.getFileNameWithoutExtension()]);
    }

    const void* data (const String& name) const
    {
        auto it = blocks.find (name);
        return it == blocks.end() ? nullptr : it->second.getData();
    }
    int size (const String& name) const
    {
        auto it = blocks.find (name);
        return it == blocks.end() ? 0 : (int) it->second.getSize();
    }
    Image image (const String& name) const { return ImageCache::getFromMemory (data (name), size (name)); }
};

// A component that paints one picture, or a frame of a strip, 1:1.
struct Picture : Component
{
    Image image;
    int frame = 0;
    Picture (Image im, Rectangle<int> bounds, int f = 0) : image (std::move (im)), frame (f)
    {
        setBounds (bounds);
        setInterceptsMouseClicks (false, false);
    }
    void paint (Graphics& g) override
    {
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, frame * getHeight(), getWidth(), getHeight());
    }
};

struct Fade : Component
{
    void paint (Graphics& g) override { g.fillAll (Colour (0x50000000)); }
};

// A text line drawn the way the editor's labels and read-only editors draw it.
struct TextLine : Component
{
    String text;
    Justification just;
    Colour colour;
    TextLine (String t, Rectangle<int> b, Justification j = Justification::centredTop, Colour c = Trubaxon::DarkWood)
        : text (std::move (t)), just (j), colour (c) { setBounds (b); }
    void paint (Graphics& g) override
    {
        g.setColour (colour);
        g.setFont (Font (FontOptions ("Arial", 15.0f, Font::bold)));
        g.drawFittedText (text, getLocalBounds(), just, 4);
    }
};

struct Scene
{
    const Pictures& pics;
    Component root;
    OwnedArray<Component> owned;
    LookAndFeel_RotaryKnob knobLook;
    LookandFeel_toggleButton toggleLook;
    LookandFeel_pushButton pushLook;
    LookandFeel_pushOverButton pushOverLook;
    LookandFeel_FileBrowser browserLook;
    LookandFeel_ToolTip tooltipLook;

    explicit Scene (const Pictures& p) : pics (p)
    {
        root.setBounds (0, 0, L::windowWidth, L::windowHeight);
        tooltipLook.setColour (TooltipWindow::textColourId, Trubaxon::DarkWood);
        browserLook.setColour (DirectoryContentsDisplayComponent::highlightColourId, Colours::transparentWhite);
        browserLook.setColour (DirectoryContentsDisplayComponent::highlightedTextColourId, Colours::white);
        browserLook.setColour (ScrollBar::thumbColourId, Trubaxon::LightWood);
        browserLook.setColour (TreeView::backgroundColourId, Colours::transparentBlack);
        browserLook.setColour (FileTreeComponent::backgroundColourId, Colours::transparentBlack);
        browserLook.setColour (ListBox::backgroundColourId, Colours::transparentBlack);
    }

    ~Scene()
    {
        for (auto* c : owned)
            c->setLookAndFeel (nullptr);
    }

    template <typename T>
    T& add (Component& parent, T* c)
    {
        owned.add (c);
        parent.addAndMakeVisible (c);
        return *c;
    }

    Component& picture (Component& parent, const String& name, Rectangle<int> r, int frame = 0)
    {
        return add (parent, new Picture (pics.image (name), r, frame));
    }

    SvSlider& knob (Component& parent, const String& strip, Rectangle<int> r, double value)
    {
        auto& s = add (parent, new SvSlider());
        s.setSliderStyle (Slider::RotaryVerticalDrag);
        s.setTextBoxStyle (Slider::NoTextBox, false, 90, 0);
        s.setRange (0.0, 1.0, 0.0);
        s.setValue (value, dontSendNotification);
        s.imageData = pics.data (strip);
        s.imageDataSize = pics.size (strip);
        s.setLookAndFeel (&knobLook);
        s.setBounds (r);
        return s;
    }

    SvToggleButton& button (Component& parent, const String& strip, Rectangle<int> r, LookAndFeel& look,
                            bool on = false, int stripIndex = 0, Button::ButtonState state = Button::buttonNormal)
    {
        auto& b = add (parent, new SvToggleButton());
        b.imageData = pics.data (strip);
        b.imageDataSize = pics.size (strip);
        b.stripIndex = stripIndex;
        b.setToggleState (on, dontSendNotification);
        b.setState (state);
        b.setLookAndFeel (&look);
        b.setBounds (r);
        return b;
    }

    struct Main
    {
        int ampIndex = 1, channel = 0;
        bool mute = false, irOn = true, hiCutOn = false;
        int inL = 0, inR = 0, outL = 0, outR = 0;
        double knobs[7] { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 };
        double inputLevel = 0.5, hiCut = 0.5;
        String irName = "Vintage 2x12 close.wav";
    };

    void mainWindow (const Main& m)
    {
        picture (root, "TorlinBackground", root.getLocalBounds());

        // Input and output panels.
        knob (root, "KnobWood", L::inputKnob, m.inputLevel);
        picture (root, "TorlinVuInL", L::inputMeterL, m.inL);
        picture (root, "TorlinVuInR", L::inputMeterR, m.inR);
        button (root, "TorlinButtonMute", L::muteSwitch, toggleLook, m.mute);
        picture (root, "TorlinVuOutL", L::outputMeterL, m.outL);
        picture (root, "TorlinVuOutR", L::outputMeterR, m.outR);

        // Selectors.
        button (root, "TorlinButtonAmpUp", L::ampUp, pushLook);
        button (root, "TorlinButtonAmpDown", L::ampDown, pushLook, false, 0, Button::buttonDown);
        button (root, "TorlinButtonInfo", L::infoButton, toggleLook);
        picture (root, "TorlinSelectLED", L::ampDisplay, m.ampIndex);
        const char* channels[] { "TorlinButtonChannelA", "TorlinButtonChannelB", "TorlinButtonChannelC" };
        for (int i = 0; i < 3; ++i)
            button (root, channels[i], L::channelButtons[i], toggleLook, i == m.channel);
        button (root, "TorlinButtonPresets", L::presetsButton, toggleLook);

        // Amplifier-knob panel.
        const char* panels[] { "TorlinNoAmpPanel", "TorlinZumetPanel", "TorlinKelvoPanel", "TorlinOstraPanel" };
        auto& amp = picture (root, panels[m.ampIndex], L::ampPanel);
        const int counts[] { 1, 5, 7, 7 };
        for (int i = 0; i < counts[m.ampIndex]; ++i)
        {
            const int x = m.ampIndex == 0 ? L::noAmpKnobX : m.ampIndex == 1 ? L::zumetKnobX (i) : L::sevenKnobX (i);
            knob (amp, "Knob1510", { x, L::ampKnobY, L::ampKnobSize, L::ampKnobSize }, m.knobs[i]);
        }

        // Cabinet panel.
        auto& cab = picture (root, "TorlinCabinetIRPanel", L::cabPanel);
        button (cab, "TorlinButtonIR", L::cabIRSwitch, toggleLook, m.irOn);
        button (cab, "TorlinButtonLoadIR", L::cabLoadButton, toggleLook);
        add (cab, new TextLine (m.irName, L::cabFileLabel, Justification::horizontallyCentred));
        button (cab, "TorlinButtonHiCut", L::cabHiCutSwitch, toggleLook, m.hiCutOn);
        knob (cab, "KnobWood2", L::cabHiCutKnob, m.hiCut);
    }

    Component& overlay (const String& background)
    {
        add (root, new Fade()).setBounds (root.getLocalBounds());
        return picture (root, background, L::overlay);
    }

    void infoOverlay (bool tooltipsOn)
    {
        auto& info = overlay ("TorlinInfoBackground");
        add (info, new TextLine ("Trubaxon - 1.3.1", L::infoVersion));
        add (info, new TextLine ("Linux - VST3\nSample rate: 48000 Hz", L::infoText));
        const auto link = Trubaxon::DarkWood.brighter (0.4f);
        add (info, new TextLine ("Support", { 28, 284, 410, 20 }, Justification::centred, link));
        add (info, new TextLine ("Trubaxon on the web", { 28, 304, 410, 20 }, Justification::centred, link));
        add (info, new TextLine ("Sorvane", { 28, 324, 410, 20 }, Justification::centred, link));
        add (info, new TextLine ("(c) Sorvane. All rights reserved.", L::infoNotice));
        button (info, "TorlinInfoButtonVisit", L::infoVisit, pushLook);
        button (info, "TorlinInfoButtonTooltip", L::infoTooltip, toggleLook, tooltipsOn);
        button (info, "TorlinInfoButtonClose", L::infoClose, pushLook, false, 0, Button::buttonDown);
    }

    std::unique_ptr<WildcardFileFilter> filter;
    std::unique_ptr<FileBrowserComponent> browser;

    void presetsOverlay (const File& presetsFolder, bool withDialog)
    {
        auto& presets = overlay ("TorlinPresetsBackground");
        filter = std::make_unique<WildcardFileFilter> ("*" + Trubaxon::fileSuffix, "*", "Presets");
        browser = std::make_unique<FileBrowserComponent> (0x2e, presetsFolder, filter.get(), nullptr);
        browser->setLookAndFeel (&browserLook);
        browser->setBounds (L::presetsBrowser);
        presets.addAndMakeVisible (*browser);
        // Let the folder scan finish and the tree fill.
        for (int i = 0; i < 40; ++i)
            MessageManager::getInstance()->runDispatchLoopUntil (25);
        browser->setFileName ("Crunch rhythm.sorv");
        if (auto* tree = dynamic_cast<FileTreeComponent*> (browser->getDisplayComponent()))
        {
            if (auto* item = tree->getRootItem())
                if (item->getNumSubItems() > 0)
                    item->getSubItem (0)->setOpen (true);
            for (int i = 0; i < 20; ++i)
                MessageManager::getInstance()->runDispatchLoopUntil (25);
            tree->setSelectedFile (presetsFolder.getChildFile ("Crunch rhythm.sorv"));
        }

        button (presets, "TorlinPresetsButtonUp", L::presetsUp, pushOverLook, false, 0, Button::buttonOver);
        for (int i = 0; i < 6; ++i)
            button (presets, "TorlinPresetsButtons", L::presetsAction (i), pushOverLook, false, i,
                    i == 3 ? Button::buttonOver : i == 4 ? Button::buttonDown : Button::buttonNormal);

        if (withDialog)
        {
            add (presets, new Fade()).setBounds (presets.getLocalBounds());
            auto& dialog = picture (presets, "TorlinPresetsDialog", L::presetsDialog);
            add (dialog, new TextLine ("Save preset as", L::dialogTitle, Justification::centred));
            auto& name = add (dialog, new TextLine ("Crunch rhythm", L::dialogName.reduced (4, 5), Justification::centredLeft));
            name.setInterceptsMouseClicks (false, false);
            button (dialog, "TorlinPresetsDialogButtons", L::dialogCancel, pushLook, false, 0);
            button (dialog, "TorlinPresetsDialogButtons", L::dialogOk, pushLook, false, 1);
        }
    }

    void tooltipAt (Point<int> pointer, const String& text)
    {
        auto bounds = tooltipLook.getTooltipBounds (text, pointer, root.getLocalBounds());
        struct Tip : Component
        {
            LookandFeel_ToolTip& look;
            String text;
            Tip (LookandFeel_ToolTip& l, String t) : look (l), text (std::move (t)) {}
            void paint (Graphics& g) override { look.drawTooltip (g, text, getWidth(), getHeight()); }
        };
        add (root, new Tip (tooltipLook, text)).setBounds (bounds);
    }

    bool save (const File& file, bool withCloseUps = false)
    {
        const auto image = root.createComponentSnapshot (root.getLocalBounds(), true, 1.0f);
        bool ok = writeImage (image, file);
        if (withCloseUps)
        {
            // The four quarters of the window, twice the size, for a closer look.
            const int w = L::windowWidth / 2, h = L::windowHeight / 2;
            for (int q = 0; q < 4; ++q)
            {
                const Rectangle<int> area ((q % 2) * w, (q / 2) * h, w, h);
                ok = writeImage (image.getClippedImage (area).rescaled (2 * w, 2 * h, Graphics::lowResamplingQuality),
                                 file.getSiblingFile (file.getFileNameWithoutExtension() + "-closeup" + String (q + 1) + ".png")) && ok;
            }
        }
        return ok;
    }

    static bool writeImage (const Image& image, const File& file)
    {
        file.deleteFile();
        FileOutputStream out (file);
        PNGImageFormat png;
        const bool ok = out.openedOk() && png.writeImageToStream (image, out);
        std::cout << (ok ? "wrote " : "cannot write ") << file.getFullPathName() << "\n";
        return ok;
    }
};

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
    file.deleteFile();
    FileOutputStream out (file);
    return out.openedOk() && PNGImageFormat().writeImageToStream (sheet, out);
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
    return Scene::writeImage (sheet.getClippedImage ({ 0, 0, width, jmin (900, y + rowHeight + 10) }), file);
}

File makePresetsFolder (const File& base)
{
    auto folder = base.getChildFile ("presets");
    folder.deleteRecursively();
    for (auto name : { "Clean/Sparkle.sorv", "Clean/Jazz bridge.sorv", "Crunch rhythm.sorv", "Lead/Singing lead.sorv",
                       "Lead/Solo boost.sorv", "Bass heavy.sorv", "Notes.txt.sorv" })
    {
        auto f = folder.getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<TrubaxonState/>");
    }
    return folder;
}
} // namespace

int main (int argc, char** argv)
{
    ScopedJuceInitialiser_GUI juce;

    const File outFolder (argc > 1 ? File::getCurrentWorkingDirectory().getChildFile (argv[1]) : File (TRUBAXON_PREVIEW_DIR));
    const File bitmapFolder (argc > 2 ? File::getCurrentWorkingDirectory().getChildFile (argv[2]) : File (TRUBAXON_SOURCE_DIR "/resources/bitmaps"));
    outFolder.createDirectory();
    const Pictures pics (bitmapFolder);
    if (pics.blocks.empty())
    {
        std::cerr << "no pictures in " << bitmapFolder.getFullPathName() << "\n";
        return 1;
    }

    bool ok = true;
    {
        Scene s (pics);
        Scene::Main m;
        m.inL = 12; m.inR = 10; m.outL = 19; m.outR = 17;
        const double v[] { 0.3, 0.65, 0.5, 0.8, 0.45 };
        std::copy (std::begin (v), std::end (v), m.knobs);
        s.mainWindow (m);
        ok = s.save (outFolder.getChildFile ("main-zumet.png")) && ok;
    }
    {
        Scene s (pics);
        Scene::Main m;
        m.ampIndex = 2; m.channel = 1; m.hiCutOn = true; m.inL = 22; m.inR = 21; m.outL = 23; m.outR = 24;
        const double v[] { 0.7, 0.4, 0.55, 0.3, 0.6, 0.75, 0.5 };
        std::copy (std::begin (v), std::end (v), m.knobs);
        s.mainWindow (m);
        ok = s.save (outFolder.getChildFile ("main-kelvo.png"), true) && ok;
    }
    {
        Scene s (pics);
        Scene::Main m;
        m.ampIndex = 3; m.channel = 2; m.mute = true; m.irOn = false;
        const double v[] { 1.0, 0.0, 0.25, 0.5, 0.75, 0.9, 0.1 };
        std::copy (std::begin (v), std::end (v), m.knobs);
        m.irName = "No impulse response file is set";
        s.mainWindow (m);
        s.tooltipAt ({ 520, 280 }, "Adjust Ostra output level\n---\nUse this control to keep\nthe output VU meter out of the red");
        ok = s.save (outFolder.getChildFile ("main-ostra-tooltip.png")) && ok;
    }
    {
        Scene s (pics);
        Scene::Main m;
        m.ampIndex = 0; m.inL = 5; m.inR = 6; m.outL = 5; m.outR = 6;
        s.mainWindow (m);
        ok = s.save (outFolder.getChildFile ("main-noamp.png")) && ok;
    }
    {
        Scene s (pics);
        s.mainWindow ({});
        s.infoOverlay (true);
        ok = s.save (outFolder.getChildFile ("overlay-info.png"), true) && ok;
    }
    const auto presetsFolder = makePresetsFolder (outFolder);
    for (bool dialog : { false, true })
    {
        Scene s (pics);
        s.mainWindow ({});
        s.presetsOverlay (presetsFolder, dialog);
        ok = s.save (outFolder.getChildFile (dialog ? "overlay-presets-dialog.png" : "overlay-presets.png")) && ok;
        s.browser->setLookAndFeel (nullptr);
    }
    ok = buttonSheet (pics, outFolder.getChildFile ("buttons.png")) && ok;
    ok = stripSheet (pics, outFolder.getChildFile ("strips.png")) && ok;
    std::cout << "wrote " << outFolder.getChildFile ("strips.png").getFullPathName() << "\n";
    return ok ? 0 : 1;
}
