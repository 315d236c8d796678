// Realtime factor of the whole processor (seconds of audio per CPU second), stereo at 48 kHz:
// steady on one model, and while the active channel's model changes every few blocks (two models
// run during a change); with a stereo source (the inputs differ) or a mono one (both inputs carry
// the same samples, so channel 1 takes channel 0's output).
// Also the cost of a prepare and of a host's reset.
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
juce::String benchHome;

void removeBenchHome()
{
    if (benchHome.isNotEmpty())
        juce::File(benchHome).deleteRecursively();
}

void pointHomeAway()
{
    // The processor creates its user folders when constructed: never in the real home.
    static const bool done = [] {
        char pattern[] = "/tmp/trubaxon-bench-home-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        benchHome = pattern;
        setenv("HOME", pattern, 1);
        std::atexit(removeBenchHome);
        return true;
    }();
    (void) done;
}

void runProcessor(benchmark::State& state, bool switching)
{
    pointHomeAway();
    const int blockSize = static_cast<int>(state.range(0));
    const int model = static_cast<int>(state.range(1));
    const bool identical = state.range(2) != 0;
    constexpr double rate = 48000.0;

    TorlinAudioProcessor processor;
    auto* ampParam = processor.parameterState.getParameter("A-selectedamp");
    ampParam->setValueNotifyingHost(ampParam->convertTo0to1(static_cast<float>(model)));
    processor.prepareToPlay(rate, blockSize);

    // A 110 Hz tone (channel 1: the same, or 165 Hz), computed once; each block starts from a fresh
    // copy of it.
    juce::AudioBuffer<float> source(2, blockSize);
    for (int j = 0; j < blockSize; ++j)
    {
        const double w = 2.0 * 3.14159265358979 * j / rate;
        source.setSample(0, j, static_cast<float>(0.3 * std::sin(110.0 * w)));
        source.setSample(1, j, static_cast<float>(0.3 * std::sin((identical ? 110.0 : 165.0) * w)));
    }
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;
    for (auto _ : state)
    {
        buffer.makeCopyOf(source, true);
        if (switching && ++block % 8 == 0)
        {
            const int next = (block / 8) % 2 == 0 ? model : (model % 3) + 1;
            ampParam->setValueNotifyingHost(ampParam->convertTo0to1(static_cast<float>(next)));
        }
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / rate,
                                                    benchmark::Counter::kIsRate);
}

void ProcessorSteady(benchmark::State& state)
{
    runProcessor(state, false);
}

void ProcessorSwitching(benchmark::State& state)
{
    runProcessor(state, true);
}
} // namespace

// prepareToPlay of the whole processor, stereo, 48 kHz, 512-sample blocks: every amplifier model
// of both audio channels designs its filters, settles them and runs its half second of pre-roll;
// the cabinets prepare too. Reported as time per call.
void ProcessorPrepare(benchmark::State& state)
{
    pointHomeAway();
    TorlinAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    for (auto _ : state)
        processor.prepareToPlay(48000.0, 512);
}

// A host's reset of the whole processor (reset()), stereo, 512-sample blocks, at the rate given:
// with the knobs of the last prepare (each amplifier model takes back its prepared state) or
// with knobs moved since (each designs its filters and settles them). Reported as time per call.
void ProcessorReset(benchmark::State& state)
{
    pointHomeAway();
    const double rate = static_cast<double>(state.range(0));
    const bool knobsMoved = state.range(1) != 0;
    TorlinAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(rate, 512);
    processor.prepareToPlay(rate, 512);
    if (knobsMoved)
    {
        auto* knob = processor.parameterState.getParameter("A-ampslider0");
        knob->setValueNotifyingHost(0.9f);
    }
    for (auto _ : state)
        processor.reset();
}

BENCHMARK(ProcessorPrepare)->Unit(benchmark::kMillisecond);
// Arguments: sample rate, knobs as prepared (0) or moved (1).
BENCHMARK(ProcessorReset)->ArgsProduct({ { 44100, 48000, 96000 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);
// Arguments: block size, amplifier-model index (0 none, 1 Zumet, 2 Kelvo, 3 Ostra), inputs
// different (0) or identical (1).
BENCHMARK(ProcessorSteady)->ArgsProduct({ { 64, 512 }, { 0, 1, 2, 3 }, { 0, 1 } });
BENCHMARK(ProcessorSwitching)->ArgsProduct({ { 512 }, { 1, 2, 3 }, { 0, 1 } });
