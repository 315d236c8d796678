/*
 * Implements the drawing kit declared in the header: cached font loading, a hashed value-noise
 * generator that feeds the procedural textures, and the primitives for screws, recesses, LEDs,
 * button faces and knobs. Each texture writes every pixel directly through BitmapData, turning fbm
 * noise (octaves of valueNoise, which rests on hash) into colours with mix. The drawing primitives
 * are free functions on a Graphics context; most paint a light or shadow copy first and the main
 * shape over it, so the order of steps inside each one matters. makeStrip stacks frames drawn by a
 * callback into one tall image, and the knob, meter and button pictures are built with it.
 */
#include "ArtKit.h"

#include "processor/Trubaxon.h"

#include <cmath>
#include <map>

namespace ArtKit
{
using namespace juce;

// Returns one shared palette, built on the first call and reused after that; C++ runs the
// initialisation of a function-local static only once.
const Palette& palette()
{
    static const Palette p = []
    {
        Palette q;
        // Only the wood colours and ink are set here; every other field keeps the default from the
        // struct. Ink is the same colour as darkWood.
        q.darkWood = Trubaxon::DarkWood;
        q.lightWood = Trubaxon::LightWood;
        q.ink = Trubaxon::DarkWood;
        return q;
    }();
    return p;
}

//==============================================================================
namespace
{
// Tries the paths in the given order and returns the first file that loads, is not empty and
// yields a typeface; returns null when none does.
Typeface::Ptr loadFace (std::initializer_list<const char*> paths)
{
    for (auto* path : paths)
    {
        MemoryBlock data;
        // An empty file is skipped as if it were missing, so the next path in the list is tried.
        if (File (path).loadFileAsData (data) && data.getSize() > 0)
            if (auto face = Typeface::createSystemTypefaceFor (data.getData(), data.getSize()))
                return face;
    }
    return nullptr;
}

// Loads each Face at most once: the result is stored in the map even when it is null, so failed
// paths are not read again.
Typeface::Ptr faceFor (Face face)
{
    static std::map<Face, Typeface::Ptr> faces;
    auto it = faces.find (face);
    if (it != faces.end())
        return it->second;

    Typeface::Ptr t;
    // Each face lists a preferred file and a second one to fall back on; a Face value with no case
    // here leaves t null.
    switch (face)
    {
        case Face::label:
            t = loadFace ({ "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" });
            break;
        case Face::labelRegular:
            t = loadFace ({ "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" });
            break;
        case Face::logo:
            t = loadFace ({ "/usr/share/fonts/opentype/urw-base35/URWBookman-DemiItalic.otf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf" });
            break;
        case Face::display:
            t = loadFace ({ "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" });
            break;
    }
    // Stores the result, null included, so later calls return at the find above.
    faces[face] = t;
    return t;
}

// Value noise on an integer lattice, smoothly interpolated, summed over octaves.
float hash (int x, int y, int seed)
{
    // Unsigned 32-bit arithmetic wraps modulo 2^32, so negative coordinates and seeds hash without
    // overflow.
    auto h = (uint32) x * 374761393u + (uint32) y * 668265263u + (uint32) seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps the low 24 bits and divides by 2^24 - 1, giving a value from 0 to 1 with both ends
    // reachable.
    return (float) (h & 0xffffffu) / 16777215.0f;
}

// Interpolates the hashed values at the four lattice corners around (x, y); the result stays
// within 0..1 and equals hash exactly at integer points.
float valueNoise (float x, float y, int seed)
{
    // floor rather than a cast, so negative coordinates fall into the cell on their left: -0.3
    // gives cell -1 with fraction 0.7.
    const auto xi = (int) std::floor (x), yi = (int) std::floor (y);
    const auto fx = x - (float) xi, fy = y - (float) yi;
    // Smoothstep weights 3f² - 2f³ flatten the curve at the cell edges, so neighbouring cells join
    // without a crease; f = 0.5 gives 0.5, f = 0.25 gives 0.15625.
    const auto sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const auto a = hash (xi, yi, seed), b = hash (xi + 1, yi, seed);
    const auto c = hash (xi, yi + 1, seed), d = hash (xi + 1, yi + 1, seed);
    // jmap (t, a, b) is a + t * (b - a): first along x on the lower and upper edge, then between
    // the two along y.
    return jmap (sy, jmap (sx, a, b), jmap (sx, c, d));
}

// Sums octaves with halving amplitude and dividing by the total amplitude keeps the result in
// 0..1. octaves must be at least 1; with 0, norm stays 0 and the division gives NaN.
float fbm (float x, float y, int seed, int octaves)
{
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o)
    {
        // Each octave uses its own seed, so its pattern is not a scaled copy of the previous one.
        sum += amp * valueNoise (x, y, seed + o * 131);
        norm += amp;
        amp *= 0.5f;
        // The factor is a little above 2, so the lattice points of successive octaves do not fall
        // on each other.
        x *= 2.03f;
        y *= 2.03f;
    }
    return sum / norm;
}

Colour mix (Colour a, Colour b, float t)
{
    // Clamps t so the texture formulas, which can overshoot 0..1, saturate at the end colours
    // instead of extrapolating.
    return a.interpolatedWith (b, jlimit (0.0f, 1.0f, t));
}
} // namespace

Font font (Face face, float height)
{
    // Uses the loaded typeface when one was found; otherwise builds a JUCE default font of that
    // height, bold for every face except labelRegular.
    if (auto t = faceFor (face))
        return Font (t).withHeight (height);
    return Font (height, face == Face::labelRegular ? Font::plain : Font::bold);
}

//==============================================================================
Image woodTexture (int w, int h, Colour base, int seed, bool vertical)
{
    // clearImage is false: the loops below write every pixel, so the buffer needs no clearing
    // first.
    Image img (Image::ARGB, w, h, false, SoftwareImageType());
    Image::BitmapData bd (img, Image::BitmapData::writeOnly);
    const auto light = base.brighter (0.45f);
    const auto dark = base.darker (0.55f);

    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            // vertical swaps the axes, so the grain runs down the image instead of across it.
            const float x = (float) (vertical ? py : px), y = (float) (vertical ? px : py);
            const float warp = fbm (x * 0.0045f, y * 0.02f, seed, 4);
            // Rings are bands along y, bent by low-frequency noise; x is scaled far less than y,
            // so the bends stretch along the grain.
            const float g = y * 0.28f + warp * 22.0f;
            float ring = 0.5f + 0.5f * std::sin (g);
            // Cubing narrows the bright part of each band: 0.5 becomes 0.125, while 1 stays 1.
            ring = ring * ring * ring;
            const float streak = fbm (x * 0.03f, y * 0.9f, seed + 17, 3);
            const float pore = hash (px, py, seed + 3);
            // t moves from light towards dark. Example: ring 1, streak 0.5, pore 0.5 gives 0.2 +
            // 0.45 + 0.175 = 0.825, mostly dark; mix clamps anything above 1.
            float t = 0.20f + 0.45f * ring + 0.35f * streak + 0.06f * (pore - 0.5f);
            bd.setPixelColour (px, py, mix (light, dark, t));
        }
    return img;
}

Image metalTexture (int w, int h, int seed)
{
    const auto& p = palette();
    Image img (Image::ARGB, w, h, false, SoftwareImageType());
    Image::BitmapData bd (img, Image::BitmapData::writeOnly);

    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            const float streak = fbm ((float) px * 0.012f, (float) py * 1.1f, seed, 3);
            // px / 2 gives each grain value to two neighbouring columns, so grain is coarser
            // across than down.
            const float grain = hash (px / 2, py, seed + 9);
            // Vertical shade from 0 at the top to 1 at the bottom; jmax keeps the divisor at least
            // 1 when h is 1.
            const float shade = (float) py / (float) jmax (1, h - 1);
            // Streak and grain are centred on 0.5, so they shift t both ways around the shade
            // ramp; t runs from about 0.25 at the top to 0.6 at the bottom before noise.
            float t = 0.25f + 0.35f * shade + 0.30f * (streak - 0.5f) + 0.05f * (grain - 0.5f);
            bd.setPixelColour (px, py, mix (p.metalLight, p.metalDark, t));
        }
    return img;
}

Image parchmentTexture (int w, int h, int seed)
{
    Image img (Image::ARGB, w, h, false, SoftwareImageType());
    Image::BitmapData bd (img, Image::BitmapData::writeOnly);
    const Colour a (0xffefe3c4), b (0xffd9c79c);

    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            // Broad clouds at low frequency plus fine fibres stretched along x; cloud is offset by
            // 0.3 and fibre by 0.5 before weighting.
            const float cloud = fbm ((float) px * 0.01f, (float) py * 0.01f, seed, 4);
            const float fibre = fbm ((float) px * 0.08f, (float) py * 0.3f, seed + 5, 2);
            bd.setPixelColour (px, py, mix (a, b, 0.15f + 0.6f * (cloud - 0.3f) + 0.15f * (fibre - 0.5f)));
        }
    return img;
}

Image grilleTexture (int w, int h)
{
    // A basket weave of light and dark threads, like an amplifier's speaker cloth.
    Image img (Image::ARGB, w, h, false, SoftwareImageType());
    Image::BitmapData bd (img, Image::BitmapData::writeOnly);
    const Colour gold (0xff9c7d45), brown (0xff3d2214), shadow (0xff1c0f09);

    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            const int cell = 6;
            // Threads run along the two diagonals: px + py and px - py count 6-pixel bands, and
            // the parity of each band picks which thread lies on top.
            const int cx = ((px + py) / cell) & 1;
            // The 4096 offset keeps px - py non-negative, so the integer division and modulo do
            // not truncate towards zero for negative values; this holds while py - px stays below
            // 4096.
            const int cy = ((px - py + 4096) / cell) & 1;
            // Position across the band, from 0 to just under 1.
            const float u = (float) ((px + py) % cell) / (float) cell;
            const float v = (float) ((px - py + 4096) % cell) / (float) cell;
            // sin (u·π) is 0 at the band edges and 1 in the middle (u = 0.5), rounding each
            // thread; where the parities differ, the crossing thread's position v is used.
            const float thread = cx == cy ? std::sin (u * MathConstants<float>::pi) : std::sin (v * MathConstants<float>::pi);
            const Colour c = cx == cy ? gold : brown;
            // A fixed seed, so the cloth noise is the same on every call.
            const float n = hash (px, py, 77);
            bd.setPixelColour (px, py, mix (shadow, c, 0.35f + 0.65f * thread + 0.1f * (n - 0.5f)));
        }
    return img;
}

void fillWithImage (Graphics& g, const Path& p, const Image& texture, float dx, float dy)
{
    // The texture's origin sits at the graphics origin plus (dx, dy), not at the path's corner;
    // callers size textures to reach the path's far edges so no seam of the tiled fill lands
    // inside the path.
    g.setFillType (FillType (texture, AffineTransform::translation (dx, dy)));
    g.fillPath (p);
}

//==============================================================================
void engrave (Graphics& g, const String& text, RectF r, const Font& f, Colour ink, Justification j, float lightAlpha)
{
    g.setFont (f);
    // Text with a newline goes through drawFittedText (up to 4 lines, never squeezed sideways);
    // single-line text is drawn as is and never truncated with an ellipsis.
    const bool multiLine = text.containsChar ('\n');
    auto draw = [&] (RectF area)
    {
        if (multiLine)
            g.drawFittedText (text, area.toNearestInt(), j, 4, 1.0f);
        else
            g.drawText (text, area, j, false);
    };
    // The light copy is drawn 1 pixel lower first and the ink over it, so only a light edge below
    // the letters stays visible; a lightAlpha of 0 or less skips it.
    if (lightAlpha > 0.0f)
    {
        g.setColour (Colours::white.withAlpha (lightAlpha));
        draw (r.translated (0.0f, 1.0f));
    }
    g.setColour (ink);
    draw (r);
}

void drawScrew (Graphics& g, float cx, float cy, float r, float slotAngle)
{
    // The shadow is cast from a circle path built on the spot by the lambda, offset 1 pixel right
    // and down.
    DropShadow (Colours::black.withAlpha (0.5f), 3, { 1, 1 }).drawForPath (g, [&] { Path p; p.addEllipse (cx - r, cy - r, 2 * r, 2 * r); return p; }());
    // Radial highlight centred towards the upper left, fading to a dark grey at the lower right.
    g.setGradientFill (ColourGradient (Colour (0xfff4ecd8), cx - r * 0.6f, cy - r * 0.6f, Colour (0xff6e6252), cx + r, cy + r, true));
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
    g.setColour (Colour (0xff3a3028));
    g.drawEllipse (cx - r, cy - r, 2 * r, 2 * r, 0.8f);
    // The slot runs through the centre at slotAngle, 1.5 radii long; its width is 0.28 r but never
    // below 1 pixel.
    const auto dx = std::cos (slotAngle) * r * 0.75f, dy = std::sin (slotAngle) * r * 0.75f;
    g.setColour (Colour (0xff2a221c));
    g.drawLine (cx - dx, cy - dy, cx + dx, cy + dy, jmax (1.0f, r * 0.28f));
}

void recess (Graphics& g, RectF r, float corner, Colour fill, float depth)
{
    Path p;
    p.addRoundedRectangle (r, corner);
    // A light lip below and a dark one above make the window sit into the plate.
    g.setColour (Colours::white.withAlpha (0.35f));
    // The lips are filled before the window: the fill then covers them except for 1-pixel slivers,
    // light along the bottom edge and dark along the top.
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f).expanded (0.5f), corner);
    g.setColour (Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (r.translated (0.0f, -1.0f).expanded (0.5f), corner);
    g.setColour (fill);
    g.fillPath (p);

    // The save state restores the clip when the function returns, so the clip to the window does
    // not leak to the caller.
    Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (p);
    Path outside;
    outside.addRectangle (r.expanded (20.0f));
    // Even-odd winding makes the rounded rectangle a hole in the larger one, so the path is
    // everything outside the window.
    outside.setUsingNonZeroWinding (false);
    outside.addRoundedRectangle (r, corner);
    // The shadow of that outside shape falls inwards and is clipped to the window, giving an inner
    // shadow, heavier at the top because it is offset down by 0.4 of depth. depth is truncated to
    // an int radius.
    DropShadow (Colours::black.withAlpha (0.85f), (int) depth, { 0, (int) (depth * 0.4f) }).drawForPath (g, outside);
}

void bevelFrame (Graphics& g, RectF r, float corner, float alpha)
{
    // A vertical gradient from light at the top to dark at the bottom of r.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (alpha), r.getX(), r.getY(),
                                       Colours::black.withAlpha (alpha), r.getX(), r.getBottom(), false));
    // Inset by half a pixel so the 1-pixel line is centred on pixel rows and stays inside r.
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
}

void drawLed (Graphics& g, float cx, float cy, float r, Colour colour, bool on)
{
    // Bezel.
    g.setColour (Colour (0xff0c0806));
    g.fillEllipse (cx - r - 1.2f, cy - r - 1.2f, 2 * r + 2.4f, 2 * r + 2.4f);

    if (on)
    {
        const float halo = r * 3.0f;
        // The halo fades from 55 % of the colour at the centre to transparent at three radii.
        g.setGradientFill (ColourGradient (colour.withAlpha (0.55f), cx, cy, colour.withAlpha (0.0f), cx + halo, cy, true));
        g.fillEllipse (cx - halo, cy - halo, 2 * halo, 2 * halo);
        // Lit: white at the upper left blending into the full colour. Unlit: a darkened, less
        // saturated version of the colour.
        g.setGradientFill (ColourGradient (Colours::white, cx - r * 0.25f, cy - r * 0.3f, colour, cx + r, cy + r, true));
    }
    else
    {
        g.setGradientFill (ColourGradient (colour.withMultipliedBrightness (0.45f).withMultipliedSaturation (0.7f), cx - r * 0.3f, cy - r * 0.4f,
                                           colour.withMultipliedBrightness (0.12f), cx + r, cy + r, true));
    }
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
    // A small highlight ellipse at the upper left, stronger when the lamp is on.
    g.setColour (Colours::white.withAlpha (on ? 0.8f : 0.35f));
    g.fillEllipse (cx - r * 0.55f, cy - r * 0.6f, r * 0.55f, r * 0.4f);
}

void drawButtonFace (Graphics& g, RectF r, bool pressed, bool hover,
                     const std::function<void (Graphics&, RectF)>& content)
{
    const auto& p = palette();
    // Corner radius is 22 % of the height but at most 5: a 20-pixel face gets 4.4, anything 23
    // pixels or taller gets 5.
    const float corner = jmin (5.0f, r.getHeight() * 0.22f);
    auto body = r.reduced (1.5f, 1.5f);
    // The body is inset 1.5 pixels and loses 1.5 more at the bottom, leaving room for the drop
    // shadow and for the 1-pixel shift when pressed.
    body.removeFromBottom (1.5f);

    Path bodyPath;
    bodyPath.addRoundedRectangle (body, corner);
    // Only an unpressed button casts a shadow, so it looks raised; a pressed one sits flush.
    if (! pressed)
        DropShadow (Colours::black.withAlpha (0.6f), 3, { 0, 1 }).drawForPath (g, bodyPath);

    // Pressing moves the face 1 pixel down; content gets this moved rectangle, so the label moves
    // with it.
    auto face = pressed ? body.translated (0.0f, 1.0f) : body;
    auto top = p.bakeliteTop, bottom = p.bakeliteBottom;
    // Pressed reverses the light: the top becomes darker than the bottom.
    if (pressed) { top = bottom.darker (0.3f); bottom = p.bakeliteTop.darker (0.2f); }
    // Hover pulls both ends towards amber, the top more (22 %) than the bottom (8 %).
    if (hover)   { top = top.interpolatedWith (p.amber, 0.22f); bottom = bottom.interpolatedWith (p.amber, 0.08f); }

    g.setGradientFill (ColourGradient (top, face.getX(), face.getY(), bottom, face.getX(), face.getBottom(), false));
    g.fillRoundedRectangle (face, corner);

    if (pressed)
    {
        // Pushed in: the rim throws a shadow onto the top of the face.
        Graphics::ScopedSaveState s (g);
        // The clip is the body outline moved down by the same 1 pixel as the face.
        g.reduceClipRegion (bodyPath.createPathWithRoundedCorners (0.0f), AffineTransform::translation (0.0f, 1.0f));
        // Black at 70 % at the face's top edge, fading to nothing 5 pixels lower.
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.7f), 0.0f, face.getY(), Colours::transparentBlack, 0.0f, face.getY() + 5.0f, false));
        g.fillRect (face);
    }

    // Rim: a light top edge (less when pressed) and a dark outline.
    g.setColour (Colours::white.withAlpha (pressed ? 0.08f : 0.22f));
    g.drawLine (face.getX() + corner, face.getY() + 1.0f, face.getRight() - corner, face.getY() + 1.0f, 1.0f);
    g.setColour (Colour (0xff070403));
    g.drawRoundedRectangle (face, corner, 1.0f);

    // An empty std::function is skipped, leaving a blank face.
    if (content)
        content (g, face);
}

//==============================================================================
void drawKnobScale (Graphics& g, float cx, float cy, float r0, float r1, Colour ink)
{
    for (int i = 0; i <= 10; ++i)
    {
        // Eleven ticks 30 degrees apart from -150 to +150, clockwise from straight up.
        const float a = degreesToRadians (-150.0f + 30.0f * (float) i);
        // Majors at both ends and in the middle (i = 0, 5, 10) run the full depth from r0; minors
        // start 35 % of the way out.
        const bool major = i == 0 || i == 5 || i == 10;
        const float inner = major ? r0 : r0 + (r1 - r0) * 0.35f;
        // sin gives x and -cos gives y, so angle 0 points up and positive angles turn clockwise on
        // a y-down screen.
        const float sx = std::sin (a), sy = -std::cos (a);
        g.setColour (Colours::white.withAlpha (0.35f));
        // A light copy 1 pixel lower under each tick, like the engraved text.
        g.drawLine (cx + sx * inner, cy + sy * inner + 1.0f, cx + sx * r1, cy + sy * r1 + 1.0f, major ? 1.8f : 1.2f);
        g.setColour (ink);
        g.drawLine (cx + sx * inner, cy + sy * inner, cx + sx * r1, cy + sy * r1, major ? 1.8f : 1.2f);
    }
}

void drawAmpKnob (Graphics& g, float cx, float cy, float radius, float angle)
{
    // The skirt fills the whole radius; the cap covers its inner 70 %.
    const float skirt = radius, cap = radius * 0.70f;
    const float sx = std::sin (angle), sy = -std::cos (angle);

    Path disc;
    disc.addEllipse (cx - skirt, cy - skirt, 2 * skirt, 2 * skirt);
    // Shadow radius and offset grow with the knob and are truncated to whole pixels: radius 25.5
    // gives blur 5 and offset (1, 3).
    DropShadow (Colours::black.withAlpha (0.65f), (int) (radius * 0.22f), { (int) (radius * 0.06f), (int) (radius * 0.12f) }).drawForPath (g, disc);

    // Chrome skirt, lit from the top left; the knurling turns with the knob.
    ColourGradient chrome (Colour (0xfff7f4ee), cx - skirt, cy - skirt, Colour (0xff3c3a38), cx + skirt, cy + skirt, false);
    chrome.addColour (0.35, Colour (0xffc9c5bd));
    chrome.addColour (0.55, Colour (0xff8d8881));
    chrome.addColour (0.75, Colour (0xffd8d3ca));
    g.setGradientFill (chrome);
    g.fillPath (disc);

    const int notches = 40;
    for (int i = 0; i < notches; ++i)
    {
        // The notches are spaced from angle, so they turn with the pointer.
        const float a = angle + MathConstants<float>::twoPi * (float) i / (float) notches;
        const float nx = std::sin (a), ny = -std::cos (a);
        // lit is 1 for a notch facing the upper left and 0 facing the lower right, matching the
        // chrome's light; notch darkness goes from 0.18 to 0.40 alpha accordingly.
        const float lit = 0.5f + 0.5f * (-(nx + ny) * 0.7071f);
        g.setColour (Colours::black.withAlpha (0.18f + 0.22f * (1.0f - lit)));
        g.drawLine (cx + nx * (skirt * 0.84f), cy + ny * (skirt * 0.84f), cx + nx * (skirt - 0.6f), cy + ny * (skirt - 0.6f), 1.0f);
    }
    g.setColour (Colour (0xff1a1816));
    g.drawEllipse (cx - skirt + 0.4f, cy - skirt + 0.4f, 2 * skirt - 0.8f, 2 * skirt - 0.8f, 0.8f);

    // Black cap with a soft reflection.
    const RectF capArea (cx - cap, cy - cap, 2 * cap, 2 * cap);
    DropShadow (Colours::black.withAlpha (0.5f), (int) (radius * 0.12f), { 0, 1 }).drawForPath (g, [&] { Path p; p.addEllipse (capArea); return p; }());
    g.setGradientFill (ColourGradient (Colour (0xff5a5552), cx - cap * 0.45f, cy - cap * 0.6f, Colour (0xff0b0a0a), cx + cap * 0.6f, cy + cap, true));
    g.fillEllipse (capArea);
    g.setColour (Colours::white.withAlpha (0.22f));
    g.drawEllipse (capArea.reduced (0.6f), 0.8f);
    // A top-half reflection on the cap that fades out at its centre.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.28f), cx, cy - cap, Colours::white.withAlpha (0.0f), cx, cy, false));
    g.fillEllipse (cx - cap * 0.72f, cy - cap * 0.9f, cap * 1.44f, cap * 0.9f);

    // Pointer: a cream line from near the centre across the skirt.
    const float p0 = cap * 0.25f, p1 = skirt - 1.2f;
    // Pointer width is 11 % of the radius, at least 1.6 pixels.
    const float w = jmax (1.6f, radius * 0.11f);
    g.setColour (Colours::black.withAlpha (0.55f));
    g.drawLine (cx + sx * p0, cy + sy * p0 + 0.8f, cx + sx * p1, cy + sy * p1 + 0.8f, w + 1.2f);
    g.setColour (palette().cream);
    g.drawLine (cx + sx * p0, cy + sy * p0, cx + sx * p1, cy + sy * p1, w);
}

void drawWoodKnob (Graphics& g, float cx, float cy, float radius, float angle)
{
    const auto& pal = palette();
    const float sx = std::sin (angle), sy = -std::cos (angle);

    Path disc;
    disc.addEllipse (cx - radius, cy - radius, 2 * radius, 2 * radius);
    DropShadow (Colours::black.withAlpha (0.6f), jmax (2, (int) (radius * 0.25f)), { 1, jmax (1, (int) (radius * 0.12f)) }).drawForPath (g, disc);

    // Turned wood body: warm light wood, darker towards the rim.
    g.setGradientFill (ColourGradient (pal.lightWood.brighter (0.35f), cx - radius * 0.5f, cy - radius * 0.6f,
                                       pal.darkWood.brighter (0.2f), cx + radius, cy + radius, true));
    g.fillPath (disc);

    // Growth rings, off centre in the knob's own frame, so they turn with it.
    {
        Graphics::ScopedSaveState s (g);
        g.reduceClipRegion (disc);
        // The ring centre sits 0.9 radii from the middle, 2 radians past the pointer, so the rings
        // keep their place relative to the pointer as it turns.
        const float ox = cx + std::sin (angle + 2.0f) * radius * 0.9f, oy = cy - std::cos (angle + 2.0f) * radius * 0.9f;
        // Eleven rings, 0.32 radii apart, alternating between two alphas; the clip keeps the ones
        // reaching past the rim inside the knob.
        for (int i = 1; i < 12; ++i)
        {
            const float rr = radius * 0.32f * (float) i;
            g.setColour (pal.darkWood.withAlpha (0.18f + 0.08f * (float) (i % 2)));
            g.drawEllipse (ox - rr, oy - rr, 2 * rr, 2 * rr, jmax (0.6f, radius * 0.05f));
        }
    }

    // Grip flutes around the rim.
    const int flutes = 18;
    for (int i = 0; i < flutes; ++i)
    {
        // Eighteen flutes measured from angle, so they turn with the knob.
        const float a = angle + MathConstants<float>::twoPi * (float) i / (float) flutes;
        const float nx = std::sin (a), ny = -std::cos (a);
        g.setColour (pal.darkWood.darker (0.3f).withAlpha (0.55f));
        g.drawLine (cx + nx * radius * 0.82f, cy + ny * radius * 0.82f, cx + nx * (radius - 0.3f), cy + ny * (radius - 0.3f), jmax (0.8f, radius * 0.08f));
    }
    g.setColour (pal.darkWood.darker (0.6f));
    g.drawEllipse (cx - radius + 0.4f, cy - radius + 0.4f, 2 * radius - 0.8f, 2 * radius - 0.8f, 0.8f);
    g.setColour (Colours::white.withAlpha (0.25f));
    g.drawEllipse (cx - radius * 0.8f, cy - radius * 0.8f, radius * 1.6f, radius * 1.6f, 0.7f);

    // Brass centre and pointer.
    const float cap = radius * 0.38f;
    g.setGradientFill (ColourGradient (Colour (0xfffff2c0), cx - cap * 0.5f, cy - cap * 0.5f, Colour (0xff7a5a20), cx + cap, cy + cap, true));
    g.fillEllipse (cx - cap, cy - cap, 2 * cap, 2 * cap);
    // The pointer starts inside the brass cap and ends 1 pixel inside the rim, with the same
    // offset shadow as the amp knob.
    const float p0 = cap * 0.3f, p1 = radius - 1.0f;
    const float w = jmax (1.5f, radius * 0.14f);
    g.setColour (Colours::black.withAlpha (0.5f));
    g.drawLine (cx + sx * p0, cy + sy * p0 + 0.7f, cx + sx * p1, cy + sy * p1 + 0.7f, w + 1.0f);
    g.setColour (pal.cream);
    g.drawLine (cx + sx * p0, cy + sy * p0, cx + sx * p1, cy + sy * p1, w);
}

Image makeStrip (int w, int frameH, int frames, const std::function<void (Graphics&, int, RectF)>& drawFrame)
{
    // Frames stack vertically: frame k occupies rows k·frameH to (k + 1)·frameH, and the strip
    // starts cleared to transparent.
    Image strip (Image::ARGB, w, frameH * frames, true, SoftwareImageType());
    for (int k = 0; k < frames; ++k)
    {
        // Each frame is drawn on its own and copied in, so nothing bleeds across frames.
        Image frame (Image::ARGB, w, frameH, true, SoftwareImageType());
        {
            // The Graphics goes out of scope before the frame is copied, so all drawing on it is
            // done when drawImageAt reads it.
            Graphics fg (frame);
            // The callback gets the frame index and a rectangle at the origin the size of one
            // frame, so it draws in frame coordinates.
            drawFrame (fg, k, RectF (0.0f, 0.0f, (float) w, (float) frameH));
        }
        // Clears the frame's slot so the copied frame's pixels stand alone in it.
        strip.clear ({ 0, k * frameH, w, frameH });
        Graphics g (strip);
        g.drawImageAt (frame, 0, k * frameH);
    }
    return strip;
}
} // namespace ArtKit
