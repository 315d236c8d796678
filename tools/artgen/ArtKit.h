#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Drawing kit of the art generator: fonts, procedural textures (wood, brushed metal,
// grille cloth), engraved text, bevelled plates, LEDs and knobs. Everything is drawn
// with JUCE's software renderer into juce::Image, so no display is needed.
namespace ArtKit
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using RectF = juce::Rectangle<float>;

// Interface palette, in the product's colours.
struct Palette
{
    Colour darkWood, lightWood;
    Colour metalLight { 0xffe2d3ad }, metalDark { 0xffbca77a };
    Colour ink;                          // printed text on the metal: the dark wood
    Colour bakeliteTop { 0xff3b2c24 }, bakeliteBottom { 0xff17100c };
    Colour cream { 0xfff0e4c6 };
    Colour amber { 0xffffb43c };
    Colour ledRed { 0xffff3b22 }, ledGreen { 0xff58ff3c }, ledAmber { 0xffffb020 };
    Colour glass { 0xff0d0a08 };
};
const Palette& palette();

// Fonts loaded from font files so the pictures do not depend on the machine's font
// configuration; JUCE's default sans face is the fallback when a file is missing.
enum class Face { label, labelRegular, logo, display };
juce::Font font (Face face, float height);

// Procedural textures, the size of the given area.
Image woodTexture (int w, int h, Colour base, int seed, bool vertical = false);
Image metalTexture (int w, int h, int seed);
Image grilleTexture (int w, int h);
Image parchmentTexture (int w, int h, int seed);

void fillWithImage (Graphics& g, const juce::Path& p, const Image& texture, float dx = 0.0f, float dy = 0.0f);

// Text printed into the metal: a faint light edge below the ink reads as engraving.
void engrave (Graphics& g, const juce::String& text, RectF r, const juce::Font& f, Colour ink,
              juce::Justification j = juce::Justification::centred, float lightAlpha = 0.45f);

void drawScrew (Graphics& g, float cx, float cy, float r, float slotAngle);
void recess (Graphics& g, RectF r, float corner, Colour fill, float depth = 5.0f);
void bevelFrame (Graphics& g, RectF r, float corner, float alpha = 0.5f);

// A lamp: dark when off, lit with a halo when on.
void drawLed (Graphics& g, float cx, float cy, float r, Colour colour, bool on);

// Bakelite push button face, with its label drawn by `content` (pressed shifts it down).
void drawButtonFace (Graphics& g, RectF r, bool pressed, bool hover,
                     const std::function<void (Graphics&, RectF)>& content);

// Knobs: angle in radians clockwise from straight up.
void drawAmpKnob (Graphics& g, float cx, float cy, float radius, float angle);
void drawWoodKnob (Graphics& g, float cx, float cy, float radius, float angle);
void drawKnobScale (Graphics& g, float cx, float cy, float r0, float r1, Colour ink);

Image makeStrip (int w, int frameH, int frames, const std::function<void (Graphics&, int frame, RectF area)>& drawFrame);
} // namespace ArtKit
