/*
 * Measures the Kelvo and Ostra amplifier models one channel at a time: runModel prepares a model
 * with fixed knobs and five work buffers, then feeds it a looping one-second tone block by block
 * and reports seconds of audio per second. modelArgs spans three rates and two block sizes; the
 * unfused variants run only 48 kHz with 512 samples. A separate benchmark times single calls of
 * the Ostra tone-network design.
 */
#include "dsp/KelvoProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/OstraProcessorFilters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// One channel through a model with steady knobs: a guitar-like decaying tone, block after block.
// "realtime" = seconds of audio per CPU second.
template <class Model>
void runModel(benchmark::State& state, bool fused = true)
{
    const double sampleRate = static_cast<double>(state.range(0));
    const int blockSize = static_cast<int>(state.range(1));
    // Each work buffer holds 12 blocks; the same pointers and knob array go to prepare and to
    // every processBlock.
    std::vector<float> storage[5];
    float* work[5];
    for (int i = 0; i < 5; ++i)
    {
        storage[i].assign(static_cast<size_t>(12 * blockSize), 0.0f);
        work[i] = storage[i].data();
    }
    float knobs[7] { 0.6f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    Model model;
    model.setFusedChain(fused);
    model.prepareToPlay(sampleRate, blockSize, true, knobs, work);

    // One second of source at the benchmark's rate: a 110 Hz tone decaying by e^-3 over that
    // second.
    const int period = static_cast<int>(sampleRate);
    std::vector<float> source(static_cast<size_t>(period));
    for (int i = 0; i < period; ++i)
    {
        const double t = i / sampleRate;
        source[static_cast<size_t>(i)] =
            0.5f * static_cast<float>(std::exp(-3.0 * t) * std::sin(2.0 * 3.14159265358979 * 110.0 * t));
    }
    std::vector<float> buffer(static_cast<size_t>(blockSize));
    int pos = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            buffer[static_cast<size_t>(i)] = source[static_cast<size_t>(pos)];
            // Wraps at the period, so at 48 kHz with 512-sample blocks the tone restarts about
            // every 94 blocks.
            pos = pos + 1 < period ? pos + 1 : 0;
        }
        model.processBlock(buffer.data(), sampleRate, blockSize, true, knobs, work);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / sampleRate,
                                                    benchmark::Counter::kIsRate);
}

void modelArgs(benchmark::internal::Benchmark* b)
{
    // Six rate and block-size pairs per model.
    for (int rate : { 44100, 48000, 96000 })
        for (int block : { 64, 512 })
            b->Args({ rate, block });
}

void BM_Kelvo(benchmark::State& state) { runModel<KelvoProcessor>(state); }
void BM_Ostra(benchmark::State& state) { runModel<OstraProcessor>(state); }
// The same without running consecutive filters in one loop, for comparison.
void BM_KelvoUnfused(benchmark::State& state) { runModel<KelvoProcessor>(state, false); }
void BM_OstraUnfused(benchmark::State& state) { runModel<OstraProcessor>(state, false); }

// One design of the Ostra tone network, as a fade start does on the audio thread.
void BM_OstraToneDesign(benchmark::State& state)
{
    float master = 0.3f;
    for (auto _ : state)
    {
        // Sweeps master from 0.3 to 0.9 in 0.001 steps, about 600 calls, then restarts, so
        // consecutive designs get different values.
        master = master < 0.9f ? master + 0.001f : 0.3f;
        auto c = OstraFilters::toneNetwork(576000.0, master, 0.4f, 0.6f, 0.7f, 0.2f);
        benchmark::DoNotOptimize(c);
    }
}
} // namespace

BENCHMARK(BM_Kelvo)->Apply(modelArgs);
BENCHMARK(BM_Ostra)->Apply(modelArgs);
BENCHMARK(BM_KelvoUnfused)->Args({ 48000, 512 });
BENCHMARK(BM_OstraUnfused)->Args({ 48000, 512 });
BENCHMARK(BM_OstraToneDesign);
