/*
 * Implements the impulse-response cabinet panel and the label that shows its file name. Loading
 * starts at the load button: pressing it opens an asynchronous chooser, fileChosen checks the
 * result and passes the path to processorActions.setCabFile, and setCabFileFullPathName stores the
 * path and writes a status message into the label. The button is switched off again once the
 * dialog ends. The label keeps the text before, the name and the text after as separate parts, so
 * that painting can shorten only the name, using a binary search over how many of its characters
 * fit.
 */
#include "editor/IRCabPanel.h"

#include "editor/Bitmaps.h"
#include "editor/SvFonts.h"
#include "processor/SafeFileIO.h"
#include "processor/Trubaxon.h"

#include <algorithm>

// The order matches cabButtons: 0 is the impulse-response switch, 1 the hi-cut switch.
const juce::String IRCabPanel::cabButtonTooltipString[2] = {
    "Switch the impulse-response cabinet on or off",
    "Switch the hi-cut filter on or off"
};
const juce::String IRCabPanel::irCabFileTooltipString { "Load an impulse-response file (WAV or AIFF)" };
const juce::String IRCabPanel::irFileNameLabelTooltipString { "The impulse-response file of the active channel" };
const juce::String IRCabPanel::slidersTooltipString[1] = { "Adjust the hi-cut frequency" };

IRCabPanel::IRCabPanel(ProcessorActions actions) : processorActions(std::move(actions))
{
    for (int i = 0; i < 2; ++i)
    {
        cabButtons[i] = std::make_unique<SvToggleButton>();
        auto& b = *cabButtons[i];
        b.setClickingTogglesState(true);
        b.setTriggeredOnMouseDown(true);
        // A click only repaints the panel; this callback passes the switch state nowhere.
        b.onClick = [this] { repaint(); };
        b.setTooltip(cabButtonTooltipString[i]);
        b.setLookAndFeel(&toggleButtonLook);
        addAndMakeVisible(b);
    }
    // Pictures are assigned per index after the loop, following the same 0 and 1 order as the
    // tooltips.
    cabButtons[0]->imageData = resource_Bitmap_TorlinButtonIR_png;
    cabButtons[0]->imageDataSize = resource_Bitmap_TorlinButtonIR_pngSize;
    cabButtons[1]->imageData = resource_Bitmap_TorlinButtonHiCut_png;
    cabButtons[1]->imageDataSize = resource_Bitmap_TorlinButtonHiCut_pngSize;

    const juce::Font labelFont = SvFonts::resolve(juce::FontOptions("Arial", 15.0f, juce::Font::bold));

    auto& load = loadButtons[0];
    load.setClickingTogglesState(true);
    load.setTriggeredOnMouseDown(true);
    load.onClick = [this] {
        // The button is on from the click until the dialog has finished.
        if (loadButtons[0].getToggleState())
            openIRChooser(0);
    };
    load.setTooltip(irCabFileTooltipString);
    load.setLookAndFeel(&toggleButtonLook);
    addAndMakeVisible(load);

    auto& label = fileNameLabels[0];
    label.setColour(juce::Label::textColourId, Trubaxon::DarkWood);
    label.setFont(labelFont);
    // Centred in the name window of the artwork; a name too long for it is cut in the middle
    // rather than squeezed sideways.
    label.setJustificationType(juce::Justification::centred);
    label.setMinimumHorizontalScale(1.0f);
    // The 6-pixel left and right border is subtracted from the width that getDisplayedText hands
    // to elideMiddle and from the area that paint draws into.
    label.setBorderSize(juce::BorderSize<int>(0, 6, 0, 6));
    label.setTooltip(irFileNameLabelTooltipString);
    addAndMakeVisible(label);

    load.imageData = resource_Bitmap_TorlinButtonLoadIR_png;
    load.imageDataSize = resource_Bitmap_TorlinButtonLoadIR_pngSize;

    // Built like AmpPanel::makeKnob, but with its own wooden strip and rotaryKnobLook.
    cabSlider = std::make_unique<SvSlider>();
    cabSlider->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    cabSlider->setRange(0.0, 1.0, 0.0);
    cabSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 90, 0);
    cabSlider->setValue(0.5, juce::sendNotificationAsync);
    cabSlider->setTooltip(slidersTooltipString[0]);
    cabSlider->imageData = resource_Bitmap_KnobWood2_png;
    cabSlider->imageDataSize = resource_Bitmap_KnobWood2_pngSize;
    cabSlider->setLookAndFeel(&rotaryKnobLook);
    addAndMakeVisible(*cabSlider);
}

IRCabPanel::~IRCabPanel()
{
    // Each control drops its pointer to its look before the panel's members are destroyed, so no
    // control refers to a look that has gone.
    cabButtons[0]->setLookAndFeel(nullptr);
    cabButtons[1]->setLookAndFeel(nullptr);
    loadButtons[0].setLookAndFeel(nullptr);
    cabSlider->setLookAndFeel(nullptr);
}

void IRCabPanel::paint(juce::Graphics& g)
{
    auto image = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinCabinetIRPanel_png,
                                                 resource_Bitmap_TorlinCabinetIRPanel_pngSize);
    g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}

void IRCabPanel::resized()
{
    const int x0 = getX();
    const int y0 = getY();
    cabButtons[0]->setBounds(236 - x0, 359 - y0, 48, 25);
    loadButtons[0].setBounds(300 - x0, 359 - y0, 48, 25);
    // The label takes fileNameField as given, without the origin shift applied to the other
    // controls.
    fileNameLabels[0].setBounds(fileNameField);
    cabButtons[1]->setBounds(708 - x0, 359 - y0, 48, 25);
    cabSlider->setBounds(771 - x0, 360 - y0, 23, 23);
}

juce::File IRCabPanel::getChooserStartFolder() const
{
    // The chooser starts in the folder of the last accepted file, which is everything before the
    // last '/'. For example, "/a/b/x.wav" gives "/a/b". If that path no longer passes the validity
    // check, the user IR folder is used instead.
    const auto last = getLastSelectedFileName();
    if (Trubaxon::isValidIRFileFullPathName(last))
        return juce::File(last.upToLastOccurrenceOf("/", false, false));
    return juce::File(Trubaxon::getIRUserDirName());
}

void IRCabPanel::openIRChooser(int slot)
{
    // The chooser lives in a member because launchAsync returns at once and the chooser must
    // survive until its callback runs. The filter admits .wav, .aif and .aiff.
    fileChooser = std::make_unique<juce::FileChooser>("Select an impulse response file...", getChooserStartFolder(),
                                                      "*.wav;*.aif;*.aiff", true, false, nullptr);
    // The callback may arrive after the panel is gone; the SafePointer then makes it return
    // without doing anything.
    juce::Component::SafePointer<IRCabPanel> self(this);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [self, slot](const juce::FileChooser& chooser) {
                                 if (self == nullptr)
                                     return;
                                 self->fileChosen(slot, chooser.getResult());
                             });
}

void IRCabPanel::fileChosen(int slot, const juce::File& file)
{
    // A name that is not UTF-8 reaches us changed; the file it would name now is another one.
    if (file != juce::File() && !SafeFileIO::nameIsFaithful(file))
        fileNameLabels[slot].setText("File name is not UTF-8: rename the file to use it", juce::dontSendNotification);
    else if (file.existsAsFile())
    {
        // A cancelled dialog gives an empty File, which matches neither branch, so the label keeps
        // its current text.
        const auto path = file.getFullPathName();
        // With no setCabFile action the status is 4, which setCabFileFullPathName shows as "Could
        // not load".
        const int status = processorActions.setCabFile ? processorActions.setCabFile(slot, path) : 4;
        setCabFileFullPathName(slot, path, status);
    }
    // This runs on every outcome, including cancel and errors, so the load button never stays on.
    // If onClick is triggered here, it opens nothing, because the state is already off.
    loadButtons[slot].setToggleState(false, juce::sendNotificationSync);
}

void IRCabPanel::setCabFileFullPathName(int slot, const juce::String& path, int status)
{
    // An invalid path is stored as empty and shown as "No impulse-response file loaded", whatever
    // the status.
    const bool valid = Trubaxon::isValidIRFileFullPathName(path);
    cabFileFullPathNames[slot] = valid ? path : juce::String();
    const auto name = valid ? juce::File(path).getFileName() : juce::String();

    auto& label = fileNameLabels[slot];
    if (name.isEmpty())
        label.setText("No impulse-response file loaded", juce::dontSendNotification);
    else if (status == 0)
    {
        // Status 0 is success. Only then is the bare name shown and the path kept as the last
        // selection that the next chooser starts from.
        label.setTextAroundName({}, name, {});
        setLastSelectedFileName(cabFileFullPathNames[slot]);
    }
    else if (status == 1)
        label.setTextAroundName("File missing or not usable: \"", name, "\"");
    else if (status == 2)
        label.setTextAroundName("File too large: \"", name, "\"");
    else if (status == 3)
        label.setTextAroundName("No readable audio in \"", name, "\"");
    else
        label.setTextAroundName("Could not load \"", name, "\"");
}

juce::String MiddleElidedLabel::elideMiddle(const juce::Font& font, const juce::String& text, float width)
{
    // Plain text has no protected parts, so the whole text is treated as the name.
    return elideMiddle(font, {}, text, {}, width);
}

juce::String MiddleElidedLabel::elideMiddle(const juce::Font& font, const juce::String& before, const juce::String& name,
                                            const juce::String& after, float width)
{
    const auto whole = before + name + after;
    // Text that fits is returned unchanged.
    if (font.getStringWidthFloat(whole) <= width)
        return whole;
    const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
    const int length = name.length();
    // The end keeps the extension ("…final.wav"), beyond that the smaller half of what is kept.
    const int dot = name.lastIndexOfChar('.');
    // An extension is kept only when the dot is not the first character and the dot plus suffix is
    // at most 8 characters. For example, "final.wav" has its dot at 5 and length 9, giving 4;
    // ".hidden" gives 0.
    const int extension = dot > 0 && length - dot <= 8 ? length - dot : 0;
    // The most characters kept whose shortened text fits.
    auto shortened = [&](int kept) {
        // tail is the number of characters kept from the end: the larger of half of kept and the
        // extension length, but never more than kept. The rest comes from the start. For example,
        // kept 10 with extension 4 gives a tail of 5 and a head of 5.
        const int tail = std::min(kept, std::max(kept / 2, extension));
        return before + name.substring(0, kept - tail) + ellipsis + name.substring(length - tail) + after;
    };
    // When there is surrounding text and even the extension alone with the ellipsis does not fit,
    // the whole text, including the before and after parts, is shortened as a single name.
    if (before.isNotEmpty() || after.isNotEmpty())
        if (font.getStringWidthFloat(shortened(extension)) > width)
            return elideMiddle(font, {}, whole, {}, width);
    // Binary search for the largest kept count whose text fits, up to length - 1. With surrounding
    // text the search starts at the extension, which the check above has shown fits. If nothing
    // fits, the shortest form is returned even though it is still too wide.
    int low = before.isEmpty() && after.isEmpty() ? 0 : extension, high = length - 1;
    while (low < high)
    {
        // Rounding mid up guarantees that low = mid moves the search forward, so the loop always
        // ends.
        const int mid = (low + high + 1) / 2;
        if (font.getStringWidthFloat(shortened(mid)) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return shortened(low);
}

void MiddleElidedLabel::setTextAroundName(const juce::String& before, const juce::String& name, const juce::String& after)
{
    // The parts are kept so that getDisplayedText can later tell whether the label still shows
    // exactly this text.
    textBefore = before;
    textName = name;
    textAfter = after;
    setText(before + name + after, juce::dontSendNotification);
}

juce::String MiddleElidedLabel::getDisplayedText() const
{
    const auto area = getBorderSize().subtractedFrom(getLocalBounds());
    const auto width = static_cast<float>(area.getWidth());
    const auto text = getText();
    // A text set otherwise (a message without a name) may be cut anywhere.
    if (text == textBefore + textName + textAfter)
        return elideMiddle(getFont(), textBefore, textName, textAfter, width);
    return elideMiddle(getFont(), text, width);
}

void MiddleElidedLabel::paint(juce::Graphics& g)
{
    // As the look and feel draws a label, with the shortened text.
    g.fillAll(findColour(backgroundColourId));
    // While the label is being edited, only the background and the outline are drawn.
    if (!isBeingEdited())
    {
        const float alpha = isEnabled() ? 1.0f : 0.5f;
        g.setColour(findColour(textColourId).withMultipliedAlpha(alpha));
        g.setFont(getFont());
        const auto area = getBorderSize().subtractedFrom(getLocalBounds());
        // The text is drawn on one line with no horizontal squeeze, since it has already been
        // shortened to the width.
        g.drawFittedText(getDisplayedText(), area, getJustificationType(), 1, 1.0f);
    }
    g.setColour(findColour(outlineColourId));
    g.drawRect(getLocalBounds());
}
