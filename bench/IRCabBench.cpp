// The impulse-response cabinet on one audio channel at 48 kHz in 512-sample blocks, with a
// 200 ms impulse response. "realtime" is seconds of audio per CPU second of the audio thread.

#include "dsp/IRCabProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A 200 ms decaying-noise impulse response, written to a temporary WAV.
juce::File writeImpulseResponse(const juce::File& dir)
{
    const int length = static_cast<int>(0.2 * rate);
    juce::AudioBuffer<float> ir(1, length);
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < length; ++i)
        ir.setSample(0, i, dist(gen) * std::exp(-static_cast<float>(i) / (0.04f * static_cast<float>(rate))));

    const auto file = dir.getChildFile("bench-ir.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer(ir, 0, length);
    return file;
}

struct CabinetRig
{
    IRCabProcessor cab;
    std::vector<std::vector<float>> workStore = std::vector<std::vector<float>>(5, std::vector<float>(12 * block));
    float* work[5] {};
    std::vector<float> buffer = std::vector<float>(block);
    bool switches[2] { true, true };
    float knob = 0.5f;

    CabinetRig()
    {
        for (int i = 0; i < 5; ++i)
            work[i] = workStore[static_cast<size_t>(i)].data();
        cab.prepareToPlay(rate, block, &knob, work);
    }

    void run() { cab.processBlock(buffer.data(), rate, block, switches, &knob, work); }
};

void fillNoise(std::vector<float>& v, std::mt19937& gen)
{
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& x : v)
        x = dist(gen);
}

// Convolution with gain, then the hi-cut (steady, or fading from one row to another throughout).
void runCabinet(benchmark::State& state, bool hiCut, bool fading)
{
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("trubaxon-ircab-bench", "", false);
    dir.createDirectory();
    CabinetRig rig;
    rig.switches[1] = hiCut;
    if (rig.cab.setFileName(0, writeImpulseResponse(dir).getFullPathName()) != 0)
    {
        state.SkipWithError("impulse response rejected");
        dir.deleteRecursively();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!rig.cab.isIRLoaded() && std::chrono::steady_clock::now() < deadline)
    {
        std::fill(rig.buffer.begin(), rig.buffer.end(), 0.0f);
        rig.run();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!rig.cab.isIRLoaded())
    {
        state.SkipWithError("impulse response did not load");
        dir.deleteRecursively();
        return;
    }

    std::mt19937 gen(1);
    std::vector<float> input(block);
    fillNoise(input, gen);
    int blocks = 0;
    for (auto _ : state)
    {
        if (fading)
            rig.knob = (blocks / 40) % 2 == 0 ? 0.9f : 0.1f; // a new fade every 40 blocks
        std::copy(input.begin(), input.end(), rig.buffer.begin());
        rig.run();
        benchmark::DoNotOptimize(rig.buffer.data());
        ++blocks;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
    dir.deleteRecursively();
}

void BM_IRCab_Convolution200ms(benchmark::State& state) { runCabinet(state, false, false); }
void BM_IRCab_Convolution200msHiCut(benchmark::State& state) { runCabinet(state, true, false); }
void BM_IRCab_Convolution200msHiCutFading(benchmark::State& state) { runCabinet(state, true, true); }
} // namespace

BENCHMARK(BM_IRCab_Convolution200ms);
BENCHMARK(BM_IRCab_Convolution200msHiCut);
BENCHMARK(BM_IRCab_Convolution200msHiCutFading);
