// The whole plug-in as a host runs it: the processor, stereo at 48 kHz in blocks of 512, a stereo
// source, with each channel's default amplifier model (A Zumet, B Kelvo, C Ostra) and our default
// impulse response loaded, both cabinet switches on. "realtime" is seconds of (stereo) audio per
// CPU second of the thread that renders. Also the cost of the blocks of a model change, and of
// saving and restoring the host state chunk.
//
// BM_PluginInputs compares a stereo source with a mono one on a stereo track (both inputs carry the
// same samples, and channel 1 takes channel 0's output wherever the models allow it), per model,
// block size and with or without the cabinet.
//
// The processor creates its user folders and copies impulse responses when it is constructed:
// tests/TestHome.cpp, linked into this binary, points HOME and XDG at a temporary folder first
// when the benchmark runs with the real user's home.

#include "dsp/IRCabProcessor.h"
#include "processor/ModelFactory.h"
#include "processor/PluginProcessor.h"
#include "processor/Trubaxon.h"
#include "tests/ProcessorRigSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File defaultImpulseResponse()
{
    return juce::File(TRUBAXON_RESOURCES_DIR).getChildFile("ir/Trubaxon Default Cab.wav");
}

// Decaying harmonic plucks, a new note every quarter second: a guitar-like signal, two seconds.
// Both channels carry the same samples (a mono source), or channel 1 another string's plucks.
juce::AudioBuffer<float> plucks(bool identical = true)
{
    const int length = static_cast<int>(2 * rate);
    juce::AudioBuffer<float> s(2, length);
    s.clear();
    const double notes[] { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    const int spacing = static_cast<int>(rate / 4);
    for (int c = 0; c < 2; ++c)
        for (int start = 0, n = 0; start < length; start += spacing, ++n)
            for (int i = start; i < length; ++i)
            {
                const double t = (i - start) / rate;
                const double note = notes[(n + (c == 1 && !identical ? 2 : 0)) % 6];
                double v = 0.0;
                for (int h = 1; h <= 8; ++h)
                    v += std::sin(2.0 * M_PI * note * h * t) / h * std::exp(-t * (2.0 + h));
                s.addSample(c, i, static_cast<float>(0.4 * v));
            }
    return s;
}

struct RigOptions
{
    int channel = 0;
    int model = -1; // the channel's own model when negative
    int blockSize = 512;
    bool identical = true;
    bool cabinet = true; // both cabinet switches
};

class PluginRig
{
public:
    // A stereo source (the two inputs differ), as before the identical-input case was measured apart.
    explicit PluginRig(int channel) : PluginRig(RigOptions { channel, -1, blockSize, false, true }) {}

    explicit PluginRig(const RigOptions& options)
        : block(options.blockSize), signal(plucks(options.identical)), buffer(2, options.blockSize)
    {
        processor = makeFactoryProcessor(irCabs);
        const float on = options.cabinet ? 1.0f : 0.0f;
        for (int c = 0; c < 3; ++c)
        {
            set(processor->parameterIds.cabButtonIds[c][0], on);
            set(processor->parameterIds.cabButtonIds[c][1], on);
            processor->setCabFileName(c, defaultImpulseResponse().getFullPathName());
        }
        if (options.model >= 0)
            set(processor->parameterIds.selectedAmpIds[options.channel], static_cast<float>(options.model));
        set("channel", static_cast<float>(options.channel));
        processor->setPlayConfigDetails(2, 2, rate, block);
        processor->prepareToPlay(rate, block);
        if (!options.cabinet)
            return;
        // The host's audio thread runs while the loader thread reads the impulse response.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!irLoaded() && std::chrono::steady_clock::now() < deadline)
        {
            render();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Channel 1's cabinet needs no file of its own while it stands in for channel 0's.
    bool irLoaded() const
    {
        for (size_t i = 0; i < irCabs.size(); ++i)
            if (irCabs[i]->isIRLoadPending() || !irCabs[i]->isIRLoaded())
                if (!(i == 1 && cabShared))
                    return false;
        return !irCabs.empty();
    }

    void set(const juce::String& id, float raw)
    {
        auto* p = processor->parameterState.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(raw));
    }

    int selectedModel(int channel) const
    {
        return static_cast<int>(processor->parameterState.getRawParameterValue(
                                                              processor->parameterIds.selectedAmpIds[channel])
                                    ->load());
    }

    // One block of the signal, from where the last one ended.
    void render()
    {
        if (position + block > signal.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, signal, c, position, block);
        position += block;
        const auto sharedBefore = processor->getSharedCabBlocks();
        processor->processBlock(buffer, midi);
        cabShared = processor->getSharedCabBlocks() > sharedBefore;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    std::unique_ptr<TorlinAudioProcessor> processor;
    const int block;

private:
    std::vector<IRCabProcessor*> irCabs;
    juce::AudioBuffer<float> signal;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int position = 0;
    bool cabShared = false;
};

// Arguments: channel 0, 1, 2 (A Zumet, B Kelvo, C Ostra by default).
void BM_PluginStereo(benchmark::State& state)
{
    PluginRig rig(static_cast<int>(state.range(0)));
    if (!rig.irLoaded())
    {
        state.SkipWithError("impulse response did not load");
        return;
    }
    for (auto _ : state)
        rig.render();
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / rate,
                                                    benchmark::Counter::kIsRate);
    state.SetLabel(Trubaxon::ampIds[rig.selectedModel(static_cast<int>(state.range(0)))].toString().toStdString());
}

// Arguments: amplifier model (0 none, 1 Zumet, 2 Kelvo, 3 Ostra) on channel A, block size, cabinet
// (both switches) off or on, inputs different (0) or identical (1). "shared_blocks" is the share
// of blocks in which channel 1 took channel 0's amplifier-stage output; "shared_cab" the same for
// the cabinet.
void BM_PluginInputs(benchmark::State& state)
{
    RigOptions options;
    options.model = static_cast<int>(state.range(0));
    options.blockSize = static_cast<int>(state.range(1));
    options.cabinet = state.range(2) != 0;
    options.identical = state.range(3) != 0;
    PluginRig rig(options);
    if (options.cabinet && !rig.irLoaded())
    {
        state.SkipWithError("impulse response did not load");
        return;
    }
    const auto ampBefore = rig.processor->getSharedAmpBlocks();
    const auto cabBefore = rig.processor->getSharedCabBlocks();
    for (auto _ : state)
        rig.render();
    const auto blocks = static_cast<double>(state.iterations());
    state.counters["realtime"] = benchmark::Counter(blocks * options.blockSize / rate, benchmark::Counter::kIsRate);
    state.counters["shared_blocks"] = static_cast<double>(rig.processor->getSharedAmpBlocks() - ampBefore) / blocks;
    state.counters["shared_cab"] = static_cast<double>(rig.processor->getSharedCabBlocks() - cabBefore) / blocks;
    state.SetLabel(Trubaxon::ampIds[options.model].toString().toStdString() + (options.cabinet ? " cab" : " no cab")
                   + (options.identical ? " identical" : " different"));
}

// A model change on channel A runs two models for three blocks. Each iteration switches between
// channel A's default model and the argument's model and renders the three blocks of the change;
// "block_time" is the CPU time of one of them (seconds), "realtime" the factor while changing.
void BM_PluginModelChangeBlocks(benchmark::State& state)
{
    PluginRig rig(0);
    const int home = rig.selectedModel(0);
    const int other = static_cast<int>(state.range(0));
    const auto& id = rig.processor->parameterIds.selectedAmpIds[0];
    bool toOther = true;
    for (auto _ : state)
    {
        rig.set(id, static_cast<float>(toOther ? other : home));
        toOther = !toOther;
        for (int b = 0; b < 3; ++b)
            rig.render();
    }
    const double blocks = 3.0 * static_cast<double>(state.iterations());
    state.counters["realtime"] = benchmark::Counter(blocks * blockSize / rate, benchmark::Counter::kIsRate);
    state.counters["block_time"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel((Trubaxon::ampIds[home].toString() + " <-> " + Trubaxon::ampIds[other].toString()).toStdString());
}

void BM_PluginStateSave(benchmark::State& state)
{
    PluginRig rig(0);
    juce::MemoryBlock chunk;
    for (auto _ : state)
    {
        rig.processor->getStateInformation(chunk);
        benchmark::DoNotOptimize(chunk.getData());
    }
    state.counters["bytes"] = static_cast<double>(chunk.getSize());
}

// Restoring applies the document as a preset load does, including the check of the active
// channel's impulse-response file.
void BM_PluginStateRestore(benchmark::State& state)
{
    PluginRig rig(0);
    juce::MemoryBlock chunk;
    rig.processor->getStateInformation(chunk);
    for (auto _ : state)
        rig.processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
}
} // namespace

BENCHMARK(BM_PluginStereo)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginInputs)->ArgsProduct({ { 0, 1, 2, 3 }, { 128, 512 }, { 0, 1 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginModelChangeBlocks)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginStateSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginStateRestore)->Unit(benchmark::kMicrosecond);
