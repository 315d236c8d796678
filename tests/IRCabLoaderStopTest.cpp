// The cabinet's loader thread and the requests that end its work: every stage of a load (reading,
// resampling, normalising, the convolver's set-up) looks at the stop check between small pieces of
// work, so a cabinet being destroyed, a newer load or a clear stops the build after one piece at
// most; and a file that goes while it is read is treated like one gone before the read.
//
// Pieces are counted, not timed: the build observer is called at each look at the stop check, and
// the memory a piece takes from the system is counted in the loader thread's page faults (the
// cost that made one unchecked piece take a quarter of a second). With transparent huge pages on
// for every allocation, one fault maps 2 MB and the fault bound below cannot see a large piece;
// it never fails a sound build either way.

#include "dsp/IRCabProcessor.h"
#include "dsp/PartitionedConvolver.h"
#include "tests/IRCabTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace IRCabTestSupport;
using Stage = IRCabProcessor::BuildStage;

namespace
{
// A response of 1.2 million frames at 48 kHz, resampled to 96 kHz: 2.4 million taps, well into
// the region where an unchecked stage took hundreds of milliseconds.
constexpr int longFrames = 1200000;
constexpr double longRate = 96000.0;
constexpr long longTaps = 2L * longFrames;
// The samples a stage handles between two looks, and the memory one piece may take at most
// (1024 pages of 4 kB: 16 times one piece's 256 kB, with room for a sanitizer's shadow memory).
constexpr long piece = 1L << 16;
constexpr long maxFaultsPerPiece = 1024;

// A mono WAV of `frames` frames at 48 kHz written by JUCE's writer (fast also under a sanitizer):
// a decaying sine.
juce::File writePcmWav(const juce::File& file, int frames, int bits)
{
    juce::AudioBuffer<float> ir(1, frames);
    for (int j = 0; j < frames; ++j)
    {
        const auto t = static_cast<float>(j);
        ir.setSample(0, j, 0.5f * std::sin(0.37f * t) * std::exp(-t / 300000.0f));
    }
    std::unique_ptr<juce::FileOutputStream> stream(file.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), 48000.0, 1, static_cast<unsigned>(bits), {}, 0));
    if (writer == nullptr)
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
    stream.release();
    writer->writeFromAudioSampleBuffer(ir, 0, frames);
    return file;
}

// 8-bit mono: within the 2,000,000-byte limit.
juce::File writeLongWav(const juce::File& file)
{
    return writePcmWav(file, longFrames, 8);
}

long threadPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

std::vector<float> delayedImpulse(int delay, int length)
{
    std::vector<float> ir(static_cast<size_t>(length), 0.0f);
    ir[static_cast<size_t>(delay)] = 0.5f;
    return ir;
}

// What the loader thread told the observer (written on the loader thread, read by the test once
// the loader is done or stopped).
struct Watch
{
    std::atomic<int> calls[4] {};
    std::atomic<long> maxFaults[4] {}; // page faults of the piece before a look, by the look's stage
    long lastFaults = -1;

    // A stop: the observer holds the loader at look number holdAt of holdStage until the test has
    // raised its stop request (or the thread is asked to end), then counts what follows.
    int holdStage = -1;
    int holdAt = 0;
    std::atomic<bool> holding { false }, released { false };
    std::atomic<bool> afterRelease { false };
    std::atomic<int> looksAfterRelease { 0 }, stopsAfterRelease { 0 };
    std::atomic<int> firstStopStage { -1 };
    std::atomic<long> faultsAfterRelease { 0 };
    long faultsAtRelease = 0;

    // A file to delete at look number deleteAt of the reading stage (-1: none).
    int deleteAt = -1;
    std::string deletePath;
};
Watch* watch = nullptr;

void observe(Stage stage, bool stopping)
{
    auto& w = *watch;
    const auto s = static_cast<int>(stage);
    const long faults = threadPageFaults();
    if (w.lastFaults >= 0 && faults - w.lastFaults > w.maxFaults[s].load())
        w.maxFaults[s].store(faults - w.lastFaults);
    const int index = w.calls[s].fetch_add(1);

    if (w.afterRelease.load() && w.firstStopStage.load() < 0)
    {
        w.looksAfterRelease.fetch_add(1);
        w.faultsAfterRelease.store(faults - w.faultsAtRelease);
        if (stopping)
        {
            w.stopsAfterRelease.fetch_add(1);
            w.firstStopStage.store(s);
        }
    }
    if (s == w.holdStage && index == w.holdAt && !w.afterRelease.load())
    {
        w.holding.store(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!w.released.load() && !juce::Thread::currentThreadShouldExit()
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        w.faultsAtRelease = threadPageFaults();
        w.afterRelease.store(true);
    }
    if (stage == Stage::reading && index == w.deleteAt)
        juce::File(w.deletePath).deleteFile();
    w.lastFaults = threadPageFaults();
}

// Installs the observer for one test and removes it at the end.
struct Observed
{
    Watch w;
    Observed()
    {
        watch = &w;
        IRCabProcessor::buildObserver.store(observe);
    }
    ~Observed()
    {
        IRCabProcessor::buildObserver.store(nullptr);
        watch = nullptr;
    }
};

bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(120))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const char* stageName(int s)
{
    static const char* names[] { "reading", "resampling", "normalising", "partitioning" };
    return names[s];
}
} // namespace

// A whole load of a long response: each stage looks at the stop check at least once per 2^16
// samples (per partition in the set-up), and no piece between two looks takes more than a few
// hundred pages of new memory (a stage that allocated and cleared its whole buffer at once took
// thousands).
TEST(IRCabLoader, EveryStageLooksAtTheStopCheckBetweenSmallPieces)
{
    TempDir tmp("trubaxon-ircab-loader");
    const auto file = writeLongWav(tmp.file("long.wav"));
    Observed observed;
    Rig rig;
    rig.prepare(longRate, 512);
    ASSERT_EQ(rig.cab.setFileName(0, file.getFullPathName()), 0);
    ASSERT_TRUE(rig.waitUntilLoaded(std::chrono::seconds(300)));
    ASSERT_EQ(rig.cab.getLoadedResponseLength(), longTaps);

    const long minLooks[] {
        longFrames / piece,                                  // the read
        longTaps / piece,                                    // the resampler's output
        2 * longTaps / piece,                                // the energy, then the scaling
        longTaps / PartitionedConvolver::maxPartition       // the partitions of the largest size
    };
    for (int s = 0; s < 4; ++s)
    {
        SCOPED_TRACE(stageName(s));
        EXPECT_GE(observed.w.calls[s].load(), minLooks[s]);
        if (pageFaultsMeasureOwnMemory)
        {
            EXPECT_LE(observed.w.maxFaults[s].load(), maxFaultsPerPiece);
        }
    }
}

// What stops a load, and where: the stop is raised while the loader is held at a look in the
// middle of a stage. The piece that look allowed runs; the next look, in the same stage, stops the
// load, and no further piece runs.
enum class StopKind
{
    destroyed,  // the cabinet is destroyed (its loader thread is asked to end)
    newerLoad,  // the file is handed over again (as after a change on disk) and its load started
                // by a block: the load in flight is no longer the one requested
    cleared     // the file is cleared
};

class IRCabLoaderStop : public testing::TestWithParam<std::tuple<StopKind, Stage>>
{
};

TEST_P(IRCabLoaderStop, StopsAtTheNextLookInTheSameStage)
{
    const auto [kind, stage] = GetParam();
    TempDir tmp("trubaxon-ircab-loader");
    const auto file = writeLongWav(tmp.file("long.wav"));

    Observed observed;
    auto& w = observed.w;
    w.holdStage = static_cast<int>(stage);
    // The middle of the stage: in the resampling, past the look for the peak (19 pieces); in the
    // set-up, a partition of the largest size.
    w.holdAt = stage == Stage::resampling ? 25 : stage == Stage::partitioning ? 100 : 2;

    auto rig = std::make_unique<Rig>();
    rig->prepare(longRate, 512);
    ASSERT_EQ(rig->cab.setFileName(0, file.getFullPathName()), 0);
    rig->process(std::vector<float>(512, 0.0f)); // starts the load
    ASSERT_TRUE(waitFor([&] { return w.holding.load() || rig->cab.isIREngineWaiting(); }));
    ASSERT_TRUE(w.holding.load()) << "the stage never looked at the stop check";

    switch (kind)
    {
    case StopKind::destroyed:
        rig.reset(); // returns once the loader has ended
        break;
    case StopKind::newerLoad:
        ASSERT_EQ(rig->cab.setFileName(0, file.getFullPathName()), 0);
        rig->process(std::vector<float>(512, 0.0f));
        w.released.store(true);
        break;
    case StopKind::cleared:
        ASSERT_EQ(rig->cab.setFileName(0, ""), 0);
        w.released.store(true);
        break;
    }
    // A build that looks on without stopping has failed already.
    waitFor([&] { return w.firstStopStage.load() >= 0 || w.looksAfterRelease.load() > 1; });

    EXPECT_EQ(w.firstStopStage.load(), static_cast<int>(stage)) << "the load did not stop in the stage";
    EXPECT_EQ(w.looksAfterRelease.load(), 1) << "pieces ran after the stop request";
    EXPECT_EQ(w.stopsAfterRelease.load(), 1);
    if (pageFaultsMeasureOwnMemory)
    {
        EXPECT_LE(w.faultsAfterRelease.load(), maxFaultsPerPiece);
    }

    if (kind == StopKind::newerLoad)
    {
        // The newer load goes on as usual, and nothing was reported for the stopped one.
        ASSERT_TRUE(rig->waitUntilLoaded(std::chrono::seconds(300)));
        EXPECT_EQ(rig->cab.getLoadedResponseLength(), longTaps);
        EXPECT_FALSE(rig->cab.hasIRLoadFailed());
    }
    if (kind == StopKind::cleared)
    {
        EXPECT_FALSE(rig->cab.hasIRLoadFailed());
        const auto input = noise(512, 3);
        EXPECT_EQ(rig->process(input), input) << "a cleared cabinet passes dry";
        EXPECT_EQ(rig->cab.getLoadedResponseLength(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, IRCabLoaderStop,
                         testing::Combine(testing::Values(StopKind::destroyed, StopKind::newerLoad, StopKind::cleared),
                                          testing::Values(Stage::reading, Stage::resampling, Stage::normalising,
                                                          Stage::partitioning)),
                         [](const testing::TestParamInfo<IRCabLoaderStop::ParamType>& param) {
                             const auto kind = std::get<0>(param.param);
                             const std::string k = kind == StopKind::destroyed   ? "Destroyed"
                                                   : kind == StopKind::newerLoad ? "NewerLoad"
                                                                                 : "Cleared";
                             std::string s = stageName(static_cast<int>(std::get<1>(param.param)));
                             s[0] = static_cast<char>(std::toupper(s[0]));
                             return k + "While" + s;
                         });

// A file that goes before its load starts, as the loader opens it, or in the middle of its read:
// in every case the load is reported failed for a file gone, and the cabinet goes dry, instead of
// keeping the previous response (or loading what an open handle could still read).
TEST(IRCabLoader, FileGoneWhileReadGoesDryLikeOneGoneBefore)
{
    const struct
    {
        const char* name;
        int deleteAt; // look of the reading stage at which the file is deleted; -1: before the load
    } cases[] { { "before the load", -1 }, { "as the loader opens it", 0 }, { "in the middle of the read", 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir tmp("trubaxon-ircab-loader");
        const auto first = writeFloatWav(tmp.file("first.wav"), delayedImpulse(3, 64), 48000);
        const auto going = writePcmWav(tmp.file("going.wav"), static_cast<int>(4 * piece - 100), 16); // 4 pieces

        Observed observed; // before the cabinet, so it outlives the loader thread
        Rig rig;
        rig.prepare(48000.0, 256);
        ASSERT_EQ(rig.cab.setFileName(0, first.getFullPathName()), 0);
        ASSERT_TRUE(rig.waitUntilLoaded());

        observed.w.deletePath = going.getFullPathName().toStdString();
        ASSERT_EQ(rig.cab.setFileName(0, going.getFullPathName()), 0);
        if (c.deleteAt < 0)
            ASSERT_TRUE(going.deleteFile());
        else
            observed.w.deleteAt = observed.w.calls[static_cast<int>(Stage::reading)].load() + c.deleteAt;

        const auto input = noise(256, 11);
        rig.process(input); // starts the load
        ASSERT_TRUE(rig.waitUntilLoadFailed());
        EXPECT_FALSE(going.exists());
        // From the next block on.
        EXPECT_EQ(rig.process(input), input) << "the previous response still plays";
        EXPECT_EQ(rig.process(input), input);
        EXPECT_FALSE(rig.cab.isIRActive());
        EXPECT_FALSE(rig.cab.isIRLoaded());
        EXPECT_TRUE(rig.cab.hasIRLoadFailed());
    }
}
