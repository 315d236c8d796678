#pragma once

// The round-trip property of the state document, shared by the unit tests and the fuzz target:
// whatever state the processor's own operations put it in saves (as the host's state chunk and
// as a preset file) and loads back identical into a fresh processor.

#include "dsp/NoAmpProcessor.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorActions.h"
#include "processor/Trubaxon.h"
#include "tests/StatusCodeCab.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace StateRoundTrip
{
inline std::unique_ptr<TorlinAudioProcessor> makeProcessor()
{
    return std::make_unique<TorlinAudioProcessor>(
        [](int) -> std::unique_ptr<AmpProcessor> { return std::make_unique<NoAmpProcessor>(); },
        [](int) -> std::unique_ptr<CabProcessor> { return std::make_unique<PathOnlyCab>(); });
}

// Every parameter's plain value as the processor reads it, in creation order. (A switch set to
// 0.7 by a host reports 0.7 as its normalised value but is on, and is saved as 1.)
inline std::vector<float> parameterValues(TorlinAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(param))
            values.push_back(p.parameterState.getRawParameterValue(withId->paramID)->load());
    return values;
}

// Sets a parameter (in creation order) the way a host's automation does.
inline void setParameter(TorlinAudioProcessor& p, int index, float normalised)
{
    const auto& params = p.getParameters();
    params[index % params.size()]->setValueNotifyingHost(normalised);
    p.finishChannelHandOver(); // a "channel" change hands its file over on another thread
}

// Makes a channel active the way the host and the editor do: through the "channel" parameter.
inline void selectChannel(TorlinAudioProcessor& p, int channel)
{
    auto* param = p.parameterState.getParameter("channel");
    param->setValueNotifyingHost(param->convertTo0to1(static_cast<float>(channel)));
    p.finishChannelHandOver(); // the channel's file reaches the models on another thread
}

// An empty text when target holds what source holds; otherwise what differs first.
inline juce::String difference(TorlinAudioProcessor& source, TorlinAudioProcessor& target)
{
    const auto a = parameterValues(source);
    const auto b = parameterValues(target);
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return "parameter " + source.getParameters()[static_cast<int>(i)]->getName(40) + ": "
                 + juce::String(a[i], 9) + " became " + juce::String(b[i], 9);
    auto filesA = source.nonParamState.getCabFiles();
    const auto filesB = target.nonParamState.getCabFiles();
    // A load hands the active channel's path to the cabinet again, which answers afresh; an empty
    // path stored with code 1 (a refused path) then answers 0. The other codes come back as saved.
    auto& active = filesA[static_cast<size_t>(std::clamp(source.selectedChannel.load(), 0, 2))];
    if (active.name.isEmpty())
        active.error = 0;
    for (size_t c = 0; c < filesA.size(); ++c)
        if (filesA[c] != filesB[c])
            return "channel " + juce::String(static_cast<int>(c)) + ": path of "
                 + juce::String(static_cast<int>(filesA[c].name.getNumBytesAsUTF8())) + " bytes, code "
                 + juce::String(filesA[c].error) + " became a path of "
                 + juce::String(static_cast<int>(filesB[c].name.getNumBytesAsUTF8())) + " bytes, code "
                 + juce::String(filesB[c].error) + (filesA[c].name == filesB[c].name ? " (same path)" : "")
                 + "; saved path bytes: "
                 + juce::String::toHexString(filesA[c].name.toRawUTF8(), static_cast<int>(filesA[c].name.getNumBytesAsUTF8()));
    if (source.selectedChannel.load() != target.selectedChannel.load())
        return "active channel";
    return {};
}

// Saves source both ways and loads each into a fresh processor. An empty text when both come
// back identical; otherwise what went wrong. presetFile is overwritten.
inline juce::String check(TorlinAudioProcessor& source, const juce::File& presetFile)
{
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    auto fromChunk = makeProcessor();
    fromChunk->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    if (const auto d = difference(source, *fromChunk); d.isNotEmpty())
        return "state chunk: " + d;

    if (!ProcessorActionOps::savePresetToFile(source, presetFile))
        return "preset file: not saved";
    auto fromFile = makeProcessor();
    if (!ProcessorActionOps::loadPresetFromFile(*fromFile, presetFile))
        return "preset file: not loaded";
    if (const auto d = difference(source, *fromFile); d.isNotEmpty())
        return "preset file: " + d;
    return {};
}
} // namespace StateRoundTrip
