// Identical inputs computed once: a processor that shares channel 0's work with channel 1 when
// both inputs carry the same samples must give, bit for bit, what a processor that always runs
// both channels gives (setIdenticalInputSharing(false)), through blocks that alternate identical
// and different inputs, model changes, knob fades, channel changes, impulse-response loads, a new
// prepare and odd blocks. Both processors get the same script; every output block and every peak
// is compared, and the shared processor's count of shared blocks shows where sharing happened.
// With long responses (10 s, and the longest the cabinet takes) the inputs part after a long
// shared stretch, within an engine cross-fade and right after a host's reset, with blocks of 37 to
// 4096 samples.

#include "ProcessorRigSupport.h"
#include "SanitizerBuild.h"

#include "dsp/NoCabProcessor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int prepared = 128;

// A folder of impulse responses for one test, removed afterwards.
struct IRFiles
{
    juce::File dir;
    juce::File first, second;

    IRFiles()
    {
        char pattern[] = "/tmp/trubaxon-identical-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        dir = juce::File(pattern);
        first = write("first.wav", 1500, 7u);
        second = write("second.wav", 2000, 11u);
    }
    ~IRFiles() { dir.deleteRecursively(); }
    IRFiles(const IRFiles&) = delete;
    IRFiles& operator=(const IRFiles&) = delete;

    // Decaying noise, 16-bit mono (at 48 kHz unless given).
    juce::File write(const char* name, int length, unsigned seed, double fileRate = rate) const
    {
        const auto file = dir.getChildFile(name);
        juce::AudioBuffer<float> ir(1, length);
        unsigned state = seed;
        for (int j = 0; j < length; ++j)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
            ir.setSample(0, j, noise * std::exp(-6.0f * static_cast<float>(j) / static_cast<float>(length)));
        }
        std::unique_ptr<juce::FileOutputStream> stream(file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), fileRate, 1, 16, {}, 0));
        if (writer == nullptr)
            std::abort();
        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer(ir, 0, length);
        return file;
    }
};

enum class Input
{
    identical,
    different,
    nanInBoth,   // identical, with the same non-finite sample in both channels
    nanInFirst,  // a non-finite sample in channel 0 only
    mono,        // a one-channel buffer
};

enum class CabKind
{
    impulseResponse, // the product's cabinet (its state copy may be refused: then it runs on both channels)
    copyable,        // a cabinet that copies (the pass-through one): the whole chain can be shared
};

struct Side
{
    std::vector<IRCabProcessor*> irCabs;
    std::unique_ptr<TorlinAudioProcessor> processor;
};

class Rig
{
public:
    Rig(CabKind kind, const IRFiles& files) : secondFile(files.second.getFullPathName())
    {
        for (auto* side : { &reference, &shared })
        {
            if (kind == CabKind::impulseResponse)
                side->processor = makeFactoryProcessor(side->irCabs);
            else
                side->processor = std::make_unique<TorlinAudioProcessor>(
                    [](int m) { return createAmpProcessor(m); },
                    [](int) { return std::make_unique<NoCabProcessor>(); });
        }
        reference.processor->setIdenticalInputSharing(false);

        // Channel A convolves and cuts highs; B and C only cut highs (no file load follows a change to them).
        set("A-cabbutton0", 1.0f);
        set("A-cabbutton1", 1.0f);
        set("B-cabbutton0", 0.0f);
        set("B-cabbutton1", 1.0f);
        set("C-cabbutton0", 0.0f);
        set("C-cabbutton1", 1.0f);
        set("A-selectedamp", 0.0f);
        set("channel", 0.0f);
        for (int c = 0; c < 3; ++c)
            both([&](TorlinAudioProcessor& p) { p.setCabFileName(c, files.first.getFullPathName()); });
        prepare();
    }

    void set(const juce::String& id, float raw)
    {
        both([&](TorlinAudioProcessor& p) {
            auto* param = p.parameterState.getParameter(id);
            param->setValueNotifyingHost(param->convertTo0to1(raw));
            // A channel's file reaches the cabinets on another thread: both sides before the next block.
            p.finishChannelHandOver();
        });
    }

    void both(const std::function<void(TorlinAudioProcessor&)>& action)
    {
        action(*reference.processor);
        action(*shared.processor);
    }

    void prepare()
    {
        both([](TorlinAudioProcessor& p) {
            p.setPlayConfigDetails(2, 2, rate, prepared);
            p.prepareToPlay(rate, prepared);
        });
    }

    // One block through both processors; false (with a failure recorded) when the outputs differ.
    bool block(Input input, int n, bool compare, const std::string& where)
    {
        const int channels = input == Input::mono ? 1 : 2;
        juce::AudioBuffer<float> source(channels, n);
        for (int j = 0; j < n; ++j)
        {
            const double t = static_cast<double>(time + j) / rate;
            const auto x = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 110.0 * t)
                                              + 0.1 * std::sin(2.0 * M_PI * 1340.0 * t) * std::sin(2.0 * M_PI * 3.0 * t));
            source.setSample(0, j, silent ? 0.0f : x);
            if (channels > 1)
                source.setSample(1, j, silent ? 0.0f : x);
        }
        if (input == Input::different)
            for (int j = 0; j < n; ++j)
                source.addSample(1, j, 0.05f * static_cast<float>(std::sin(0.02 * static_cast<double>(time + j))));
        if (input == Input::nanInBoth || input == Input::nanInFirst)
            for (int c = 0; c < (input == Input::nanInBoth ? 2 : 1); ++c)
                source.setSample(c, n / 3, std::numeric_limits<float>::quiet_NaN());
        time += n;

        juce::AudioBuffer<float> out[2];
        const auto sharedBefore = shared.processor->getSharedCabBlocks();
        int s = 0;
        for (auto* side : { &reference, &shared })
        {
            out[s].makeCopyOf(source);
            side->processor->processBlock(out[s], midi);
            ++s;
        }
        cabSharedLastBlock = shared.processor->getSharedCabBlocks() > sharedBefore;
        if (!compare)
            return true;
        for (int c = 0; c < channels; ++c)
            if (std::memcmp(out[0].getReadPointer(c), out[1].getReadPointer(c), sizeof(float) * static_cast<size_t>(n))
                != 0)
            {
                ADD_FAILURE() << where << ": channel " << c << " differs";
                return false;
            }
        return true;
    }

    // One block of the same samples on both inputs through both processors, then as long a pause
    // as the block lasts, so that the loader threads run at their own speed against the audio as
    // in a host. Each processor's two outputs must be the same, bit for bit, in every block: the
    // two cabinet instances of a channel change response in the same block. With `compare` the
    // processors' outputs must match as well.
    bool pacedBlock(int n, bool compare, const std::string& where)
    {
        juce::AudioBuffer<float> out[2];
        int s = 0;
        for (auto* side : { &reference, &shared })
        {
            auto& buffer = out[s++];
            buffer.setSize(2, n);
            for (int j = 0; j < n; ++j)
            {
                const double t = static_cast<double>(time + j) / rate;
                const auto x = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 110.0 * t)
                                                  + 0.2 * std::sin(2.0 * M_PI * 1870.0 * t) * std::sin(2.0 * M_PI * 5.0 * t));
                buffer.setSample(0, j, x);
                buffer.setSample(1, j, x);
            }
            side->processor->processBlock(buffer, midi);
        }
        time += n;
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(1.0e6 * n / rate)));
        const auto bytes = sizeof(float) * static_cast<size_t>(n);
        for (int k = 0; k < 2; ++k)
            if (std::memcmp(out[k].getReadPointer(0), out[k].getReadPointer(1), bytes) != 0)
            {
                ADD_FAILURE() << where << ": " << (k == 0 ? "running both channels" : "sharing")
                              << ", channel 1 differs from channel 0";
                return false;
            }
        if (compare && std::memcmp(out[0].getReadPointer(0), out[1].getReadPointer(0), bytes) != 0)
        {
            ADD_FAILURE() << where << ": sharing differs from running both channels";
            return false;
        }
        return true;
    }

    // Every cabinet instance of both processors has nothing left to load or fade.
    bool cabinetsIdle() const
    {
        for (const auto* side : { &reference, &shared })
            for (const auto* cab : side->irCabs)
                if (!cab->canStandInForTwin())
                    return false;
        return true;
    }

    // The peak levels are running maxima: taken from both processors, they must be the same.
    void comparePeaks(const std::string& where)
    {
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ(reference.processor->inputPeakLevels[c].exchange(0.0f),
                      shared.processor->inputPeakLevels[c].exchange(0.0f))
                << where << ": input peak " << c;
            EXPECT_EQ(reference.processor->outputPeakLevels[c].exchange(0.0f),
                      shared.processor->outputPeakLevels[c].exchange(0.0f))
                << where << ": output peak " << c;
        }
    }

    // Silence, with the active channel on the model without amplifier, until every cabinet that runs
    // has taken its impulse response over, then long enough for the old responses to have left
    // every history. The convolution takes a new response over on its loader thread's time, so the
    // blocks of this stretch may differ between the processors and are not compared; afterwards
    // both hold the same state.
    bool settleImpulseResponse(std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        silent = true;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!(loaded(reference, false) && loaded(shared, cabSharedLastBlock)))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            block(Input::identical, prepared, false, "");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int b = 0; b < 60; ++b)
            block(Input::identical, prepared, false, "");
        silent = false;
        // The peaks of this stretch hold the old responses' tails, cut when each loader finished:
        // they differ as the blocks may, and are dropped.
        for (auto* side : { &reference, &shared })
            for (int c = 0; c < 2; ++c)
            {
                side->processor->inputPeakLevels[c].store(0.0f);
                side->processor->outputPeakLevels[c].store(0.0f);
            }
        return true;
    }

    Side reference, shared;
    const juce::String secondFile;

private:
    // Channel 1's cabinet instance needs no file of its own while it stands in for channel 0's.
    static bool loaded(const Side& side, bool secondShared)
    {
        for (size_t i = 0; i < side.irCabs.size(); ++i)
        {
            const auto* cab = side.irCabs[i];
            if (cab->isIRLoadPending() || !cab->isIRLoaded())
                if (!(i == 1 && secondShared))
                    return false;
        }
        return true;
    }

    juce::MidiBuffer midi;
    juce::int64 time = 0;
    bool silent = false;
    bool cabSharedLastBlock = false;
};

// One step of a script: an action on both processors, then blocks of one kind.
struct Step
{
    std::function<void(Rig&)> action;
    int blocks = 0;
    Input input = Input::identical;
    int expectShared = -1; // amplifier stage shared in all (1), none (0) of the blocks; -1 unchecked
    int blockSize = prepared;
    bool settle = false; // after the action: silence until the impulse response is taken over
};

auto set(const char* id, float raw)
{
    return [id = juce::String(id), raw](Rig& r) { r.set(id, raw); };
}

auto setAll(std::vector<std::pair<const char*, float>> values)
{
    return [values](Rig& r) {
        for (const auto& [id, raw] : values)
            r.set(id, raw);
    };
}

Step blocks(int count, Input input, int expectShared, int blockSize = prepared)
{
    return { nullptr, count, input, expectShared, blockSize, false };
}

Step then(std::function<void(Rig&)> action, int count, Input input, int expectShared)
{
    return { std::move(action), count, input, expectShared, prepared, false };
}

Step settleAfter(std::function<void(Rig&)> action)
{
    return { std::move(action), 0, Input::identical, -1, prepared, true };
}

struct Script
{
    const char* name;
    std::vector<Step> steps;
};

// Every script starts on channel A with the model without amplifier and the first impulse response
// settled: its pair and Zumet's (the model the processor starts on) hold the same state in both
// instances. A pair whose instances ran on different inputs stays unshared.
std::vector<Script> scripts()
{
    using I = Input;
    return {
        { "InputLevelMuteAndFades",
          {
              then(set("A-selectedamp", 1.0f), 6, I::identical, 1),
              then(set("inlevel", 0.8f), 2, I::identical, 1), // the input-level ramp
              then(set("mute", 1.0f), 2, I::identical, 1),
              then(set("mute", 0.0f), 1, I::identical, 1),
              // amplifier fades (bass and output level) and the hi-cut fade, then the inputs differ within them
              then(setAll({ { "A-ampslider1", 0.9f }, { "A-ampslider4", 0.3f }, { "A-cabslider0", 0.9f } }), 3,
                   I::identical, 1),
              then(set("inlevel", 0.6f), 1, I::different, 0),
              blocks(3, I::identical, 0),
              then(set("A-ampslider0", 0.2f), 2, I::different, 0),
              blocks(4, I::identical, 0),
          } },
        { "ModelChanges",
          {
              then(set("A-selectedamp", 2.0f), 1, I::identical, 1),
              blocks(1, I::different, 0), // during the change: both models' pairs part
              blocks(4, I::identical, 0),
              then(set("A-selectedamp", 3.0f), 3, I::identical, 0), // Kelvo still sounds
              blocks(2, I::identical, 1),                           // Ostra alone
              then(set("A-selectedamp", 1.0f), 1, I::identical, 1),
              then(set("A-selectedamp", 3.0f), 2, I::identical, 1), // the change called off
              then(set("A-selectedamp", 1.0f), 1, I::identical, 1),
              then(set("A-selectedamp", 2.0f), 4, I::identical, 0), // a third model during the change
              blocks(2, I::different, 0),
              blocks(2, I::identical, 0),
          } },
        { "ChannelChanges",
          {
              then(set("A-selectedamp", 1.0f), 4, I::identical, 1),
              then(set("channel", 1.0f), 4, I::identical, 1), // B: Kelvo
              then(setAll({ { "B-ampslider2", 0.9f }, { "B-cabslider0", 0.2f } }), 2, I::identical, 1),
              then(set("channel", 2.0f), 1, I::identical, 1), // C: Ostra
              blocks(1, I::different, 0),
              blocks(3, I::identical, 0),
              then(set("channel", 1.0f), 5, I::identical, 0),
              then(set("A-selectedamp", 0.0f), 1, I::identical, 0),
              settleAfter(set("channel", 0.0f)), // A again: its file is handed to the cabinet once more
              then(set("A-selectedamp", 1.0f), 5, I::identical, 1),
              blocks(2, I::different, 0),
              blocks(2, I::identical, 0),
          } },
        { "ImpulseResponseLoadAndPrepare",
          {
              then(set("A-selectedamp", 1.0f), 3, I::identical, 1),
              then(set("A-selectedamp", 0.0f), 1, I::identical, 1),
              // a new file, and a new prepare while channel 1's instances stand in for channel 0's
              settleAfter([](Rig& r) {
                  r.both([&r](TorlinAudioProcessor& p) { p.setCabFileName(0, r.secondFile); });
                  r.prepare();
              }),
              then(set("A-selectedamp", 1.0f), 4, I::identical, 1),
              blocks(1, I::different, 0),
              blocks(2, I::identical, 0),
              then(set("A-selectedamp", 3.0f), 3, I::identical, 0),
              blocks(2, I::identical, 1),
              blocks(2, I::different, 0),
          } },
        { "OddBlocks",
          {
              then(set("A-selectedamp", 2.0f), 4, I::identical, 1),
              blocks(1, I::nanInBoth, 1),
              blocks(1, I::identical, 1, 1),
              blocks(1, I::identical, 1, 100),
              blocks(1, I::identical, 1, 300), // longer than prepared
              blocks(1, I::nanInFirst, 0),
              then(set("A-selectedamp", 3.0f), 3, I::identical, 0),
              blocks(2, I::identical, 1),
              blocks(1, I::mono, 0),
              blocks(3, I::identical, 0), // channel 1's Ostra did not run in the mono block
              then(set("A-selectedamp", 1.0f), 3, I::identical, 0),
              blocks(2, I::identical, 1),
          } },
    };
}

struct Case
{
    Script script;
    CabKind cab;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.script.name << (c.cab == CabKind::impulseResponse ? " with the impulse-response cabinet" : " with a cabinet that copies");
}

class IdenticalInputs : public ::testing::TestWithParam<Case>
{
};

TEST_P(IdenticalInputs, SharedProcessingMatchesProcessingBothChannels)
{
    const auto& param = GetParam();
    IRFiles files;
    Rig rig(param.cab, files);
    ASSERT_TRUE(rig.settleImpulseResponse());

    int stepIndex = 0;
    bool cabPairEqual = true;
    for (const auto& step : param.script.steps)
    {
        const std::string where = std::string(param.script.name) + " step " + std::to_string(stepIndex++);
        if (step.action)
            step.action(rig);
        if (step.settle)
        {
            ASSERT_TRUE(rig.settleImpulseResponse()) << where;
            continue;
        }
        // A file handed to the cabinet (a channel change) makes both instances run until it is loaded.
        const bool loadIdle = std::all_of(rig.shared.irCabs.begin(), rig.shared.irCabs.end(),
                                          [](const IRCabProcessor* c) { return c->canStandInForTwin(); });
        const auto before = rig.shared.processor->getSharedAmpBlocks();
        const auto cabBefore = rig.shared.processor->getSharedCabBlocks();
        for (int b = 0; b < step.blocks; ++b)
            ASSERT_TRUE(rig.block(step.input, step.blockSize, true, where + " block " + std::to_string(b)));
        rig.comparePeaks(where);
        const auto sharedBlocks = rig.shared.processor->getSharedAmpBlocks() - before;
        if (step.expectShared >= 0)
        {
            EXPECT_EQ(sharedBlocks, step.expectShared == 1 ? step.blocks : 0) << where;
        }
        // With no load to start or finish, either cabinet is shared along with the amplifier stage
        // until its instances have run on different inputs.
        cabPairEqual = cabPairEqual && step.input == Input::identical;
        if (step.expectShared == 1 && cabPairEqual && loadIdle)
        {
            EXPECT_EQ(rig.shared.processor->getSharedCabBlocks() - cabBefore, step.blocks) << where << ": cabinet";
        }
    }
    EXPECT_EQ(rig.reference.processor->getSharedAmpBlocks(), 0);
    EXPECT_EQ(rig.reference.processor->getSharedCabBlocks(), 0);
    EXPECT_GT(rig.shared.processor->getSharedCabBlocks(), 0);
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (auto cab : { CabKind::impulseResponse, CabKind::copyable })
        for (const auto& s : scripts())
            all.push_back({ s, cab });
    return all;
}

// Impulse responses handed over while the audio runs, at the loaders' own speed: a long one
// (1 s), a superseding one before the first is built, short ones. In every block each processor's
// channels match; once every load has settled and the last response has filled the histories,
// sharing matches running both channels.
class TwinLoads : public ::testing::TestWithParam<int>
{
};

TEST_P(TwinLoads, BothChannelsTakeEveryResponseOverInTheSameBlock)
{
    const int n = GetParam();
    IRFiles files;
    const auto longFile = files.write("long.wav", 48000, 13u);
    const auto midFile = files.write("mid.wav", 9600, 17u);
    Rig rig(CabKind::impulseResponse, files);
    ASSERT_TRUE(rig.settleImpulseResponse());
    rig.both([n](TorlinAudioProcessor& p) {
        p.setPlayConfigDetails(2, 2, rate, n);
        p.prepareToPlay(rate, n);
    });

    auto handOver = [&rig](const juce::File& file) {
        rig.both([&file](TorlinAudioProcessor& p) { p.setCabFileName(0, file.getFullPathName()); });
    };
    // Blocks until every load has settled (bounded), then `extra` more.
    auto runUntilIdle = [&](const std::string& where, int extra) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int b = 0;
        while (!rig.cabinetsIdle())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ADD_FAILURE() << where << ": the loads did not settle";
                return false;
            }
            if (!rig.pacedBlock(n, false, where + " block " + std::to_string(b++)))
                return false;
        }
        for (int i = 0; i < extra; ++i)
            if (!rig.pacedBlock(n, false, where + " block " + std::to_string(b++)))
                return false;
        return true;
    };

    handOver(longFile);
    ASSERT_TRUE(runUntilIdle("long", 20));
    handOver(midFile);
    ASSERT_TRUE(runUntilIdle("mid", 5));
    handOver(longFile);
    for (int b = 0; b < 3; ++b)
        ASSERT_TRUE(rig.pacedBlock(n, false, "long again, block " + std::to_string(b)));
    handOver(files.second); // before the long one is built
    ASSERT_TRUE(runUntilIdle("superseding", 0));
    handOver(longFile);
    ASSERT_TRUE(runUntilIdle("long last", 0));

    // The long response's length and a cross-fade later the old responses have left every history.
    for (int b = 0; b < (48000 + 2400 + 8192) / n + 1; ++b)
        ASSERT_TRUE(rig.pacedBlock(n, false, "tail block " + std::to_string(b)));
    for (int b = 0; b < 4096 / n; ++b)
        ASSERT_TRUE(rig.pacedBlock(n, true, "settled block " + std::to_string(b)));
    EXPECT_GT(rig.shared.processor->getSharedCabBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TwinLoads, ::testing::Values(32, 128, 512));

// How the inputs come to part in a long-response render.
enum class Parting
{
    afterSharing, // after a long shared stretch (channel 1's cabinet followed channel 0's all along)
    duringFade,   // within the engine cross-fade of a new load (both instances run then)
    afterReset    // in the first block after a host's reset
};

struct LongCase
{
    bool longest; // the longest response the cabinet takes, or 10 s
    int blockSize;
    Parting parting;
};

void PrintTo(const LongCase& c, std::ostream* os)
{
    *os << (c.longest ? "longest" : "10 s") << ", blocks of " << c.blockSize << ", parting "
        << (c.parting == Parting::afterSharing ? "after sharing" : c.parting == Parting::duringFade ? "during a fade" : "after a reset");
}

class LongResponses : public ::testing::TestWithParam<LongCase>
{
};

// A long response's cabinet pair shares for seconds, stops sharing at host resets and at the
// loads of another response (and starts again after each), then the inputs part and alternate;
// rendered offline, so every load lands in the same block in both processors and every block is
// compared, bit for bit, with running both channels. Sharing stops and starts again without a
// copy of the response's input spectra; any spectrum the follower missed would show here.
TEST_P(LongResponses, ShareAndPartBitForBitAsRunningBothChannels)
{
    const auto& param = GetParam();
    const int n = param.blockSize;
    IRFiles files;
    const auto main = param.longest ? files.write("longest.wav", 990000, 23u, 11025.0) : files.write("ten.wav", 480000, 19u);
    const auto other = files.write("other.wav", 480000, 29u);
    ASSERT_LE(main.getSize(), IRCabProcessor::maxFileBytes);
    Rig rig(CabKind::impulseResponse, files);
    rig.both([n](TorlinAudioProcessor& p) {
        p.setPlayConfigDetails(2, 2, rate, n);
        p.prepareToPlay(rate, n);
    });
    rig.both([&main](TorlinAudioProcessor& p) { p.setCabFileName(0, main.getFullPathName()); });
    ASSERT_TRUE(rig.settleImpulseResponse(std::chrono::seconds(120)));
    ASSERT_EQ(rig.shared.irCabs[0]->getLoadedResponseLength(), param.longest ? IRCabProcessor::maxResponseLength : 480000);
    rig.both([](TorlinAudioProcessor& p) { p.setNonRealtime(true); });

    int step = 0;
    auto stretch = [&](Input input, int samples) {
        const std::string where = "step " + std::to_string(step++);
        for (int done = 0; done < samples; done += n)
            if (!rig.block(input, n, true, where + " at " + std::to_string(done)))
                return false;
        rig.comparePeaks(where);
        return true;
    };
    auto reset = [&rig] { rig.both([](TorlinAudioProcessor& p) { p.reset(); }); };
    auto load = [&rig](const juce::File& f) { rig.both([&f](TorlinAudioProcessor& p) { p.setCabFileName(0, f.getFullPathName()); }); };
    auto sharedCab = [&rig] { return rig.shared.processor->getSharedCabBlocks(); };

    auto before = sharedCab();
    ASSERT_TRUE(stretch(Input::identical, 48000));
    EXPECT_GE(sharedCab() - before, 48000 / n) << "shared from the settling on";
    reset();
    ASSERT_TRUE(stretch(Input::identical, 14400));
    load(other);
    before = sharedCab();
    ASSERT_TRUE(stretch(Input::identical, 24000));
    EXPECT_GT(sharedCab() - before, 0) << "shared again after the load's cross-fade";
    reset();
    ASSERT_TRUE(stretch(Input::identical, 9600));
    switch (param.parting)
    {
        case Parting::afterSharing: break;
        case Parting::duringFade:
            load(main);
            ASSERT_TRUE(stretch(Input::identical, 1000));
            break;
        case Parting::afterReset: reset(); break;
    }
    before = sharedCab();
    ASSERT_TRUE(stretch(Input::different, 14400));
    EXPECT_EQ(sharedCab(), before);
    for (int k = 0; k < 8; ++k)
    {
        ASSERT_TRUE(stretch(Input::identical, 2400));
        ASSERT_TRUE(stretch(Input::different, 2400 + 37 * k));
    }
}

std::vector<LongCase> longCases()
{
    std::vector<LongCase> all;
    for (const bool longest : { false, true })
        for (const int blockSize : { 37, 64, 512, 4096 })
            for (const auto parting : { Parting::afterSharing, Parting::duringFade, Parting::afterReset })
            {
                if (longest && (blockSize == 37 || blockSize == 64))
                    continue;
                if (sanitizerBuild
                    && !((longest && blockSize == 512 && parting == Parting::afterSharing)
                         || (!longest && blockSize == 64 && parting == Parting::duringFade)))
                    continue;
                all.push_back({ longest, blockSize, parting });
            }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Renders, LongResponses, ::testing::ValuesIn(longCases()),
                         [](const ::testing::TestParamInfo<LongCase>& tp) {
                             const auto& c = tp.param;
                             return std::string(c.longest ? "Longest" : "TenSeconds") + "_Blocks" + std::to_string(c.blockSize)
                                    + (c.parting == Parting::afterSharing ? "_PartAfterSharing"
                                       : c.parting == Parting::duringFade ? "_PartDuringFade"
                                                                          : "_PartAfterReset");
                         });

INSTANTIATE_TEST_SUITE_P(Scripts, IdenticalInputs, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& tp) {
                             return std::string(tp.param.script.name)
                                    + (tp.param.cab == CabKind::impulseResponse ? "_IRCab" : "_CopyableCab");
                         });
} // namespace
