/*
 * Draws the editor's controls from vertical image strips. Each control type picks a frame number
 * from its state, and a shared helper copies that frame from a strip fetched through the image
 * cache on every paint. Tooltips are sized and painted with one text layout used for both steps.
 * File-browser rows and layout are restyled, and a text-editor look sets transparent colours over
 * wood-coloured text.
 */
#include "editor/LookAndFeelClasses.h"

#include "editor/Bitmaps.h"
#include "editor/SvFonts.h"
#include "processor/Trubaxon.h"

#include <cmath>

namespace
{
// The strip of a control, or an invalid image when there is nothing usable to draw.
// Fetched on every paint: juce::ImageCache keys it on the data address, so a strip in
// use is decoded once and no control keeps an image of its own.
juce::Image fetchStrip (const void* data, int dataSize, int controlHeight)
{
    // No data, an empty block or a control with no height gives an invalid image, which every
    // caller checks before drawing.
    if (data == nullptr || dataSize < 1 || controlHeight < 1)
        return {};

    return juce::ImageCache::getFromMemory (data, dataSize);
}

// Copies frame `frame` of a button's strip 1:1 over the whole button.
void drawButtonFrame (juce::Graphics& g, juce::ToggleButton& button, int frameFromStripIndex (const SvToggleButton&))
{
    // Only an SvToggleButton carries strip data; any other toggle button is left undrawn.
    auto* sv = dynamic_cast<SvToggleButton*> (&button);
    if (sv == nullptr)
        return;

    const int w = button.getWidth();
    const int h = button.getHeight();
    const auto strip = fetchStrip (sv->imageData, sv->imageDataSize, h);
    if (! strip.isValid())
        return;

    const int frame = frameFromStripIndex (*sv);
    // Frames are stacked one button-height apart, so frame 3 of a 31-pixel-high button is read
    // from y 93.
    g.drawImage (strip, 0, 0, w, h, 0, frame * h, w, h);
}

// The opacity at which a disabled hover button is drawn: its normal frame, faded into the
// panel so that it reads as unavailable.
constexpr float disabledButtonOpacity = 0.4f;

// Measuring and drawing both call this with the same text, so the bounds given to the tooltip
// window match the text drawn in it; lines are centred and balanced within 400 pixels.
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (0.0f);
    s.append (text, SvFonts::withFallback (juce::FontOptions (15.0f, juce::Font::plain)), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}
} // namespace

//==============================================================================
void LookandFeel_toggleButton::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    drawButtonFrame (g, button, [] (const SvToggleButton& b) { return b.getToggleState() ? 1 : 0; });
}

void LookandFeel_pushButton::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    drawButtonFrame (g, button, [] (const SvToggleButton& b)
    {
        // For example, strip index 1 uses frame 2 when up and frame 3 while held down; hovering
        // changes nothing.
        return b.stripIndex * 2 + (b.getState() == juce::Button::buttonDown ? 1 : 0);
    });
}

void LookandFeel_pushOverButton::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // A disabled button neither hovers nor presses; it shows its normal frame, dimmed.
    const juce::Graphics::ScopedSaveState saved (g);
    // The saved state restores the opacity when the function returns, so the dimming does not
    // carry into later drawing.
    if (! button.isEnabled())
        g.setOpacity (disabledButtonOpacity);
    drawButtonFrame (g, button, [] (const SvToggleButton& b)
    {
        if (! b.isEnabled())
            return b.stripIndex * 3;
        const auto state = b.getState();
        // There are three frames per strip index, in the order normal, down, over, so index 1
        // gives frames 3, 4 and 5.
        return b.stripIndex * 3 + (state == juce::Button::buttonOver ? 2 : state == juce::Button::buttonDown ? 1 : 0);
    });
}

//==============================================================================
void LookAndFeel_RotaryKnob::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPos, float, float, juce::Slider& slider)
{
    auto* sv = dynamic_cast<SvSlider*> (&slider);
    if (sv == nullptr)
        return;

    const auto strip = fetchStrip (sv->imageData, sv->imageDataSize, height);
    if (! strip.isValid())
        return;

    const int numFrames = strip.getHeight() / height;
    if (numFrames < 1)
        return;

    // The 0.9999 keeps position 1.0 on the last frame rather than one past it. Clamping in
    // float first keeps NaN and huge positions away from the int conversion.
    const float f = (float) numFrames * (sliderPos * 0.9999f);
    int frame = 0;
    // For example, with 101 frames, position 1.0 gives f of about 100.99, which is clamped to
    // frame 100; 0.5 gives about 50.49 and frame 50; a NaN fails both tests and stays on frame 0.
    if (f >= (float) (numFrames - 1))
        frame = numFrames - 1;
    else if (f > 0.0f)
        frame = (int) f;

    // The source width is the control's height, so each frame is read as a height-by-height
    // square.
    g.drawImage (strip, x, y, width, height, 0, frame * height, height, height);
}

//==============================================================================
juce::Rectangle<int> LookandFeel_ToolTip::getTooltipBounds (const juce::String& tipText, juce::Point<int> pos,
                                                            juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    const int w = (int) (layout.getWidth() + 24.0f);
    const int h = (int) (layout.getHeight() + 18.0f);

    const int centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const int centreY = parentArea.getY() + parentArea.getHeight() / 2;

    // A tip goes to the side of the pointer that faces the area's centre. For example, in an 800
    // by 400 area, a 224 by 58 tip at pointer (600, 100) lands at x 364, left of the pointer, and
    // y 106, below it, before being kept inside the area.
    const int x = pos.x > centreX ? pos.x - (w + 12) : pos.x + 24;
    const int y = pos.y > centreY ? pos.y - (h + 6) : pos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookandFeel_ToolTip::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);

    // The fill and the 2-pixel border use the wood colours; only the text colour comes from the
    // tooltip colour setting.
    g.fillAll (Trubaxon::LightWood);
    g.setColour (Trubaxon::DarkWood);
    g.drawRect (area, 2.0f);

    layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId)).draw (g, area);
}

//==============================================================================
void LookandFeel_FileBrowser::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                                        juce::Colour, bool isOpen, bool)
{
    juce::Path triangle;
    // An open node draws a downward triangle and a closed one a right-pointing triangle. The
    // triangle is scaled into the area less 2 pixels on each side and a quarter of its height at
    // the top and bottom, so a 20-high row gives a box 10 high.
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    const auto box = area.reduced (2.0f, area.getHeight() / 4.0f);
    g.setColour (isOpen ? Trubaxon::LightWood.brighter (0.4f) : Trubaxon::LightWood);
    g.fillPath (triangle, triangle.getTransformToScaleToFit (box, true));
}

void LookandFeel_FileBrowser::drawFileBrowserRow (juce::Graphics& g, int width, int height,
                                                  const juce::File& file, const juce::String&, juce::Image*,
                                                  const juce::String&, const juce::String&,
                                                  bool isDirectory, bool isItemSelected, int itemIndex,
                                                  juce::DirectoryContentsDisplayComponent& list)
{
    // The base row drawing reads the name colour from this look, so set it per row.
    setColour (juce::DirectoryContentsDisplayComponent::textColourId,
               isDirectory ? Trubaxon::DirectoryColour : Trubaxon::FileColour);

    // The selection highlight is a bitmap copied 1:1 from its top-left corner and cropped to the
    // row.
    if (isItemSelected)
    {
        const auto highlight = juce::ImageCache::getFromMemory (resource_Bitmap_TorlinPresetsHighlight_png,
                                                                resource_Bitmap_TorlinPresetsHighlight_pngSize);
        if (highlight.isValid())
            g.drawImage (highlight, 0, 0, width, height, 0, 0, width, height);
    }

    // Presets show without their suffix; anything else keeps its full name.
    juce::String shownName;
    if (isDirectory)
        shownName = file.getFileName();
    else if (file.getFileExtension() == Trubaxon::fileSuffix)
        shownName = file.getFileNameWithoutExtension();
    else
        shownName = file.getFileName();

    // The base draws the row and its icon; the name is drawn here, as the base would place it,
    // in a font that also draws the characters its face lacks (names in other scripts).
    juce::LookAndFeel_V2::drawFileBrowserRow (g, width, height, file, {}, nullptr, {}, {},
                                              isDirectory, isItemSelected, itemIndex, list);

    // The base was given an empty name and empty size and time strings, so the name drawn here is
    // the row's only text. Its colour comes from the list when the list is a component, else from
    // this look.
    const auto colourId = isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                         : juce::DirectoryContentsDisplayComponent::textColourId;
    auto* listComponent = dynamic_cast<juce::Component*> (&list);
    g.setColour (listComponent != nullptr ? listComponent->findColour (colourId) : findColour (colourId));
    g.setFont (SvFonts::withFallback (juce::Font ((float) height * 0.7f)));
    const int x = 32;
    // In rows wider than 450 pixels, a file's name stays within the first 70% of the width; for
    // example, a 600-pixel row gives text from x 32 to 420. Directories and narrower rows use the
    // full width.
    const int right = width > 450 && ! isDirectory ? juce::roundToInt ((float) width * 0.7f) : width;
    g.drawFittedText (shownName, x, 0, right - x, height, juce::Justification::centredLeft, 1);
}

void LookandFeel_FileBrowser::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                          juce::DirectoryContentsDisplayComponent* list,
                                                          juce::FilePreviewComponent*,
                                                          juce::ComboBox* currentPathBox,
                                                          juce::TextEditor* filenameBox,
                                                          juce::Button* goUpButton)
{
    // The path box, the up button and the file-name box are all hidden; only the list is laid out.
    if (currentPathBox != nullptr)
        currentPathBox->setVisible (false);

    if (goUpButton != nullptr)
        goUpButton->setVisible (false);

    if (filenameBox != nullptr)
    {
        filenameBox->setBounds (0, 100, 150, 30);
        filenameBox->setVisible (false);
        filenameBox->setAlwaysOnTop (false);
    }

    if (auto* listComponent = dynamic_cast<juce::Component*> (list))
        listComponent->setBounds (0, 10, juce::jmax (0, browser.getWidth()), juce::jmax (0, browser.getHeight() - 20));
}

//==============================================================================
LookAndFeel_TransparentTextEditor::LookAndFeel_TransparentTextEditor()
{
    // Background, outline and highlight are all transparent, so a text box shows the panel artwork
    // beneath it, and a selection is not highlighted while its text keeps the dark wood colour.
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentWhite);
    setColour (juce::TextEditor::textColourId, Trubaxon::DarkWood);
    setColour (juce::TextEditor::highlightColourId, juce::Colours::transparentWhite);
    setColour (juce::TextEditor::highlightedTextColourId, Trubaxon::DarkWood);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentWhite);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentWhite);
}
