// Draws every picture of the editor and writes them as PNG files (default: the source
// tree's resources/bitmaps). Run it after changing the artwork code, look at the result
// with trubaxon-preview, and commit the PNGs: a build embeds them and needs no fonts.
//
//   trubaxon-artgen [output-folder]

#include "ArtKit.h"
#include "ArtLayout.h"

#include <cmath>
#include <iostream>

// Source texts are UTF-8.
static juce::String u8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

using namespace juce;
using namespace ArtKit;
namespace L = ArtLayout;

namespace
{
// Converts an integer layout rectangle to the float rectangle the drawing functions take.
RectF toF (Rectangle<int> r) { return r.toFloat(); }

float knobAngle (int frame, int frames)
{
    // Spreads frames evenly from -150 to +150 degrees; frames must be at least 2. With 61 frames
    // each step is 5 degrees, and frame 30 points straight up.
    return degreesToRadians (-150.0f + 300.0f * (float) frame / (float) (frames - 1));
}

//==============================================================================
// Knob film strips: 61 frames, pointer from -150 to +150 degrees.
Image ampKnob()
{
    // A 60-pixel frame with the knob centred at (30, 29) and radius 25.5; the centre sits half a
    // pixel above the middle, leaving more room for the shadow below.
    return makeStrip (60, 60, 61, [] (Graphics& g, int k, RectF) { drawAmpKnob (g, 30.0f, 29.0f, 25.5f, knobAngle (k, 61)); });
}

Image woodKnob (int size)
{
    // The margin left for the shadow depends on size: 36 gives a radius of 18 - 3 = 15, 23 gives
    // 11.5 - 2 = 9.5.
    const float r = (float) size * 0.5f - (size > 30 ? 3.0f : 2.0f);
    return makeStrip (size, size, 61, [size, r] (Graphics& g, int k, RectF)
    {
        // The knob is drawn half a pixel above the frame's middle, like the amp knob.
        drawWoodKnob (g, (float) size * 0.5f, (float) size * 0.5f - 0.5f, r, knobAngle (k, 61));
    });
}

//==============================================================================
// LED meters: 24 segments, frame k lights the first k; 0 dB (frame 22) reaches the red.
Image meter (bool input)
{
    const auto& p = palette();
    // 25 frames for 0 to 24 lit segments, each frame 106 x 15, the size of the meter rectangles in
    // ArtLayout.
    return makeStrip (106, 15, 25, [&p, input] (Graphics& g, int k, RectF area)
    {
        g.setColour (Colour (0xff0a0705));
        g.fillRoundedRectangle (area, 2.5f);
        const int segments = 24;
        // Segments share the width inside a 2.5-pixel margin on each side: (106 - 5) / 24 is about
        // 4.21 pixels each.
        const float left = 2.5f, pitch = (area.getWidth() - 5.0f) / (float) segments;
        for (int i = 0; i < segments; ++i)
        {
            // Segments 20 to 23 are red and 16 to 19 yellow; the rest are green, in a different
            // green for the input and the output meters.
            const Colour c = i >= 20 ? p.ledRed : i >= 16 ? Colour (0xffffd21e) : (input ? p.ledGreen : Colour (0xff7dff3a));
            // A segment is lit when its index is below the frame number: frame 0 lights none,
            // frame 24 all of them.
            const bool lit = i < k;
            RectF seg (left + pitch * (float) i + 0.5f, 3.0f, pitch - 1.3f, 9.0f);
            if (lit)
            {
                g.setColour (c.withAlpha (0.35f));
                // Lit segments get a faint glow larger than the segment and a vertical gradient
                // from a brighter tint at the top.
                g.fillRoundedRectangle (seg.expanded (1.0f, 1.5f), 1.5f);
                g.setGradientFill (ColourGradient (c.brighter (0.6f), seg.getCentreX(), seg.getY(), c, seg.getCentreX(), seg.getBottom(), false));
            }
            else
            {
                // Unlit segments stay faintly visible in a dim version of their colour.
                g.setColour (c.withMultipliedBrightness (0.22f).withMultipliedSaturation (0.8f));
            }
            g.fillRoundedRectangle (seg, 1.0f);
        }
        // Glass reflection over the whole window.
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.14f), 0.0f, 0.0f, Colours::white.withAlpha (0.0f), 0.0f, 7.0f, false));
        // The reflection covers the top 7 pixels of the window.
        g.fillRoundedRectangle (area.withHeight (7.0f), 2.5f);
    });
}

//==============================================================================
// Buttons and switches.
void labelOnFace (Graphics& g, RectF face, const String& text, float height, Colour colour, float dx = 0.0f)
{
    // Draws a black copy 1 pixel lower first, so the label looks pressed into the face; dx moves
    // both copies sideways.
    g.setFont (font (Face::label, height));
    g.setColour (Colours::black.withAlpha (0.7f));
    g.drawText (text, face.translated (dx, 1.0f), Justification::centred, false);
    g.setColour (colour);
    g.drawText (text, face.translated (dx, 0.0f), Justification::centred, false);
}

// Small switch (48 x 25): a lamp on the left and the label; frame 0 off, 1 on.
Image smallSwitch (const String& text, Colour lamp, bool pressesWhenOn)
{
    const auto& p = palette();
    return makeStrip (48, 25, 2, [&] (Graphics& g, int k, RectF area)
    {
        // The strip holds two frames: 0 drawn off and 1 drawn on.
        const bool on = k == 1;
        // Only switches with pressesWhenOn show a pressed face in the on frame; hover is never
        // drawn.
        drawButtonFace (g, area, on && pressesWhenOn, false, [&] (Graphics& fg, RectF face)
        {
            drawLed (fg, face.getX() + 7.5f, face.getCentreY(), 2.6f, lamp, on);
            // The label area starts 12 pixels in, clear of the lamp centred 7.5 pixels from the
            // face's left edge.
            auto textArea = face.withTrimmedLeft (12.0f).withTrimmedRight (2.0f);
            // Labels longer than four characters use the smaller font: "HI-CUT" gets 9, "MUTE"
            // 10.5. The off frame dims the cream to 75 %.
            labelOnFace (fg, textArea, text, text.length() > 4 ? 9.0f : 10.5f, on ? p.cream : p.cream.withMultipliedBrightness (0.75f));
        });
    });
}

// Wide toggle (channel, info, presets): big label, lamp at the top right when on.
Image wideToggle (int w, int h, const String& text, float textHeight, Colour lamp)
{
    const auto& p = palette();
    return makeStrip (w, h, 2, [&] (Graphics& g, int k, RectF area)
    {
        const bool on = k == 1;
        drawButtonFace (g, area, false, false, [&] (Graphics& fg, RectF face)
        {
            // The lamp sits 8 pixels from the right edge and 7.5 from the top of the face.
            drawLed (fg, face.getRight() - 8.0f, face.getY() + 7.5f, 2.6f, lamp, on);
            if (on)
            {
                // When on, a wash of the lamp colour spreads from the face's centre to its lower
                // right corner.
                fg.setGradientFill (ColourGradient (lamp.withAlpha (0.22f), face.getCentreX(), face.getCentreY(),
                                                    lamp.withAlpha (0.0f), face.getRight(), face.getBottom(), true));
                fg.fillRoundedRectangle (face.reduced (1.0f), 4.0f);
            }
            // The text area gives up 6 pixels on the right, which moves a centred label 3 pixels
            // to the left. On, the label takes a brightened lamp colour.
            labelOnFace (fg, face.withTrimmedRight (6.0f), text, textHeight, on ? lamp.brighter (0.5f) : p.cream.withMultipliedBrightness (0.8f));
        });
    });
}

// Push button strip: for each label a group of normal, down (and over when hover).
Image pushStrip (int w, int h, const StringArray& labels, bool hover, float textHeight,
                 std::function<void (Graphics&, RectF, Colour)> glyph = {})
{
    const auto& p = palette();
    // Frames are grouped per label: frame k shows label k / perGroup in state k % perGroup. With
    // six labels and hover, there are 18 frames, and frame 7 is label 2 ("RENAME") pressed.
    const int perGroup = hover ? 3 : 2;
    return makeStrip (w, h, labels.size() * perGroup, [&] (Graphics& g, int k, RectF area)
    {
        const int state = k % perGroup;   // 0 normal, 1 down, 2 over
        const auto& text = labels[k / perGroup];
        drawButtonFace (g, area, state == 1, state == 2, [&] (Graphics& fg, RectF face)
        {
            // Over draws in a brightened amber, down in a slightly dimmed cream, normal in cream.
            const Colour c = state == 2 ? p.amber.brighter (0.3f) : state == 1 ? p.cream.withMultipliedBrightness (0.85f) : p.cream;
            // A glyph replaces the text; such strips still pass one empty label, because the label
            // count sets the number of frames.
            if (glyph)
                glyph (fg, face, c);
            else
                labelOnFace (fg, face, text, textHeight, c);
        });
    });
}

void arrowGlyph (Graphics& g, RectF face, Colour c, bool up)
{
    // The triangle's size follows the face height: 22 % of it per unit of s.
    const float cx = face.getCentreX(), cy = face.getCentreY(), s = face.getHeight() * 0.22f;
    Path tri;
    if (up)
        tri.addTriangle (cx - s * 1.3f, cy + s * 0.8f, cx + s * 1.3f, cy + s * 0.8f, cx, cy - s * 1.0f);
    else
        tri.addTriangle (cx - s * 1.3f, cy - s * 0.8f, cx + s * 1.3f, cy - s * 0.8f, cx, cy + s * 1.0f);
    g.setColour (Colours::black.withAlpha (0.6f));
    // A black copy 1 pixel lower under the arrow, as with the text labels.
    g.fillPath (tri, AffineTransform::translation (0.0f, 1.0f));
    g.setColour (c);
    g.fillPath (tri);
}

void folderUpGlyph (Graphics& g, RectF face, Colour c)
{
    // A folder with an arrow pointing out of it, upwards.
    const auto r = face.withSizeKeepingCentre (24.0f, 20.0f).translated (0.0f, 2.0f);
    Path folder;
    // The outline starts at the left end of the tab, rises along the tab's slope and then runs
    // round the folder's body.
    folder.startNewSubPath (r.getX(), r.getY() + 4.0f);
    folder.lineTo (r.getX() + 8.0f, r.getY() + 4.0f);
    folder.lineTo (r.getX() + 10.0f, r.getY() + 6.5f);
    folder.lineTo (r.getRight(), r.getY() + 6.5f);
    folder.lineTo (r.getRight(), r.getBottom());
    folder.lineTo (r.getX(), r.getBottom());
    folder.closeSubPath();
    g.setColour (c.withAlpha (0.9f));
    g.strokePath (folder, PathStrokeType (1.6f, PathStrokeType::curved, PathStrokeType::rounded));
    Path arrow;
    const float ax = r.getCentreX(), ay = r.getY() + 9.0f;
    // The arrow is a head plus a shaft overlapping it by half a pixel; it fills with the last
    // colour set, c at 90 %.
    arrow.addTriangle (ax - 5.0f, ay + 4.0f, ax + 5.0f, ay + 4.0f, ax, ay - 2.0f);
    arrow.addRectangle (ax - 1.6f, ay + 3.5f, 3.2f, 6.0f);
    g.fillPath (arrow);
}

//==============================================================================
// Model display: amber readout on dark glass, one frame per model index.
Image modelDisplay()
{
    const auto& p = palette();
    // The index of each name is its frame number, so the list order must match the model indices
    // the editor shows.
    const StringArray names { "NO AMP", "ZUMET", "KELVO", "OSTRA" };
    return makeStrip (70, 19, 4, [&] (Graphics& g, int k, RectF area)
    {
        g.setColour (p.glass);
        g.fillRoundedRectangle (area, 2.5f);
        // Faint dot raster, like a readout's unlit cells.
        g.setColour (p.amber.withAlpha (0.06f));
        // One dim pixel every 2 pixels in each direction, leaving a 2-pixel margin.
        for (float y = 2.0f; y < area.getHeight() - 1.0f; y += 2.0f)
            for (float x = 2.0f; x < area.getWidth() - 1.0f; x += 2.0f)
                g.fillRect (x, y, 1.0f, 1.0f);

        const auto f = font (Face::display, 13.5f).withExtraKerningFactor (0.08f);
        g.setFont (f);
        // The glow is faint copies shifted 0.5, 1 and 1.5 pixels to each side; their low alphas
        // add up near the letters.
        for (int i = 3; i >= 1; --i)
        {
            g.setColour (p.amber.withAlpha (0.10f));
            g.drawText (names[k], area.translated ((float) -i * 0.5f, 0.0f).expanded ((float) i * 0.5f, 0.0f), Justification::centred, false);
            g.drawText (names[k], area.translated ((float) i * 0.5f, 0.0f), Justification::centred, false);
        }
        g.setColour (p.amber.brighter (0.2f));
        g.drawText (names[k], area, Justification::centred, false);
        // The reflection covers the top 9 pixels of the glass.
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.12f), 0.0f, 0.0f, Colours::white.withAlpha (0.0f), 0.0f, 9.0f, false));
        g.fillRoundedRectangle (area.withHeight (9.0f), 2.5f);
    });
}

//==============================================================================
// Metal plates: brushed metal with a bevel and corner screws.
void metalPlate (Graphics& g, RectF r, float corner, int seed, bool screws)
{
    Path plate;
    plate.addRoundedRectangle (r, corner);
    // The shadow is drawn first so the plate covers its centre.
    DropShadow (Colours::black.withAlpha (0.6f), 5, { 0, 2 }).drawForPath (g, plate);
    // The texture is sized from the origin to the plate's right and bottom edges plus a pixel,
    // since fillWithImage places its origin at (0, 0); the plate then lies inside one copy of it.
    fillWithImage (g, plate, metalTexture ((int) std::ceil (r.getRight()) + 1, (int) std::ceil (r.getBottom()) + 1, seed));
    // A light top edge and dark bottom edge, then a thin dark outline round the plate.
    bevelFrame (g, r, corner, 0.55f);
    g.setColour (Colours::black.withAlpha (0.5f));
    g.drawRoundedRectangle (r, corner, 0.8f);

    if (screws)
    {
        // Screws sit 7 pixels in from each corner, each slot at its own angle so they do not all
        // line up.
        const float inset = 7.0f;
        drawScrew (g, r.getX() + inset, r.getY() + inset, 3.0f, 0.6f);
        drawScrew (g, r.getRight() - inset, r.getY() + inset, 3.0f, 2.1f);
        drawScrew (g, r.getX() + inset, r.getBottom() - inset, 3.0f, 1.2f);
        drawScrew (g, r.getRight() - inset, r.getBottom() - inset, 3.0f, 2.7f);
    }
}

// Amplifier-knob panel: the model's name plate and the knobs' scales and labels.
Image ampPanel (const String& model, const String& subtitle, const StringArray& knobLabels, const Array<int>& knobX, int seed)
{
    const auto& p = palette();
    // 672 x 128, the size of ArtLayout's ampPanel; everything below is in the panel's own
    // coordinates.
    Image img (Image::ARGB, 672, 128, true, SoftwareImageType());
    Graphics g (img);
    const RectF all (0.0f, 0.0f, 672.0f, 128.0f);
    Path plate;
    plate.addRoundedRectangle (all.reduced (0.5f), 6.0f);
    fillWithImage (g, plate, metalTexture (672, 128, seed));
    bevelFrame (g, all.reduced (0.5f), 6.0f, 0.6f);
    g.setColour (Colours::black.withAlpha (0.55f));
    g.drawRoundedRectangle (all.reduced (0.5f), 6.0f, 1.0f);

    // Name plate: the model's name on a dark wood inlay, at the top left.
    const RectF inlay (12.0f, 6.0f, 170.0f, 24.0f);
    // The wood texture is drawn over the recess at 55 % opacity and clipped to the inlay, so its
    // dark fill and inner shadow show through.
    recess (g, inlay, 4.0f, p.darkWood.darker (0.2f), 4.0f);
    {
        Graphics::ScopedSaveState s (g);
        Path ip;
        ip.addRoundedRectangle (inlay, 4.0f);
        g.reduceClipRegion (ip);
        g.setOpacity (0.55f);
        // The texture matches the inlay's size and is drawn at its corner, truncated to whole
        // pixels (12, 6).
        g.drawImageAt (woodTexture ((int) inlay.getWidth(), (int) inlay.getHeight(), p.darkWood, seed + 3), (int) inlay.getX(), (int) inlay.getY());
    }
    g.setFont (font (Face::logo, 21.0f));
    g.setColour (p.lightWood.brighter (0.5f));
    // The name is drawn 10 pixels in from the inlay's left edge, centred vertically.
    g.drawText (model, inlay.reduced (10.0f, 0.0f), Justification::centredLeft, false);
    engrave (g, subtitle, RectF (192.0f, 9.0f, 460.0f, 18.0f), font (Face::labelRegular, 12.0f), p.ink.withAlpha (0.85f), Justification::centredLeft);
    g.setColour (p.ink.withAlpha (0.35f));
    // A rule under the subtitle, from its left edge to 12 pixels short of the plate's right.
    g.drawLine (192.0f, 30.5f, 660.0f, 30.5f, 1.0f);

    for (int i = 0; i < knobLabels.size(); ++i)
    {
        // knobX must have at least as many entries as knobLabels. 30 and 29 are the knob's centre
        // within its 60-pixel frame in ampKnob, so each scale rings the knob placed at (knobX,
        // ampKnobY).
        const float cx = (float) knobX[i] + 30.0f, cy = (float) L::ampKnobY + 29.0f;
        // The ticks run from 28.5 to 33 pixels out, just past the knob's 25.5-pixel skirt.
        drawKnobScale (g, cx, cy, 28.5f, 33.0f, p.ink);
        // The label is centred under the knob in an 84-pixel box near the bottom of the panel.
        engrave (g, knobLabels[i], RectF (cx - 42.0f, 103.0f, 84.0f, 16.0f), font (Face::label, 12.5f), p.ink);
    }

    // A screw at each end, at mid-height; the slot angle follows x, so the two differ.
    for (auto x : { 6.0f, 666.0f })
        drawScrew (g, x, 64.0f, 2.6f, x * 0.1f);
    return img;
}

Image cabPanel (bool withIR)
{
    const auto& p = palette();
    // 672 x 46, the size of ArtLayout's cabPanel; the metal seed is fixed at 41.
    Image img (Image::ARGB, 672, 46, true, SoftwareImageType());
    Graphics g (img);
    const RectF all (0.0f, 0.0f, 672.0f, 46.0f);
    Path plate;
    plate.addRoundedRectangle (all.reduced (0.5f), 5.0f);
    fillWithImage (g, plate, metalTexture (672, 46, 41));
    bevelFrame (g, all.reduced (0.5f), 5.0f, 0.6f);
    g.setColour (Colours::black.withAlpha (0.55f));
    g.drawRoundedRectangle (all.reduced (0.5f), 5.0f, 1.0f);

    engrave (g, "SPEAKER", RectF (12.0f, 9.0f, 64.0f, 14.0f), font (Face::label, 11.5f), p.ink, Justification::centredLeft);
    engrave (g, "CABINET", RectF (12.0f, 23.0f, 64.0f, 14.0f), font (Face::label, 11.5f), p.ink, Justification::centredLeft);

    if (withIR)
    {
        // The file name window: a cream label strip set into the plate.
        auto label = toF (L::cabFileLabel).withTrimmedTop (-2.0f).withHeight (23.0f);
        recess (g, label, 3.0f, Colour (0xfff3e8cc), 3.0f);
        engrave (g, "HI-CUT", RectF (640.0f, 9.0f, 30.0f, 12.0f), font (Face::label, 8.5f), p.ink, Justification::centred, 0.4f);
        drawKnobScale (g, 626.5f, 23.0f, 12.5f, 14.5f, p.ink.withAlpha (0.0f)); // keeps the scale's light edge only
        g.setColour (p.ink);
        // Dots for i = 0, 5 and 10, that is at -150, 0 and +150 degrees, 14 pixels round the
        // hi-cut knob's centre.
        for (int i = 0; i <= 10; i += 5)
        {
            const float a = degreesToRadians (-150.0f + 30.0f * (float) i);
            g.fillEllipse (626.5f + std::sin (a) * 14.0f - 1.0f, 23.0f - std::cos (a) * 14.0f - 1.0f, 2.0f, 2.0f);
        }
        engrave (g, "FREQ", RectF (640.0f, 25.0f, 30.0f, 12.0f), font (Face::labelRegular, 8.5f), p.ink, Justification::centred, 0.4f);
    }
    else
    {
        // Without the IR controls, one centred line of text across the whole plate.
        engrave (g, "NO CABINET SIMULATION", RectF (0.0f, 0.0f, 672.0f, 46.0f), font (Face::label, 15.0f), p.ink);
    }
    return img;
}

//==============================================================================
// The front panel: a wooden cabinet frame around a brushed-metal face.
Image background()
{
    const auto& p = palette();
    // An opaque RGB image the size of the window.
    Image img (Image::RGB, L::windowWidth, L::windowHeight, true, SoftwareImageType());
    Graphics g (img);

    g.drawImageAt (woodTexture (L::windowWidth, L::windowHeight, p.darkWood, 5), 0, 0);
    // Darken the outer edge of the wood a little, as a rounded cabinet edge.
    g.setGradientFill (ColourGradient (Colours::transparentBlack, 492.0f, 230.0f, Colours::black.withAlpha (0.45f), 0.0f, 0.0f, true));
    g.fillAll();

    const RectF face (30.0f, 32.0f, 924.0f, 398.0f);
    // The metal face leaves a wood border of about 30 pixels round the window.
    metalPlate (g, face, 8.0f, 11, true);

    // Section frames printed on the face.
    auto section = [&] (RectF r, const String& title)
    {
        g.setColour (Colours::white.withAlpha (0.35f));
        g.drawRoundedRectangle (r.translated (0.0f, 1.0f), 5.0f, 1.0f);
        g.setColour (p.ink.withAlpha (0.55f));
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
        if (title.isNotEmpty())
        {
            const auto f = font (Face::label, 12.5f);
            // The tab is the title's width plus 14 pixels and straddles the frame's top line,
            // starting 7 pixels above it.
            const float tw = (float) f.getStringWidth (title) + 14.0f;
            const RectF tab (r.getX() + 12.0f, r.getY() - 7.0f, tw, 14.0f);
            // Let the title sit in a gap of the frame line.
            Graphics::ScopedSaveState s (g);
            g.setColour (p.metalLight.interpolatedWith (p.metalDark, 0.2f));
            // A 4-pixel strip of metal colour from 2 pixels above to 2 below the frame line hides
            // the line behind the title. Example: r.y = 47 gives a tab from 40, and the strip
            // covers 45 to 49.
            g.fillRect (tab.withTrimmedTop (5.0f).withHeight (4.0f));
            engrave (g, title, tab, f, p.ink);
        }
    };

    // Each section frame surrounds the matching ArtLayout panel with a margin: the input panel at
    // (49, 54) gets a frame from (44, 47).
    section ({ 44.0f, 47.0f, 329.0f, 94.0f }, "INPUT");
    section ({ 701.0f, 47.0f, 239.0f, 94.0f }, "OUTPUT");
    section ({ 44.0f, 150.0f, 108.0f, 264.0f }, "AMP");
    section ({ 831.0f, 150.0f, 109.0f, 264.0f }, "CHANNEL");

    // Meter windows with channel letters.
    for (auto meterWindow : { RectF (62.0f, 61.0f, 126.0f, 56.0f), RectF (792.0f, 61.0f, 126.0f, 56.0f) })
    {
        // Two dark windows, each holding that side's pair of meters. The letters sit at y 68 and
        // 95, the tops of the L and R meter rectangles.
        recess (g, meterWindow, 4.0f, Colour (0xff0a0705), 4.0f);
        g.setFont (font (Face::label, 10.0f));
        g.setColour (p.cream.withAlpha (0.75f));
        g.drawText ("L", RectF (meterWindow.getX() + 2.0f, 68.0f, 10.0f, 15.0f), Justification::centred, false);
        g.drawText ("R", RectF (meterWindow.getX() + 2.0f, 95.0f, 10.0f, 15.0f), Justification::centred, false);
    }
    engrave (g, "LEVEL", RectF (193.0f, 117.0f, 72.0f, 14.0f), font (Face::label, 11.0f), p.ink);
    // Centred on the input knob, whose 36-pixel rectangle starts at (211, 77), a centre of (229,
    // 95).
    drawKnobScale (g, 229.0f, 94.5f, 20.5f, 24.5f, p.ink);
    engrave (g, "MIN", RectF (186.0f, 101.0f, 22.0f, 10.0f), font (Face::labelRegular, 8.0f), p.ink.withAlpha (0.8f), Justification::centredRight, 0.3f);
    engrave (g, "MAX", RectF (250.0f, 101.0f, 22.0f, 10.0f), font (Face::labelRegular, 8.0f), p.ink.withAlpha (0.8f), Justification::centredLeft, 0.3f);


    // The instrument jack beside the input level: a chrome hex nut around the socket.
    {
        const float cx = 322.0f, cy = 88.0f;
        Path nut;
        // A hexagon of radius 13 around the socket, drawn with its own chrome gradient.
        nut.addPolygon ({ cx, cy }, 6, 13.0f, 0.0f);
        DropShadow (Colours::black.withAlpha (0.55f), 4, { 1, 2 }).drawForPath (g, nut);
        ColourGradient chrome (Colour (0xfff7f4ee), cx - 12.0f, cy - 12.0f, Colour (0xff4a4744), cx + 12.0f, cy + 12.0f, false);
        chrome.addColour (0.5, Colour (0xffaaa59c));
        g.setGradientFill (chrome);
        g.fillPath (nut);
        g.setColour (Colour (0xff2a2522));
        g.strokePath (nut, PathStrokeType (0.8f));
        // The ring's gradient runs the other way from the nut's, dark at the top and light below,
        // so it reads as a hollow; the black hole comes last.
        g.setGradientFill (ColourGradient (Colour (0xff6e6a66), cx, cy - 8.0f, Colour (0xffe8e4dc), cx, cy + 8.0f, false));
        g.fillEllipse (cx - 8.5f, cy - 8.5f, 17.0f, 17.0f);
        g.setGradientFill (ColourGradient (Colour (0xff000000), cx, cy - 2.0f, Colour (0xff2e2a28), cx, cy + 5.0f, true));
        g.fillEllipse (cx - 5.5f, cy - 5.5f, 11.0f, 11.0f);
        engrave (g, "INSTRUMENT", RectF (287.0f, 106.0f, 70.0f, 12.0f), font (Face::label, 9.5f), p.ink);
        engrave (g, "1/4\"  IN", RectF (287.0f, 118.0f, 70.0f, 11.0f), font (Face::labelRegular, 8.5f), p.ink.withAlpha (0.8f));
    }

    // Product name, centre top, on a dark wood inlay.
    {
        const RectF inlay (392.0f, 48.0f, 292.0f, 84.0f);
        Path ip;
        ip.addRoundedRectangle (inlay, 10.0f);
        // The recess is drawn first; the texture and a deeper inner shadow are then painted over
        // it, clipped to the inlay.
        recess (g, inlay, 10.0f, p.darkWood, 6.0f);
        {
            Graphics::ScopedSaveState s (g);
            g.reduceClipRegion (ip);
            g.setOpacity (0.9f);
            g.drawImageAt (woodTexture ((int) inlay.getWidth(), (int) inlay.getHeight(), p.darkWood.darker (0.15f), 23), (int) inlay.getX(), (int) inlay.getY());
            g.setOpacity (1.0f);
            // The same inner shadow as recess uses: a rectangle with the inlay cut out by even-odd
            // winding, its shadow falling inwards.
            DropShadow (Colours::black.withAlpha (0.7f), 8, { 0, 3 }).drawForPath (g, [&] { Path o; o.addRectangle (inlay.expanded (20.0f)); o.setUsingNonZeroWinding (false); o.addRoundedRectangle (inlay, 10.0f); return o; }());
        }
        const auto logoFont = font (Face::logo, 50.0f);
        const RectF logoArea (inlay.getX(), inlay.getY() + 6.0f, inlay.getWidth(), 52.0f);
        g.setFont (logoFont);
        g.setColour (Colours::black.withAlpha (0.6f));
        // A dark copy moved right and down under the logo, drawn as plain text.
        g.drawText ("Trubaxon", logoArea.translated (1.5f, 2.0f), Justification::centred, false);
        GlyphArrangement ga;
        // The logo becomes a path so it can take a gradient fill and a dark outline; addFittedText
        // keeps it to one line.
        ga.addFittedText (logoFont, "Trubaxon", logoArea.getX(), logoArea.getY(), logoArea.getWidth(), logoArea.getHeight(), Justification::centred, 1);
        Path logo;
        ga.createPath (logo);
        // A vertical gradient from light cream near the top of the letters to light wood near
        // their bottom.
        g.setGradientFill (ColourGradient (Colour (0xfff6e7b8), 0.0f, logoArea.getY() + 8.0f, p.lightWood.darker (0.1f), 0.0f, logoArea.getBottom() - 6.0f, false));
        g.fillPath (logo);
        g.setColour (Colour (0xff2a0f07));
        g.strokePath (logo, PathStrokeType (0.8f));
        g.setFont (font (Face::label, 10.5f).withExtraKerningFactor (0.25f));
        g.setColour (p.lightWood.brighter (0.3f));
        g.drawText ("AMPLIFIER  &  CABINET  SIMULATOR", RectF (inlay.getX(), inlay.getBottom() - 24.0f, inlay.getWidth(), 14.0f), Justification::centred, false);
    }

    // Speaker cloth behind the amplifier section, framed in wood.
    {
        const RectF cloth (160.0f, 150.0f, 664.0f, 52.0f);
        // The wood frame is a recess 3 pixels larger than the cloth, so its rim shows round the
        // cloth.
        recess (g, cloth.expanded (3.0f), 5.0f, p.darkWood.darker (0.4f), 4.0f);
        Path cp;
        cp.addRoundedRectangle (cloth, 3.0f);
        // The grille texture is window-sized because its origin sits at the window's origin; the
        // cloth shows the part under its own position.
        fillWithImage (g, cp, grilleTexture (L::windowWidth, L::windowHeight));
        Graphics::ScopedSaveState s (g);
        g.reduceClipRegion (cp);
        // A shadow across the top 14 pixels of the cloth, then a vignette darkening it towards the
        // edges.
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.45f), 0.0f, cloth.getY(), Colours::transparentBlack, 0.0f, cloth.getY() + 14.0f, false));
        g.fillRect (cloth);
        g.setGradientFill (ColourGradient (Colours::transparentBlack, cloth.getCentreX(), cloth.getCentreY(), Colours::black.withAlpha (0.35f), cloth.getX(), cloth.getY(), true));
        g.fillRect (cloth);
        // A small metal badge on the cloth.
        const RectF badge (cloth.getCentreX() - 52.0f, cloth.getCentreY() - 11.0f, 104.0f, 22.0f);
        // The badge is a plate without screws, centred on the cloth, with its name engraved across
        // it.
        metalPlate (g, badge, 4.0f, 99, false);
        engrave (g, "SORVANE", badge, font (Face::label, 13.0f).withExtraKerningFactor (0.3f), p.ink);
    }

    // Amp selector: display bezel and button labels.
    recess (g, toF (L::ampDisplay).expanded (4.0f), 4.0f, Colour (0xff050403), 3.0f);
    engrave (g, "MODEL", RectF (49.0f, 162.0f, 94.0f, 14.0f), font (Face::labelRegular, 10.0f), p.ink.withAlpha (0.85f));
    // NEXT and PREV sit to the left of the up and down buttons, level with their centres.
    engrave (g, "NEXT", RectF (50.0f, 231.0f, 28.0f, 14.0f), font (Face::label, 9.0f), p.ink, Justification::centredLeft);
    engrave (g, "PREV", RectF (50.0f, 269.0f, 28.0f, 14.0f), font (Face::label, 9.0f), p.ink, Justification::centredLeft);
    g.setColour (p.ink.withAlpha (0.35f));
    g.drawLine (58.0f, 316.5f, 138.0f, 316.5f, 1.0f);
    engrave (g, "ABOUT", RectF (49.0f, 322.0f, 94.0f, 14.0f), font (Face::labelRegular, 10.0f), p.ink.withAlpha (0.85f));

    // Channel selector labels.
    engrave (g, "SELECT", RectF (836.0f, 158.0f, 99.0f, 14.0f), font (Face::labelRegular, 10.0f), p.ink.withAlpha (0.85f));
    g.setColour (p.ink.withAlpha (0.35f));
    g.drawLine (846.0f, 316.5f, 926.0f, 316.5f, 1.0f);
    engrave (g, "LIBRARY", RectF (836.0f, 322.0f, 99.0f, 14.0f), font (Face::labelRegular, 10.0f), p.ink.withAlpha (0.85f));

    // Shadows under where the amplifier and cabinet panels sit.
    for (auto r : { toF (L::ampPanel), toF (L::cabPanel) })
    {
        Path rp;
        rp.addRoundedRectangle (r, 6.0f);
        DropShadow (Colours::black.withAlpha (0.55f), 6, { 0, 2 }).drawForPath (g, rp);
        g.setColour (p.metalDark);
        g.fillPath (rp);
    }
    return img;
}

//==============================================================================
// Overlays: a wooden frame around a light or a dark inner field.
void overlayFrame (Graphics& g, RectF all, int seed)
{
    const auto& p = palette();
    Path outer;
    outer.addRoundedRectangle (all.reduced (1.0f), 12.0f);
    // The frame's wood texture is the overlay's size, so it fills the whole frame with one copy.
    fillWithImage (g, outer, woodTexture ((int) all.getWidth(), (int) all.getHeight(), p.darkWood, seed));
    g.setColour (Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (all.reduced (1.0f), 12.0f, 1.5f);
    g.setColour (p.lightWood.withAlpha (0.35f));
    g.drawRoundedRectangle (all.reduced (2.5f), 11.0f, 1.0f);
}

Image infoBackground()
{
    const auto& p = palette();
    // 679 x 429, the size of ArtLayout's overlay.
    Image img (Image::ARGB, 679, 429, true, SoftwareImageType());
    Graphics g (img);
    const RectF all (0.0f, 0.0f, 679.0f, 429.0f);
    overlayFrame (g, all, 61);

    // Left: a parchment page for the texts; right: a metal column for the buttons.
    const RectF page (14.0f, 14.0f, 438.0f, 401.0f);
    Path pp;
    pp.addRoundedRectangle (page, 6.0f);
    // The parchment fills the whole page over the recess, so only the recess's light and dark lips
    // round the edge stay visible.
    recess (g, page, 6.0f, p.metalLight, 5.0f);
    fillWithImage (g, pp, parchmentTexture (679, 429, 8));
    bevelFrame (g, page, 6.0f, 0.4f);

    const RectF column (464.0f, 14.0f, 201.0f, 401.0f);
    // The button column is a screwed metal plate beside the page.
    metalPlate (g, column, 6.0f, 71, true);

    // Title block above the version line.
    {
        const auto logoFont = font (Face::logo, 46.0f);
        const RectF logoArea (28.0f, 26.0f, 410.0f, 56.0f);
        GlyphArrangement ga;
        ga.addFittedText (logoFont, "Trubaxon", logoArea.getX(), logoArea.getY(), logoArea.getWidth(), logoArea.getHeight(), Justification::centred, 1);
        Path logo;
        ga.createPath (logo);
        g.setColour (Colours::white.withAlpha (0.6f));
        // A light copy 1.5 pixels lower, then the dark logo over it, as engraving on the light
        // page.
        g.fillPath (logo, AffineTransform::translation (0.0f, 1.5f));
        g.setColour (p.darkWood);
        g.fillPath (logo);
        g.setFont (font (Face::label, 10.5f).withExtraKerningFactor (0.25f));
        g.setColour (p.darkWood.withAlpha (0.8f));
        g.drawText ("AMPLIFIER  &  CABINET  SIMULATOR", RectF (28.0f, 80.0f, 410.0f, 16.0f), Justification::centred, false);
    }
    auto rule = [&] (float y)
    {
        g.setColour (p.darkWood.withAlpha (0.35f));
        g.drawLine (60.0f, y, 406.0f, y, 1.0f);
        g.setColour (Colours::white.withAlpha (0.5f));
        g.drawLine (60.0f, y + 1.0f, 406.0f, y + 1.0f, 1.0f);
    };
    // The rules at y 99.5 and 151.5 bracket the version line's area (infoVersion spans y 104 to
    // 144).
    rule (99.5f);
    rule (151.5f);
    // A quiet ornament between the version and the host information.
    engrave (g, u8 ("Three channels  \xc2\xb7  three amplifiers  \xc2\xb7  your own cabinets"), RectF (28.0f, 166.0f, 410.0f, 18.0f),
             font (Face::labelRegular, 12.0f), p.darkWood.withAlpha (0.75f), Justification::centred, 0.5f);
    engrave (g, "HOST", RectF (28.0f, 204.0f, 410.0f, 14.0f), font (Face::label, 10.0f).withExtraKerningFactor (0.3f), p.darkWood.withAlpha (0.6f), Justification::centred, 0.5f);
    // A rule above the notice line (infoNotice starts at y 379).
    rule (360.5f);

    // Column labels above the buttons.
    engrave (g, "WEB", RectF (483.0f, 50.0f, 139.0f, 14.0f), font (Face::label, 11.0f).withExtraKerningFactor (0.2f), p.ink);
    engrave (g, "HELP", RectF (483.0f, 200.0f, 139.0f, 14.0f), font (Face::label, 11.0f).withExtraKerningFactor (0.2f), p.ink);
    // The newline makes engrave lay the text out with drawFittedText on two lines.
    engrave (g, "Show a hint when the pointer\nrests on a control", RectF (474.0f, 258.0f, 181.0f, 34.0f), font (Face::labelRegular, 10.5f),
             p.ink.withAlpha (0.85f));
    // Each button gets a dark well 2 pixels larger than its rectangle on every side.
    for (auto r : { toF (L::infoVisit), toF (L::infoTooltip), toF (L::infoClose) })
        recess (g, r.expanded (2.0f), 6.0f, Colour (0xff120c09), 2.0f);
    return img;
}

Image presetsBackground()
{
    const auto& p = palette();
    Image img (Image::ARGB, 679, 429, true, SoftwareImageType());
    Graphics g (img);
    const RectF all (0.0f, 0.0f, 679.0f, 429.0f);
    overlayFrame (g, all, 67);
    // The metal plate sits 14 pixels inside the wooden frame's edge.
    metalPlate (g, all.reduced (14.0f), 6.0f, 73, true);

    engrave (g, "PRESETS", RectF (40.0f, 38.0f, 170.0f, 30.0f), font (Face::logo, 26.0f), p.ink, Justification::centredLeft, 0.5f);
    engrave (g, "up one folder", RectF (264.0f, 46.0f, 150.0f, 14.0f), font (Face::labelRegular, 10.5f), p.ink.withAlpha (0.8f), Justification::centredLeft);
    // A well for the up-one-folder button, 2 pixels larger than it on each side.
    recess (g, toF (L::presetsUp).expanded (2.0f), 5.0f, Colour (0xff120c09), 2.0f);

    // The list window: dark, so the yellow folder and blue file names read well.
    recess (g, toF (L::presetsBrowser).expanded (4.0f, 0.0f), 6.0f, Colour (0xff140d0a), 6.0f);

    // Six wells, one per action button; presetsAction (i) moves down 51 pixels per step from y 97.
    for (int i = 0; i < 6; ++i)
        recess (g, toF (L::presetsAction (i)).expanded (2.0f), 6.0f, Colour (0xff120c09), 2.0f);
    g.setColour (p.ink.withAlpha (0.35f));
    // A rule under the ACTIONS heading, which sits above it at y 60.
    g.drawLine (480.0f, 78.5f, 624.0f, 78.5f, 1.0f);
    engrave (g, "ACTIONS", RectF (480.0f, 60.0f, 144.0f, 14.0f), font (Face::label, 11.0f).withExtraKerningFactor (0.2f), p.ink);
    engrave (g, "Double-click a folder to open it", RectF (40.0f, 399.0f, 389.0f, 14.0f), font (Face::labelRegular, 10.5f),
             p.ink.withAlpha (0.8f), Justification::centredLeft);
    return img;
}

Image presetsDialog()
{
    const auto& p = palette();
    // 226 x 138, the size of ArtLayout's presetsDialog; it is drawn in its own coordinates.
    Image img (Image::ARGB, 226, 138, true, SoftwareImageType());
    Graphics g (img);
    const RectF all (0.0f, 0.0f, 226.0f, 138.0f);
    Path outer;
    outer.addRoundedRectangle (all.reduced (0.5f), 9.0f);
    fillWithImage (g, outer, woodTexture (226, 138, p.darkWood, 88));
    g.setColour (Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (all.reduced (0.5f), 9.0f, 1.0f);
    // The parchment field sits 7 pixels inside the wood border.
    const RectF inner = all.reduced (7.0f);
    Path ip;
    ip.addRoundedRectangle (inner, 5.0f);
    fillWithImage (g, ip, parchmentTexture (226, 138, 14));
    bevelFrame (g, inner, 5.0f, 0.45f);

    // A light recessed field for the name entry.
    recess (g, toF (L::dialogName), 3.0f, Colour (0xfffbf4e2), 3.0f);
    g.setColour (p.darkWood.withAlpha (0.3f));
    g.drawLine (28.0f, 86.5f, 198.0f, 86.5f, 1.0f);
    // Wells 1.5 pixels larger than the Cancel and OK buttons.
    for (auto r : { toF (L::dialogCancel), toF (L::dialogOk) })
        recess (g, r.expanded (1.5f), 5.0f, Colour (0xff120c09), 1.5f);
    return img;
}

Image presetsHighlight()
{
    // A 361 x 22 bar: a brown gradient from opaque on the left to transparent on the right, with a
    // half-transparent stop at 55 %.
    Image img (Image::ARGB, 361, 22, true, SoftwareImageType());
    Graphics g (img);
    ColourGradient bar (Colour (0xffa8631f), 0.0f, 0.0f, Colour (0x00a8631f), 361.0f, 0.0f, false);
    bar.addColour (0.55, Colour (0xd0904f1a));
    g.setGradientFill (bar);
    g.fillRect (0, 1, 361, 20);
    // Then a light top line and a dark bottom line inside the bar, both fading out by x 280.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.35f), 0.0f, 0.0f, Colours::white.withAlpha (0.0f), 280.0f, 0.0f, false));
    g.fillRect (0, 1, 361, 1);
    g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.5f), 0.0f, 0.0f, Colours::black.withAlpha (0.0f), 280.0f, 0.0f, false));
    g.fillRect (0, 20, 361, 1);
    return img;
}

//==============================================================================
bool writePng (const File& folder, const String& name, const Image& image)
{
    // The existing file is deleted first because JUCE's FileOutputStream opens an existing file
    // for appending.
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    FileOutputStream out (file);
    PNGImageFormat png;
    // A file that cannot be opened or written is reported and gives false; the other pictures are
    // still written.
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    // Prints each written picture with its size.
    std::cout << name << ".png " << image.getWidth() << " x " << image.getHeight() << "\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // Keeps JUCE's GUI classes, which the font and image code belongs to, initialised until main
    // returns.
    ScopedJuceInitialiser_GUI juce;

    // A relative folder argument is resolved against the working directory; without one, the
    // folder inside the source tree named by TRUBAXON_SOURCE_DIR at build time is used.
    const File folder (argc > 1 ? File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                : File (TRUBAXON_SOURCE_DIR "/resources/bitmaps"));
    // Creates the folder, and any missing parents, when it does not exist yet.
    folder.createDirectory();
    const auto& p = palette();

    const StringArray zumet { "VOLUME", "BASS", "MIDS", "TREBLE", "OUTPUT" };
    const StringArray kelvo { "PREAMP", "MASTER", "BASS", "MIDS", "TREBLE", "PRESENCE", "OUTPUT" };
    const StringArray ostra { "GAIN", "MASTER", "BASS", "MIDS", "TREBLE", "PRESENCE", "OUTPUT" };
    Array<int> sevenX, zumetX;
    // sevenKnobX gives x 51, 136, ... 561 in steps of 85; zumetKnobX starts one step later at 136,
    // for five knobs.
    for (int i = 0; i < 7; ++i) sevenX.add (L::sevenKnobX (i));
    for (int i = 0; i < 5; ++i) zumetX.add (L::zumetKnobX (i));

    // Each name becomes the file name with ".png" added; draw runs only for the pictures that are
    // written.
    struct Picture { const char* name; std::function<Image()> draw; };
    const Picture pictures[] = {
        { "TorlinBackground", background },
        { "KnobWood", [] { return woodKnob (36); } },
        { "KnobWood2", [] { return woodKnob (23); } },
        { "Knob1510", ampKnob },
        { "TorlinVuInL", [] { return meter (true); } },
        { "TorlinVuInR", [] { return meter (true); } },
        { "TorlinVuOutL", [] { return meter (false); } },
        { "TorlinVuOutR", [] { return meter (false); } },
        { "TorlinButtonMute", [&] { return smallSwitch ("MUTE", p.ledRed, false); } },
        { "TorlinButtonIR", [&] { return smallSwitch ("IR", p.ledGreen, false); } },
        { "TorlinButtonHiCut", [&] { return smallSwitch ("HI-CUT", p.ledGreen, false); } },
        { "TorlinButtonLoadIR", [&] { return smallSwitch ("LOAD", p.ledAmber, true); } },
        { "TorlinButtonAmpUp", [] { return pushStrip (36, 32, { "" }, false, 10.0f, [] (Graphics& g, RectF f, Colour c) { arrowGlyph (g, f, c, true); }); } },
        { "TorlinButtonAmpDown", [] { return pushStrip (36, 32, { "" }, false, 10.0f, [] (Graphics& g, RectF f, Colour c) { arrowGlyph (g, f, c, false); }); } },
        { "TorlinButtonInfo", [&] { return wideToggle (72, 42, "INFO", 13.0f, p.ledAmber); } },
        { "TorlinButtonPresets", [&] { return wideToggle (72, 42, "PRESETS", 12.0f, p.ledAmber); } },
        { "TorlinButtonChannelA", [&] { return wideToggle (72, 32, "A", 17.0f, p.ledAmber); } },
        { "TorlinButtonChannelB", [&] { return wideToggle (72, 32, "B", 17.0f, p.ledAmber); } },
        { "TorlinButtonChannelC", [&] { return wideToggle (72, 32, "C", 17.0f, p.ledAmber); } },
        { "TorlinSelectLED", modelDisplay },
        { "TorlinZumetPanel", [&] { return ampPanel ("Zumet", u8 ("Volume  \xc2\xb7  three-band tone stack  \xc2\xb7  output level"), zumet, zumetX, 31); } },
        { "TorlinKelvoPanel", [&] { return ampPanel ("Kelvo", u8 ("Five tube stages  \xc2\xb7  preamp and master volume  \xc2\xb7  presence"), kelvo, sevenX, 32); } },
        { "TorlinOstraPanel", [&] { return ampPanel ("Ostra", u8 ("Gain and master volume  \xc2\xb7  three-band tone  \xc2\xb7  presence"), ostra, sevenX, 33); } },
        { "TorlinNoAmpPanel", [&] { return ampPanel ("No Amp", u8 ("No amplifier  \xc2\xb7  straight to the cabinet, with its output level"), { "LEVEL" }, { L::noAmpKnobX }, 34); } },
        { "TorlinCabinetIRPanel", [] { return cabPanel (true); } },
        { "TorlinNoCabinetPanel", [] { return cabPanel (false); } },
        { "TorlinPresetsBackground", presetsBackground },
        { "TorlinPresetsButtonUp", [] { return pushStrip (45, 41, { "" }, true, 10.0f, folderUpGlyph); } },
        { "TorlinPresetsButtons", [] { return pushStrip (94, 31, { "NEW FOLDER", "DELETE", "RENAME", "SAVE AS", "LOAD", "CLOSE" }, true, 11.0f); } },
        { "TorlinPresetsDialog", presetsDialog },
        { "TorlinPresetsDialogButtons", [] { return pushStrip (59, 25, { "CANCEL", "OK" }, false, 10.5f); } },
        { "TorlinPresetsHighlight", presetsHighlight },
        { "TorlinInfoBackground", infoBackground },
        { "TorlinInfoButtonVisit", [] { return pushStrip (139, 61, { "VISIT WEBSITE" }, false, 14.0f); } },
        { "TorlinInfoButtonTooltip", [&] { return wideToggle (139, 31, "TOOLTIPS", 12.5f, p.ledAmber); } },
        { "TorlinInfoButtonClose", [] { return pushStrip (95, 31, { "CLOSE" }, false, 12.0f); } },
    };

    // A second argument writes only the picture with exactly that name; a name that matches none
    // writes nothing.
    const String only = argc > 2 ? String (argv[2]) : String();
    bool ok = true;
    StringArray written;
    for (auto& picture : pictures)
        if (only.isEmpty() || only == picture.name)
        {
            // writePng runs before && ok, so every picture is still written after a failure, and
            // ok stays false from then on.
            ok = writePng (folder, picture.name, picture.draw()) && ok;
            // The path is listed even when the write failed; optipng runs only when all writes
            // succeeded.
            written.add (folder.getChildFile (String (picture.name) + ".png").getFullPathName());
        }

    // Recompress losslessly when optipng is installed, keeping 8-bit RGB / RGBA as drawn.
    const File optipng ("/usr/bin/optipng");
    // Runs only when every write succeeded and optipng is at that fixed path.
    if (ok && optipng.existsAsFile())
    {
        StringArray args { optipng.getFullPathName(), "-quiet", "-o2", "-nc", "-nb", "-strip", "all" };
        args.addArray (written);
        ChildProcess child;
        // Success needs the process to start, to finish within 600000 ms (ten minutes) and to exit
        // with 0.
        ok = child.start (args, 0) && child.waitForProcessToFinish (600000) && child.getExitCode() == 0;
        std::cout << (ok ? "optimised with optipng\n" : "optipng failed\n");
    }
    // Exit code 0 only when every write, and optipng if it ran, succeeded.
    return ok ? 0 : 1;
}
