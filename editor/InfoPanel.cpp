/*
 * Builds and runs the information overlay. It creates the buttons, the read-only text boxes and
 * the links, and fills the texts from product constants, the build platform, the plug-in format
 * the host loaded and the owner's shown sample rate. These are laid over a bitmap background.
 * Closing always goes through close(), which is reached from the Close button or from a plain
 * Escape that the panel receives as its own key listener. close() switches the owner's info button
 * off and asks the owner to remove the overlay. The Tooltip switch creates or destroys the tooltip
 * window that the owner holds, so the choice outlives the overlay.
 */
#include "editor/InfoPanel.h"

#include "editor/AmpSelectPanel.h"
#include "editor/Bitmaps.h"
#include "editor/MainPanel.h"
#include "editor/SvFonts.h"
#include "processor/Trubaxon.h"

// The links get their addresses at construction: assigning a juce::URL copies an empty
// MemoryBlock through memcpy from a null pointer (undefined behaviour in JUCE 7's MemoryBlock).
InfoPanel::InfoPanel(MainPanel& owner)
    : mainPanel(owner),
      supportLink("Support", juce::URL(Trubaxon::SorvaneSupportURL)),
      productLink(Trubaxon::productName + " web page", juce::URL(Trubaxon::TrubaxonURL)),
      makerLink("Sorvane web site", juce::URL(Trubaxon::SorvaneURL))
{
    // Visit acts as a push button: it never keeps a toggled state and only opens the same address
    // as the maker link in the default browser.
    visitButton.setClickingTogglesState(false);
    visitButton.onClick = [] { juce::URL(Trubaxon::SorvaneURL).launchInDefaultBrowser(); };
    visitButton.setTooltip(Trubaxon::visitSorvaneTooltipString);
    visitButton.imageData = resource_Bitmap_TorlinInfoButtonVisit_png;
    visitButton.imageDataSize = resource_Bitmap_TorlinInfoButtonVisit_pngSize;
    // Push buttons pick frame stripIndex*2 when up and stripIndex*2+1 while pressed, so index 0
    // uses the first two frames of the strip.
    visitButton.stripIndex = 0;
    visitButton.setLookAndFeel(&pushButtonLookAndFeel);
    addAndMakeVisible(visitButton);

    // The Tooltip switch is the one control here that keeps a toggled state; tooltipSwitched()
    // reads that state after each click.
    tooltipButton.setClickingTogglesState(true);
    tooltipButton.imageData = resource_Bitmap_TorlinInfoButtonTooltip_png;
    tooltipButton.imageDataSize = resource_Bitmap_TorlinInfoButtonTooltip_pngSize;
    tooltipButton.setLookAndFeel(&toggleButtonLookAndFeel);
    tooltipButton.onClick = [this] { tooltipSwitched(); };
    tooltipButton.setTooltip(Trubaxon::tooltipTooltipString);
    addAndMakeVisible(tooltipButton);

    closeButton.setClickingTogglesState(false);
    closeButton.onClick = [this] { close(); };
    closeButton.setTooltip(Trubaxon::closeInfoTooltipString);
    closeButton.imageData = resource_Bitmap_TorlinInfoButtonClose_png;
    closeButton.imageDataSize = resource_Bitmap_TorlinInfoButtonClose_pngSize;
    closeButton.stripIndex = 0;
    closeButton.setLookAndFeel(&pushButtonLookAndFeel);
    addAndMakeVisible(closeButton);

    const juce::Font font = SvFonts::resolve(juce::FontOptions("Arial", 15.0f, juce::Font::bold));
    // All three text boxes share one read-only, caret-less, menu-less setup and the same font;
    // only the notice is single-line, matching its 20-pixel-high bounds.
    for (auto* editor : { &versionTextEditor, &infoTextEditor, &noticeTextEditor })
    {
        editor->setReadOnly(true);
        editor->setCaretVisible(false);
        editor->setScrollbarsShown(false);
        editor->setPopupMenuEnabled(false);
        editor->setAlwaysOnTop(true);
        editor->setMouseCursor(juce::MouseCursor::NormalCursor);
        editor->setLookAndFeel(&textEditorLookAndFeel);
        editor->setJustification(juce::Justification::centredTop);
        editor->setMultiLine(editor != &noticeTextEditor);
        editor->setFont(font);
        addAndMakeVisible(*editor);
    }

    for (auto* link : { &supportLink, &productLink, &makerLink })
    {
        link->setFont(font, true, juce::Justification::centred);
        link->setColour(juce::HyperlinkButton::textColourId, Trubaxon::DarkWood.brighter(0.4f));
        addAndMakeVisible(*link);
    }

    // The texts are filled once here; refreshInfoText() reads the sample rate only when called, so
    // it must be called again for a changed rate to show.
    refreshVersionText();
    refreshInfoText();
    // Takes the focus itself when opened, so that Escape reaches its key listener as its own key;
    // its controls never take the focus away, so Escape still closes it after they were clicked.
    setWantsKeyboardFocus(true);
    // Every child is kept out of the focus chain for both keys and clicks, so the panel keeps the
    // focus it takes and keyPressed sees the panel itself as the originating component.
    for (juce::Component* c : { (juce::Component*)&visitButton, (juce::Component*)&tooltipButton,
                                (juce::Component*)&closeButton, (juce::Component*)&versionTextEditor,
                                (juce::Component*)&infoTextEditor, (juce::Component*)&noticeTextEditor,
                                (juce::Component*)&supportLink, (juce::Component*)&productLink,
                                (juce::Component*)&makerLink })
    {
        c->setWantsKeyboardFocus(false);
        c->setMouseClickGrabsKeyboardFocus(false);
    }
    addKeyListener(this);
}

InfoPanel::~InfoPanel()
{
    // The look-and-feel members are declared after the controls and so are destroyed first; each
    // control is detached from them here, and the key listener removed, before that happens. The
    // links never get a look-and-feel and need no reset.
    removeKeyListener(this);
    visitButton.setLookAndFeel(nullptr);
    tooltipButton.setLookAndFeel(nullptr);
    closeButton.setLookAndFeel(nullptr);
    versionTextEditor.setLookAndFeel(nullptr);
    infoTextEditor.setLookAndFeel(nullptr);
    noticeTextEditor.setLookAndFeel(nullptr);
}

void InfoPanel::refreshVersionText()
{
    versionTextEditor.setText(Trubaxon::productName + " - version " + Trubaxon::productVersion, false);
}

juce::String InfoPanel::formatName(juce::AudioProcessor::WrapperType type)
{
    // Wrapper types without a case here, such as wrapperType_Undefined, give an empty name, which
    // refreshInfoText leaves out together with its separator.
    switch (type)
    {
    case juce::AudioProcessor::wrapperType_VST3: return "VST3";
    case juce::AudioProcessor::wrapperType_AudioUnit: return "Audio Unit";
    case juce::AudioProcessor::wrapperType_AudioUnitv3: return "AUv3";
    case juce::AudioProcessor::wrapperType_Standalone: return "Standalone";
    case juce::AudioProcessor::wrapperType_LV2: return "LV2";
    default: return {};
    }
}

void InfoPanel::refreshInfoText()
{
#if JUCE_MAC && JUCE_ARM
    // The platform name is fixed at compile time where the target is known; for example, an arm
    // Mac build shows "macOS arm64". Other targets ask the system for a name at run time.
    const juce::String platform = "macOS arm64";
#elif JUCE_MAC
    const juce::String platform = "macOS Intel";
#elif JUCE_LINUX && (JUCE_ARM || defined(__aarch64__))
    const juce::String platform = "Linux arm64";
#elif JUCE_LINUX
    const juce::String platform = "Linux x86-64";
#elif JUCE_WINDOWS
    const juce::String platform = "Windows";
#else
    const juce::String platform = juce::SystemStats::getOperatingSystemName();
#endif
    auto line = platform;
    const auto format = formatName(juce::PluginHostType::getPluginLoadedAs());
    if (format.isNotEmpty())
        line += " - " + format;
    // The owner's shownSampleRate is read at call time; for example, a VST3 on Windows gives
    // "Windows - VST3" followed by the sample-rate line.
    line += "\nSample rate: " + juce::String(mainPanel.shownSampleRate) + " Hz";
    infoTextEditor.setText(line, false);
    noticeTextEditor.setText(Trubaxon::copyrightText, false);
}

void InfoPanel::close()
{
    // The info button is switched off without notification so that its click handler does not run
    // again; the select panel may be absent, hence the null check.
    if (mainPanel.ampSelectPanel != nullptr)
        mainPanel.ampSelectPanel->infoButton.setToggleState(false, juce::dontSendNotification);
    mainPanel.closeOverlay(*this);
}

void InfoPanel::tooltipSwitched()
{
    const bool on = tooltipButton.getToggleState();
    // The window is only created or destroyed when the switch state and the window disagree, so a
    // repeated call with an unchanged state does nothing. Its look-and-feel is detached before the
    // window is destroyed.
    if (!on && mainPanel.tooltipWindow != nullptr)
    {
        mainPanel.tooltipWindow->setLookAndFeel(nullptr);
        mainPanel.tooltipWindow.reset();
    }
    else if (on && mainPanel.tooltipWindow == nullptr)
    {
        // The owner holds the window, so tooltips stay on or off after the overlay closes; 200 is
        // the delay in milliseconds before a tip appears.
        mainPanel.tooltipWindow = std::make_unique<juce::TooltipWindow>(&mainPanel, 200);
        mainPanel.tooltipWindow->setLookAndFeel(&mainPanel.tooltipLookAndFeel);
    }
}

bool InfoPanel::keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent)
{
    const auto mods = key.getModifiers();
    // Only a bare Escape aimed at the panel itself closes it; any modifier, or a key coming from
    // another component, returns false so that the key passes on.
    if (originatingComponent == this && key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown()
        && !mods.isCtrlDown() && !mods.isAltDown() && !mods.isCommandDown())
    {
        close();
        return true;
    }
    return false;
}

void InfoPanel::paint(juce::Graphics& g)
{
    // The background is drawn 1:1 from its top-left corner and cropped to the panel's size, never
    // scaled; the image cache decodes it once and returns it on later paints.
    auto image = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinInfoBackground_png,
                                                 resource_Bitmap_TorlinInfoBackground_pngSize);
    g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}

void InfoPanel::resized()
{
    // Text boxes and links are placed in the panel's own coordinates, while the three buttons
    // subtract the panel's position from their numbers. For example, a panel at x 100 puts the
    // visit button at x 535.
    const int x0 = getX();
    const int y0 = getY();
    versionTextEditor.setBounds(28, 104, 410, 40);
    infoTextEditor.setBounds(28, 224, 410, 60);
    noticeTextEditor.setBounds(28, getHeight() - 50, 410, 20);
    supportLink.setBounds(28, 284, 410, 20);
    productLink.setBounds(28, 304, 410, 20);
    makerLink.setBounds(28, 324, 410, 20);
    visitButton.setBounds(635 - x0, 87 - y0, 139, 61);
    tooltipButton.setBounds(635 - x0, 238 - y0, 139, 31);
    closeButton.setBounds(657 - x0, 365 - y0, 95, 31);
}
