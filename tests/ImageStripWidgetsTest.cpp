/*
 * Checks the editor's custom look-and-feel classes by drawing into offscreen ARGB images and
 * reading the pixels back. Knobs and buttons pick one frame from a vertical PNG strip that the
 * widget carries as imageData and imageDataSize, plus stripIndex for buttons. The fixture builds
 * synthetic strips in which frame k has red 10·k + 5, so the drawn frame can be read off the
 * centre pixel. Other tests cover tooltip placement and wrapping, the tooltip plate, the file
 * browser's triangle, layout and rows, and a transparent text editor. One JUCE GUI initialiser is
 * shared by the whole suite, created before the first test and released after the last.
 */
#include "editor/Bitmaps.h"
#include "editor/LookAndFeelClasses.h"
#include "processor/Trubaxon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace
{
// Fixture made only of static helpers; the one piece of state shared across tests is the blob
// store inside numberedStrip.
class ImageStripWidgets : public ::testing::Test
{
protected:
    // Brings JUCE's GUI subsystems up once for the whole suite, because the Graphics, fonts and
    // component snapshots used in the tests depend on them.
    static void SetUpTestSuite() { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { gui.reset(); }

    // A PNG strip of `frames` frames of w x h, frame k filled with a colour that names k.
    // The blobs live for the whole run: juce::ImageCache keys strips on their address.
    static const juce::MemoryBlock& numberedStrip (int w, int h, int frames)
    {
        // A deque, because push_back never moves the blobs already stored, so every reference
        // handed out earlier and every address ImageCache has keyed stays valid; a vector could
        // reallocate and leave both dangling.
        static std::deque<juce::MemoryBlock> blobs;
        // Cleared to transparent by the last argument, with frames stacked top to bottom so that
        // frame k occupies rows k·h up to k·h + h − 1.
        juce::Image strip (juce::Image::ARGB, w, h * frames, true);
        for (int k = 0; k < frames; ++k)
            strip.clear ({ 0, k * h, w, h }, frameColour (k));
        juce::MemoryOutputStream out;
        // Encoded as PNG so the code under test gets bytes in the same form as the embedded bitmap
        // resources.
        juce::PNGImageFormat().writeImageToStream (strip, out);
        blobs.push_back (out.getMemoryBlock());
        return blobs.back();
    }

    // Frame k gets opaque red 10·k + 5, so k = 0 gives 5 and k = 19 gives 195. The uint8 cast
    // keeps this exact up to k = 25, which is more frames than any strip here uses.
    static juce::Colour frameColour (int k) { return juce::Colour ((juce::uint8) (10 * k + 5), 200, 100, (juce::uint8) 255); }

    static int frameShown (const juce::Image& drawn)
    {
        // Reads only the centre pixel, so a frame counts as found only if it covers the middle of
        // the drawn area.
        const auto c = drawn.getPixelAt (drawn.getWidth() / 2, drawn.getHeight() / 2);
        // A fully transparent centre means nothing was drawn, and -1 keeps that apart from every
        // real frame index.
        if (c.getAlpha() == 0)
            return -1;
        // Inverts frameColour: red 95 gives (95 − 5) / 10 = 9. Any red from 10·k up to 10·k + 9
        // still returns k.
        return (c.getRed() - 5) / 10;
    }

    // True only when every pixel has alpha 0; the images passed in are at least 1 × 1.
    static bool isBlank (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    // Calls drawRotarySlider directly with the position as the proportion, so the slider's own
    // value and range play no part. The image starts transparent, so pixels the look does not draw
    // keep alpha 0.
    static juce::Image drawKnob (LookAndFeel_RotaryKnob& look, juce::Slider& slider, int size, float pos)
    {
        juce::Image out (juce::Image::ARGB, size, size, true);
        juce::Graphics g (out);
        look.drawRotarySlider (g, 0, 0, size, size, pos, 0.0f, 1.0f, slider);
        return out;
    }

    static juce::Image drawButton (juce::LookAndFeel& look, juce::ToggleButton& button)
    {
        // Each side is at least 1, so a button given zero height still gets a valid one-pixel-high
        // image for isBlank to inspect.
        juce::Image out (juce::Image::ARGB, juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()), true);
        juce::Graphics g (out);
        // Passes neither a highlight nor a down flag, so any state-dependent frame must come from
        // what the look reads off the button itself.
        look.drawToggleButton (g, button, false, false);
        return out;
    }

    // Reset in TearDownTestSuite, so it is gone before static destruction begins.
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> ImageStripWidgets::gui;
} // namespace

TEST_F (ImageStripWidgets, KnobCopiesExactlyTheFrameOfItsPosition)
{
    const auto strip = juce::ImageCache::getFromMemory (resource_Bitmap_Knob1510_png, resource_Bitmap_Knob1510_pngSize);
    // Guards the frame arithmetic below: 61 frames of 60 pixels, so frame f starts at row 60·f.
    ASSERT_EQ (strip.getHeight(), 61 * 60);

    SvSlider knob;
    knob.imageData = resource_Bitmap_Knob1510_png;
    knob.imageDataSize = resource_Bitmap_Knob1510_pngSize;
    LookAndFeel_RotaryKnob look;

    struct Case { float position; int frame; };
    const Case cases[] { { 0.0f, 0 }, { 0.25f, 15 }, { 0.5f, 30 }, { 0.75f, 45 }, { 1.0f, 60 },
                         { -0.4f, 0 }, { 1.7f, 60 }, { 1.0e9f, 60 }, { std::nanf (""), 0 }, { 0.999f, 60 } };

    for (const auto& c : cases)
    {
        const auto drawn = drawKnob (look, knob, 60, c.position);
        const auto expected = strip.getClippedImage ({ 0, c.frame * 60, 60, 60 });
        // Compares all 3600 pixels, so any offset or resampling of the drawn frame fails the case.
        int differing = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                differing += drawn.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "position " << c.position << " should show frame " << c.frame;
    }
}

// Pins the rounding at frame boundaries on a 20-frame strip. 0.05 × 0.9999 × 20 = 0.9999 stays on
// frame 0, while 0.0501 gives 1.0019 → 1. Likewise 0.5 gives 9.999 → 9 and 0.5001 gives 10.001 →
// 10. At 1.0 the product is 19.998, which keeps the index on frame 19 instead of one past the
// strip.
TEST_F (ImageStripWidgets, KnobFrameIndexFollowsTheScaledPosition)
{
    // With the position scaled by 0.9999 before the frame count, a position just below the
    // second frame's start stays on the first, and every frame is reachable.
    const auto& blob = numberedStrip (8, 8, 20);
    SvSlider knob;
    // The widget keeps only a pointer and a size; the blob stays alive in the fixture's store for
    // the rest of the run.
    knob.imageData = blob.getData();
    knob.imageDataSize = (int) blob.getSize();
    LookAndFeel_RotaryKnob look;

    struct Case { float position; int frame; };
    const Case cases[] { { 0.05f, 0 }, { 0.0501f, 1 }, { 0.5f, 9 }, { 0.5001f, 10 }, { 0.95f, 18 }, { 0.951f, 19 }, { 1.0f, 19 } };
    for (const auto& c : cases)
        EXPECT_EQ (frameShown (drawKnob (look, knob, 8, c.position)), c.frame) << "position " << c.position;
}

// Paints through the component, so this time the look takes the position from the slider's value
// and range. Value 0.75 in 0–1 must show frame 45 of the 36-pixel wood strip, pixel for pixel.
TEST_F (ImageStripWidgets, PaintedSliderShowsItsValueFrame)
{
    const auto strip = juce::ImageCache::getFromMemory (resource_Bitmap_KnobWood_png, resource_Bitmap_KnobWood_pngSize);
    SvSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 90, 0);
    // An interval of 0 means no snapping, so setValue keeps 0.75 exactly.
    knob.setRange (0.0, 1.0, 0.0);
    knob.setValue (0.75, juce::dontSendNotification);
    knob.imageData = resource_Bitmap_KnobWood_png;
    knob.imageDataSize = resource_Bitmap_KnobWood_pngSize;
    LookAndFeel_RotaryKnob look;
    knob.setLookAndFeel (&look);
    knob.setBounds (0, 0, 36, 36);

    // Scale 1 makes one snapshot pixel match one strip pixel.
    const auto shot = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    // Detached here because look is declared after knob and is therefore destroyed first, which
    // would leave the slider pointing at a deleted look-and-feel.
    knob.setLookAndFeel (nullptr);

    const auto expected = strip.getClippedImage ({ 0, 45 * 36, 36, 36 });
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x)
            ASSERT_EQ (shot.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << "," << y;
}

// Each case gives the look unusable input, and the output must stay fully transparent rather than
// show a partial frame. The inputs are a null pointer, zero or negative sizes, bytes that do not
// decode, a strip shorter than one 60-pixel frame, and a draw height of 0.
TEST_F (ImageStripWidgets, KnobWithoutUsableDataDrawsNothing)
{
    LookAndFeel_RotaryKnob look;
    // A single 60 × 30 frame: it decodes fine, but it holds only half of one 60 × 60 knob frame.
    const auto& shortStrip = numberedStrip (60, 30, 1);   // half a frame of a 60-pixel knob
    const char garbage[] = "not a picture at all, just some bytes";

    struct Case { const char* what; const void* data; int size; int height; };
    const Case cases[] {
        { "null data", nullptr, 100, 60 },
        { "size 0", resource_Bitmap_Knob1510_png, 0, 60 },
        { "negative size", resource_Bitmap_Knob1510_png, -5, 60 },
        { "strip shorter than one frame", shortStrip.getData(), (int) shortStrip.getSize(), 60 },
        { "undecodable bytes", garbage, (int) sizeof (garbage), 60 },
        { "height 0", resource_Bitmap_Knob1510_png, resource_Bitmap_Knob1510_pngSize, 0 },
    };

    for (const auto& c : cases)
    {
        SvSlider knob;
        knob.imageData = c.data;
        knob.imageDataSize = c.size;
        // The Graphics is scoped so it is gone before isBlank reads the pixels.
        juce::Image out (juce::Image::ARGB, 60, 60, true);
        {
            juce::Graphics g (out);
            // Width stays 60 and only the height varies, so the height-0 case exercises the look's
            // own guard against an empty area.
            look.drawRotarySlider (g, 0, 0, 60, c.height, 0.5f, 0.0f, 1.0f, knob);
        }
        EXPECT_TRUE (isBlank (out)) << c.what;
    }

    // A plain juce::Slider has no strip fields, so the rotary look must leave it undrawn.
    juce::Slider plain;   // not an image-strip slider
    EXPECT_TRUE (isBlank (drawKnob (look, plain, 60, 0.5f)));
}

// Reads back which frame each button look picks from an 18-frame strip of 20 × 10 frames. The
// switch look shows 1 when toggled and 0 otherwise, ignoring stripIndex and pointer state. The
// push look shows 2·stripIndex, plus 1 when down. The hover look shows 3·stripIndex plus 0, 1 or 2
// for normal, down and over, so group 5 over gives 15 + 2 = 17, the strip's last frame.
TEST_F (ImageStripWidgets, ButtonsPickTheFrameOfTheirStateAndGroup)
{
    const auto& blob = numberedStrip (20, 10, 18);
    LookandFeel_toggleButton toggleLook;
    LookandFeel_pushButton pushLook;
    LookandFeel_pushOverButton overLook;

    using S = juce::Button::ButtonState;
    struct Case { juce::LookAndFeel* look; const char* what; int stripIndex; bool toggled; S state; int frame; };
    const Case cases[] {
        // Switch: only the toggle state counts, never the pointer.
        { &toggleLook, "switch off", 0, false, S::buttonNormal, 0 },
        { &toggleLook, "switch off, hovered", 0, false, S::buttonOver, 0 },
        { &toggleLook, "switch off, pressed", 0, false, S::buttonDown, 0 },
        { &toggleLook, "switch on", 0, true, S::buttonNormal, 1 },
        { &toggleLook, "switch on, pressed", 0, true, S::buttonDown, 1 },
        { &toggleLook, "switch on, other group index", 4, true, S::buttonOver, 1 },
        // Push: groups of two, normal and down; hovering shows normal; toggle state ignored.
        { &pushLook, "push normal", 0, false, S::buttonNormal, 0 },
        { &pushLook, "push down", 0, false, S::buttonDown, 1 },
        { &pushLook, "push hovered", 1, false, S::buttonOver, 2 },
        { &pushLook, "push group 1 down", 1, false, S::buttonDown, 3 },
        { &pushLook, "push group 2 normal, toggled on", 2, true, S::buttonNormal, 4 },
        // Hover: groups of three, normal, down, over.
        { &overLook, "hover normal", 0, false, S::buttonNormal, 0 },
        { &overLook, "hover down", 0, false, S::buttonDown, 1 },
        { &overLook, "hover over", 0, false, S::buttonOver, 2 },
        { &overLook, "hover group 2 over", 2, false, S::buttonOver, 8 },
        { &overLook, "hover group 5 normal", 5, true, S::buttonNormal, 15 },
        { &overLook, "hover group 5 down", 5, false, S::buttonDown, 16 },
        { &overLook, "hover group 5 over", 5, false, S::buttonOver, 17 },
    };

    for (const auto& c : cases)
    {
        // A fresh button for each case, so no toggle or pointer state carries over. setState sets
        // the pointer state directly, without a mouse.
        SvToggleButton button;
        button.imageData = blob.getData();
        button.imageDataSize = (int) blob.getSize();
        button.stripIndex = c.stripIndex;
        // The bounds equal one frame, so frameShown samples the frame's centre at (10, 5).
        button.setBounds (0, 0, 20, 10);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setState (c.state);
        EXPECT_EQ (frameShown (drawButton (*c.look, button)), c.frame) << c.what;
    }
}

// For each strip look, unusable data (null, size 0, zero height) and a button that is not an
// SvToggleButton must both draw nothing. The transparent look is checked separately because it
// draws nothing whatever the data.
TEST_F (ImageStripWidgets, ButtonsWithoutUsableDataDrawNothing)
{
    LookandFeel_toggleButton toggleLook;
    LookandFeel_pushButton pushLook;
    LookandFeel_pushOverButton overLook;
    LookandFeel_TransparentButton transparentLook;
    // Six frames, enough for every look at stripIndex 0.
    const auto& blob = numberedStrip (20, 10, 6);

    struct Case { const char* what; const void* data; int size; int height; };
    const Case cases[] {
        { "null data", nullptr, 50, 10 },
        { "size 0", blob.getData(), 0, 10 },
        { "height 0", blob.getData(), (int) blob.getSize(), 0 },
    };

    for (auto* look : std::initializer_list<juce::LookAndFeel*> { &toggleLook, &pushLook, &overLook })
    {
        for (const auto& c : cases)
        {
            SvToggleButton button;
            button.imageData = c.data;
            button.imageDataSize = c.size;
            button.setBounds (0, 0, 20, c.height);
            // Toggled on, so a look that ignored the bad data would pick a real frame and fail the
            // blank check.
            button.setToggleState (true, juce::dontSendNotification);
            EXPECT_TRUE (isBlank (drawButton (*look, button))) << c.what;
        }

        // A stock ToggleButton has none of the strip fields, and each strip look must leave it
        // undrawn instead of falling back to some default painting.
        juce::ToggleButton plain ("plain");
        plain.setBounds (0, 0, 20, 10);
        EXPECT_TRUE (isBlank (drawButton (*look, plain)));
    }

    // The transparent look draws nothing even for a button with a usable strip.
    SvToggleButton carrier;
    carrier.imageData = blob.getData();
    carrier.imageDataSize = (int) blob.getSize();
    carrier.setBounds (0, 0, 20, 10);
    EXPECT_TRUE (isBlank (drawButton (transparentLook, carrier)));
}

//==============================================================================
TEST_F (ImageStripWidgets, TooltipOpensAwayFromTheNearerEdges)
{
    // Placement depends on which quarter of the editor the pointer is in. A pointer right of or
    // below the centre (492, 230) puts the tip on the opposite side. To the right, the tip's left
    // edge is pointer.x + 24; to the left, its right edge is pointer.x − 12. Below, its top is
    // pointer.y + 6; above, its bottom is pointer.y − 6. The centre itself counts as top-left,
    // while (493, 231) flips both sides.
    LookandFeel_ToolTip look;
    const juce::Rectangle<int> editor (0, 0, 984, 461);   // centre (492, 230)
    const juce::String tip ("Adjust Zumet bass");

    // The size at a pointer well inside the editor is the reference; every later placement must
    // keep exactly this size and only move.
    const auto reference = look.getTooltipBounds (tip, { 100, 100 }, editor);
    const juce::Point<int> size (reference.getWidth(), reference.getHeight());
    // Larger than the 24 by 18 that the wrapping test subtracts as the plate's margins, so the tip
    // has some room for text.
    ASSERT_GT (size.x, 24);
    ASSERT_GT (size.y, 18);

    struct Case { juce::Point<int> pointer; bool left, above; };
    const Case cases[] {
        { { 100, 100 }, false, false },   // top-left quarter: right of and below the pointer
        { { 800, 100 }, true, false },    // top-right
        { { 100, 400 }, false, true },    // bottom-left
        { { 800, 400 }, true, true },     // bottom-right: left of and above
        { { 492, 230 }, false, false },   // exactly at the centre counts as the top-left quarter
        { { 493, 231 }, true, true },
    };

    for (const auto& c : cases)
    {
        const auto r = look.getTooltipBounds (tip, c.pointer, editor);
        EXPECT_EQ (r.getWidth(), size.x);
        EXPECT_EQ (r.getHeight(), size.y);
        if (c.left)
            EXPECT_EQ (r.getRight(), c.pointer.x - 12) << c.pointer.toString();
        else
            EXPECT_EQ (r.getX(), c.pointer.x + 24) << c.pointer.toString();
        if (c.above)
            EXPECT_EQ (r.getBottom(), c.pointer.y - 6) << c.pointer.toString();
        else
            EXPECT_EQ (r.getY(), c.pointer.y + 6) << c.pointer.toString();
    }
}

TEST_F (ImageStripWidgets, TooltipNearAnEdgeIsMovedInside)
{
    // Pointers outside the editor or on its border would push the tip past an edge, so the look
    // moves it back inside with its size unchanged. When the area is smaller than the tip (60 × 20
    // here), the result is the area itself.
    LookandFeel_ToolTip look;
    const juce::Rectangle<int> editor (0, 0, 984, 461);
    const juce::String tip ("Adjust Kelvo presence");
    const auto reference = look.getTooltipBounds (tip, { 100, 100 }, editor);

    // Pointers outside the editor or on its border push the tip past an edge.
    for (auto pointer : { juce::Point<int> (-40, 20), juce::Point<int> (1000, 20), juce::Point<int> (20, -30),
                          juce::Point<int> (970, 470), juce::Point<int> (0, 0), juce::Point<int> (983, 460) })
    {
        const auto r = look.getTooltipBounds (tip, pointer, editor);
        EXPECT_TRUE (editor.contains (r)) << pointer.toString() << " -> " << r.toString();
        EXPECT_EQ (r.getWidth(), reference.getWidth()) << pointer.toString();
        EXPECT_EQ (r.getHeight(), reference.getHeight()) << pointer.toString();
    }

    // An area smaller than the tip cuts it to the area.
    const juce::Rectangle<int> small (50, 40, 60, 20);
    const auto r = look.getTooltipBounds (tip, { 60, 45 }, small);
    EXPECT_EQ (r, small);
}

TEST_F (ImageStripWidgets, LongTooltipWrapsIntoBalancedLines)
{
    // Text size here means the bounds less 24 horizontally and 18 vertically. The wrapped text
    // must be no wider than 400 pixels and at least twice one line's height, allowing 1 pixel for
    // rounding. It must also be no wider than a greedy 400-pixel layout of the same string, which
    // is the width a full line plus a stub would give.
    LookandFeel_ToolTip look;
    const juce::Rectangle<int> editor (0, 0, 984, 461);
    const auto oneLine = look.getTooltipBounds ("Adjust Ostra gain", { 100, 100 }, editor);
    const juce::String longTip ("Use this control to keep the output VU meter out of the red, "
                                "and turn the master volume up for more power-stage drive");
    const auto wrapped = look.getTooltipBounds (longTip, { 100, 100 }, editor);

    EXPECT_LE (wrapped.getWidth(), 400 + 24);
    EXPECT_GE (wrapped.getHeight() - 18, 2 * (oneLine.getHeight() - 18) - 1) << "expected at least two lines";
    // Balanced: the lines use less than the whole 400 pixels rather than a full line plus a stub.
    juce::AttributedString s;
    // A 15-point plain font for the reference, so the comparison holds only while it matches the
    // tooltip's font.
    s.append (longTip, juce::Font (juce::FontOptions (15.0f, juce::Font::plain)));
    juce::TextLayout greedy;
    greedy.createLayout (s, 400.0f);
    EXPECT_LE (wrapped.getWidth() - 24, (int) greedy.getWidth());
}

TEST_F (ImageStripWidgets, TooltipIsALightWoodPlateWithADarkRim)
{
    // Draws a 120 × 40 plate with dark wood text. The middles of the left, right and top borders
    // must be the dark rim colour. Points 4 pixels in from two opposite corners, clear of the
    // short text, must be the light wood fill.
    LookandFeel_ToolTip look;
    look.setColour (juce::TooltipWindow::textColourId, Trubaxon::DarkWood);
    juce::Image out (juce::Image::ARGB, 120, 40, true);
    {
        juce::Graphics g (out);
        look.drawTooltip (g, "Tip", 120, 40);
    }
    EXPECT_EQ (out.getPixelAt (0, 20), Trubaxon::DarkWood);
    EXPECT_EQ (out.getPixelAt (119, 20), Trubaxon::DarkWood);
    EXPECT_EQ (out.getPixelAt (60, 0), Trubaxon::DarkWood);
    EXPECT_EQ (out.getPixelAt (4, 4), Trubaxon::LightWood);
    EXPECT_EQ (out.getPixelAt (115, 35), Trubaxon::LightWood);
}

//==============================================================================
TEST_F (ImageStripWidgets, FileBrowserTrianglePointsRightClosedAndDownOpen)
{
    // Closed, the triangle points right: it is filled with light wood at (7, 10) and drawn at its
    // tip, while the upper right and the left margin stay empty. Open, it points down, with the
    // tip at (10, 13) and the lower left empty.
    LookandFeel_FileBrowser look;
    const juce::Rectangle<float> area (0.0f, 0.0f, 20.0f, 20.0f);   // triangle fits (5, 5)-(15, 15)

    auto draw = [&] (bool open)
    {
        juce::Image out (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (out);
        look.drawTreeviewPlusMinusBox (g, area, juce::Colours::black, open, false);
        return out;
    };

    const auto closed = draw (false);
    EXPECT_EQ (closed.getPixelAt (7, 10), Trubaxon::LightWood);
    EXPECT_GT (closed.getPixelAt (13, 10).getAlpha(), 0);      // the tip, at the right middle
    EXPECT_EQ (closed.getPixelAt (14, 6).getAlpha(), 0);       // right top stays empty
    EXPECT_EQ (closed.getPixelAt (3, 10).getAlpha(), 0);       // left margin of 2 + centring

    const auto open = draw (true);
    // The open fill is expected to be lightened: each channel's distance to 255 is divided by 1.4.
    // For 0x52 (82), that gives 255 − 173 / 1.4 = 131.43, which the uint8 cast truncates to 131.
    const auto brighter = juce::Colour ((juce::uint8) (255 - (255 - 0xAC) / 1.4), (juce::uint8) (255 - (255 - 0x8E) / 1.4),
                                        (juce::uint8) (255 - (255 - 0x52) / 1.4), (juce::uint8) 255);
    EXPECT_EQ (open.getPixelAt (10, 7), brighter);
    EXPECT_GT (open.getPixelAt (10, 13).getAlpha(), 0);        // the tip, at the bottom middle
    EXPECT_EQ (open.getPixelAt (6, 14).getAlpha(), 0);         // left bottom stays empty
}

TEST_F (ImageStripWidgets, FileBrowserLayoutShowsOnlyTheList)
{
    // The browser look lays out only the file list. At 389 × 311 the list sits at (0, 10) with
    // height 311 − 20 = 291, leaving 10 pixels above and below it. Heights of 15 and 20 leave no
    // room, and the list height becomes 0 rather than negative.
    LookandFeel_FileBrowser look;
    juce::WildcardFileFilter filter ("*.sorv", "*", "Presets");
    // The temporary directory gives the browser a real starting folder; its contents are never
    // checked.
    juce::FileBrowserComponent browser (0x2e, juce::File::getSpecialLocation (juce::File::tempDirectory), &filter, nullptr);
    browser.setLookAndFeel (&look);

    struct Case { int w, h; juce::Rectangle<int> list; };
    const Case cases[] { { 389, 311, { 0, 10, 389, 291 } }, { 100, 15, { 0, 10, 100, 0 } }, { 100, 20, { 0, 10, 100, 0 } } };
    for (const auto& c : cases)
    {
        browser.setBounds (0, 0, c.w, c.h);
        // Called directly with null for every component except the list, so the look has to lay
        // out without the others.
        look.layoutFileBrowserComponent (browser, browser.getDisplayComponent(), nullptr, nullptr, nullptr, nullptr);
        auto* list = dynamic_cast<juce::Component*> (browser.getDisplayComponent());
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (list->getBounds(), c.list) << c.w << " x " << c.h;
    }

    // Through the browser's own layout: the path box, the file name box and the up button hide.
    browser.setBounds (0, 0, 389, 311);
    browser.resized();
    int visibleOthers = 0;
    for (auto* child : browser.getChildren())
        if (child != dynamic_cast<juce::Component*> (browser.getDisplayComponent()) && child->isVisible())
            ++visibleOthers;
    EXPECT_EQ (visibleOthers, 0);
    browser.setLookAndFeel (nullptr);
}

TEST_F (ImageStripWidgets, FileBrowserRowsColourNamesAndHighlightSelection)
{
    // Drawing a row leaves that row's text colour set on the look itself, the directory colour for
    // folders and the file colour for files, and the test reads it back with findColour. Selected
    // rows draw over the highlight bitmap. The preset suffix is hidden only for files, and only in
    // its exact lowercase form.
    LookandFeel_FileBrowser look;
    // The stock highlight is made transparent, so the selected pixels past the name can only come
    // from the bitmap.
    look.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colours::transparentWhite);
    look.setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colours::white);

    // The list needs a DirectoryContentsList, which in turn needs a thread; the thread is never
    // started here, because rows are drawn directly.
    juce::TimeSliceThread thread ("test list");
    juce::DirectoryContentsList contents (nullptr, thread);
    juce::FileListComponent list (contents);
    list.setLookAndFeel (&look);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto drawRow = [&] (const juce::File& file, bool isDirectory, bool selected)
    {
        juce::Image out (juce::Image::ARGB, 361, 22, true);
        juce::Graphics g (out);
        // Size and date strings are fixed and the icon is null, so rows differ only in file,
        // directory flag and selection.
        look.drawFileBrowserRow (g, 361, 22, file, file.getFileName(), nullptr, "1 KB", "today", isDirectory, selected, 0, list);
        return out;
    };

    drawRow (folder.getChildFile ("Lead"), true, false);
    EXPECT_EQ (look.findColour (juce::DirectoryContentsDisplayComponent::textColourId), Trubaxon::DirectoryColour);
    drawRow (folder.getChildFile ("Crunch.sorv"), false, false);
    EXPECT_EQ (look.findColour (juce::DirectoryContentsDisplayComponent::textColourId), Trubaxon::FileColour);

    // A selected row lies on the highlight bitmap; past the name it is the bitmap itself.
    const auto highlight = juce::ImageCache::getFromMemory (resource_Bitmap_TorlinPresetsHighlight_png,
                                                            resource_Bitmap_TorlinPresetsHighlight_pngSize);
    const auto selected = drawRow (folder.getChildFile ("Crunch.sorv"), false, true);
    // Sampled on the row's middle line, well to the right of the short name.
    for (int x : { 300, 340, 355 })
        EXPECT_EQ (selected.getPixelAt (x, 11), highlight.getPixelAt (x, 11)) << x;
    const auto unselected = drawRow (folder.getChildFile ("Crunch.sorv"), false, false);
    // Without selection, the same spot stays transparent, so the match above comes from the
    // highlight.
    EXPECT_EQ (unselected.getPixelAt (340, 11).getAlpha(), 0);

    // Only the exact preset suffix is hidden: "X.sorv" draws as "X", "X.SORV" keeps its name.
    auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    // Reference row for a file literally named Crunch; identical pixels mean the .sorv row drew
    // the same text.
    const auto bare = drawRow (folder.getChildFile ("Crunch"), false, false);
    EXPECT_TRUE (samePixels (drawRow (folder.getChildFile ("Crunch.sorv"), false, false), bare));
    EXPECT_FALSE (samePixels (drawRow (folder.getChildFile ("Crunch.SORV"), false, false), bare));
    // A folder keeps its whole name, suffix included.
    EXPECT_FALSE (samePixels (drawRow (folder.getChildFile ("Crunch.sorv"), true, false),
                              drawRow (folder.getChildFile ("Crunch"), true, false)));

    list.setLookAndFeel (nullptr);
}

TEST_F (ImageStripWidgets, TransparentTextEditorShowsDarkWoodTextOnly)
{
    // The snapshot must contain some visible ink, and every pixel with alpha 32 or more must be
    // dark wood, so any drawn background, outline or other colour fails.
    LookAndFeel_TransparentTextEditor look;
    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    editor.setBounds (0, 0, 200, 30);
    editor.setFont (juce::FontOptions (15.0f, juce::Font::bold));
    editor.setText ("Trubaxon", false);

    const auto shot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    editor.setLookAndFeel (nullptr);

    int ink = 0, other = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            // Fainter pixels are skipped, since reading them back unpremultiplied magnifies
            // rounding too far for a fixed tolerance.
            if (c.getAlpha() < 32)
                continue;
            // Every visible pixel is the dark wood at some coverage. Edge pixels are stored
            // premultiplied, so a rounding step there grows by 255 / alpha when read back.
            const int tolerance = 2 + 3 * 255 / c.getAlpha();
            if (std::abs (c.getRed() - Trubaxon::DarkWood.getRed()) <= tolerance
                && std::abs (c.getGreen() - Trubaxon::DarkWood.getGreen()) <= tolerance
                && std::abs (c.getBlue() - Trubaxon::DarkWood.getBlue()) <= tolerance)
                ++ink;
            else
                ++other;
        }
    EXPECT_GT (ink, 0);
    EXPECT_EQ (other, 0);
}
