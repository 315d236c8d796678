#pragma once

#include <juce_graphics/juce_graphics.h>

// JUCE 8 describes a font with juce::FontOptions; JUCE 7 builds juce::Font directly.
// On JUCE 7 this supplies the few FontOptions forms the editor uses, converting to
// juce::Font wherever a Font is expected, so the drawing code reads the same on both.
#if JUCE_MAJOR_VERSION < 8
namespace juce
{
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float fontHeight) : height (fontHeight) {}
    FontOptions (float fontHeight, int fontStyleFlags) : height (fontHeight), styleFlags (fontStyleFlags) {}
    FontOptions (const String& typefaceName, float fontHeight, int fontStyleFlags)
        : name (typefaceName), height (fontHeight), styleFlags (fontStyleFlags) {}

    [[nodiscard]] FontOptions withName (const String& x) const    { auto c = *this; c.name = x; return c; }
    [[nodiscard]] FontOptions withHeight (float x) const          { auto c = *this; c.height = x; return c; }
    [[nodiscard]] FontOptions withStyleFlags (int x) const        { auto c = *this; c.styleFlags = x; return c; }

    [[nodiscard]] String getName() const     { return name; }
    [[nodiscard]] float getHeight() const    { return height; }
    [[nodiscard]] int getStyleFlags() const  { return styleFlags; }

    [[nodiscard]] Font toFont() const
    {
        return name.isEmpty() ? Font (height, styleFlags) : Font (name, height, styleFlags);
    }

    operator Font() const { return toFont(); } // NOLINT: implicit on purpose, as JUCE 8's Font (FontOptions)

private:
    String name;
    float height = 15.0f;
    int styleFlags = Font::plain;
};
} // namespace juce
#endif
