// The impulse-response cabinet: file checks and their status codes, the load hand-over to the
// audio thread, the convolution against a known impulse response, the hi-cut's response against
// its analog sections, and the hi-cut cross-fade.

#include "dsp/IRCabProcessor.h"
#include "dsp/NoCabProcessor.h"
#include "processor/Trubaxon.h"
#include "tests/FileSystemAudit.h"
#include "tests/IRCabTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace IRCabTestSupport;

namespace
{
const juce::File fixtureDir { juce::String(TRUBAXON_TEST_DATA_DIR) + "/ir" };

// A 16-bit mono PCM WAV; `junkBytes` > 0 adds a "JUNK" chunk after the data (readers skip it).
juce::MemoryBlock wavBytes(const std::vector<float>& samples, int rate, juce::uint32 junkBytes = 0)
{
    juce::MemoryBlock m;
    const auto dataBytes = static_cast<juce::uint32>(samples.size() * 2);
    const juce::uint32 junkChunk = junkBytes > 0 ? 8 + junkBytes : 0;
    appendMonoWavHeader(m, wavFormatPcm, 16, rate, dataBytes, junkChunk);
    appendAllLE(m, samples.size(), 2, [&samples](size_t i) {
        return static_cast<juce::uint32>(static_cast<juce::int16>(std::lround(samples[i] * 32767.0f))) & 0xffff;
    });
    if (junkBytes > 0)
    {
        m.append("JUNK", 4);
        appendLE(m, junkBytes, 4);
        std::vector<char> zeros(junkBytes, 0);
        m.append(zeros.data(), zeros.size());
    }
    return m;
}

juce::File writeWav(const juce::File& f, const std::vector<float>& samples, int rate, juce::uint32 junkBytes = 0)
{
    const auto m = wavBytes(samples, rate, junkBytes);
    f.replaceWithData(m.getData(), m.getSize());
    return f;
}

// A valid WAV of exactly `size` bytes: 64 frames of audio, the rest in an unknown chunk.
juce::File writeWavOfSize(const juce::File& f, juce::int64 size)
{
    const std::vector<float> audio(64, 0.25f);
    const auto base = static_cast<juce::int64>(wavBytes(audio, 48000).getSize());
    auto m = wavBytes(audio, 48000, static_cast<juce::uint32>(size - base - 8));
    if (static_cast<juce::int64>(m.getSize()) < size) // odd remainder: one byte after the RIFF
        m.append("\0", 1);
    f.replaceWithData(m.getData(), m.getSize());
    return f;
}

// A delayed unit impulse of `length` frames.
std::vector<float> delayedImpulse(int delay, int length, float amplitude = 0.5f)
{
    std::vector<float> ir(static_cast<size_t>(length), 0.0f);
    ir[static_cast<size_t>(delay)] = amplitude;
    return ir;
}

// JUCE's convolution normalises an impulse response to 0.125 / sqrt(energy); the cabinet adds 2.5.
constexpr float unitImpulseGain = 0.125f * 2.5f;
} // namespace

// ---------------------------------------------------------------------------------------------
// Status codes

struct StatusCase
{
    const char* name;
    std::function<juce::String(const TempDir&)> path;
    int code;
};

TEST(IRCab, StatusCodesOfEveryKindOfFile)
{
    TempDir tmp;
    const auto good = writeWav(tmp.file("good.wav"), delayedImpulse(3, 32), 48000);

    const std::vector<StatusCase> cases {
        { "relative path with folder", [](const TempDir&) { return juce::String("irs/cab.wav"); }, 1 },
        { "bare file name", [](const TempDir&) { return juce::String("cab.wav"); }, 1 },
        { "absolute path after a blank", [&](const TempDir&) { return " " + good.getFullPathName(); }, 1 },
        { "tab in the path", [](const TempDir& t) { return t.dir.getFullPathName() + "/ca\tb.wav"; }, 1 },
        { "line break in the path", [](const TempDir& t) { return t.dir.getFullPathName() + "/cab\n.wav"; }, 1 },
        { "folder", [](const TempDir& t) { return t.dir.getFullPathName(); }, 1 },
        { "missing file", [](const TempDir& t) { return t.file("missing.wav").getFullPathName(); }, 1 },
        { "file of 0 bytes",
          [](const TempDir& t) {
              auto f = t.file("empty.wav");
              f.create();
              return f.getFullPathName();
          },
          3 },
        { "valid WAV of exactly 2000000 bytes",
          [](const TempDir& t) { return writeWavOfSize(t.file("limit.wav"), 2000000).getFullPathName(); }, 0 },
        { "valid WAV of 2000001 bytes",
          [](const TempDir& t) { return writeWavOfSize(t.file("over.wav"), 2000001).getFullPathName(); }, 2 },
        { "text file named .wav", [](const TempDir&) { return fixtureDir.getChildFile("text.wav").getFullPathName(); }, 3 },
        { "WAV header without frames",
          [](const TempDir&) { return fixtureDir.getChildFile("header-only.wav").getFullPathName(); }, 3 },
        { "truncated WAV header",
          [](const TempDir&) { return fixtureDir.getChildFile("truncated-header.wav").getFullPathName(); }, 3 },
        { "WAV header with no channels and no rate",
          [](const TempDir&) { return fixtureDir.getChildFile("corrupt-header.wav").getFullPathName(); }, 3 },
        { "WAV named .txt (no format claims it)",
          [&](const TempDir& t) {
              const auto f = t.file("audio.txt");
              good.copyFileTo(f);
              return f.getFullPathName();
          },
          3 },
        { "AIFF with frames of 0 bits (the reader would divide by 0)",
          [](const TempDir&) { return fixtureDir.getChildFile("zero-bits.aiff").getFullPathName(); }, 3 },
        { "AIFF", [](const TempDir&) { return fixtureDir.getChildFile("impulse.aiff").getFullPathName(); }, 0 },
        { "FLAC", [](const TempDir&) { return fixtureDir.getChildFile("impulse.flac").getFullPathName(); }, 0 },
        { "blanks only (clears)", [](const TempDir&) { return juce::String("   "); }, 0 },
    };

    const auto input = noise(256, 7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.prepare(48000.0, 256);

        // Start from a running impulse response, so a rejection visibly stops it.
        ASSERT_EQ(rig.cab.setFileName(0, good.getFullPathName()), 0);
        rig.process(std::vector<float>(256, 0.0f));
        ASSERT_TRUE(rig.cab.isIRActive());

        const auto path = c.path(tmp);
        const int code = rig.cab.setFileName(0, path);
        EXPECT_EQ(code, c.code);

        const bool accepted = code == 0 && path.trim().isNotEmpty();
        EXPECT_EQ(rig.cab.isIRLoadPending(), accepted);
        EXPECT_FALSE(rig.cab.isIRActive());

        const auto out = rig.process(input);
        EXPECT_EQ(rig.cab.isIRActive(), accepted);
        if (!accepted)
        {
            EXPECT_EQ(out, input) << "a cabinet without a file passes the block dry, without the gain";
        }
    }
}

TEST(IRCab, TildePathNamesAFileInTheHomeFolder)
{
    TempDir tmp;
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", tmp.dir.getFullPathName().toRawUTF8(), 1);

    writeWav(tmp.file("cab.wav"), delayedImpulse(1, 16), 44100);
    IRCabProcessor cab;
    const int found = cab.setFileName(0, "~/cab.wav");
    const int missing = cab.setFileName(0, "~/nothing-here.wav");

    if (oldHome != nullptr)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");

    EXPECT_EQ(found, 0);
    EXPECT_EQ(missing, 1);
}

TEST(IRCab, ModelShape)
{
    IRCabProcessor cab;
    EXPECT_EQ(cab.getCabId(), "irCab");
    EXPECT_EQ(cab.getNbSliders(), 1);
    EXPECT_EQ(cab.getNbButtons(), 2);
    EXPECT_EQ(cab.getNbFiles(), 1);
}

// ---------------------------------------------------------------------------------------------
// Convolution and load hand-over

TEST(IRCab, ConvolvesWithTheLastAcceptedImpulseResponse)
{
    TempDir tmp;
    constexpr int delay = 37;
    const auto decoy = writeWav(tmp.file("decoy.wav"), delayedImpulse(5, 300), 48000);
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(delay, 100), 48000);

    Rig rig;
    rig.prepare(48000.0, 512);
    // Two files accepted before the audio thread runs: only the last one is loaded.
    ASSERT_EQ(rig.cab.setFileName(0, decoy.getFullPathName()), 0);
    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    ASSERT_TRUE(rig.waitUntilLoaded());

    const auto input = noise(4096, 1);
    std::vector<float> output;
    for (size_t i = 0; i < input.size(); i += 512)
    {
        auto out = rig.process(std::vector<float>(input.begin() + static_cast<long>(i),
                                                  input.begin() + static_cast<long>(i + 512)));
        output.insert(output.end(), out.begin(), out.end());
    }

    double maxErr = 0.0;
    for (size_t n = 0; n < input.size(); ++n)
    {
        const float expected = n >= delay ? unitImpulseGain * input[n - delay] : 0.0f;
        maxErr = std::max(maxErr, static_cast<double>(std::abs(output[n] - expected)));
    }
    EXPECT_LT(maxErr, 1e-6);
}

TEST(IRCab, OtherFileSlotReturns4AndTheImpulseResponseKeepsRunning)
{
    TempDir tmp;
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(4, 50), 48000);
    Rig rig;
    rig.prepare(48000.0, 256);
    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    ASSERT_TRUE(rig.waitUntilLoaded());

    EXPECT_EQ(rig.cab.setFileName(1, ""), 4);
    EXPECT_EQ(rig.cab.setFileName(-1, tmp.file("missing.wav").getFullPathName()), 4);
    EXPECT_TRUE(rig.cab.isIRActive());
    EXPECT_FALSE(rig.cab.isIRLoadPending());

    std::vector<float> block(256, 0.0f);
    block[0] = 1.0f;
    const auto out = rig.process(block);
    EXPECT_NEAR(out[4], unitImpulseGain, 1e-6);
    EXPECT_NEAR(out[0], 0.0f, 1e-6);
}

TEST(IRCab, SwitchOffKeepsTheLoadPendingUntilTheSwitchIsOn)
{
    TempDir tmp;
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(2, 20), 48000);
    Rig rig;
    rig.prepare(48000.0, 128);
    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);

    rig.switches[0] = false;
    const auto input = noise(128, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.process(input), input);
    EXPECT_TRUE(rig.cab.isIRLoadPending());
    EXPECT_FALSE(rig.cab.isIRActive());

    rig.switches[0] = true;
    rig.process(input);
    EXPECT_FALSE(rig.cab.isIRLoadPending());
    EXPECT_TRUE(rig.cab.isIRActive());
}

TEST(IRCab, FileDeletedBeforeTheNextBlockLeavesTheCabinetDryUntilAcceptedAgain)
{
    TempDir tmp;
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(2, 20), 48000);
    const auto bytes = wavBytes(delayedImpulse(2, 20), 48000);
    Rig rig;
    rig.prepare(48000.0, 128);
    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    ASSERT_TRUE(ir.deleteFile());

    // The audio thread does not look at the file: the block starts the load, the loader finds the
    // file gone and says so, and from then on the cabinet passes dry.
    const auto input = noise(128, 4);
    rig.process(input);
    EXPECT_FALSE(rig.cab.isIRLoadPending());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!rig.cab.hasIRLoadFailed() && std::chrono::steady_clock::now() < deadline)
    {
        rig.process(std::vector<float>(128, 0.0f));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(rig.cab.hasIRLoadFailed());
    EXPECT_EQ(rig.process(input), input);
    EXPECT_FALSE(rig.cab.isIRActive());
    EXPECT_FALSE(rig.cab.isIRLoadPending());

    // Back in place, but not handed over again: still dry.
    ir.replaceWithData(bytes.getData(), bytes.getSize());
    EXPECT_EQ(rig.process(input), input);
    EXPECT_FALSE(rig.cab.isIRActive());

    // Preparing again with the file in place re-arms the load.
    rig.prepare(48000.0, 128);
    EXPECT_TRUE(rig.cab.isIRLoadPending());
    rig.process(input);
    EXPECT_TRUE(rig.cab.isIRActive());
    // Let the loader finish with the file before it is deleted under its feet.
    ASSERT_TRUE(rig.waitUntilLoaded());

    // Deleted again: the same path handed over again is checked afresh.
    ASSERT_TRUE(ir.deleteFile());
    EXPECT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 1);
    ir.replaceWithData(bytes.getData(), bytes.getSize());
    EXPECT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    rig.process(input);
    EXPECT_TRUE(rig.cab.isIRActive());
    EXPECT_TRUE(rig.waitUntilLoaded());
}

// A load, its take-over, a file gone before the loader gets to it, a clear and a reload: the
// audio thread raises requests and takes engines over, and never looks at the file system.
TEST(IRCab, ProcessBlockMakesNoFileSystemCall)
{
    TempDir tmp;
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(2, 300), 48000);
    const auto gone = writeWav(tmp.file("gone.wav"), delayedImpulse(5, 300), 48000);
    {
        // The audit sees JUCE's look at a file.
        const FileSystemAudit audit;
        EXPECT_TRUE(ir.existsAsFile());
        EXPECT_GT(audit.calls(), 0);
    }

    Rig rig;
    rig.prepare(48000.0, 64);
    auto audited = [&rig](int blocks) {
        const FileSystemAudit audit;
        for (int b = 0; b < blocks; ++b)
        {
            rig.process(noise(64, static_cast<unsigned>(b)));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return audit.calls();
    };

    // Blocks until the cabinet runs its file alone (bounded), each audited.
    auto auditedUntilLoaded = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int calls = 0;
        while (!rig.cab.isIRLoaded() && std::chrono::steady_clock::now() < deadline)
            calls += audited(1);
        EXPECT_TRUE(rig.cab.isIRLoaded());
        return calls;
    };

    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    EXPECT_EQ(audited(1), 0) << "starting a load";
    EXPECT_EQ(auditedUntilLoaded(), 0) << "taking the engine over";

    ASSERT_EQ(rig.cab.setFileName(0, gone.getFullPathName()), 0);
    ASSERT_TRUE(gone.deleteFile());
    EXPECT_EQ(audited(1), 0) << "starting the load of a file gone meanwhile";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!rig.cab.hasIRLoadFailed() && std::chrono::steady_clock::now() < deadline)
        EXPECT_EQ(audited(1), 0);
    ASSERT_TRUE(rig.cab.hasIRLoadFailed());
    EXPECT_EQ(audited(2), 0) << "going dry";

    ASSERT_EQ(rig.cab.setFileName(0, "  "), 0);
    EXPECT_EQ(audited(2), 0) << "a clear";
    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    EXPECT_EQ(audited(1), 0) << "a reload";
    EXPECT_EQ(auditedUntilLoaded(), 0);
    EXPECT_EQ(audited(3), 0) << "running";
}

// Destroying a cabinet while its loader builds a response near the tap cap (two million frames
// at 48 kHz, resampled to 96 kHz): the build looks at the exit request before each partition, so
// the destructor waits for one partition, not for the thousand still to come.
TEST(IRCab, DestroyedWhileBuildingStopsAtTheNextPartition)
{
    TempDir tmp;
    const auto file = tmp.file("long.wav");
    {
        constexpr int frames = 1999800; // 8-bit mono: the file stays within 2,000,000 bytes
        juce::AudioBuffer<float> ir(1, frames);
        for (int j = 0; j < frames; ++j)
            ir.setSample(0, j, 0.5f * std::sin(0.37f * static_cast<float>(j)) * std::exp(-static_cast<float>(j) / 400000.0f));
        std::unique_ptr<juce::FileOutputStream> stream(file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 48000.0, 1, 8, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(ir, 0, frames));
    }
    ASSERT_LE(file.getSize(), IRCabProcessor::maxFileBytes);

    static std::atomic<int> partitions, afterExit;
    partitions = 0;
    afterExit = 0;
    IRCabProcessor::buildObserver.store([](IRCabProcessor::BuildStage stage, bool stopping) {
        if (stage == IRCabProcessor::BuildStage::partitioning)
            partitions.fetch_add(1);
        if (stopping)
            afterExit.fetch_add(1);
    });
    struct ObserverReset
    {
        ~ObserverReset() { IRCabProcessor::buildObserver.store(nullptr); }
    } observerReset;

    auto rig = std::make_unique<Rig>();
    rig->prepare(96000.0, 512);
    ASSERT_EQ(rig->cab.setFileName(0, file.getFullPathName()), 0);
    rig->process(std::vector<float>(512, 0.0f)); // starts the load
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (partitions.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(partitions.load(), 0) << "the build did not begin";

    rig.reset();
    EXPECT_EQ(afterExit.load(), 1) << "partitions looked at after the exit request: the build went on";
    EXPECT_LT(partitions.load(), 500);
}

// One definition of a path that means "no file", shared with the processor: white space that the
// state can carry. Longer blanks are refused like any path the state cannot carry.
TEST(IRCab, BlankPathsClearOnlyWhenTheStateCanCarryThem)
{
    const juce::String tooLong = juce::String::repeatedString(" ", Trubaxon::maxIRPathBytes + 1);
    const struct
    {
        juce::String path;
        bool blank;
    } cases[] { { "", true }, { "   ", true }, { " \t\n ", true },
                { juce::String::repeatedString(" ", Trubaxon::maxIRPathBytes), true }, { tooLong, false },
                { " x ", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.length());
        EXPECT_EQ(Trubaxon::isBlankIRPath(c.path), c.blank);
        Rig rig;
        rig.prepare(48000.0, 64);
        EXPECT_EQ(rig.cab.setFileName(0, c.path), c.blank ? 0 : 1);
        EXPECT_EQ(rig.cab.getFile(), juce::File());
    }
}

TEST(IRCab, PrepareAtANewRateReloadsInTheFirstBlockWithTheSwitchOn)
{
    TempDir tmp;
    constexpr int delay = 20;
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(delay, 64), 48000);
    Rig rig;
    rig.prepare(48000.0, 256);
    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    ASSERT_TRUE(rig.waitUntilLoaded());

    rig.prepare(96000.0, 256);
    EXPECT_TRUE(rig.cab.isIRLoadPending());
    EXPECT_FALSE(rig.cab.isIRActive());
    EXPECT_FALSE(rig.cab.isIRLoaded());

    rig.switches[0] = false;
    rig.process(std::vector<float>(256, 0.0f));
    EXPECT_TRUE(rig.cab.isIRLoadPending());

    rig.switches[0] = true;
    rig.process(std::vector<float>(256, 0.0f));
    EXPECT_FALSE(rig.cab.isIRLoadPending());
    EXPECT_TRUE(rig.cab.isIRActive());
    ASSERT_TRUE(rig.waitUntilLoaded());

    // Resampled to 96 kHz the impulse sits twice as late.
    std::vector<float> block(256, 0.0f);
    block[0] = 1.0f;
    const auto out = rig.process(block);
    const auto peak = std::max_element(out.begin(), out.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_NEAR(static_cast<double>(peak - out.begin()), 2.0 * delay, 1.0);
}

TEST(IRCab, FileUnreadableWhenTheLoaderGetsItKeepsRunningWithoutHarm)
{
    TempDir tmp;
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(3, 40), 48000);
    Rig rig;
    rig.prepare(48000.0, 256);
    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    // Accepted, then overwritten with text before the audio thread starts the load.
    ASSERT_TRUE(ir.replaceWithText("not audio any more"));

    const auto input = noise(256, 9);
    for (int i = 0; i < 50; ++i)
    {
        const auto out = rig.process(input);
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(rig.cab.isIRActive());
    EXPECT_FALSE(rig.cab.isIRLoaded());
    // The loader says it gave up, so a host waiting for the load need not wait out its limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!rig.cab.hasIRLoadFailed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(rig.cab.hasIRLoadFailed());

    // A good file afterwards loads as usual.
    const auto good = writeWav(tmp.file("good.wav"), delayedImpulse(3, 40), 48000);
    ASSERT_EQ(rig.cab.setFileName(0, good.getFullPathName()), 0);
    ASSERT_TRUE(rig.waitUntilLoaded());
    EXPECT_FALSE(rig.cab.hasIRLoadFailed());
    std::vector<float> block(256, 0.0f);
    block[0] = 1.0f;
    EXPECT_NEAR(rig.process(block)[3], unitImpulseGain, 1e-6);
}

TEST(IRCab, ZeroSamplesChangeNothing)
{
    TempDir tmp;
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(3, 40), 48000);
    Rig rig;
    rig.switches[1] = true;
    rig.prepare(48000.0, 64);
    ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
    rig.knob = 0.9f;
    float x = 1.0f;
    rig.process(&x, 0);
    EXPECT_TRUE(rig.cab.isIRLoadPending());
    EXPECT_FALSE(rig.cab.isHiCutFading());
    EXPECT_EQ(x, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// The shipped default impulse response

TEST(IRCab, DefaultImpulseResponseIsAShortMonoCabinetResponse)
{
    const auto file = fixtureDir.getParentDirectory().getParentDirectory().getParentDirectory()
                          .getChildFile("resources/ir").getChildFile(Trubaxon::IRDefaultFileName);
    ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
    EXPECT_LT(file.getSize(), 2000000);

    IRCabProcessor cab;
    EXPECT_EQ(cab.setFileName(0, file.getFullPathName()), 0);

    juce::AudioFormatManager fm;
    fm.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(fm.createReaderFor(file));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_EQ(reader->numChannels, 1u);
    const auto len = static_cast<int>(reader->lengthInSamples);
    EXPECT_GE(len, 4800);
    EXPECT_LE(len, 9600);
    juce::AudioBuffer<float> buf(1, len);
    reader->read(&buf, 0, len, 0, true, false);
    const float* h = buf.getReadPointer(0);

    const auto dB = [&](double f) {
        std::complex<double> acc;
        for (int n = 0; n < len; ++n)
            acc += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * f * n / 48000.0);
        return 20.0 * std::log10(std::abs(acc));
    };
    const double ref = dB(1000.0);
    EXPECT_GT(dB(105.0) - dB(40.0), 6.0) << "low resonance above the closed-back roll-off";
    EXPECT_GT(dB(105.0) - ref, 2.0);
    EXPECT_GT(dB(2600.0) - ref, 3.0) << "presence region";
    EXPECT_LT(dB(10000.0) - ref, -25.0) << "steep roll-off above 5 kHz";

    // Minimum phase: the energy arrives at once.
    double early = 0.0, total = 0.0;
    for (int n = 0; n < len; ++n)
    {
        total += static_cast<double>(h[n]) * h[n];
        if (n < 480)
            early += static_cast<double>(h[n]) * h[n];
    }
    EXPECT_GT(early / total, 0.9);
}

// ---------------------------------------------------------------------------------------------
// Hi-cut

namespace
{
// The table's analog sections, copied here so the test does not read them from the cabinet:
// D1, D2, P1, P2, N1, N2 of rows 0, 1, 10 and 19.
struct AnalogRow
{
    int row;
    double D1, D2, P1, P2, N1, N2;
};
constexpr AnalogRow row0 { 0, 1.494373e-05, 8.643646e-05, 2.230728e-09, 3.293486e-09, 1.064383e-09, 2.208027e-10 };
constexpr AnalogRow row1 { 1, 1.446168e-05, 8.364818e-05, 2.089131e-09, 3.084431e-09, 9.968209e-10, 2.067871e-10 };
constexpr AnalogRow row10 { 10, 1.076601e-05, 6.227196e-05, 1.157811e-09, 1.709413e-09, 5.524453e-10, 1.146029e-10 };
constexpr AnalogRow row19 { 19, 8.014764e-06, 4.635842e-05, 6.416672e-10, 9.473691e-10, 3.061691e-10, 6.351374e-11 };

// |G1 G2| at the analog frequency the bilinear transform maps the digital frequency f to.
double analogMagnitude(const AnalogRow& r, double f, double rate)
{
    const double w = 2.0 * rate * std::tan(juce::MathConstants<double>::pi * f / rate);
    const std::complex<double> s(0.0, w);
    const auto g1 = (r.N1 * s * s + 1.0) / (r.P1 * s * s + r.D1 * s + 1.0);
    const auto g2 = (r.N2 * s * s + 1.0) / (r.P2 * s * s + r.D2 * s + 1.0);
    return std::abs(g1 * g2);
}

// The same sections in the time domain: substitute s = K (1 - 1/z) / (1 + 1/z), K = 2 * rate,
// and run them in double precision from rest.
struct ReferenceHiCut
{
    double b[2][3] {}, a[2][3] {}, x[2][2] {}, y[2][2] {};
    ReferenceHiCut(const AnalogRow& r, double rate)
    {
        const double K = 2.0 * rate;
        const double D[2] { r.D1, r.D2 }, P[2] { r.P1, r.P2 }, N[2] { r.N1, r.N2 };
        for (int j = 0; j < 2; ++j)
        {
            b[j][0] = N[j] * K * K + 1.0;
            b[j][1] = 2.0 - 2.0 * N[j] * K * K;
            b[j][2] = N[j] * K * K + 1.0;
            a[j][0] = P[j] * K * K + D[j] * K + 1.0;
            a[j][1] = 2.0 - 2.0 * P[j] * K * K;
            a[j][2] = P[j] * K * K - D[j] * K + 1.0;
        }
    }
    double step(double in)
    {
        for (int j = 0; j < 2; ++j)
        {
            const double out = (b[j][0] * in + b[j][1] * x[j][0] + b[j][2] * x[j][1] - a[j][1] * y[j][0] - a[j][2] * y[j][1])
                               / a[j][0];
            x[j][1] = x[j][0];
            x[j][0] = in;
            y[j][1] = y[j][0];
            y[j][0] = out;
            in = out;
        }
        return in;
    }
};

// Amplitude of a sine of frequency f in the last `count` samples, by least squares.
double sineAmplitude(const std::vector<float>& v, size_t from, double f, double rate)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t n = from; n < v.size(); ++n)
    {
        const double ph = 2.0 * juce::MathConstants<double>::pi * f * static_cast<double>(n) / rate;
        const double s = std::sin(ph), c = std::cos(ph);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += v[n] * s;
        yc += v[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
    return std::hypot(A, B);
}

void prepareHiCutOnly(Rig& rig, double rate, int block, float knob)
{
    rig.switches[0] = false;
    rig.switches[1] = true;
    rig.knob = knob;
    rig.prepare(rate, block);
}
} // namespace

TEST(IRCab, HiCutRowOfTheKnob)
{
    const struct
    {
        float knob;
        int row;
    } cases[] { { 0.0499f, 0 }, { 0.05f, 1 }, { 0.5f, 10 }, { 1.0f, 19 }, { 1.5f, 19 }, { -0.2f, 0 },
                { 0.0f, 0 },    { 0.95f, 19 }, { 0.9499f, 18 }, { std::nanf(""), 0 },
                // just below a step, as float arithmetic may deliver 0.15: still the upper row
                { std::nextafter(0.15f, 0.0f), 3 }, { std::nextafter(0.35f, 0.0f), 7 } };
    for (const auto& c : cases)
        EXPECT_EQ(IRCabProcessor::hiCutRowForKnob(c.knob), c.row) << "knob " << c.knob;
}

TEST(IRCab, HiCutMagnitudeFollowsTheAnalogSections)
{
    const struct
    {
        float knob;
        const AnalogRow* row;
        double rate;
    } cases[] { { 0.0499f, &row0, 48000.0 }, { 0.05f, &row1, 48000.0 }, { 0.5f, &row10, 48000.0 },
                { 1.0f, &row19, 48000.0 },   { 1.5f, &row19, 44100.0 }, { -0.2f, &row0, 96000.0 } };
    const double freqs[] { 200.0, 1000.0, 2500.0, 3500.0, 4500.0, 6000.0, 8000.0, 12000.0 };

    for (const auto& c : cases)
    {
        Rig rig;
        for (double f : freqs)
        {
            SCOPED_TRACE(testing::Message() << "knob " << c.knob << " at " << c.rate << " Hz, " << f << " Hz");
            prepareHiCutOnly(rig, c.rate, 1024, c.knob);
            const auto n = static_cast<size_t>(c.rate * 0.5);
            std::vector<float> signal(n);
            for (size_t i = 0; i < n; ++i)
                signal[i] = static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * f * i / c.rate));
            for (size_t i = 0; i < n; i += 1024)
                rig.process(signal.data() + i, static_cast<int>(std::min<size_t>(1024, n - i)));
            const double measured = sineAmplitude(signal, n / 2, f, c.rate) / 0.5;
            EXPECT_NEAR(measured, analogMagnitude(*c.row, f, c.rate), 2e-3);
        }
    }
}

TEST(IRCab, HiCutKnobChangeCrossFadesOver40BlocksOf512)
{
    constexpr int block = 512;
    Rig rig;
    prepareHiCutOnly(rig, 48000.0, block, 0.5f);
    const auto input = noise(static_cast<size_t>(block) * 44, 11);
    std::vector<float> output(input);

    // Two steady blocks on row 10, then the knob goes to 1 (row 19) and stays.
    const size_t fadeStart = 2 * block;
    for (int b = 0; b < 44; ++b)
    {
        rig.knob = b < 2 ? 0.5f : 1.0f;
        rig.process(output.data() + b * block, block);
        const int fadeBlocks = b - 1; // blocks of the fade done, including this one
        if (fadeBlocks >= 1 && fadeBlocks <= 39)
        {
            EXPECT_TRUE(rig.cab.isHiCutFading()) << "block " << b;
            EXPECT_EQ(rig.cab.getHiCutFadeCounter(), fadeBlocks * block);
            EXPECT_EQ(rig.cab.getHiCutCommitted(), 0.5f);
        }
        if (fadeBlocks == 40)
        {
            EXPECT_FALSE(rig.cab.isHiCutFading());
            EXPECT_EQ(rig.cab.getHiCutFadeCounter(), 0);
            EXPECT_EQ(rig.cab.getHiCutCommitted(), 1.0f);
            EXPECT_EQ(rig.cab.getHiCutActiveSlot(), 1);
        }
    }

    ReferenceHiCut oldCut(row10, 48000.0), newCut(row19, 48000.0);
    double maxErr = 0.0;
    for (size_t n = 0; n < input.size(); ++n)
    {
        const double yo = oldCut.step(input[n]);
        const double yn = n >= fadeStart ? newCut.step(input[n]) : 0.0;
        double expected = yo;
        if (n >= fadeStart)
        {
            const size_t t = n - fadeStart;
            const double w = t < 20000 ? static_cast<double>(t) / 20000.0 : 1.0;
            expected = w * yn + (1.0 - w) * yo;
        }
        maxErr = std::max(maxErr, std::abs(output[n] - expected));
    }
    EXPECT_LT(maxErr, 5e-6);

    // The 40th fade block: its first 32 samples ramp, the rest is the new filter alone.
    EXPECT_EQ(39 * block + 32, 20000);
}

TEST(IRCab, HiCutFadeEndsInTheBlockThatReaches20000Samples)
{
    // 7 x 2857 = 19999: the fade is still one sample short after seven blocks.
    constexpr int block = 2857;
    Rig rig;
    prepareHiCutOnly(rig, 48000.0, block, 0.2f);
    rig.knob = 0.8f;
    std::vector<float> buf(block, 0.1f);
    for (int b = 0; b < 7; ++b)
        rig.process(buf.data(), block);
    EXPECT_TRUE(rig.cab.isHiCutFading());
    EXPECT_EQ(rig.cab.getHiCutFadeCounter(), 19999);

    // The eighth block ramps one sample, at weight 19999/20000, then the new filter alone.
    rig.process(buf.data(), block);
    EXPECT_FALSE(rig.cab.isHiCutFading());
    EXPECT_EQ(rig.cab.getHiCutCommitted(), 0.8f);
    EXPECT_FLOAT_EQ(rig.work[3][0], 19999.0f / 20000.0f);
    EXPECT_EQ(rig.work[3][1], 1.0f);
    EXPECT_EQ(rig.work[2][block - 1], 0.0f);
}

TEST(IRCab, HiCutKnobMovingDuringAFadeWaitsForItsEnd)
{
    constexpr int block = 512;
    Rig rig;
    prepareHiCutOnly(rig, 48000.0, block, 0.5f);
    std::vector<float> buf(block);
    auto run = [&](float knob) {
        rig.knob = knob;
        std::fill(buf.begin(), buf.end(), 0.1f);
        rig.process(buf.data(), block);
    };

    run(1.0f); // fade towards 1 starts
    for (int b = 1; b < 39; ++b)
        run(b < 10 ? 0.0f : 0.25f); // the knob moves on meanwhile
    EXPECT_TRUE(rig.cab.isHiCutFading());
    EXPECT_EQ(rig.cab.getHiCutPending(), 1.0f);
    EXPECT_EQ(rig.cab.getHiCutFadeCounter(), 39 * block);

    run(0.25f); // 40th block ends the fade on the value of its start
    EXPECT_FALSE(rig.cab.isHiCutFading());
    EXPECT_EQ(rig.cab.getHiCutCommitted(), 1.0f);

    run(0.25f); // and the next block starts a second fade to the current value
    EXPECT_TRUE(rig.cab.isHiCutFading());
    EXPECT_EQ(rig.cab.getHiCutPending(), 0.25f);
    EXPECT_EQ(rig.cab.getHiCutFadeCounter(), block);
}

TEST(IRCab, HiCutKnobBackOnTheCommittedValuePausesTheFade)
{
    constexpr int block = 512;
    Rig rig;
    prepareHiCutOnly(rig, 48000.0, block, 0.5f);
    const auto input = noise(static_cast<size_t>(block) * 6, 5);
    std::vector<float> output(input);
    const float knobs[6] { 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f };
    for (int b = 0; b < 6; ++b)
    {
        rig.knob = knobs[b];
        rig.process(output.data() + b * block, block);
        if (b == 4)
        {
            EXPECT_TRUE(rig.cab.isHiCutFading());
            EXPECT_EQ(rig.cab.getHiCutFadeCounter(), 3 * block);
        }
    }
    EXPECT_EQ(rig.cab.getHiCutFadeCounter(), 4 * block) << "the fade resumes from its count";

    // While paused only the old filter sounds, continuing from its own history.
    ReferenceHiCut oldCut(row10, 48000.0);
    double maxErr = 0.0;
    for (size_t n = 0; n < 5 * static_cast<size_t>(block); ++n)
    {
        const double yo = oldCut.step(input[n]);
        if (n >= 3 * static_cast<size_t>(block))
            maxErr = std::max(maxErr, std::abs(output[n] - yo));
    }
    EXPECT_LT(maxErr, 5e-6);
}

TEST(IRCab, HiCutSwitchOffLeavesTheBlockAndTheFadeStateAlone)
{
    constexpr int block = 256;
    Rig rig;
    prepareHiCutOnly(rig, 48000.0, block, 0.5f);
    rig.switches[1] = false;
    const auto input = noise(block, 8);
    rig.knob = 0.9f;
    EXPECT_EQ(rig.process(input), input);
    EXPECT_FALSE(rig.cab.isHiCutFading());
    EXPECT_EQ(rig.cab.getHiCutCommitted(), 0.5f);

    rig.switches[1] = true;
    rig.process(input);
    EXPECT_TRUE(rig.cab.isHiCutFading());
    EXPECT_EQ(rig.cab.getHiCutPending(), 0.9f);
    EXPECT_EQ(rig.cab.getHiCutFadeCounter(), block);
}

// ---------------------------------------------------------------------------------------------
// In the processor: how a host that renders offline waits for the impulse response.

#include "processor/ModelFactory.h"
#include "processor/PluginProcessor.h"

TEST(IRCabInProcessor, HostWaitsForTheLoadThenHearsTheImpulseResponse)
{
    TempDir tmp;
    constexpr int delay = 11, block = 256;
    const auto ir = writeWav(tmp.file("delay.wav"), delayedImpulse(delay, 80), 48000);

    // The product's own models, with the cabinets recorded on the way.
    std::vector<IRCabProcessor*> cabinets;
    TorlinAudioProcessor proc(createAmpProcessor, [&](int index) {
        auto cab = createCabProcessor(index);
        if (auto* irCab = dynamic_cast<IRCabProcessor*>(cab.get()))
            cabinets.push_back(irCab);
        return cab;
    });
    ASSERT_EQ(cabinets.size(), 2u) << "cabinet slot 1 is the impulse-response cabinet";

    const auto set = [&](const char* id, float normalised) {
        auto* p = proc.parameterState.getParameter(id);
        ASSERT_NE(p, nullptr) << id;
        p->setValueNotifyingHost(normalised);
    };
    set("A-selectedamp", 0.0f); // the model without amplifier: gain 4 x 0.21975 at knob 0.5
    set("A-cabbutton0", 1.0f);  // impulse response on, hi-cut off

    proc.setPlayConfigDetails(2, 2, 48000.0, block);
    proc.prepareToPlay(48000.0, block);
    ASSERT_EQ(proc.setCabFileName(0, ir.getFullPathName()), 0);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const auto allLoaded = [&] {
        return std::all_of(cabinets.begin(), cabinets.end(), [](auto* c) { return c->isIRLoaded(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!allLoaded() && std::chrono::steady_clock::now() < deadline)
    {
        buffer.clear();
        proc.processBlock(buffer, midi);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(allLoaded());

    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    buffer.setSample(1, 0, 1.0f);
    proc.processBlock(buffer, midi);
    const float expected = 1.5f * 4.0f * 0.21975f * unitImpulseGain; // input level 0.5 -> x1.5
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR(buffer.getSample(ch, delay), expected, 1e-5) << "channel " << ch;
        EXPECT_NEAR(buffer.getSample(ch, 0), 0.0f, 1e-6);
    }
}

// ---------------------------------------------------------------------------------------------
// The convolution against independent references

namespace
{
// A WAV's 16-bit samples as the reader hands them back.
std::vector<double> quantised(const std::vector<float>& samples)
{
    std::vector<double> q;
    for (float s : samples)
        q.push_back(static_cast<double>(static_cast<juce::int16>(std::lround(s * 32767.0f))) / 32768.0);
    return q;
}

// 2.5 x the response normalised to 0.125 / sqrt(energy), convolved with x, in double.
std::vector<double> cabinetReference(const std::vector<double>& h, const std::vector<float>& x)
{
    double energy = 0.0;
    for (double v : h)
        energy += v * v;
    const double g = 2.5 * 0.125 / std::sqrt(energy);
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
    {
        double acc = 0.0;
        for (size_t k = 0; k < std::min(h.size(), n + 1); ++k)
            acc += h[k] * x[n - k];
        y[n] = g * acc;
    }
    return y;
}

std::vector<float> decaying(int n, unsigned seed, double decay)
{
    auto v = noise(static_cast<size_t>(n), seed, 0.9f);
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] *= static_cast<float>(std::exp(-i / decay));
    return v;
}

std::vector<float> processInBlocks(Rig& rig, std::vector<float> x, const std::vector<int>& blocks)
{
    size_t pos = 0;
    for (size_t b = 0; pos < x.size(); ++b)
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), x.size() - pos));
        rig.process(x.data() + pos, n);
        pos += static_cast<size_t>(n);
    }
    return x;
}
} // namespace

TEST(IRCab, ConvolutionEqualsTheDirectSumOfTheNormalisedResponseWithZeroLatency)
{
    TempDir tmp;
    const auto irSamples = decaying(7000, 21, 1500.0); // first sample non-zero
    const auto ir = writeWav(tmp.file("cab.wav"), irSamples, 48000);
    const auto h = quantised(irSamples);
    ASSERT_NE(h[0], 0.0);

    const struct
    {
        const char* name;
        int prepared;
        std::vector<int> blocks;
    } cases[] {
        { "block 1", 64, { 1 } },
        { "block 31", 32, { 31 } },
        { "block 128", 128, { 128 } },
        { "block 512", 512, { 512 } },
        { "varying, some longer than prepared", 256, { 256, 1, 100, 64, 3, 1000, 17 } },
    };
    auto x = noise(12000, 22);
    x[0] = 1.0f; // zero latency: the response's first tap sounds at once
    const auto reference = cabinetReference(h, x);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.prepare(48000.0, c.prepared);
        ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
        ASSERT_TRUE(rig.waitUntilLoaded());
        EXPECT_EQ(rig.cab.getLoadedResponseLength(), 7000);
        const auto y = processInBlocks(rig, x, c.blocks);
        EXPECT_LT(errorDb(reference, y), -100.0);
        EXPECT_NEAR(y[0], reference[0], 1e-6);
    }
}

namespace
{
// The response the cabinet builds from a file at another rate, as JUCE's convolution builds it:
// the file's samples through JUCE's resampling source in one call (the cabinet resamples in
// pieces), its length rounded and at most maxTaps.
std::vector<double> resampledResponse(const std::vector<double>& samples, double fileRate, double rate, int maxTaps)
{
    std::vector<float> source(samples.begin(), samples.end());
    float* channel = source.data();
    juce::AudioBuffer<float> original(&channel, 1, static_cast<int>(source.size()));
    juce::MemoryAudioSource memory(original, false);
    juce::ResamplingAudioSource resampler(&memory, false, 1);
    resampler.setResamplingRatio(fileRate / rate);
    const int taps = std::min(maxTaps, juce::roundToInt(static_cast<double>(source.size()) * rate / fileRate));
    resampler.prepareToPlay(taps, fileRate);
    juce::AudioBuffer<float> out(1, taps);
    resampler.getNextAudioBlock({ &out, 0, taps });
    return std::vector<double>(out.getReadPointer(0), out.getReadPointer(0) + taps);
}
} // namespace

// A host's reset: the convolution forgets its input and its pending output but keeps the response
// it runs (no load starts, nothing fades in), so from the first sample after it the output is the
// direct sum of the response over the new input alone, also when the reset comes in the middle of
// an engine cross-fade. So for responses of every length up to the longest the cabinet takes
// (a file of 90 s at 11.025 kHz resampled to 48 kHz, cut at maxResponseLength): the reset comes
// after 30,011 samples of loud input, within a period of every partition size, and the new input
// runs long enough for the largest partitions' first products. The hi-cut starts again at rest,
// designed for the knob it is given, as a freshly prepared cabinet's does, whatever fade was
// under way.
TEST(IRCab, ResetForgetsWhatWasPlayedButKeepsTheResponse)
{
    TempDir tmp;
    const auto firstSamples = decaying(2000, 30, 500.0);
    const auto first = writeWav(tmp.file("first.wav"), firstSamples, 48000);
    auto x = noise(20000, 33);
    x[0] = 1.0f;

    const struct
    {
        const char* name;
        int fileRate;
        int frames;
        double decay;
        int taps; // after resampling to 48 kHz
    } responses[] {
        { "3000 taps", 48000, 3000, 800.0, 3000 },
        { "1 s", 48000, 48000, 20000.0, 48000 },
        { "10 s", 48000, 480000, 200000.0, 480000 },
        { "the longest", 11025, 990000, 2.0e6, IRCabProcessor::maxResponseLength },
    };
    for (const auto& r : responses)
    {
        if (sanitizerBuild && r.taps != 3000 && r.taps != IRCabProcessor::maxResponseLength)
            continue;
        SCOPED_TRACE(r.name);
        const auto irSamples = decaying(r.frames, 31, r.decay);
        const auto ir = writeWav(tmp.file("cab.wav"), irSamples, r.fileRate);
        ASSERT_LE(ir.getSize(), IRCabProcessor::maxFileBytes);
        const auto h = r.fileRate == 48000 ? quantised(irSamples)
                                           : resampledResponse(quantised(irSamples), r.fileRate, 48000.0, r.taps);
        ASSERT_EQ(h.size(), static_cast<size_t>(r.taps));
        const auto reference = cabinetReference(h, x);

        for (const bool midFade : { false, true })
        {
            SCOPED_TRACE(midFade ? "reset during the engine cross-fade" : "reset with the response running alone");
            Rig rig;
            rig.prepare(48000.0, 256);
            ASSERT_EQ(rig.cab.setFileName(0, (midFade ? first : ir).getFullPathName()), 0);
            ASSERT_TRUE(rig.waitUntilLoaded());
            rig.run(noise(30011, 32, 0.9f));
            if (midFade)
            {
                ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!rig.cab.isIRTakenOver() && std::chrono::steady_clock::now() < deadline)
                    rig.run(noise(256, 34, 0.9f));
                ASSERT_TRUE(rig.cab.isIRTakenOver());
                ASSERT_FALSE(rig.cab.isIRLoaded()) << "the cross-fade is already over";
                rig.run(noise(1000, 35, 0.9f)); // both engines compute, within the fade
                ASSERT_FALSE(rig.cab.isIRLoaded()) << "the cross-fade is already over";
            }
            float knob = rig.knob;
            rig.cab.reset(&knob);
            EXPECT_FALSE(rig.cab.isIRLoadPending());
            EXPECT_EQ(rig.cab.getLoadedResponseLength(), r.taps);
            if (!midFade)
            {
                EXPECT_TRUE(rig.cab.isLoadIdle()) << "the reset started a load";
                const auto y = rig.run(x);
                EXPECT_LT(errorDb(reference, y), -100.0);
                EXPECT_NEAR(y[0], reference[0], 1e-6);
            }
            else
            {
                // The fade goes on; the new response alone is heard from its end, with nothing of
                // what either engine had before the reset.
                const auto y = rig.run(x);
                const size_t fadeEnd = static_cast<size_t>(0.05 * 48000.0);
                const std::vector<double> settledReference(reference.begin() + static_cast<long>(fadeEnd), reference.end());
                const std::vector<float> settled(y.begin() + static_cast<long>(fadeEnd), y.end());
                EXPECT_LT(errorDb(settledReference, settled), -100.0);
                EXPECT_TRUE(rig.cab.isIRLoaded());
            }
        }
    }

    // The hi-cut, its knob moved from 0.3 to 0.7 and the fade to it under way at the reset.
    Rig used, fresh;
    for (auto* rig : { &used, &fresh })
        rig->switches[0] = false, rig->switches[1] = true;
    used.knob = 0.3f;
    used.prepare(48000.0, 256);
    used.run(noise(8000, 35, 0.9f));
    used.knob = 0.7f;
    used.run(noise(2048, 36, 0.9f));
    ASSERT_TRUE(used.cab.isHiCutFading());
    float knob = 0.7f;
    used.cab.reset(&knob);
    EXPECT_FALSE(used.cab.isHiCutFading());
    EXPECT_EQ(used.cab.getHiCutCommitted(), 0.7f);
    fresh.knob = 0.7f;
    fresh.prepare(48000.0, 256);
    EXPECT_EQ(used.run(x), fresh.run(x));
}

TEST(IRCab, ConvolutionEqualsJucesConvolutionOfTheSameFile)
{
    // What the cabinet computed before its own convolver: JUCE's convolution with the file
    // (mono, untrimmed, normalised), times 2.5. Also across a resampling, up and down: JUCE
    // resamples the whole file in one call, the cabinet in pieces, and the two long responses
    // going down span several of the cabinet's pieces within the samples compared (a sample lost
    // or doubled where two pieces meet would shift every tap after it: an error near 0 dB). Over
    // a response that long JUCE's own float rounding varies from run to run about -90 dB down.
    TempDir tmp;
    const struct
    {
        int fileRate;
        double rate;
        int block;
        int frames;
        double decay;
        double maxErrorDb;
    } cases[] { { 48000, 48000.0, 128, 2000, 400.0, -100.0 },
                { 44100, 48000.0, 333, 2000, 400.0, -100.0 },
                { 48000, 96000.0, 64, 2000, 400.0, -100.0 },
                { 96000, 48000.0, 512, 200000, 60000.0, -85.0 },
                { 192000, 44100.0, 512, 199999, 60000.0, -85.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fileRate << " Hz file at " << c.rate << " Hz, blocks of " << c.block);
        const auto ir = writeWav(tmp.file("cab-" + juce::String(c.fileRate) + ".wav"), decaying(c.frames, 31, c.decay),
                                 c.fileRate);

        juce::dsp::Convolution juceConvolution;
        juceConvolution.prepare({ c.rate, static_cast<juce::uint32>(c.block), 1 });
        juceConvolution.loadImpulseResponse(ir, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::no, 0,
                                            juce::dsp::Convolution::Normalise::yes);
        Rig rig;
        rig.prepare(c.rate, c.block);
        ASSERT_EQ(rig.cab.setFileName(0, ir.getFullPathName()), 0);
        ASSERT_TRUE(rig.waitUntilLoaded());

        const int expectedSize = c.fileRate == static_cast<int>(c.rate) ? c.frames
                                                                         : juce::roundToInt(c.frames * c.rate / c.fileRate);
        EXPECT_EQ(rig.cab.getLoadedResponseLength(), expectedSize);
        std::vector<float> block(static_cast<size_t>(c.block));
        const auto runJuce = [&](float* data) {
            float* channels[1] = { data };
            juce::dsp::AudioBlock<float> b(channels, 1, static_cast<size_t>(c.block));
            juceConvolution.process(juce::dsp::ProcessContextReplacing<float>(b));
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (juceConvolution.getCurrentIRSize() != expectedSize && std::chrono::steady_clock::now() < deadline)
        {
            std::fill(block.begin(), block.end(), 0.0f);
            runJuce(block.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(juceConvolution.getCurrentIRSize(), expectedSize);
        for (int i = 0; i < static_cast<int>(c.rate * 0.1) / c.block; ++i) // past JUCE's 50 ms engine fade
        {
            std::fill(block.begin(), block.end(), 0.0f);
            runJuce(block.data());
        }

        const auto x = noise(static_cast<size_t>(c.block) * 100, 32);
        std::vector<float> expected(x), y(x);
        double err = 0.0, ref = 0.0;
        for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t>(c.block))
        {
            runJuce(expected.data() + pos);
            rig.process(y.data() + pos, c.block);
        }
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double e = 2.5 * expected[i];
            err += (e - y[i]) * (e - y[i]);
            ref += e * e;
        }
        EXPECT_LT(10.0 * std::log10(std::max(err, 1e-300) / ref), c.maxErrorDb);
    }
}

// ---------------------------------------------------------------------------------------------
// One instance's state copied into another

TEST(IRCab, CopiedStateGivesBitIdenticalOutput)
{
    TempDir tmp;
    const auto ir = writeWav(tmp.file("cab.wav"), decaying(24000, 41, 4000.0), 48000);
    const auto otherIr = writeWav(tmp.file("other.wav"), decaying(24000, 42, 4000.0), 48000);

    Rig a, b;
    for (Rig* r : { &a, &b })
    {
        r->switches[1] = true;
        r->knob = 0.3f;
        r->prepare(48000.0, 128);
        ASSERT_EQ(r->cab.setFileName(0, ir.getFullPathName()), 0);
        ASSERT_TRUE(r->waitUntilLoaded());
    }

    // Different inputs, and a hi-cut fade that is still running when the state is copied.
    auto xa = noise(128 * 30, 43), xb = noise(128 * 30, 44);
    for (int i = 0; i < 30; ++i)
    {
        a.knob = b.knob = i < 10 ? 0.3f : 0.8f;
        a.process(xa.data() + 128 * i, 128);
        b.process(xb.data() + 128 * i, 128);
    }
    ASSERT_TRUE(a.cab.isHiCutFading());

    NoCabProcessor noCab;
    EXPECT_FALSE(b.cab.copyStateFrom(noCab));
    ASSERT_TRUE(b.cab.copyStateFrom(a.cab));

    // The same input from here on, in different block sizes, through the end of the fade and a
    // new one: the same bits.
    const auto x = noise(48000, 45);
    std::vector<float> ya(x), yb(x);
    size_t pos = 0;
    for (int i = 0; pos < x.size(); ++i)
    {
        const int n = static_cast<int>(std::min<size_t>(i % 2 == 0 ? 100 : 517, x.size() - pos));
        a.knob = b.knob = pos < 30000 ? 0.8f : 0.1f;
        a.process(ya.data() + pos, n);
        b.process(yb.data() + pos, n);
        pos += static_cast<size_t>(n);
    }
    EXPECT_EQ(0, std::memcmp(ya.data(), yb.data(), ya.size() * sizeof(float)));

    // Refused: another response.
    Rig c;
    c.prepare(48000.0, 128);
    ASSERT_EQ(c.cab.setFileName(0, otherIr.getFullPathName()), 0);
    ASSERT_TRUE(c.waitUntilLoaded());
    EXPECT_FALSE(c.cab.copyStateFrom(a.cab));
    EXPECT_FALSE(a.cab.copyStateFrom(c.cab));

    // A load pending in the receiver is its own: the processing state is copied all the same.
    ASSERT_EQ(c.cab.setFileName(0, ir.getFullPathName()), 0);
    EXPECT_FALSE(c.cab.canStandInForTwin()) << "load pending";
    ASSERT_TRUE(c.waitUntilLoaded());
    EXPECT_TRUE(c.cab.canStandInForTwin());

    // Another hi-cut design (c's hi-cut never saw a knob but 0.5): copied, designs included.
    c.switches[1] = true;
    EXPECT_NE(c.cab.getHiCutCommitted(), a.cab.getHiCutCommitted());
    ASSERT_TRUE(c.cab.copyStateFrom(a.cab));
    EXPECT_EQ(c.cab.getHiCutCommitted(), a.cab.getHiCutCommitted());
    c.knob = a.knob;
    const auto x2 = noise(128 * 8, 46);
    std::vector<float> ya2(x2), yc2(x2);
    for (size_t p = 0; p < x2.size(); p += 128)
    {
        a.process(ya2.data() + p, 128);
        c.process(yc2.data() + p, 128);
    }
    EXPECT_EQ(0, std::memcmp(ya2.data(), yc2.data(), ya2.size() * sizeof(float)));

    // Refused in either direction while one cross-fades from one engine to the next.
    const auto shortIr = writeWav(tmp.file("short.wav"), decaying(3000, 47, 400.0), 48000);
    ASSERT_EQ(c.cab.setFileName(0, shortIr.getFullPathName()), 0);
    const int before = c.cab.getLoadedResponseLength();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<float> small(16, 0.0f);
    while (c.cab.getLoadedResponseLength() == before && std::chrono::steady_clock::now() < deadline)
    {
        c.process(small.data(), 16);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(c.cab.getLoadedResponseLength(), before);
    ASSERT_FALSE(c.cab.isIRLoaded()) << "the 50 ms cross-fade is still running";
    EXPECT_FALSE(c.cab.canStandInForTwin());
    EXPECT_FALSE(c.cab.copyStateFrom(a.cab));
    EXPECT_FALSE(a.cab.copyStateFrom(c.cab));
}

// A hi-cut knob moved while one instance stands in for the other: the other then takes over its
// state and both give what two instances run side by side give, bit for bit.
TEST(IRCab, HiCutChangeWhileStandingInMatchesRunningBoth)
{
    TempDir tmp;
    const auto ir = writeWav(tmp.file("cab.wav"), decaying(24000, 51, 4000.0), 48000);
    Rig ref[2], sh[2];
    for (Rig* r : { &ref[0], &ref[1], &sh[0], &sh[1] })
    {
        r->switches[1] = true;
        r->knob = 0.3f;
        r->prepare(48000.0, 128);
        ASSERT_EQ(r->cab.setFileName(0, ir.getFullPathName()), 0);
        ASSERT_TRUE(r->waitUntilLoaded());
    }
    // Same history everywhere: the references run side by side, the shared pair starts copied.
    for (Rig* r : { &ref[1], &sh[0], &sh[1] })
        ASSERT_TRUE(r->cab.copyStateFrom(ref[0].cab));
    ASSERT_TRUE(sh[0].cab.canStandInForTwin() && sh[1].cab.canStandInForTwin());

    const auto x = noise(128 * 300, 52);
    std::vector<float> yRef[2] { x, x }, ySh[2] { x, x };
    for (int b = 0; b < 300; ++b)
    {
        const float knob = b < 20 ? 0.3f : (b < 60 ? 0.75f : 0.55f); // a change, and another during the fade
        const bool standIn = b >= 10 && b < 100;                     // sh[1] not run meanwhile
        const size_t p = static_cast<size_t>(128 * b);
        for (int c = 0; c < 2; ++c)
        {
            ref[c].knob = sh[c].knob = knob;
            ref[c].process(yRef[c].data() + p, 128);
        }
        if (b == 100)
        {
            ASSERT_TRUE(sh[1].cab.copyStateFrom(sh[0].cab));
        }
        sh[0].process(ySh[0].data() + p, 128);
        if (standIn)
            std::copy_n(ySh[0].data() + p, 128, ySh[1].data() + p);
        else
            sh[1].process(ySh[1].data() + p, 128);
    }
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(0, std::memcmp(yRef[c].data(), ySh[c].data(), x.size() * sizeof(float))) << "channel " << c;
    }
}

// ---------------------------------------------------------------------------------------------
// Lengths in a file's header are not trusted

TEST(IRCab, ForgedDataLengthLoadsOnlyWhatTheFileHolds)
{
    // 2,044 bytes: a 44-byte header whose data chunk claims 0x7FFFFFF0 bytes, then 1,000 frames.
    TempDir tmp;
    auto bytes = wavBytes(delayedImpulse(6, 1000), 48000);
    ASSERT_EQ(bytes.getSize(), 2044u);
    const juce::uint32 forged = 0x7FFFFFF0;
    for (int i = 0; i < 4; ++i)
        static_cast<char*>(bytes.getData())[40 + i] = static_cast<char>((forged >> (8 * i)) & 0xff);
    const auto file = tmp.file("forged.wav");
    file.replaceWithData(bytes.getData(), bytes.getSize());

    Rig rig;
    rig.prepare(48000.0, 256);
    ASSERT_EQ(rig.cab.setFileName(0, file.getFullPathName()), 0);
    ASSERT_TRUE(rig.waitUntilLoaded());
    EXPECT_EQ(rig.cab.getLoadedResponseLength(), 1000);
    std::vector<float> block(256, 0.0f);
    block[0] = 1.0f;
    EXPECT_NEAR(rig.process(block)[6], unitImpulseGain, 1e-6);

    // Closing right after the load started does not wait for a long read.
    const auto start = std::chrono::steady_clock::now();
    {
        Rig closing;
        closing.prepare(48000.0, 256);
        ASSERT_EQ(closing.cab.setFileName(0, file.getFullPathName()), 0);
        closing.process(std::vector<float>(256, 0.0f));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(IRCab, ANewImpulseResponseTakesOverWithA50msLinearCrossFade)
{
    TempDir tmp;
    const auto first = writeWav(tmp.file("first.wav"), delayedImpulse(5, 40), 48000);
    const auto second = writeWav(tmp.file("second.wav"), delayedImpulse(9, 40), 48000);
    Rig rig;
    rig.prepare(48000.0, 64);
    ASSERT_EQ(rig.cab.setFileName(0, first.getFullPathName()), 0);
    ASSERT_TRUE(rig.waitUntilLoaded());
    ASSERT_EQ(rig.cab.setFileName(0, second.getFullPathName()), 0);

    // An impulse every 64 samples: the old response answers at 5, the new one at 9.
    std::vector<float> oldWeight, newWeight;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!rig.cab.isIRLoaded() && std::chrono::steady_clock::now() < deadline)
    {
        std::vector<float> block(64, 0.0f);
        block[0] = 1.0f;
        const auto out = rig.process(block);
        oldWeight.push_back(out[5] / unitImpulseGain);
        newWeight.push_back(out[9] / unitImpulseGain);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(rig.cab.isIRLoaded());

    int fading = 0;
    for (size_t i = 0; i < oldWeight.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "block " << i);
        EXPECT_NEAR(oldWeight[i] + newWeight[i], 1.0f, 4.0f * 4 / 2400.0f + 1e-5f) << "weights sum to one";
        if (i > 0)
        {
            EXPECT_LE(oldWeight[i], oldWeight[i - 1] + 1e-6f) << "the old response only fades out";
        }
        if (oldWeight[i] > 1e-6f && oldWeight[i] < 1.0f - 1e-6f)
        {
            ++fading;
            // Linear: 64 samples further on, 64/2400 less of the old response.
            if (i > 0 && oldWeight[i - 1] < 1.0f - 1e-6f)
            {
                EXPECT_NEAR(oldWeight[i - 1] - oldWeight[i], 64.0f / 2400.0f, 1e-4f);
            }
        }
    }
    EXPECT_GE(fading, 36);
    EXPECT_LE(fading, 38);

    // Loaded: the new response alone.
    std::vector<float> block(64, 0.0f);
    block[0] = 1.0f;
    const auto out = rig.process(block);
    EXPECT_NEAR(out[5], 0.0f, 1e-7f);
    EXPECT_NEAR(out[9], unitImpulseGain, 1e-6f);
}
