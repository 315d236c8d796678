#pragma once

// Helpers shared by the state, preset and processor-action tests.

#include "dsp/NoAmpProcessor.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetXmlSerializer.h"
#include "processor/Trubaxon.h"
#include "tests/StatusCodeCab.h"

#include <cstring>
#include <memory>
#include <vector>

namespace StateTestSupport
{
// A cabinet that only answers status codes the way the impulse-response cabinet does for paths
// without audio: 0 for an empty path, 1 for an invalid path or one that names no file.
class StatusOnlyCab : public StatusCodeCab
{
protected:
    int statusOfNamedPath(const juce::String& path) override
    {
        if (!Trubaxon::isValidIRFileFullPathName(path) || !juce::File(path).existsAsFile())
            return 1;
        return 0;
    }
};

inline std::unique_ptr<TorlinAudioProcessor> makeProcessor()
{
    return std::make_unique<TorlinAudioProcessor>(
        [](int) -> std::unique_ptr<AmpProcessor> { return std::make_unique<NoAmpProcessor>(); },
        [](int) -> std::unique_ptr<CabProcessor> { return std::make_unique<StatusOnlyCab>(); });
}

inline float rawValue(TorlinAudioProcessor& p, const juce::String& id)
{
    auto* v = p.parameterState.getRawParameterValue(id);
    return v != nullptr ? v->load() : -12345.0f;
}

// Every parameter id in creation order.
inline std::vector<juce::String> allParameterIds(const TorlinAudioProcessor& p)
{
    std::vector<juce::String> ids;
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(param))
            ids.push_back(withId->paramID);
    return ids;
}

inline juce::String cabPath(TorlinAudioProcessor& p, int channel)
{
    const juce::ScopedLock lock(p.nonParamState.cabFileLock);
    return p.nonParamState.cabFileNames[channel];
}

inline int cabCode(TorlinAudioProcessor& p, int channel)
{
    const juce::ScopedLock lock(p.nonParamState.cabFileLock);
    return p.nonParamState.cabFileErrors[channel];
}

inline void setCab(TorlinAudioProcessor& p, int channel, const juce::String& path, int code)
{
    const juce::ScopedLock lock(p.nonParamState.cabFileLock);
    p.nonParamState.cabFileNames[channel] = path;
    p.nonParamState.cabFileErrors[channel] = code;
}

// The whole user state as one-line text, for "nothing changed" comparisons.
inline juce::String stateText(TorlinAudioProcessor& p) { return userStateText(p); }

// Applies a document the way a state restore or a preset load does.
inline PresetXmlSerializer::LoadResult loadText(TorlinAudioProcessor& p, const juce::String& xmlText)
{
    PresetXmlSerializer::LoadResult result;
    const auto* utf8 = xmlText.toRawUTF8();
    const auto document = PresetXmlSerializer::parseXmlText(utf8, std::strlen(utf8));
    if (document == nullptr)
        return result;
    const PresetXmlSerializer serializer;
    {
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(p);
        result = serializer.loadRoutedXml(*document, p.parameterState, p.parameterIds, p.nonParamState);
    }
    p.applyPresetLoadResult(result);
    return result;
}

// Sets a parameter to a plain value the way the host would.
inline void setPlain(TorlinAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto* param = p.parameterState.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plainValue));
}
} // namespace StateTestSupport
