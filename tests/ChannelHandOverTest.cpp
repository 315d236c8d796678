// The hand-over of a channel's impulse-response file to the processor's two cabinet instances.
//
// A host may change "channel" on its audio thread (JUCE's VST3 wrapper applies parameter changes
// inside process(), the LV2 wrapper inside run()): the change switches the channel at once and
// leaves the file's hand-over to another thread, with no look at the file system and no wait for
// a lock that another thread holds, and the cabinets end on the file the active channel stores.
//
// The two instances take a hand-over in the same block; one that reaches them on either side of a
// block still leaves both on the newest file.

#include "dsp/IRCabProcessor.h"
#include "processor/ModelFactory.h"
#include "processor/PluginProcessor.h"
#include "tests/FileSystemAudit.h"
#include "tests/IRCabTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace IRCabTestSupport;

namespace
{
// The product's impulse-response cabinet behind hooks: a step run once before or after its next
// block (on the audio thread), and a gate that holds a hand-over inside setFileName.
class ProbeCab : public CabProcessor
{
public:
    IRCabProcessor inner;
    std::function<void()> beforeNextBlock, afterNextBlock, duringNextPrepare;
    std::atomic<bool> gateClosed { false };
    std::atomic<bool> heldAtGate { false };

    juce::String getCabId() const override { return inner.getCabId(); }
    int getNbSliders() const override { return inner.getNbSliders(); }
    int getNbButtons() const override { return inner.getNbButtons(); }
    int getNbFiles() const override { return inner.getNbFiles(); }
    int setFileName(int slot, const juce::String& path) override
    {
        while (gateClosed.load())
        {
            heldAtGate.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        heldAtGate.store(false);
        return inner.setFileName(slot, path);
    }
    void prepareToPlay(double sampleRate, int blockSize, float* knobs, float** work) override
    {
        inner.prepareToPlay(sampleRate, blockSize, knobs, work);
        runOnce(duringNextPrepare);
    }
    void processBlock(float* buffer, double sampleRate, int numSamples, bool* switches, float* knobs,
                      float** work) override
    {
        runOnce(beforeNextBlock);
        inner.processBlock(buffer, sampleRate, numSamples, switches, knobs, work);
        runOnce(afterNextBlock);
    }
    void releaseResources() override { inner.releaseResources(); }
    void reset(float* knobs) override { inner.reset(knobs); }
    bool copyStateFrom(const CabProcessor& other) override
    {
        const auto* probe = dynamic_cast<const ProbeCab*>(&other);
        return probe != nullptr && inner.copyStateFrom(probe->inner);
    }
    bool canStandInForTwin() const override { return inner.canStandInForTwin(); }
    TwinChange prepareTwinChange() override { return inner.prepareTwinChange(); }
    void allowTwinChange(bool allowed) override { inner.allowTwinChange(allowed); }
    bool hasDueHandOver() const override { return inner.hasDueHandOver(); }
    void startDueHandOver() override { inner.startDueHandOver(); }
    bool awaitStartedLoad(double deadlineMs) override { return inner.awaitStartedLoad(deadlineMs); }

private:
    static void runOnce(std::function<void()>& step)
    {
        if (!step)
            return;
        auto run = std::move(step);
        step = nullptr;
        run();
    }
};

// The processor with the product's models, its two impulse-response cabinets behind ProbeCab;
// stereo at 48 kHz, both channels' inputs the same noise, each channel's cabinet switch on.
struct HandOverRig
{
    std::vector<ProbeCab*> cabs;
    std::unique_ptr<TorlinAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::minstd_rand random { 7 };
    int blockSize;

    explicit HandOverRig(int block) : buffer(2, block), blockSize(block)
    {
        processor = std::make_unique<TorlinAudioProcessor>(
            [](int m) { return createAmpProcessor(m); },
            [this](int m) -> std::unique_ptr<CabProcessor> {
                if (m != 1)
                    return createCabProcessor(m);
                auto cab = std::make_unique<ProbeCab>();
                cabs.push_back(cab.get());
                return cab;
            });
        for (int c = 0; c < 3; ++c)
            set(processor->parameterIds.cabButtonIds[c][0], 1.0f);
        processor->setPlayConfigDetails(2, 2, 48000.0, block);
    }

    void set(const juce::String& id, float raw)
    {
        auto* p = processor->parameterState.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(raw));
    }

    // One block of the same noise on both inputs; true when both outputs are bit-identical.
    bool block()
    {
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        for (int j = 0; j < blockSize; ++j)
        {
            const float x = noise(random);
            buffer.setSample(0, j, x);
            buffer.setSample(1, j, x);
        }
        processor->processBlock(buffer, midi);
        return std::memcmp(buffer.getReadPointer(0), buffer.getReadPointer(1),
                           sizeof(float) * static_cast<size_t>(blockSize))
               == 0;
    }

    // Both cabinets hold `file` and run its response alone, of `taps` taps.
    bool settledOn(const juce::File& file, int taps) const
    {
        for (const auto* cab : cabs)
            if (cab->inner.getFile() != file || !cab->inner.isIRLoaded()
                || cab->inner.getLoadedResponseLength() != taps)
                return false;
        return true;
    }

    // Renders blocks until both cabinets run `file` (bounded, so a fault fails instead of hanging);
    // counts the blocks whose outputs differ.
    bool renderUntilSettledOn(const juce::File& file, int taps, int* differingBlocks = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!settledOn(file, taps))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            const bool same = block();
            if (differingBlocks != nullptr && !same)
                ++*differingBlocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    int storedCode(int channel) const
    {
        const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
        return processor->nonParamState.cabFileErrors[channel];
    }

    juce::String storedPath(int channel) const
    {
        const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
        return processor->nonParamState.cabFileNames[channel];
    }
};

// A decaying noise response of `taps` taps, as a 32-bit float WAV at 48 kHz (the cabinet's check
// reads such a file whole, looking for NaN).
juce::File writeResponse(const juce::File& file, int taps, unsigned seed)
{
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<size_t>(taps));
    for (int i = 0; i < taps; ++i)
        samples[static_cast<size_t>(i)] = 0.5f * noise(random) * std::exp(-static_cast<float>(i) / (taps / 4.0f));
    return writeFloatWav(file, samples, 48000);
}

// Runs `work` on a thread of its own, the host's processing thread, while the editor hands channel
// A the file `newA` (held inside the first cabinet model, so the processor's hand-over lock is
// held) and this thread holds the non-parameter state's lock. True when `work` finished while
// both were held; both are released and every thread joined before it returns.
bool finishesWhileHandOverAndStateLockAreHeld(HandOverRig& rig, const juce::File& newA, const std::function<void()>& work)
{
    auto& p = *rig.processor;
    rig.cabs[0]->gateClosed.store(true);
    std::thread editor([&] { p.setCabFileName(0, newA.getFullPathName()); });
    while (!rig.cabs[0]->heldAtGate.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> done { false };
    std::thread processing;
    {
        const juce::ScopedLock heldByAnotherThread(p.nonParamState.cabFileLock);
        processing = std::thread([&] {
            work();
            done.store(true);
        });
        // Generous: the work waits for nothing, it can only be held up by a lock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool finished = done.load();
    rig.cabs[0]->gateClosed.store(false);
    processing.join();
    editor.join();
    return finished;
}

// The rig at 64-sample blocks, every channel on fileA (900 taps), prepared and settled on it;
// newA (1100 taps) is there for an editor's hand-over.
struct SettledOnA
{
    explicit SettledOnA(const char* folder)
        : tmp(folder), fileA(writeResponse(tmp.file("a.wav"), 900, 1)), newA(writeResponse(tmp.file("a2.wav"), 1100, 2))
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rig.processor->setCabFileName(c, fileA.getFullPathName()), 0);
        rig.processor->prepareToPlay(48000.0, 64);
        settled = rig.renderUntilSettledOn(fileA, 900);
    }

    TempDir tmp;
    juce::File fileA, newA;
    HandOverRig rig { 64 };
    bool settled = false;
};

enum class ChannelChange
{
    parameterInsideBlock, // the host's change as the VST3 wrapper applies it, then the block
    parameterChanged,     // the listener call itself
    setSelectedChannel
};

struct ChannelChangeCase
{
    const char* name;
    ChannelChange way;
};

class ChannelChangeOnProcessingThread : public ::testing::TestWithParam<ChannelChangeCase>
{
};
} // namespace

// The editor hands channel A a new file (the hand-over is held inside a cabinet model, with the
// hand-over under way), another thread holds the non-parameter state's lock, and the host's
// processing thread switches to channel B meanwhile: the switch and its block finish while both
// are held, with no file-system call, and the channel is B at once. Once they are released the
// cabinets end on B's file (the switch came last), B's status code is its file's, and A keeps
// the file the editor gave it.
TEST_P(ChannelChangeOnProcessingThread, TouchesNoFileWaitsForNoLockAndEndsOnTheChannelsFile)
{
    TempDir tmp("trubaxon-channel-hand-over");
    const auto fileA = writeResponse(tmp.file("a.wav"), 900, 1);
    const auto fileB = writeResponse(tmp.file("b.wav"), 1500, 2);
    const auto fileC = writeResponse(tmp.file("c.wav"), 700, 3);
    const auto newA = writeResponse(tmp.file("a2.wav"), 1100, 4);

    HandOverRig rig(64);
    auto& p = *rig.processor;
    ASSERT_EQ(rig.cabs.size(), 2u);
    ASSERT_EQ(p.setCabFileName(1, fileB.getFullPathName()), 0);
    ASSERT_EQ(p.setCabFileName(2, fileC.getFullPathName()), 0);
    ASSERT_EQ(p.setCabFileName(0, fileA.getFullPathName()), 0);
    p.prepareToPlay(48000.0, 64);
    ASSERT_TRUE(rig.renderUntilSettledOn(fileA, 900));

    int fileSystemCalls = -1;
    int channelRightAfter = -1;
    EXPECT_TRUE(finishesWhileHandOverAndStateLockAreHeld(rig, newA, [&] {
        const FileSystemAudit audit;
        switch (GetParam().way)
        {
            case ChannelChange::parameterInsideBlock:
                rig.set("channel", 1.0f);
                rig.block();
                break;
            case ChannelChange::parameterChanged:
                p.parameterChanged("channel", 1.0f);
                break;
            case ChannelChange::setSelectedChannel:
                p.setSelectedChannel(1);
                break;
        }
        channelRightAfter = p.selectedChannel.load();
        fileSystemCalls = audit.calls();
    })) << "the channel change waited for a lock another thread held";

    EXPECT_EQ(fileSystemCalls, 0) << "file-system calls on the processing thread";
    EXPECT_EQ(channelRightAfter, 1);

    EXPECT_TRUE(rig.renderUntilSettledOn(fileB, 1500)) << "the cabinets end on channel B's file";
    EXPECT_EQ(rig.storedCode(1), 0);
    EXPECT_EQ(rig.storedPath(1), fileB.getFullPathName());
    EXPECT_EQ(rig.storedPath(0), newA.getFullPathName());
    EXPECT_EQ(rig.storedCode(0), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ChannelChangeOnProcessingThread,
                         ::testing::Values(ChannelChangeCase { "ParameterInsideBlock", ChannelChange::parameterInsideBlock },
                                           ChannelChangeCase { "ParameterChanged", ChannelChange::parameterChanged },
                                           ChannelChangeCase { "SetSelectedChannel", ChannelChange::setSelectedChannel }),
                         [](const ::testing::TestParamInfo<ChannelChangeCase>& c) { return std::string(c.param.name); });

// Every one of the 36 parameters, changed on the host's processing thread inside a block as the
// wrappers change it, each one moved and moved back, while an editor hand-over is held inside a
// cabinet (so the processor's hand-over lock is held) and another thread holds the non-parameter
// state's lock: every change and its block return while both are held, with no file-system call.
TEST(ChannelHandOver, EveryParameterChangeOnProcessingThreadTouchesNoFileAndWaitsForNoLock)
{
    SettledOnA settled("trubaxon-parameter-changes");
    ASSERT_TRUE(settled.settled);
    auto& rig = settled.rig;
    auto& p = *rig.processor;
    const auto& newA = settled.newA;
    const auto params = p.getParameters();
    ASSERT_EQ(params.size(), 36);

    const int n = params.size();
    std::vector<int> callsPerChange(static_cast<size_t>(2 * n), -1);
    EXPECT_TRUE(finishesWhileHandOverAndStateLockAreHeld(rig, newA, [&] {
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < n; ++i)
            {
                auto* param = params[i];
                const FileSystemAudit audit;
                param->setValueNotifyingHost(param->getValue() < 0.5f ? 0.9f : 0.1f);
                rig.block();
                callsPerChange[static_cast<size_t>(round * n + i)] = audit.calls();
            }
    })) << "a parameter change waited for a lock another thread held";

    for (int k = 0; k < 2 * n; ++k)
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter&>(*params[k % n]).paramID;
        EXPECT_EQ(callsPerChange[static_cast<size_t>(k)], 0) << "file-system calls for " << id << ", round " << k / n;
    }
}

// A host's reset on its processing thread (Ardour resets LV2 instances there at the end of an
// export and at some locates), while an editor hand-over is held inside a cabinet and another thread
// holds the non-parameter state's lock: the reset returns with no file-system call. Made while
// nothing is held, it leaves both cabinets on their file and response, with no load started: no
// block after it changes anything, and the outputs stay alike.
TEST(ChannelHandOver, HostResetTouchesNoFileWaitsForNoLockAndKeepsTheResponse)
{
    SettledOnA settled("trubaxon-host-reset");
    ASSERT_TRUE(settled.settled);
    auto& rig = settled.rig;
    auto& p = *rig.processor;
    const auto& fileA = settled.fileA;
    const auto& newA = settled.newA;

    p.reset();
    EXPECT_TRUE(rig.settledOn(fileA, 900));
    for (const auto* cab : rig.cabs)
        EXPECT_TRUE(cab->inner.isLoadIdle()) << "the reset started a load";
    for (int b = 0; b < 20; ++b)
        EXPECT_TRUE(rig.block()) << "block " << b << " after the reset";
    EXPECT_TRUE(rig.settledOn(fileA, 900));

    int calls = -1;
    EXPECT_TRUE(finishesWhileHandOverAndStateLockAreHeld(rig, newA, [&] {
        const FileSystemAudit audit;
        p.reset();
        calls = audit.calls();
    })) << "the reset waited for a lock another thread held";
    EXPECT_EQ(calls, 0);
}

// Switching to a channel whose file went away since it was stored: the switch is still made on the
// processing thread without a look at the file, and the channel's status code then tells that the
// file is gone (1), as a check on the calling thread did; the cabinets pass dry.
TEST(ChannelHandOver, SwitchToAChannelWhoseFileWentAwayRecordsItsCode)
{
    TempDir tmp("trubaxon-channel-hand-over");
    const auto fileA = writeResponse(tmp.file("a.wav"), 900, 1);
    const auto fileB = writeResponse(tmp.file("b.wav"), 1500, 2);

    HandOverRig rig(128);
    auto& p = *rig.processor;
    ASSERT_EQ(p.setCabFileName(1, fileB.getFullPathName()), 0);
    ASSERT_EQ(p.setCabFileName(0, fileA.getFullPathName()), 0);
    p.prepareToPlay(48000.0, 128);
    ASSERT_TRUE(rig.renderUntilSettledOn(fileA, 900));
    ASSERT_TRUE(fileB.deleteFile());

    int calls = -1;
    std::thread processing([&] {
        const FileSystemAudit audit;
        rig.set("channel", 1.0f);
        rig.block();
        calls = audit.calls();
    });
    processing.join();
    EXPECT_EQ(calls, 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.storedCode(1) != 1 && std::chrono::steady_clock::now() < deadline)
    {
        rig.block();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(rig.storedCode(1), 1);
    EXPECT_EQ(rig.storedPath(1), fileB.getFullPathName());
    EXPECT_TRUE(rig.processor->nonParamState.needsUiSync.load()) << "the editor shows the new code";
    for (const auto* cab : rig.cabs)
        EXPECT_EQ(cab->inner.getFile(), juce::File());
}

// A second hand-over that reaches the first cabinet after the block's changes were noted but before
// it runs, and the second cabinet only after its block: each cabinet makes in that block the change
// that was noted (the first file's load), and both take the second file up in a later block
// together. At several block sizes the pair settles on the newest file, and left and right stay
// bit-identical throughout.
TEST(ChannelHandOver, TwinsSettleOnTheNewestFileWhateverSideOfABlockAHandOverReaches)
{
    TempDir tmp("trubaxon-twin-hand-over");
    const auto oldFile = writeResponse(tmp.file("old.wav"), 12000, 5);
    const auto firstFile = writeResponse(tmp.file("first.wav"), 6000, 6);
    const auto newestFile = writeResponse(tmp.file("newest.wav"), 3000, 7);

    for (const int blockSize : { 32, 128, 512 })
    {
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        HandOverRig rig(blockSize);
        auto& p = *rig.processor;
        p.setIdenticalInputSharing(false); // both instances run, so their outputs can be compared
        ASSERT_EQ(p.setCabFileName(0, oldFile.getFullPathName()), 0);
        p.prepareToPlay(48000.0, blockSize);
        ASSERT_TRUE(rig.renderUntilSettledOn(oldFile, 12000));

        ASSERT_EQ(p.setCabFileName(0, firstFile.getFullPathName()), 0);
        const auto newest = newestFile.getFullPathName();
        auto& first = rig.cabs[0]->inner;
        auto& second = rig.cabs[1]->inner;
        rig.cabs[0]->beforeNextBlock = [&first, newest] { EXPECT_EQ(first.setFileName(0, newest), 0); };
        rig.cabs[1]->afterNextBlock = [&second, newest] { EXPECT_EQ(second.setFileName(0, newest), 0); };

        int differing = 0;
        EXPECT_TRUE(rig.renderUntilSettledOn(newestFile, 3000, &differing))
            << "left " << first.getLoadedResponseLength() << " taps, right " << second.getLoadedResponseLength();
        for (int b = 0; b < 20; ++b)
            if (!rig.block())
                ++differing;
        EXPECT_EQ(differing, 0) << "blocks whose left and right differ";
    }
}

// A host switches "channel" while the processor prepares (here from inside the first cabinet
// model's prepare, after the processor read the channel it prepares the knobs of): every channel
// keeps its own file, in the processor and in the state it saves, and the cabinets end on the
// file of the channel switched to, with its code.
TEST(ChannelHandOver, SwitchDuringPrepareMovesNoFileBetweenChannels)
{
    TempDir tmp("trubaxon-prepare-switch");
    const juce::File files[] { writeResponse(tmp.file("a.wav"), 900, 1), writeResponse(tmp.file("b.wav"), 1500, 2),
                               writeResponse(tmp.file("c.wav"), 700, 3) };
    const int taps[] { 900, 1500, 700 };

    struct Case
    {
        int to;
        ChannelChange way;
    };
    const Case cases[] { { 1, ChannelChange::parameterInsideBlock },
                         { 2, ChannelChange::parameterInsideBlock },
                         { 1, ChannelChange::setSelectedChannel } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("to channel " + std::to_string(c.to));
        HandOverRig rig(64);
        auto& p = *rig.processor;
        for (int ch = 2; ch >= 0; --ch)
            ASSERT_EQ(p.setCabFileName(ch, files[ch].getFullPathName()), 0);
        p.prepareToPlay(48000.0, 64);
        ASSERT_TRUE(rig.renderUntilSettledOn(files[0], taps[0]));

        rig.cabs[0]->duringNextPrepare = [&] {
            if (c.way == ChannelChange::setSelectedChannel)
                p.setSelectedChannel(c.to);
            else
                rig.set("channel", static_cast<float>(c.to)); // the listener call, as a host's automation makes it
        };
        p.prepareToPlay(48000.0, 64);
        ASSERT_FALSE(rig.cabs[0]->duringNextPrepare) << "the switch ran inside the prepare";
        EXPECT_EQ(p.selectedChannel.load(), c.to);

        juce::MemoryBlock saved;
        p.getStateInformation(saved);
        TorlinAudioProcessor restored;
        restored.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        for (int ch = 0; ch < 3; ++ch)
        {
            EXPECT_EQ(rig.storedPath(ch), files[ch].getFullPathName()) << "channel " << ch;
            const juce::ScopedLock lock(restored.nonParamState.cabFileLock);
            EXPECT_EQ(restored.nonParamState.cabFileNames[ch], files[ch].getFullPathName()) << "saved, channel " << ch;
        }
        EXPECT_TRUE(rig.renderUntilSettledOn(files[c.to], taps[c.to]));
        EXPECT_EQ(rig.storedCode(c.to), 0);
    }
}

namespace
{
// Offline renders of a channel switch: stereo at 48 kHz in blocks of 256, a different noise on each
// input (or the same, a mono source on a stereo track, which the processor computes once), the
// switch made by the host's automation on the rendering thread before block
// switchBlock. Every channel runs the same amplifier model with the same knobs and the hi-cut off,
// so that the cabinet alone tells the channels apart. A and B hold different responses, C one
// with its switch off (no cabinet).
struct OfflineSwitchCase
{
    const char* name;
    int from, to;
    bool sameInputs;
};

void PrintTo(const OfflineSwitchCase& c, std::ostream* os) { *os << c.name; }

constexpr int offlineBlock = 256;
constexpr int offlineBlocks = 90;
constexpr int switchBlock = 40;
constexpr int switchSample = switchBlock * offlineBlock;
// The engine cross-fade is 50 ms; from 0.1 s after the switch only the new channel sounds.
constexpr int settledSample = switchSample + 4800;

class OfflineChannelSwitch : public ::testing::TestWithParam<OfflineSwitchCase>
{
protected:
    TempDir tmp { "trubaxon-offline-switch" };
    juce::File files[3] { writeResponse(tmp.file("a.wav"), 1500, 11), writeResponse(tmp.file("b.wav"), 2000, 12),
                          writeResponse(tmp.file("c.wav"), 1200, 13) };

    // Both output channels, one after the other. `to` < 0: no switch.
    std::vector<float> render(int from, int to, bool sameInputs)
    {
        HandOverRig rig(offlineBlock);
        auto& p = *rig.processor;
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(p.setCabFileName(c, files[c].getFullPathName()), 0);
            rig.set(p.parameterIds.selectedAmpIds[c], 1.0f);
        }
        rig.set(p.parameterIds.cabButtonIds[2][0], 0.0f);
        rig.set("channel", static_cast<float>(from));
        p.setNonRealtime(true);
        p.prepareToPlay(48000.0, offlineBlock);

        std::minstd_rand random(99);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        std::vector<float> out(2 * offlineBlocks * offlineBlock);
        for (int b = 0; b < offlineBlocks; ++b)
        {
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < offlineBlock; ++j)
                    rig.buffer.setSample(i, j, i == 1 && sameInputs ? rig.buffer.getSample(0, j) : noise(random));
            if (b == switchBlock && to >= 0)
                rig.set("channel", static_cast<float>(to));
            p.processBlock(rig.buffer, rig.midi);
            for (int i = 0; i < 2; ++i)
                std::copy_n(rig.buffer.getReadPointer(i), offlineBlock,
                            out.begin() + i * offlineBlocks * offlineBlock + b * offlineBlock);
        }
        return out;
    }

    // The largest difference of the two renders over samples [begin, end) of each output channel.
    static float largestDifference(const std::vector<float>& x, const std::vector<float>& y, int begin, int end)
    {
        float d = 0.0f;
        for (int i = 0; i < 2; ++i)
            for (int j = begin; j < end; ++j)
            {
                const auto k = static_cast<size_t>(i * offlineBlocks * offlineBlock + j);
                d = std::max(d, std::abs(x[k] - y[k]));
            }
        return d;
    }
};
} // namespace

// An offline render plays the new channel's cabinet from the block of the switch, whatever the
// pace of the hand-over and loader threads: three renders are the same to the bit, from 0.1 s after
// the switch they are the new channel rendered alone, and the switch's block already differs from
// a render that stays on the old channel.
TEST_P(OfflineChannelSwitch, LandsInItsBlockInEveryRender)
{
    const auto c = GetParam();
    const auto first = render(c.from, c.to, c.sameInputs);
    for (int run = 2; run <= 3; ++run)
        EXPECT_TRUE(render(c.from, c.to, c.sameInputs) == first) << "render " << run << " differs from the first";
    if (c.sameInputs)
    {
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + offlineBlocks * offlineBlock,
                               first.begin() + offlineBlocks * offlineBlock))
            << "the same input on both sides came out different";
    }

    const auto alone = render(c.to, -1, c.sameInputs);
    EXPECT_EQ(largestDifference(first, alone, settledSample, offlineBlocks * offlineBlock), 0.0f)
        << "0.1 s after the switch the render is not the new channel's";

    const auto stayed = render(c.from, -1, c.sameInputs);
    EXPECT_EQ(largestDifference(first, stayed, 0, switchSample), 0.0f);
    EXPECT_GT(largestDifference(first, stayed, switchSample, switchSample + offlineBlock), 1e-4f)
        << "the switch's block plays the old channel alone";
}

INSTANTIATE_TEST_SUITE_P(Switches, OfflineChannelSwitch,
                         ::testing::Values(OfflineSwitchCase { "AToB", 0, 1, false },
                                           OfflineSwitchCase { "BToA", 1, 0, false },
                                           OfflineSwitchCase { "AToCWithoutCabinet", 0, 2, false },
                                           OfflineSwitchCase { "CWithoutCabinetToA", 2, 0, false },
                                           OfflineSwitchCase { "AToBSameOnBothInputs", 0, 1, true }),
                         [](const ::testing::TestParamInfo<OfflineSwitchCase>& c) { return std::string(c.param.name); });

// An export's blocks under the wrapper's callback lock, each after a channel switch made on the
// rendering thread, while another thread restores a state (which hands a file over), the editor
// hands files over, and the host prepares again under the callback lock. Every round ends (no
// block waits for a lock that a thread waiting for the block holds; ThreadSanitizer checks the
// order in which the locks are taken), and afterwards a single offline block leaves both cabinets
// with the active channel's stored file and its response built: taken over, or waiting for the
// running cross-fade to end.
TEST(ChannelHandOver, OfflineBlocksBesideStateLoadsAndPreparesEndBuiltOnTheStoredFile)
{
    TempDir tmp("trubaxon-offline-hand-over");
    std::vector<juce::File> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(writeResponse(tmp.file("r" + juce::String(i) + ".wav"), 600 + 300 * i, 20u + static_cast<unsigned>(i)));

    HandOverRig rig(64);
    auto& p = *rig.processor;
    for (int c = 0; c < 3; ++c)
        ASSERT_EQ(p.setCabFileName(c, files[static_cast<size_t>(c)].getFullPathName()), 0);
    p.setNonRealtime(true);
    juce::MemoryBlock chunk;
    p.getStateInformation(chunk);
    {
        const juce::ScopedLock lock(p.getCallbackLock());
        p.prepareToPlay(48000.0, 64);
    }
    auto* channel = p.parameterState.getParameter("channel");

    for (int round = 0; round < 40; ++round)
    {
        std::atomic<int> arrived { 0 };
        const auto startTogether = [&arrived] {
            arrived.fetch_add(1);
            while (arrived.load() < 4)
                std::this_thread::yield();
        };
        std::thread audio([&] {
            std::minstd_rand random(static_cast<unsigned>(round));
            startTogether();
            for (int b = 0; b < 12; ++b)
            {
                const juce::ScopedLock lock(p.getCallbackLock());
                channel->setValueNotifyingHost(channel->convertTo0to1(static_cast<float>(random() % 3)));
                rig.block();
            }
        });
        std::thread restorer([&] {
            startTogether();
            p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        });
        std::thread editor([&] {
            startTogether();
            for (int i = 0; i < 3; ++i)
                p.setCabFileName(p.selectedChannel.load(), files[static_cast<size_t>((round + i) % 4)].getFullPathName());
        });
        std::thread host([&] {
            startTogether();
            const juce::ScopedLock lock(p.getCallbackLock());
            p.prepareToPlay(48000.0, 64);
        });
        for (auto* t : { &audio, &restorer, &editor, &host })
            t->join();

        {
            const juce::ScopedLock lock(p.getCallbackLock());
            rig.block();
        }
        const auto stored = juce::File(rig.storedPath(p.selectedChannel.load()));
        for (const auto* cab : rig.cabs)
        {
            EXPECT_EQ(cab->inner.getFile(), stored) << "round " << round;
            EXPECT_TRUE(cab->inner.isIRTakenOver() || cab->inner.isIREngineWaiting())
                << "round " << round << ": the block left the load to the loader";
        }
    }
}
