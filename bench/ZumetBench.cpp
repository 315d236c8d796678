/*
 * Times ZumetProcessor's block processing on a synthetic guitar-like signal, for several sample
 * rates and block sizes, with its fused chain on or off. plucks builds two seconds of audio once.
 * zumetBlock sets the chain mode, calls prepareToPlay with the knobs and five work buffers, and
 * only then loops: it copies the next block into a buffer, hands it to processBlock, and counts
 * the samples. The "realtime" counter reports seconds of audio per second of CPU.
 */
#include "dsp/ZumetProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// Decaying harmonic plucks, a new note every quarter second: a guitar-like test signal.
std::vector<float> plucks(double rate, int length)
{
    const double notes[] { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    std::vector<float> s(static_cast<size_t>(length), 0.0f);
    // The spacing is a quarter of the rate, for example 12,000 samples at 48 kHz, so two seconds
    // hold eight notes that overlap and add.
    const int spacing = static_cast<int>(rate / 4);
    for (int start = 0, n = 0; start < length; start += spacing, ++n)
    {
        const double f0 = notes[n % 6];
        for (int i = start; i < length; ++i)
        {
            const double t = (i - start) / rate;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin(2.0 * M_PI * f0 * h * t) / h * std::exp(-t * (2.0 + h));
            s[static_cast<size_t>(i)] += static_cast<float>(0.4 * v);
        }
    }
    return s;
}

void zumetBlock(benchmark::State& state, bool fused)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    // Each of the five work buffers holds 12 blocks, for example 6144 floats for a block of 512.
    std::vector<std::vector<float>> storage(5, std::vector<float>(static_cast<size_t>(12 * block)));
    float* work[5];
    for (int i = 0; i < 5; ++i)
        work[i] = storage[static_cast<size_t>(i)].data();
    float knobs[] { 0.6f, 0.5f, 0.5f, 0.6f, 0.5f };
    ZumetProcessor model;
    model.setFusedChain(fused);
    model.prepareToPlay(rate, block, true, knobs, work);

    const auto signal = plucks(rate, static_cast<int>(rate) * 2);
    std::vector<float> buffer(static_cast<size_t>(block));
    size_t position = 0;
    int64_t samples = 0;
    for (auto _ : state)
    {
        // The position wraps before a block would run past the signal's end; at 48 kHz, 187 blocks
        // of 512 fit into 96,000 samples.
        if (position + static_cast<size_t>(block) > signal.size())
            position = 0;
        std::copy_n(signal.begin() + static_cast<long>(position), block, buffer.begin());
        position += static_cast<size_t>(block);
        model.processBlock(buffer.data(), rate, block, true, knobs, work);
        benchmark::DoNotOptimize(buffer.data());
        samples += block;
    }
    // Seconds of audio (one channel) per second of CPU time.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
}

void BM_ZumetProcessBlock(benchmark::State& state) { zumetBlock(state, true); }
void BM_ZumetProcessBlockFilterByFilter(benchmark::State& state) { zumetBlock(state, false); }
} // namespace

BENCHMARK(BM_ZumetProcessBlock)->ArgsProduct({ { 44100, 48000, 96000 }, { 64, 512 } });
BENCHMARK(BM_ZumetProcessBlockFilterByFilter)->Args({ 48000, 512 });
