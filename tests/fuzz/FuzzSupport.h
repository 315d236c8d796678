#pragma once

// The processor every fuzz input is applied to, and the checks each input must pass.

#include "dsp/NoAmpProcessor.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetXmlSerializer.h"
#include "processor/Trubaxon.h"
#include "tests/StatusCodeCab.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace FuzzSupport
{
inline TorlinAudioProcessor& processor()
{
    static TorlinAudioProcessor* instance = [] {
        auto* p = new TorlinAudioProcessor(
            [](int) -> std::unique_ptr<AmpProcessor> { return std::make_unique<NoAmpProcessor>(); },
            [](int) -> std::unique_ptr<CabProcessor> { return std::make_unique<PathOnlyCab>(); });
        p->prepareToPlay(48000.0, 64);
        return p;
    }();
    return *instance;
}

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline juce::String stateText(TorlinAudioProcessor& p) { return userStateText(p); }

// After any input: every parameter holds a finite value in its range, every code is 0 to 4, a
// block of audio comes out finite, and the state survives its own chunk unchanged.
inline void checkProcessorStillSound(TorlinAudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();
        if (!(v >= 0.0f && v <= 1.0f))
            fail("parameter outside 0..1");
    }
    {
        const juce::ScopedLock lock(p.nonParamState.cabFileLock);
        for (int code : p.nonParamState.cabFileErrors)
            if (code < 0 || code > 4)
                fail("status code outside 0..4");
    }

    juce::AudioBuffer<float> buffer(2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample(ch, i, 0.5f * std::sin(0.1f * static_cast<float>(i)));
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                fail("audio output not finite");

    // Restoring its own chunk keeps every parameter and path; the active channel's code is
    // checked again and may settle (a refused path is kept as empty with code 1, and an empty
    // path then checks as 0), after which the state is a fixed point.
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back(param->getValue());
    juce::StringArray paths;
    {
        const juce::ScopedLock lock(p.nonParamState.cabFileLock);
        for (const auto& path : p.nonParamState.cabFileNames)
            paths.add(path);
    }
    auto roundTrip = [&p] {
        juce::MemoryBlock chunk;
        p.getStateInformation(chunk);
        p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    };
    roundTrip();
    size_t i = 0;
    for (auto* param : p.getParameters())
        if (param->getValue() != values[i++])
            fail("parameter changed by restoring its own chunk");
    {
        const juce::ScopedLock lock(p.nonParamState.cabFileLock);
        for (int c = 0; c < 3; ++c)
            if (p.nonParamState.cabFileNames[c] != paths[c])
                fail("path changed by restoring its own chunk");
    }
    const auto settled = stateText(p);
    roundTrip();
    if (stateText(p) != settled)
        fail("state changed by restoring its own chunk twice");
}
} // namespace FuzzSupport
