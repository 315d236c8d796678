// Realtime factor of the whole processor (seconds of audio per CPU second), stereo at 48 kHz:
// steady on one model, and while the active channel's model changes every few blocks (two models
// run during a change); with a stereo source (the inputs differ) or a mono one (both inputs carry
// the same samples, so channel 1 takes channel 0's output).
// Also the cost of a prepare and of a host's reset, with and without an impulse response loaded,
// and of the blocks in which identical inputs start and stop being computed once.
#include "dsp/IRCabProcessor.h"
#include "processor/PluginProcessor.h"
#include "tests/ProcessorRigSupport.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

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

namespace
{
// The impulse responses a reset is measured with.
enum class Response
{
    none,         // no file loaded
    defaultCab,   // the default cabinet the plug-in carries
    oneSecond,    // 1 s of decaying noise, a 32-bit float WAV at 48 kHz
    tenSeconds,   // 10 s of it (1.92 MB, near the file size limit)
    longest       // 90 s at 11.025 kHz, 16 bits (1.98 MB): the length cap after resampling
};

// A decaying-noise response as a WAV in the benchmark's home folder.
juce::File writeResponse(const juce::String& name, double fileRate, int frames, int bits)
{
    juce::AudioBuffer<float> response(1, frames);
    juce::Random random(17);
    for (int i = 0; i < frames; ++i)
        response.setSample(0, i, 0.9f * (random.nextFloat() * 2.0f - 1.0f)
                                     * std::exp(-static_cast<float>(i) / (0.3f * static_cast<float>(frames))));
    const auto file = juce::File(benchHome).getChildFile(name);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), fileRate, 1, bits, {}, 0));
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(response, 0, frames))
        return {};
    return file;
}

juce::File responseFile(Response response)
{
    switch (response)
    {
        case Response::none:
            return {};
        case Response::defaultCab:
            return juce::File(TRUBAXON_RESOURCES_DIR).getChildFile("ir/Trubaxon Default Cab.wav");
        case Response::oneSecond:
            return writeResponse("one-second.wav", 48000.0, 48000, 32);
        case Response::tenSeconds:
            return writeResponse("ten-seconds.wav", 48000.0, 480000, 32);
        case Response::longest:
            return writeResponse("longest.wav", 11025.0, 990000, 16);
    }
    return {};
}
} // namespace

// A host's reset of the whole processor (reset()), stereo, 512-sample blocks, at the rate given:
// with the knobs of the last prepare (each amplifier model takes back its prepared state) or
// with knobs moved since (each designs its filters and settles them); channel A's cabinet with no
// response or one of those above, loaded and running; a stereo source, or a mono one (both inputs
// alike, so the two cabinets of the channel may run as one). Before each reset (outside the time
// measured) one block of 64 samples runs, as a host plays between two resets. Reported as time
// per call.
void ProcessorReset(benchmark::State& state)
{
    pointHomeAway();
    const double rate = static_cast<double>(state.range(0));
    const bool knobsMoved = state.range(1) != 0;
    const auto response = static_cast<Response>(state.range(2));
    const bool identical = state.range(3) != 0;
    std::vector<IRCabProcessor*> irCabs;
    auto processor = makeFactoryProcessor(irCabs);
    const auto set = [&](const juce::String& id, float raw) {
        auto* p = processor->parameterState.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(raw));
    };
    if (response != Response::none)
    {
        const auto file = responseFile(response);
        if (!file.existsAsFile() || processor->setCabFileName(0, file.getFullPathName()) != 0)
        {
            state.SkipWithError("impulse response not written or rejected");
            return;
        }
        set(processor->parameterIds.cabButtonIds[0][0], 1.0f);
    }
    set("channel", 0.0f);
    processor->setPlayConfigDetails(2, 2, rate, 512);
    processor->prepareToPlay(rate, 512);
    if (knobsMoved)
        set("A-ampslider0", 0.9f);

    constexpr int block = 64;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    juce::Random random(3);
    const auto render = [&] {
        for (int j = 0; j < block; ++j)
        {
            const float v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample(0, j, v);
            buffer.setSample(1, j, identical ? v : 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        }
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    };
    if (response != Response::none)
    {
        // Each cabinet of the channel runs its response (channel 1's may stand in for channel 0's).
        const auto loaded = [&] {
            return irCabs.size() >= 2 && irCabs[0]->isIRLoaded()
                   && (irCabs[1]->isIRLoaded() || processor->getSharedCabBlocks() > 0);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!loaded() && std::chrono::steady_clock::now() < deadline)
        {
            render();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!loaded())
        {
            state.SkipWithError("impulse response did not load");
            return;
        }
        state.counters["taps"] = irCabs[0]->getLoadedResponseLength();
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        render();
        state.ResumeTiming();
        processor->reset();
    }
}

namespace
{
// The channel's two impulse-response cabinets as the processor drives them for identical inputs.
struct CabinetPair
{
    IRCabProcessor cabs[2];
    std::vector<float> workStore[2][5];
    float* work[2][5] {};
    float knob = 0.5f;

    void prepare(double rate, int block)
    {
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 5; ++i)
            {
                workStore[c][i].assign(static_cast<size_t>(12 * block), 0.0f);
                work[c][i] = workStore[c][i].data();
            }
            float k = knob;
            cabs[c].prepareToPlay(rate, block, &k, work[c]);
        }
    }
    void process(int c, float* buffer, int n)
    {
        float k = knob;
        bool switches[2] { true, true };
        cabs[c].processBlock(buffer, 48000.0, n, switches, &k, work[c]);
    }
};
} // namespace

// The blocks in which a stereo source's two inputs start and stop carrying the same samples, for the
// impulse-response cabinet (the amplifier models' states are small), 48 kHz, 64-sample blocks,
// after the response's length of input (every input spectrum in use): the channel's two cabinet
// instances are driven as the processor drives them. Transition 0: sharing starts (channel 1's
// instance is made to stand in, then channel 0's runs the block for both); 1: sharing stops
// (channel 1's instance takes channel 0's state over, then both run); 2: an ordinary shared block;
// 3: an ordinary block of both. Between two measured blocks a few blocks run unmeasured. Reported
// as time per block.
void CabinetShareTransition(benchmark::State& state)
{
    pointHomeAway();
    const auto response = static_cast<Response>(state.range(0));
    const int transition = static_cast<int>(state.range(1));
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    auto pair = std::make_unique<CabinetPair>();
    pair->prepare(rate, block);
    const auto file = responseFile(response);
    for (auto& cab : pair->cabs)
        if (!file.existsAsFile() || cab.setFileName(0, file.getFullPathName()) != 0)
        {
            state.SkipWithError("impulse response not written or rejected");
            return;
        }
    std::vector<float> buffer(block);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(pair->cabs[0].isIRLoaded() && pair->cabs[1].isIRLoaded()) && std::chrono::steady_clock::now() < deadline)
    {
        for (int c = 0; c < 2; ++c)
        {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            pair->process(c, buffer.data(), block);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!(pair->cabs[0].isIRLoaded() && pair->cabs[1].isIRLoaded()) || !pair->cabs[1].copyStateFrom(pair->cabs[0]))
    {
        state.SkipWithError("impulse response did not load");
        return;
    }
    const int taps = pair->cabs[0].getLoadedResponseLength();
    state.counters["taps"] = taps;

    juce::Random random(5);
    std::vector<float> input(block);
    const auto next = [&] {
        for (auto& v : input)
            v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
    };
    const auto both = [&] {
        for (int c = 0; c < 2; ++c)
        {
            std::copy(input.begin(), input.end(), buffer.begin());
            pair->process(c, buffer.data(), block);
        }
    };
    const auto shared = [&] {
        std::copy(input.begin(), input.end(), buffer.begin());
        pair->process(0, buffer.data(), block);
        pair->cabs[1].followTwinBlock(pair->cabs[0]);
    };
    // The response's length of input, in long blocks, through both.
    {
        std::vector<float> longInput(4096), copy(4096);
        bool switches[2] { true, true };
        for (int done = 0; done < taps + 8192; done += 4096)
        {
            for (auto& v : longInput)
                v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
            for (int c = 0; c < 2; ++c)
            {
                copy = longInput;
                float k = pair->knob;
                pair->cabs[c].processBlock(copy.data(), rate, 4096, switches, &k, pair->work[c]);
            }
        }
    }
    const bool sharedBefore = transition == 1 || transition == 2;
    if (sharedBefore)
        (void) pair->cabs[1].beginTwinShare(pair->cabs[0]);
    for (auto _ : state)
    {
        // Unmeasured: a few blocks in the state the measured one starts from.
        for (int b = 0; b < 3; ++b)
        {
            next();
            sharedBefore ? shared() : both();
        }
        next();
        const auto start = std::chrono::steady_clock::now();
        if (transition == 0)
            (void) pair->cabs[1].beginTwinShare(pair->cabs[0]);
        if (transition == 1)
            (void) pair->cabs[1].copyStateFrom(pair->cabs[0]);
        (transition == 0 || transition == 2) ? shared() : both();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer.data());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Unmeasured: back to the state the next measured block starts from.
        if (transition == 0)
            (void) pair->cabs[1].copyStateFrom(pair->cabs[0]);
        if (transition == 1)
            (void) pair->cabs[1].beginTwinShare(pair->cabs[0]);
    }
}

BENCHMARK(ProcessorPrepare)->Unit(benchmark::kMillisecond);
// Arguments: response (1 the default cabinet, 3 10 s, 4 the longest), transition (0 sharing
// starts, 1 it stops, 2 a shared block, 3 a block of both).
BENCHMARK(CabinetShareTransition)
    ->ArgsProduct({ { 1, 3, 4 }, { 0, 1, 2, 3 } })
    ->UseManualTime()
    ->MinTime(0.2)
    ->Unit(benchmark::kMicrosecond);
// Arguments: sample rate, knobs as prepared (0) or moved (1), response (0 none, 1 the default
// cabinet, 2 1 s, 3 10 s, 4 the longest), inputs different (0) or alike (1).
BENCHMARK(ProcessorReset)
    ->ArgsProduct({ { 44100, 48000, 96000 }, { 0, 1 }, { 0 }, { 0 } })
    ->ArgsProduct({ { 48000, 96000 }, { 0, 1 }, { 1, 2, 3, 4 }, { 0, 1 } })
    ->MinTime(0.1)
    ->Unit(benchmark::kMicrosecond);
// Arguments: block size, amplifier-model index (0 none, 1 Zumet, 2 Kelvo, 3 Ostra), inputs
// different (0) or identical (1).
BENCHMARK(ProcessorSteady)->ArgsProduct({ { 64, 512 }, { 0, 1, 2, 3 }, { 0, 1 } });
BENCHMARK(ProcessorSwitching)->ArgsProduct({ { 512 }, { 1, 2, 3 }, { 0, 1 } });
