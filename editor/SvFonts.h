#pragma once

#include "editor/SvFontOptions.h"

#include <juce_graphics/juce_graphics.h>

// The editor's looks name Arial for their texts. Where the system has no face of that name
// (most Linux systems), JUCE would fall back to some regular-weight face with other metrics:
// bold titles came out regular and lines overflowed their boxes. Liberation Sans, compiled
// into the program, has Arial's metrics, so sizes and positions stay as laid out.
//
// Preset and file names come in any script. JUCE 7 draws a character its face lacks as that
// face's missing-glyph box and looks no further, so the faces handed out here draw such a
// character from a system face that has it (found through JUCE's list of the system's fonts,
// which fontconfig's folders fill). The choice is made once per character and kept.
namespace SvFonts
{
// The font the options describe, drawing what its face lacks from a system face; "Arial" becomes
// the embedded Liberation Sans (regular or bold as the style asks) when the system has no Arial.
juce::Font resolve(const juce::FontOptions& options);

// The same font (face, height, scale), with the characters its face lacks drawn from a system face.
juce::Font withFallback(const juce::Font& font);

// The embedded faces as the editor draws them (with the fallback above); null when the program
// was built without its binary data.
juce::Typeface::Ptr embeddedSans(bool bold);

// Whether the system's font list holds a family of that name (cached per name).
bool systemHasFamily(const juce::String& family);

// Whether the face has a glyph of its own for the character (not its missing-glyph box). For a
// face from this namespace: whether it draws the character from any face.
bool drawsCharacter(juce::Typeface& face, juce::juce_wchar c);
} // namespace SvFonts
