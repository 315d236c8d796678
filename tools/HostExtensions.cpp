#include "HostExtensions.h"

#include "processor/PluginProcessor.h"
#include "processor/ProcessorActions.h"

namespace HostExtensions
{
namespace
{
TorlinAudioProcessor* asTrubaxon(juce::AudioProcessor& processor)
{
    return dynamic_cast<TorlinAudioProcessor*>(&processor);
}

const char* describeImpulseResponseStatus(int code)
{
    switch (code)
    {
    case 1: return "is not a usable path (missing, a folder, or not absolute)";
    case 2: return "is larger than 2,000,000 bytes";
    case 3: return "holds no readable audio";
    case 4: return "cannot be given to this cabinet";
    default: return "was rejected";
    }
}
} // namespace

juce::Result setImpulseResponse(juce::AudioProcessor& processor, const juce::File& file)
{
    auto* trubaxon = asTrubaxon(processor);
    if (trubaxon == nullptr)
        return juce::Result::fail("--ir needs the Trubaxon processor");
    const int code = trubaxon->setCabFileName(trubaxon->selectedChannel.load(), file.getFullPathName());
    if (code != 0)
        return juce::Result::fail("impulse response '" + file.getFullPathName() + "' "
                                  + describeImpulseResponseStatus(code) + " (status " + juce::String(code) + ")");
    return juce::Result::ok();
}

juce::Result loadPreset(juce::AudioProcessor& processor, const juce::File& file)
{
    auto* trubaxon = asTrubaxon(processor);
    if (trubaxon == nullptr)
        return juce::Result::fail("--preset needs the Trubaxon processor");
    if (!ProcessorActionOps::loadPresetFromFile(*trubaxon, file))
        return juce::Result::fail("preset '" + file.getFullPathName() + "' holds nothing that could be loaded");
    return juce::Result::ok();
}

juce::Result savePreset(juce::AudioProcessor& processor, const juce::File& file)
{
    auto* trubaxon = asTrubaxon(processor);
    if (trubaxon == nullptr)
        return juce::Result::fail("--save-preset needs the Trubaxon processor");
    if (!ProcessorActionOps::savePresetToFile(*trubaxon, file))
        return juce::Result::fail("the state could not be written");
    return juce::Result::ok();
}
} // namespace HostExtensions
