// The whole plug-in as a host runs it: the processor, stereo at 48 kHz in blocks of 512, with each
// channel's default amplifier model (A Zumet, B Kelvo, C Ostra) and our default impulse response
// loaded, both cabinet switches on. "realtime" is seconds of (stereo) audio per CPU second of the
// thread that renders. Also the cost of the blocks of a model change, and of saving and
// restoring the host state chunk.
//
// The processor creates its user folders and copies impulse responses when it is constructed:
// tests/TestHome.cpp, linked into this binary, points HOME and XDG at a temporary folder first
// when the benchmark runs with the real user's home.

#include "dsp/IRCabProcessor.h"
#include "processor/ModelFactory.h"
#include "processor/PluginProcessor.h"
#include "processor/Trubaxon.h"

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
juce::AudioBuffer<float> plucks()
{
    const int length = static_cast<int>(2 * rate);
    juce::AudioBuffer<float> s(2, length);
    s.clear();
    const double notes[] { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    const int spacing = static_cast<int>(rate / 4);
    for (int start = 0, n = 0; start < length; start += spacing, ++n)
        for (int i = start; i < length; ++i)
        {
            const double t = (i - start) / rate;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin(2.0 * M_PI * notes[n % 6] * h * t) / h * std::exp(-t * (2.0 + h));
            s.addSample(0, i, static_cast<float>(0.4 * v));
            s.addSample(1, i, static_cast<float>(0.4 * v));
        }
    return s;
}

class PluginRig
{
public:
    explicit PluginRig(int channel)
    {
        processor = std::make_unique<TorlinAudioProcessor>(
            [](int m) { return createAmpProcessor(m); },
            [this](int m) {
                auto cab = createCabProcessor(m);
                if (auto* ir = dynamic_cast<IRCabProcessor*>(cab.get()))
                    irCabs.push_back(ir);
                return cab;
            });
        for (int c = 0; c < 3; ++c)
        {
            set(processor->parameterIds.cabButtonIds[c][0], 1.0f);
            set(processor->parameterIds.cabButtonIds[c][1], 1.0f);
            processor->setCabFileName(c, defaultImpulseResponse().getFullPathName());
        }
        set("channel", static_cast<float>(channel));
        processor->setPlayConfigDetails(2, 2, rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
        // The host's audio thread runs while the loader thread reads the impulse response.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!irLoaded() && std::chrono::steady_clock::now() < deadline)
        {
            render();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool irLoaded() const
    {
        for (auto* cab : irCabs)
            if (cab->isIRLoadPending() || !cab->isIRLoaded())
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
        if (position + blockSize > signal.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, signal, c, position, blockSize);
        position += blockSize;
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    std::unique_ptr<TorlinAudioProcessor> processor;

private:
    std::vector<IRCabProcessor*> irCabs;
    juce::AudioBuffer<float> signal = plucks();
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    int position = 0;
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
BENCHMARK(BM_PluginModelChangeBlocks)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginStateSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginStateRestore)->Unit(benchmark::kMicrosecond);
