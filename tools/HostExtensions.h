#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Operations of trubaxon-host that go beyond the generic juce::AudioProcessor interface and need
// the Trubaxon processor itself. Each returns juce::Result::ok() or a failure with a one-line message.
namespace HostExtensions
{
// Gives the active channel an impulse-response file (an absolute path).
juce::Result setImpulseResponse(juce::AudioProcessor& processor, const juce::File& file);

// Loads a preset file as the editor's presets browser would.
juce::Result loadPreset(juce::AudioProcessor& processor, const juce::File& file);

// Writes the processor's state as a preset file. The caller has already chosen a temporary file
// next to the target; the write does not need to be atomic itself.
juce::Result savePreset(juce::AudioProcessor& processor, const juce::File& file);
} // namespace HostExtensions
