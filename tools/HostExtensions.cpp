#include "HostExtensions.h"

// These operations are wired to the Trubaxon processor as its impulse-response and preset entry
// points become available; until then they report that this build cannot do them.
namespace HostExtensions
{
juce::Result setImpulseResponse(juce::AudioProcessor&, const juce::File&)
{
    return juce::Result::fail("--ir is not supported by this build of the processor");
}

juce::Result loadPreset(juce::AudioProcessor&, const juce::File&)
{
    return juce::Result::fail("--preset is not supported by this build of the processor");
}

juce::Result savePreset(juce::AudioProcessor&, const juce::File&)
{
    return juce::Result::fail("--save-preset is not supported by this build of the processor");
}
} // namespace HostExtensions
