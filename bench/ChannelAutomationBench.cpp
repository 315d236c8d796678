// "channel" automated from the processing thread, as a guitarist switches channels in a song: JUCE's
// VST3 wrapper applies a host's parameter changes inside process() (the LV2 wrapper inside run()),
// so the change and everything it sets off run on the audio thread, in the block's time.
//
// Stereo at 48 kHz in blocks of 128 (a budget of 2.67 ms a block), every channel on one long
// floating-point impulse response (32-bit float WAV of just under 2,000,000 bytes, the largest the
// cabinet accepts), both cabinet switches on. The blocks are paced to real time, as a host's audio
// thread runs, and every 16th block first switches "channel" (A, B, A, ...) with
// setValueNotifyingHost on the rendering thread, as the wrapper does. Each block's wall time
// (the parameter change included) is measured; the counters give the worst block, the 99th and
// 99.9th percentiles (ms) and the number of blocks over the budget. The same of the rendering
// thread's CPU time ("cpu_" counters) tells work done in the block from waiting (a lock, the
// disk) and from the thread being preempted on a loaded machine.
//
// Argument 1: another thread (the editor, a state restore) also hands the active channel its file
// every 100 ms meanwhile. Argument 2: no channel switch at all, the cost of the response alone.

#include "dsp/IRCabProcessor.h"
#include "processor/PluginProcessor.h"
#include "tests/ProcessorRigSupport.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000.0 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1.0e6;
}

constexpr double automationRate = 48000.0;
constexpr int automationBlock = 128;
constexpr int switchEvery = 16;
constexpr int measuredBlocks = 1600; // 100 channel switches, 4.3 s of audio

// A decaying noise response of `frames` taps as a 32-bit float WAV.
bool writeFloatResponse(const juce::File& file, int frames)
{
    juce::AudioBuffer<float> response(1, frames);
    juce::Random random(23);
    for (int i = 0; i < frames; ++i)
        response.setSample(0, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp(-static_cast<float>(i) / 60000.0f));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), automationRate, 1, 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer(response, 0, frames);
}

void BM_ChannelAutomation(benchmark::State& state)
{
    const bool concurrentHandOvers = state.range(0) == 1;
    const bool switching = state.range(0) != 2;
    const juce::TemporaryFile scratch(".wav");
    const auto irFile = scratch.getFile();
    // 499,000 frames: 1,996,000 bytes of samples plus the header.
    if (!writeFloatResponse(irFile, 499000) || irFile.getSize() > IRCabProcessor::maxFileBytes)
    {
        state.SkipWithError("could not write the impulse response");
        return;
    }

    std::vector<IRCabProcessor*> irCabs;
    auto processor = makeFactoryProcessor(irCabs);
    const auto set = [&](const juce::String& id, float raw) {
        auto* p = processor->parameterState.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(raw));
    };
    for (int c = 0; c < 3; ++c)
    {
        set(processor->parameterIds.cabButtonIds[c][0], 1.0f);
        set(processor->parameterIds.cabButtonIds[c][1], 1.0f);
        processor->setCabFileName(c, irFile.getFullPathName());
    }
    set("channel", 0.0f);
    processor->setPlayConfigDetails(2, 2, automationRate, automationBlock);
    processor->prepareToPlay(automationRate, automationBlock);

    juce::AudioBuffer<float> buffer(2, automationBlock);
    juce::MidiBuffer midi;
    juce::Random random(5);
    const auto render = [&] {
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < automationBlock; ++j)
                buffer.setSample(c, j, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    };
    const auto loaded = [&] {
        return std::all_of(irCabs.begin(), irCabs.end(), [](const IRCabProcessor* c) { return c->isIRLoaded(); });
    };
    const auto warmUpDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!loaded() && std::chrono::steady_clock::now() < warmUpDeadline)
    {
        render();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!loaded())
    {
        state.SkipWithError("impulse response did not load");
        return;
    }

    auto* channel = processor->parameterState.getParameter("channel");
    const auto blockPeriod = std::chrono::duration<double>(automationBlock / automationRate);
    std::vector<double> blockMs, blockCpuMs;
    blockMs.reserve(measuredBlocks);
    blockCpuMs.reserve(measuredBlocks);

    for (auto _ : state)
    {
        std::atomic<bool> stop { false };
        std::thread other;
        if (concurrentHandOvers)
            other = std::thread([&] {
                while (!stop.load())
                {
                    processor->setCabFileName(processor->selectedChannel.load(), irFile.getFullPathName());
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });

        blockMs.clear();
        blockCpuMs.clear();
        int nextChannel = 1;
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < measuredBlocks; ++b)
        {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      blockPeriod * static_cast<double>(b)));
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < automationBlock; ++j)
                    buffer.setSample(c, j, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
            const double cpu0 = threadCpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            if (switching && b % switchEvery == 0)
            {
                channel->setValueNotifyingHost(channel->convertTo0to1(static_cast<float>(nextChannel)));
                nextChannel = 1 - nextChannel;
            }
            processor->processBlock(buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            blockCpuMs.push_back(threadCpuMs() - cpu0);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
            blockMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        stop.store(true);
        if (other.joinable())
            other.join();
    }

    const double budgetMs = 1000.0 * automationBlock / automationRate;
    const auto report = [&](std::vector<double> sorted, const std::string& prefix) {
        std::sort(sorted.begin(), sorted.end());
        const auto percentile = [&](double p) {
            const auto index = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
            return sorted[std::min(index, sorted.size() - 1)];
        };
        state.counters[prefix + "worst_ms"] = sorted.back();
        state.counters[prefix + "p999_ms"] = percentile(0.999);
        state.counters[prefix + "p99_ms"] = percentile(0.99);
        state.counters[prefix + "median_ms"] = percentile(0.5);
        state.counters[prefix + "over_budget"] = static_cast<double>(
            std::count_if(sorted.begin(), sorted.end(), [budgetMs](double ms) { return ms > budgetMs; }));
    };
    report(blockMs, "");
    report(blockCpuMs, "cpu_");
    state.counters["blocks"] = static_cast<double>(blockMs.size());
    state.SetLabel(!switching ? "no channel switch"
                   : concurrentHandOvers ? "with hand-overs from another thread" : "channel automation alone");
}
} // namespace

BENCHMARK(BM_ChannelAutomation)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
