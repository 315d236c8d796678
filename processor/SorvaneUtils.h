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
} // namespace SorvaneUtils
