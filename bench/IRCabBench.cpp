// The impulse-response cabinet on one audio channel at 48 kHz, in blocks of 32 to 512 samples,
// with a 200 ms or a 500 ms impulse response. "realtime" is seconds of audio per CPU second of
// the audio thread.

#include "dsp/IRCabProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Both the written WAV and every prepare and processBlock call use this rate, so the file and the
// processing agree.
constexpr double rate = 48000.0;
// Each of the rig's five work buffers holds 12 times this, which covers every block size
// registered below, up to 512.
constexpr int maxBlock = 512;

// A decaying-noise impulse response of `seconds`, written to a temporary WAV.
juce::File writeImpulseResponse(const juce::File& dir, double seconds)
{
    // At 48 kHz, 0.2 s gives 9600 taps and 0.5 s gives 24000.
    const int length = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> ir(1, length);
    // A fixed seed writes the same response on every run, so results compare across runs.
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    // The envelope's time constant is 0.04 × 48000 = 1920 samples (40 ms), so at the end of a 200
    // ms response the noise is down to e^-5, about 0.7 %.
    for (int i = 0; i < length; ++i)
        ir.setSample(0, i, dist(gen) * std::exp(-static_cast<float>(i) / (0.04f * static_cast<float>(rate))));

    const auto file = dir.getChildFile("bench-ir.wav");
    // Removing any earlier file first makes the stream start from an empty file.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer(ir, 0, length);
    return file;
}

// Holds one cabinet and everything its prepare and processBlock calls share: the same five work
// pointers and knob address go to both, and run() processes the one-block buffer in place.
struct CabinetRig
{
    IRCabProcessor cab;
    int block;
    std::vector<std::vector<float>> workStore = std::vector<std::vector<float>>(5, std::vector<float>(12 * maxBlock));
    float* work[5] {};
    std::vector<float> buffer;
    // Both on by default; runCabinet sets the second from its hiCut flag.
    bool switches[2] { true, true };
    float knob = 0.5f;

    explicit CabinetRig(int blockSize) : block(blockSize), buffer(static_cast<size_t>(blockSize))
    {
        // The pointers must be filled before prepareToPlay, which receives the array.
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
void runCabinet(benchmark::State& state, double seconds, bool hiCut, bool fading)
{
    const int block = static_cast<int>(state.range(0));
    // A folder name not yet in use; it is removed on every exit path below.
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("trubaxon-ircab-bench", "", false);
    dir.createDirectory();
    CabinetRig rig(block);
    rig.switches[1] = hiCut;
    // A nonzero return means the cabinet refused the file.
    if (rig.cab.setFileName(0, writeImpulseResponse(dir, seconds).getFullPathName()) != 0)
    {
        state.SkipWithError("impulse response rejected");
        dir.deleteRecursively();
        return;
    }
    // Runs a silent block every millisecond for up to 20 s until the cabinet reports the response
    // loaded, so the timed loop starts from a loaded response.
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
    // Filled once; each iteration copies it in again because processing overwrites the buffer.
    fillNoise(input, gen);
    int blocks = 0;
    for (auto _ : state)
    {
        if (fading)
            rig.knob = (blocks * block / 20480) % 2 == 0 ? 0.9f : 0.1f; // a new fade every 20480 samples
        std::copy(input.begin(), input.end(), rig.buffer.begin());
        rig.run();
        benchmark::DoNotOptimize(rig.buffer.data());
        ++blocks;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
    // With kIsRate the seconds of audio are divided by the measured time, so 50 means 50 s of
    // audio per second.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
    dir.deleteRecursively();
}

void BM_IRCab_Convolution200ms(benchmark::State& state) { runCabinet(state, 0.2, false, false); }
void BM_IRCab_Convolution500ms(benchmark::State& state) { runCabinet(state, 0.5, false, false); }
void BM_IRCab_Convolution200msHiCut(benchmark::State& state) { runCabinet(state, 0.2, true, false); }
void BM_IRCab_Convolution200msHiCutFading(benchmark::State& state) { runCabinet(state, 0.2, true, true); }
} // namespace

// The argument is the block size.
BENCHMARK(BM_IRCab_Convolution200ms)->Arg(32)->Arg(64)->Arg(128)->Arg(512);
BENCHMARK(BM_IRCab_Convolution500ms)->Arg(32)->Arg(64)->Arg(128)->Arg(512);
// The hi-cut variants run only at 512 samples, to compare with the plain 200 ms case at that size.
BENCHMARK(BM_IRCab_Convolution200msHiCut)->Arg(512);
BENCHMARK(BM_IRCab_Convolution200msHiCutFading)->Arg(512);
