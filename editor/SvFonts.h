#pragma once

#include "editor/SvFontOptions.h"

#include <juce_graphics/juce_graphics.h>

// The editor's looks name Arial for their texts. Where the system has no face of that name
// (most Linux systems), JUCE would fall back to some regular-weight face with other metrics:
// bold titles came out regular and lines overflowed their boxes. Liberation Sans, compiled
// into the program, has Arial's metrics, so sizes and positions stay as laid out.
namespace SvFonts
{
// The font the options describe; "Arial" becomes the embedded Liberation Sans (regular or
// bold as the style asks) when the system has no Arial.
juce::Font resolve(const juce::FontOptions& options);

// The embedded faces; null when the program was built without its binary data.
juce::Typeface::Ptr embeddedSans(bool bold);

// Whether the system's font list holds a family of that name (cached per name).
bool systemHasFamily(const juce::String& family);
} // namespace SvFonts
