#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Small helpers shared by the processor, the editor and the preset readers.
namespace SorvaneUtils
{
// Dotted version strings compared number by number; a missing part counts as 0.
// Returns 1 when a is later, -1 when b is later, 0 when equal.
int compareVersions(const juce::String& a, const juce::String& b);

// Set a parameter from program logic, inside one change gesture so the host records it.
// An id that names no parameter does nothing.
void setParamValue(juce::AudioProcessorValueTreeState& state, const juce::String& id, float value);
// For an integer parameter whose range is 0..maxValue (maxValue >= 1).
void setParamIntValue(juce::AudioProcessorValueTreeState& state, const juce::String& id, int value, int maxValue);
void setParamState(juce::AudioProcessorValueTreeState& state, const juce::String& id, bool on);

// The number formed by the run of decimal digits at the end of s; 0 when there is none.
int getLastDigitsFromString(const juce::String& s);

// True when the n bytes are well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF. A zero byte counts as a character.
bool isValidUtf8(const void* data, size_t n);
// True when the text's own bytes are well-formed UTF-8. JUCE keeps the bytes it was given (a file
// name, for instance) and decodes malformed ones into other characters, or into values no
// text can carry.
bool isValidUtf8(const juce::String& text);
} // namespace SorvaneUtils
