/*
 * Tests TorlinAudioProcessor with fake amplifier and cabinet models injected through its factory
 * constructor, so every output sample shows which model ran, with which knob and at what gain. The
 * fixture records the model instances the factories create, indexed by model and audio channel,
 * and runs blocks of constant input so outputs can be compared with gain products. Tables of
 * blocks pin down when an amplifier-model change starts and how its linear crossfade runs. Other
 * tests cover input ramps, mute and meters, bus layouts, clamping of notifications, cabinet paths
 * per channel, load results and concurrent automation. The last group covers the user folders and
 * the default impulse response, partly in child processes with their own HOME.
 */
#include "processor/PluginProcessor.h"
#include "processor/Trubaxon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// A stand-in amplifier model whose output shows which model ran with which knob:
// y = x * (index + 1) * (1 + knobs[0]). It also scribbles over every work buffer it is lent, the
// way a real model may, so the processor must not keep anything there across a model call.
class FakeAmp : public AmpProcessor
{
public:
    explicit FakeAmp(int modelIndex) : index(modelIndex) {}

    // For example, model index 1 with knob 0.5 gives 2 × 1.5 = 3. Tests multiply this by inputGain
    // to predict the output.
    static float gain(int modelIndex, float knob0) { return static_cast<float>(modelIndex + 1) * (1.0f + knob0); }

    // The index selects the id from Trubaxon::ampIds, so it must lie inside that table.
    juce::String getAmpId() const override { return Trubaxon::ampIds[index].toString(); }
    int getNbSliders() const override { return 7; }
    // Reports oversampling 12 in every case, matching the 12 × numSamples samples that
    // processBlock writes into work buffers 1 to 4.
    int getOverSamplingFactor(double, bool) const override { return 12; }
    // Records the rate, block size and knob 0 each instance was prepared with, for
    // PrepareReachesEveryModelWithTheActiveKnobs.
    void prepareToPlay(double sampleRate, int blockSize, bool, float* knobs, float**) override
    {
        ++prepareCount;
        preparedRate = sampleRate;
        preparedBlockSize = blockSize;
        preparedKnob0 = knobs[0];
    }
    void processBlock(float* buffer, double, int numSamples, bool, float* knobs, float** work) override
    {
        ++processCount;
        // The gain is taken from knob 0 before knob 0 is overwritten below, so this block still
        // uses the value it was given.
        const float g = gain(index, knobs[0]);
        for (int j = 0; j < numSamples; ++j)
            buffer[j] *= g;
        knobs[0] = std::numeric_limits<float>::quiet_NaN(); // the knobs are the caller's copy
        const float junk = std::numeric_limits<float>::quiet_NaN();
        // Buffer 0 gets numSamples samples and buffers 1 to 4 get twelve times as many. Null
        // entries are skipped.
        for (int b = 0; b < 5; ++b)
            if (work[b] != nullptr)
                for (int j = 0; j < (b == 0 ? numSamples : 12 * numSamples); ++j)
                    work[b][j] = junk;
    }
    void releaseResources() override {}

    const int index;
    int prepareCount = 0;
    int processCount = 0;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    // The value −1 marks an instance that was never prepared, since a real knob value lies in
    // 0..1.
    float preparedKnob0 = -1.0f;
};

// A pass-through cabinet that records what it was given and answers a chosen status code.
class FakeCab : public CabProcessor
{
public:
    // Reports cabinet model 1's id. These tests expect every channel to use that model by default.
    juce::String getCabId() const override { return Trubaxon::cabIds[1].toString(); }
    int getNbSliders() const override { return 1; }
    int getNbButtons() const override { return 2; }
    int getNbFiles() const override { return 1; }
    // The file index argument is ignored. Every call is counted, and the reply is whatever code
    // the test put in answer.
    int setFileName(int, const juce::String& path) override
    {
        ++setFileCount;
        lastPath = path;
        return answer;
    }
    void prepareToPlay(double, int, float* knobs, float**) override
    {
        ++prepareCount;
        preparedKnob = *knobs;
    }
    void processBlock(float*, double, int, bool* switches, float* knobs, float**) override
    {
        ++processCount;
        // Only the first two switches and the one knob are kept, matching the two buttons and one
        // slider this cabinet reports.
        lastSwitches[0] = switches[0];
        lastSwitches[1] = switches[1];
        lastKnob = *knobs;
    }
    void releaseResources() override {}

    int answer = 0;
    int setFileCount = 0;
    juce::String lastPath;
    int prepareCount = 0;
    int processCount = 0;
    float preparedKnob = -1.0f;
    bool lastSwitches[2] { false, false };
    float lastKnob = -1.0f;
};

// amps[m] holds at most two instances, per the factory below, while cabs[m] holds every cabinet
// created for model m. The raw pointers stay valid only as long as the processor that owns the
// models.
struct Models
{
    std::vector<FakeAmp*> amps[4]; // [model][audio channel]
    std::vector<FakeCab*> cabs[2];
};

class ProcessorFixture : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;

    // SetUp runs before every TEST_F body, so each test starts with a processor built from fakes.
    void SetUp() override { processor = makeProcessor(); }

    // The records are cleared first, so the lists name only this processor's instances and not
    // those of a previous one.
    std::unique_ptr<TorlinAudioProcessor> makeProcessor()
    {
        for (auto& a : models.amps)
            a.clear();
        for (auto& c : models.cabs)
            c.clear();
        auto ampFactory = [this](int m) {
            auto amp = std::make_unique<FakeAmp>(m);
            // Beyond the two audio channels': the instance that keeps what a prepare left.
            if (models.amps[m].size() < 2)
                models.amps[m].push_back(amp.get());
            return std::unique_ptr<AmpProcessor>(std::move(amp));
        };
        auto cabFactory = [this](int m) {
            auto cab = std::make_unique<FakeCab>();
            models.cabs[m].push_back(cab.get());
            return std::unique_ptr<CabProcessor>(std::move(cab));
        };
        return std::make_unique<TorlinAudioProcessor>(ampFactory, cabFactory);
    }

    // Sets a parameter as the host would, in its own units.
    void set(const juce::String& id, float raw)
    {
        auto* p = processor->parameterState.getParameter(id);
        // ASSERT inside a void helper returns only from the helper. A bad id fails the test, but
        // the caller carries on.
        ASSERT_NE(p, nullptr) << id;
        // convertTo0to1 maps from the parameter's own range. For example, A-selectedamp 2 on its
        // 0..3 range becomes 2/3.
        p->setValueNotifyingHost(p->convertTo0to1(raw));
    }

    // Runs one block of a constant input on every channel and returns channel 0.
    std::vector<float> run(int n, float input = 1.0f, int channels = 2)
    {
        juce::AudioBuffer<float> buffer(channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int j = 0; j < n; ++j)
                buffer.setSample(ch, j, input);
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        // The whole buffer is kept in last, so tests can also check channel 1 after a run.
        last = buffer;
        std::vector<float> out(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            out[static_cast<size_t>(j)] = buffer.getSample(0, j);
        return out;
    }

    Models models;
    std::unique_ptr<TorlinAudioProcessor> processor;
    juce::AudioBuffer<float> last;
};

constexpr float inputGain = 1.5f; // 3 x the default input level 0.5

// ---------------------------------------------------------------------------------------------
// Amplifier-model change timeline

struct Expect
{
    int from;        // model that sounds (or fades out)
    float fromKnob;  // its knob 0
    int to = -1;     // model faded in during this block, -1 when none
    float toKnob = 0.0f;
};

struct Step
{
    std::vector<std::pair<const char*, float>> changes; // parameter changes before the block
    Expect expect;
};

struct TimelineCase
{
    const char* name;
    int blockSize;
    std::vector<std::pair<const char*, float>> setup; // before preparing
    std::vector<Step> steps;
};

// Makes gtest print a case by its name in failure messages, instead of dumping its bytes.
void PrintTo(const TimelineCase& c, std::ostream* os)
{
    *os << c.name;
}

class AmpChangeTimeline : public ProcessorFixture, public ::testing::WithParamInterface<TimelineCase>
{
};

// For each block, expects out[j] = oldGain × (1 − r) + newGain × r on both channels, where r = j /
// blockSize in a fade block and 0 otherwise. For example, a 4-sample fade from model 1 (4.5 at
// input 1.5) to model 2 (6.75) gives 4.5, 5.0625, 5.625, 6.1875.
TEST_P(AmpChangeTimeline, OutputPerBlock)
{
    const auto& c = GetParam();
    for (const auto& [id, value] : c.setup)
        set(id, value);
    // Setup values are applied before prepare, so the models are prepared with them.
    processor->prepareToPlay(rate, c.blockSize);
    for (size_t b = 0; b < c.steps.size(); ++b)
    {
        const auto& step = c.steps[b];
        for (const auto& [id, value] : step.changes)
            set(id, value);
        const auto out = run(c.blockSize);
        const float oldGain = inputGain * FakeAmp::gain(step.expect.from, step.expect.fromKnob);
        const float newGain = step.expect.to < 0 ? 0.0f : inputGain * FakeAmp::gain(step.expect.to, step.expect.toKnob);
        for (int j = 0; j < c.blockSize; ++j)
        {
            const float r = step.expect.to < 0 ? 0.0f : static_cast<float>(j) / static_cast<float>(c.blockSize);
            const float expected = oldGain * (1.0f - r) + newGain * r;
            EXPECT_NEAR(out[static_cast<size_t>(j)], expected, 1e-5f) << c.name << ": block " << b << " sample " << j;
            // Channel 1 must equal channel 0 exactly, since both audio channels run the same model
            // chain on the same input.
            EXPECT_FLOAT_EQ(last.getSample(1, j), out[static_cast<size_t>(j)]) << c.name << ": block " << b;
        }
    }
}

// Reading the tables: a model change requested before block k keeps the old model alone in blocks
// k and k+1, fades in block k+2, and leaves the new model alone afterwards. A new request during
// that wait restarts the count. Returning to the sounding model, or switching to a channel with
// the same model, cancels any fade, and the knob takes effect at once. Changing an inactive
// channel's model starts nothing. A switch to a channel with another model follows the same
// two-block wait.
INSTANTIATE_TEST_SUITE_P(
    Processor, AmpChangeTimeline,
    ::testing::Values(
        TimelineCase { "ZumetToKelvo", 4, {},
                       { { {}, { 1, 0.5f } },
                         { { { "A-selectedamp", 2.0f } }, { 1, 0.5f } },
                         { {}, { 1, 0.5f } },
                         { {}, { 1, 0.5f, 2, 0.5f } },
                         { {}, { 2, 0.5f } },
                         { {}, { 2, 0.5f } } } },
        TimelineCase { "SwitchBackInSecondBlock", 4, {},
                       { { { { "A-selectedamp", 2.0f } }, { 1, 0.5f } },
                         { { { "A-selectedamp", 1.0f }, { "A-ampslider0", 0.8f } }, { 1, 0.8f } },
                         { {}, { 1, 0.8f } },
                         { {}, { 1, 0.8f } } } },
        // The knob moves with the change: the outgoing model keeps the knob of the block before it.
        TimelineCase { "ThirdModelRestartsTheCount", 4, {},
                       { { {}, { 1, 0.5f } },
                         { { { "A-selectedamp", 2.0f }, { "A-ampslider0", 0.8f } }, { 1, 0.5f } },
                         { { { "A-selectedamp", 3.0f } }, { 1, 0.5f } },
                         { {}, { 1, 0.5f } },
                         { {}, { 1, 0.5f, 3, 0.8f } },
                         { {}, { 3, 0.8f } } } },
        TimelineCase { "ChannelToOtherModel", 4, { { "B-ampslider0", 0.9f } },
                       { { {}, { 1, 0.5f } },
                         { { { "channel", 1.0f } }, { 1, 0.5f } },
                         { {}, { 1, 0.5f } },
                         { {}, { 1, 0.5f, 2, 0.9f } },
                         { {}, { 2, 0.9f } } } },
        TimelineCase { "ChannelToSameModelHasNoFade", 4, { { "B-selectedamp", 1.0f }, { "B-ampslider0", 0.9f } },
                       { { {}, { 1, 0.5f } },
                         { { { "channel", 1.0f } }, { 1, 0.9f } },
                         { {}, { 1, 0.9f } } } },
        // Channel A's model changes while B is active: B keeps sounding, no change starts.
        TimelineCase { "InactiveChannelModelChange", 4, {},
                       { { { { "channel", 1.0f } }, { 1, 0.5f } },
                         { {}, { 1, 0.5f } },
                         { {}, { 1, 0.5f, 2, 0.5f } },
                         { { { "A-selectedamp", 3.0f } }, { 2, 0.5f } },
                         { {}, { 2, 0.5f } },
                         { {}, { 2, 0.5f } },
                         { {}, { 2, 0.5f } } } },
        // In a 1-sample fade block r[0] is 0: the outgoing model alone.
        TimelineCase { "OneSampleFadeBlock", 1, {},
                       { { { { "A-selectedamp", 0.0f } }, { 1, 0.5f } },
                         { {}, { 1, 0.5f } },
                         { {}, { 1, 0.5f, 0, 0.5f } },
                         { {}, { 0, 0.5f } } } }),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// After a request to model 3, the model-3 instances run in all five following blocks. Model 1 runs
// in block 0 plus blocks 1 to 3, the last being the fade. Model 2 never runs.
TEST_F(ProcessorFixture, IncomingModelRunsOnACopyDuringTheChange)
{
    processor->prepareToPlay(rate, 8);
    run(8);
    set("A-selectedamp", 3.0f);
    for (int b = 0; b < 5; ++b)
        run(8);
    // Blocks 1 to 5: the Ostra instances run in all five; Zumet in the three blocks of the change.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(models.amps[3][static_cast<size_t>(i)]->processCount, 5);
        EXPECT_EQ(models.amps[1][static_cast<size_t>(i)]->processCount, 1 + 3);
        EXPECT_EQ(models.amps[2][static_cast<size_t>(i)]->processCount, 0);
    }
}

// A zero-length block must not use up the pending model change or the input-level ramp, and it
// leaves the input peak at 0.
TEST_F(ProcessorFixture, EmptyBlockChangesNoState)
{
    processor->prepareToPlay(rate, 4);
    set("A-selectedamp", 2.0f);
    set("inlevel", 1.0f);
    run(0);
    EXPECT_FLOAT_EQ(processor->inputPeakLevels[0].load(), 0.0f);
    // The change and the gain ramp still start with the next real block.
    const auto first = run(4);
    const float zumet = FakeAmp::gain(1, 0.5f);
    EXPECT_NEAR(first[0], 1.5f * zumet, 1e-5f);
    // The ramp from gain 1.5 to 3 moves 0.375 per sample, so the last of four samples is 1.5 + 3 ×
    // 0.375 = 2.625. Full gain arrives only in the next block.
    EXPECT_NEAR(first[3], 2.625f * zumet, 1e-5f);
    run(4);
    const auto fade = run(4);
    // The fade comes in the third real block after the request. At sample 2 of 4, r = 0.5, and the
    // input gain is now the full 3.
    EXPECT_NEAR(fade[2], 3.0f * (zumet * 0.5f + FakeAmp::gain(2, 0.5f) * 0.5f), 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Input level, mute, peaks

TEST_F(ProcessorFixture, InputLevelRampsOverOneBlock)
{
    processor->prepareToPlay(rate, 4);
    const float zumet = FakeAmp::gain(1, 0.5f);
    for (float v : run(4))
        EXPECT_NEAR(v, 1.5f * zumet, 1e-5f);
    set("inlevel", 1.0f);
    // From the old gain 1.5 toward 3 in steps of (3 − 1.5) / 4 = 0.375, reaching 3 at the start of
    // the next block.
    const float ramp[] { 1.5f, 1.875f, 2.25f, 2.625f };
    const auto rampBlock = run(4);
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(rampBlock[static_cast<size_t>(j)], ramp[j] * zumet, 1e-5f) << j;
    // The input meter reads after the input gain, so its peak is the last ramp value.
    EXPECT_NEAR(processor->inputPeakLevels[0].load(), 2.625f, 1e-6f);
    for (float v : run(4))
        EXPECT_NEAR(v, 3.0f * zumet, 1e-5f);
    set("inlevel", 0.0f);
    // The block after lowering inlevel to 0 ramps down, and from the one after it the output is
    // exactly 0.
    run(4);
    for (float v : run(4))
        EXPECT_EQ(v, 0.0f);
}

TEST_F(ProcessorFixture, MuteSilencesOutputButNotTheInputMeter)
{
    processor->prepareToPlay(rate, 4);
    run(4, 0.2f);
    const float inputPeak = processor->inputPeakLevels[0].load();
    const float outputPeak = processor->outputPeakLevels[1].load();
    EXPECT_NEAR(inputPeak, 0.2f * inputGain, 1e-6f);
    EXPECT_NEAR(outputPeak, 0.2f * inputGain * FakeAmp::gain(1, 0.5f), 1e-6f);

    set("mute", 1.0f);
    for (float v : run(4, -0.5f))
        EXPECT_EQ(v, 0.0f);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(last.getSample(1, j), 0.0f);
    EXPECT_NEAR(processor->inputPeakLevels[0].load(), 0.5f * inputGain, 1e-6f); // magnitude of a negative input
    EXPECT_NEAR(processor->inputPeakLevels[1].load(), 0.5f * inputGain, 1e-6f);
    // Output meters hold their maximum, so the silent muted blocks leave the earlier 0.2 × 1.5 × 3
    // = 0.9 in place.
    EXPECT_FLOAT_EQ(processor->outputPeakLevels[0].load(), outputPeak);
    EXPECT_FLOAT_EQ(processor->outputPeakLevels[1].load(), outputPeak);

    // The editor takes a peak with an exchange; a smaller block does not lower it otherwise.
    set("mute", 0.0f);
    // exchange reads the peak and resets it to 0. A later 0.1 input then gives 0.1 × 1.5 × 3 =
    // 0.45, while the input meter, never reset, keeps 0.75.
    EXPECT_NEAR(processor->outputPeakLevels[0].exchange(0.0f), outputPeak, 1e-6f);
    run(4, 0.1f);
    EXPECT_NEAR(processor->outputPeakLevels[0].load(), 0.1f * inputGain * FakeAmp::gain(1, 0.5f), 1e-6f);
    EXPECT_NEAR(processor->inputPeakLevels[0].load(), 0.5f * inputGain, 1e-6f);
}

// The cabinet receives the switches and knob of the active channel only. Both model-1 instances
// switch over to B's settings together when the channel changes, and the model-0 cabinets never
// process.
TEST_F(ProcessorFixture, CabinetGetsTheActiveChannelsKnobAndSwitches)
{
    set("B-cabbutton0", 1.0f);
    set("B-cabslider0", 0.25f);
    set("A-cabbutton1", 1.0f);
    processor->prepareToPlay(rate, 4);
    // Channel A's cabinet knob keeps its default of 0.5, since only B's knob was changed.
    EXPECT_FLOAT_EQ(models.cabs[1][0]->preparedKnob, 0.5f);
    run(4);
    EXPECT_FALSE(models.cabs[1][0]->lastSwitches[0]);
    EXPECT_TRUE(models.cabs[1][0]->lastSwitches[1]);
    set("channel", 1.0f);
    run(4);
    for (int i = 0; i < 2; ++i)
    {
        const auto* cab = models.cabs[1][static_cast<size_t>(i)];
        EXPECT_TRUE(cab->lastSwitches[0]);
        EXPECT_FALSE(cab->lastSwitches[1]);
        EXPECT_FLOAT_EQ(cab->lastKnob, 0.25f);
        EXPECT_EQ(models.cabs[0][static_cast<size_t>(i)]->processCount, 0); // every channel uses cabinet 1
    }
}

// ---------------------------------------------------------------------------------------------
// Preparing, layouts, block sizes

TEST_F(ProcessorFixture, PrepareReachesEveryModelWithTheActiveKnobs)
{
    set("channel", 2.0f);
    set("C-ampslider0", 0.7f);
    // Every recorded amplifier instance, across all four models and both channels, is prepared
    // once with this rate, this block size and knob 0 of the active channel C.
    processor->prepareToPlay(96000.0, 256);
    for (int m = 0; m < 4; ++m)
        for (auto* amp : models.amps[m])
        {
            EXPECT_EQ(amp->prepareCount, 1);
            EXPECT_EQ(amp->preparedRate, 96000.0);
            EXPECT_EQ(amp->preparedBlockSize, 256);
            EXPECT_FLOAT_EQ(amp->preparedKnob0, 0.7f);
        }
    for (int m = 0; m < 2; ++m)
        for (auto* cab : models.cabs[m])
            EXPECT_EQ(cab->prepareCount, 1);
    EXPECT_EQ(processor->getAllocatedBlockSize(), 256);
    processor->releaseResources();
    // releaseResources frees the work buffers, which shows as an allocated block size of 0.
    EXPECT_EQ(processor->getAllocatedBlockSize(), 0);
}

// A 64-sample block after preparing for 4 grows the work buffers to 64. The fade due in the third
// block still runs linearly across the whole longer block.
TEST_F(ProcessorFixture, BlockLongerThanPreparedIsProcessed)
{
    processor->prepareToPlay(rate, 4);
    set("A-selectedamp", 2.0f);
    run(4);
    run(4);
    const auto fade = run(64); // fake models fill all five work buffers for 64 samples
    EXPECT_EQ(processor->getAllocatedBlockSize(), 64);
    const float zumet = inputGain * FakeAmp::gain(1, 0.5f);
    const float kelvo = inputGain * FakeAmp::gain(2, 0.5f);
    for (int j = 0; j < 64; ++j)
    {
        const float r = static_cast<float>(j) / 64.0f;
        EXPECT_NEAR(fade[static_cast<size_t>(j)], zumet * (1.0f - r) + kelvo * r, 1e-5f) << j;
    }
}

// Mono to mono, stereo to stereo and mono to stereo are accepted. Stereo to mono, 5.1, quad and
// any disabled input are refused.
TEST_F(ProcessorFixture, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct LayoutCase
    {
        Set in;
        Set out;
        bool supported;
    };
    const LayoutCase cases[] {
        { Set::mono(), Set::mono(), true },         { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },       { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },  { Set::disabled(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// With a mono layout, only the channel-0 instance of the active model is prepared and processed.
// The second input and output meters stay at 0.
TEST_F(ProcessorFixture, MonoLayoutProcessesAndMetersOneChannel)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(processor->setBusesLayout(layout));
    processor->prepareToPlay(rate, 4);
    // amps[1][0] belongs to audio channel 0 and amps[1][1] to channel 1.
    for (auto* amp : models.amps[1])
        EXPECT_EQ(amp->prepareCount, amp == models.amps[1][0] ? 1 : 0);
    for (float v : run(4, 0.5f, 1))
        EXPECT_NEAR(v, 0.5f * inputGain * FakeAmp::gain(1, 0.5f), 1e-6f);
    EXPECT_GT(processor->inputPeakLevels[0].load(), 0.0f);
    EXPECT_EQ(processor->inputPeakLevels[1].load(), 0.0f);
    EXPECT_EQ(processor->outputPeakLevels[1].load(), 0.0f);
    EXPECT_EQ(models.amps[1][1]->processCount, 0);
}

// With mono in and stereo out, output channel 1 is set to 0 whatever it held, its meter stays 0,
// and its model instance never runs.
TEST_F(ProcessorFixture, MonoInStereoOutLeavesTheSecondOutputSilent)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(processor->setBusesLayout(layout));
    processor->prepareToPlay(rate, 4);
    const auto out = run(4, 0.5f, 2); // the second channel arrives holding garbage
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR(out[static_cast<size_t>(j)], 0.5f * inputGain * FakeAmp::gain(1, 0.5f), 1e-6f);
        EXPECT_EQ(last.getSample(1, j), 0.0f);
    }
    EXPECT_EQ(processor->outputPeakLevels[1].load(), 0.0f);
    EXPECT_EQ(models.amps[1][1]->processCount, 0);
}

// ---------------------------------------------------------------------------------------------
// Parameter notifications

TEST_F(ProcessorFixture, IgnoredNotificationsChangeNothing)
{
    processor->prepareToPlay(rate, 4);
    const auto before = run(4);
    {
        // While the guard lives, every parameterChanged call is ignored, including one for an
        // unknown id. The four later blocks equal the earlier one, so nothing was queued for later
        // either.
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(*processor);
        const std::pair<const char*, float> changes[] {
            { "inlevel", 1.0f },       { "mute", 1.0f },          { "channel", 2.0f },
            { "A-selectedamp", 3.0f }, { "A-ampslider0", 0.0f },  { "A-cabslider0", 0.1f },
            { "A-cabbutton0", 1.0f },  { "A-cabbutton1", 1.0f },  { "unknown", 1.0f },
        };
        for (const auto& [id, value] : changes)
            processor->parameterChanged(id, value);
    }
    // The channel index the audio path reads was not touched by the ignored channel change.
    EXPECT_EQ(processor->selectedChannel.load(), 0);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(run(4), before) << b;
    EXPECT_FALSE(models.cabs[1][0]->lastSwitches[0]);
    EXPECT_FALSE(models.cabs[1][0]->lastSwitches[1]);
}

TEST_F(ProcessorFixture, NotificationIndicesAreClamped)
{
    processor->prepareToPlay(rate, 4);
    // Out-of-range values and indices taken from the id never leave their arrays.
    processor->parameterChanged("A-selectedamp", 9.0f);
    processor->parameterChanged("A-ampslider9", 0.8f); // knob index clamps to 6
    processor->parameterChanged("A-cabbutton7", 1.0f); // button index > 0 is the hi-cut switch
    processor->parameterChanged("channel", -3.0f);
    // Channel −3 clamps to index 0, the lower end of the channel range.
    EXPECT_EQ(processor->selectedChannel.load(), 0);
    run(4);
    // Button index 7 lands on the second switch, the hi-cut one, and leaves the first switch off.
    EXPECT_TRUE(models.cabs[1][0]->lastSwitches[1]);
    EXPECT_FALSE(models.cabs[1][0]->lastSwitches[0]);
    // "A-selectedamp" 9.0 was cached as 3, but "channel" re-read the parameter itself (still 1).
    run(4);
    run(4);
    // By the fourth block, a change to model 3 would already have faded in. Output still at model
    // 1's gain shows that none was started.
    for (float v : run(4))
        EXPECT_NEAR(v, inputGain * FakeAmp::gain(1, 0.5f), 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Impulse-response paths

TEST_F(ProcessorFixture, RelativePathForActiveChannelIsRejected)
{
    // A relative path on the active channel A is refused with code 1, and the channel's stored
    // name is emptied.
    const int code = processor->setCabFileName(0, "IR/cab.wav");
    EXPECT_EQ(code, 1);
    {
        // cabFileLock guards the name and error arrays, which other threads share, so the test
        // holds it while it reads them.
        const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
        EXPECT_EQ(processor->nonParamState.cabFileNames[0], "");
        EXPECT_EQ(processor->nonParamState.cabFileErrors[0], 1);
    }
}

// The active channel stores the larger of the two cabinet instances' codes, capped at 4. For
// example, (2, 3) gives 3, (3, 1) gives 3 and (9, 0) gives 4.
TEST_F(ProcessorFixture, ActiveChannelStoresTheLargestModelCode)
{
    struct CodeCase
    {
        int first;
        int second;
        int stored;
    };
    const CodeCase cases[] { { 0, 0, 0 }, { 2, 3, 3 }, { 3, 1, 3 }, { 9, 0, 4 } };
    for (const auto& c : cases)
    {
        models.cabs[1][0]->answer = c.first;
        models.cabs[1][1]->answer = c.second;
        EXPECT_EQ(processor->setCabFileName(0, "/IR/a.wav"), c.stored);
        const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
        EXPECT_EQ(processor->nonParamState.cabFileNames[0], "/IR/a.wav");
        EXPECT_EQ(processor->nonParamState.cabFileErrors[0], c.stored);
    }
    // A rejected path still reaches the models unchanged, so they clear their own copy.
    models.cabs[1][0]->answer = 1;
    models.cabs[1][1]->answer = 1;
    EXPECT_EQ(processor->setCabFileName(0, " /IR/a.wav"), 1);
    EXPECT_EQ(models.cabs[1][0]->lastPath, " /IR/a.wav");
    // An empty path clears.
    models.cabs[1][0]->answer = 0;
    models.cabs[1][1]->answer = 0;
    EXPECT_EQ(processor->setCabFileName(0, ""), 0);
    EXPECT_EQ(models.cabs[1][1]->lastPath, "");
}

// For an inactive channel the path is only stored, and no cabinet is called. An absolute path
// keeps the channel's previous code (3 here), while a relative one stores an empty name with code
// 1. Channel 7 clamps to C and overwrites C's path.
TEST_F(ProcessorFixture, InactiveChannelPathDoesNotReachTheModels)
{
    const int callsBefore = models.cabs[1][0]->setFileCount;
    {
        const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
        processor->nonParamState.cabFileErrors[2] = 3;
    }
    EXPECT_EQ(processor->setCabFileName(2, "/IR/c.wav"), 3); // the channel's previous code
    EXPECT_EQ(processor->setCabFileName(1, "relative.wav"), 1);
    EXPECT_EQ(processor->setCabFileName(7, "/IR/clamped.wav"), 3); // channel clamps to C
    EXPECT_EQ(models.cabs[1][0]->setFileCount, callsBefore);
    const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
    EXPECT_EQ(processor->nonParamState.cabFileNames[2], "/IR/clamped.wav");
    EXPECT_EQ(processor->nonParamState.cabFileNames[1], "");
    EXPECT_EQ(processor->nonParamState.cabFileErrors[1], 1);
}

TEST_F(ProcessorFixture, ChannelChangeHandsItsPathToTheModels)
{
    // The path is set while B is inactive, so no cabinet sees it yet.
    processor->setCabFileName(1, "/IR/b.wav");
    models.cabs[1][0]->answer = 2;
    models.cabs[1][1]->answer = 2;
    set("channel", 1.0f);
    EXPECT_EQ(processor->selectedChannel.load(), 1);
    // The hand-over thread hands the file over; this waits for it.
    processor->finishChannelHandOver();
    EXPECT_EQ(models.cabs[1][0]->lastPath, "/IR/b.wav");
    EXPECT_EQ(models.cabs[1][1]->lastPath, "/IR/b.wav");
    const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
    // The cabinets' answer 2 becomes B's stored code once the hand-over is complete.
    EXPECT_EQ(processor->nonParamState.cabFileErrors[1], 2);
}

// Construction calls setFileName once on each model-1 cabinet instance and never on model 0, and
// it does not raise the UI sync flag.
TEST_F(ProcessorFixture, ConstructionHandsChannelAsPathToBothCabinets)
{
    for (auto* cab : models.cabs[1])
        EXPECT_EQ(cab->setFileCount, 1);
    for (auto* cab : models.cabs[0])
        EXPECT_EQ(cab->setFileCount, 0);
    EXPECT_FALSE(processor->nonParamState.needsUiSync.load());
}

// ---------------------------------------------------------------------------------------------
// Loads

TEST_F(ProcessorFixture, ParametersOnlyLoadRereadsAndStartsSteady)
{
    processor->prepareToPlay(rate, 4);
    run(4);
    processor->setCabFileName(1, "/IR/b.wav");
    const int cabCalls = models.cabs[1][0]->setFileCount;

    // Apply a "preset" with notifications suppressed, as the state reader does.
    {
        // Values set under the guard mimic a state reader. The load result below then applies
        // them: the first flag is set, as the parameters-only test name implies, and the second is
        // clear.
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(*processor);
        set("inlevel", 1.0f);
        set("A-selectedamp", 3.0f);
        set("A-ampslider0", 0.0f);
        set("mute", 0.0f);
    }
    processor->applyPresetLoadResult({ true, false });

    // Selected model alone, no gain ramp.
    for (int b = 0; b < 3; ++b)
        for (float v : run(4))
            EXPECT_NEAR(v, 3.0f * FakeAmp::gain(3, 0.0f), 1e-5f) << b;
    // Model 1 ran only in the block before the load.
    EXPECT_EQ(models.amps[1][0]->processCount, 1);
    // Paths untouched; the active channel's path was handed to the models again.
    EXPECT_EQ(models.cabs[1][0]->setFileCount, cabCalls + 1);
    EXPECT_FALSE(processor->nonParamState.needsUiSync.load());
    const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
    EXPECT_EQ(processor->nonParamState.cabFileNames[1], "/IR/b.wav");
}

// A change to model 2 is pending when a load selects model 0. From the next block, model 0 sounds
// alone at 1.5 × 1.5 = 2.25, and the pending change never fades in.
TEST_F(ProcessorFixture, LoadDuringAChangeEndsItAtOnce)
{
    processor->prepareToPlay(rate, 4);
    set("A-selectedamp", 2.0f);
    run(4);
    {
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(*processor);
        set("A-selectedamp", 0.0f);
    }
    processor->applyPresetLoadResult({ true, false });
    for (int b = 0; b < 4; ++b)
        for (float v : run(4))
            EXPECT_NEAR(v, inputGain * FakeAmp::gain(0, 0.5f), 1e-5f) << b;
}

// With only the second flag set, the load raises needsUiSync and hands channel C's stored path to
// the cabinet. With neither flag set, it does neither.
TEST_F(ProcessorFixture, NonParamLoadRaisesUiSyncAndReloadsTheActivePath)
{
    set("channel", 2.0f);
    {
        const juce::ScopedLock lock(processor->nonParamState.cabFileLock);
        processor->nonParamState.cabFileNames[2] = "/IR/loaded.wav";
    }
    processor->applyPresetLoadResult({ false, true });
    EXPECT_TRUE(processor->nonParamState.needsUiSync.load());
    EXPECT_EQ(models.cabs[1][0]->lastPath, "/IR/loaded.wav");

    processor->nonParamState.needsUiSync = false;
    const int calls = models.cabs[1][0]->setFileCount;
    processor->applyPresetLoadResult({ false, false });
    EXPECT_FALSE(processor->nonParamState.needsUiSync.load());
    EXPECT_EQ(models.cabs[1][0]->setFileCount, calls);
}

// Automation and loads arrive on other threads while the audio thread runs: every block stays
// finite, and after the last load the next block is the loaded model alone without a ramp.
// (Under the thread sanitizer this also checks that the shared fields are race-free.)
TEST_F(ProcessorFixture, LoadsAndAutomationWhileProcessing)
{
    processor->prepareToPlay(rate, 32);
    std::atomic<bool> stop { false };
    std::atomic<int> nonFinite { 0 };
    // The audio thread processes blocks of constant 0.25 until stop is set, counting the
    // non-finite samples of channel 0.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        while (!stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < 32; ++j)
                    buffer.setSample(ch, j, 0.25f);
            processor->processBlock(buffer, midi);
            for (int j = 0; j < 32; ++j)
                if (!std::isfinite(buffer.getSample(0, j)))
                    ++nonFinite;
        }
    });
    // Meanwhile this thread cycles the model, knob, input level, mute and channel. It applies a
    // load result every fifth round, with the second flag set every tenth round.
    for (int round = 0; round < 200; ++round)
    {
        set("A-selectedamp", static_cast<float>(round % 4));
        set("A-ampslider0", static_cast<float>(round % 10) / 10.0f);
        set("inlevel", static_cast<float>(round % 3) / 2.0f);
        set("mute", static_cast<float>(round % 2));
        set("channel", static_cast<float>(round % 3));
        if (round % 5 == 0)
            processor->applyPresetLoadResult({ true, round % 10 == 0 });
    }
    stop = true;
    audio.join();
    EXPECT_EQ(nonFinite.load(), 0);

    {
        // Once the audio thread has stopped, one last load of model 2 on channel A at the default
        // level must give 1.5 × 4.5 = 6.75 from its first block.
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(*processor);
        set("channel", 0.0f);
        set("A-selectedamp", 2.0f);
        set("A-ampslider0", 0.5f);
        set("inlevel", 0.5f);
        set("mute", 0.0f);
    }
    processor->applyPresetLoadResult({ true, true });
    for (float v : run(32))
        EXPECT_NEAR(v, inputGain * FakeAmp::gain(2, 0.5f), 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Folders

TEST(ProcessorFolders, ConstructorCreatesTheUserFolders)
{
    // Constructing a processor with the default models creates the presets folder and the user
    // impulse-response folder.
    TorlinAudioProcessor processor;
    EXPECT_TRUE(juce::File(Trubaxon::getDefaultPresetsDirFullPath()).isDirectory());
    EXPECT_TRUE(juce::File(Trubaxon::getIRUserDirName()).isDirectory());
}

// Only .wav files directly inside the shared folder are copied. A user file or folder of the same
// name is kept, and a folder named .wav, other extensions and anything in subfolders are skipped.
// A missing shared folder changes nothing.
TEST(ProcessorFolders, SharedImpulseResponsesAreCopiedWithoutOverwriting)
{
    // TemporaryFile supplies a unique unused path, which the test turns into a folder and deletes
    // itself at the end.
    const juce::TemporaryFile scratch;
    const auto root = scratch.getFile();
    ASSERT_TRUE(root.createDirectory());
    const auto shared = root.getChildFile("shared");
    const auto user = root.getChildFile("user");
    ASSERT_TRUE(shared.createDirectory());
    ASSERT_TRUE(user.createDirectory());
    ASSERT_TRUE(shared.getChildFile("one.wav").replaceWithText("shared one"));
    ASSERT_TRUE(shared.getChildFile("two.wav").replaceWithText("shared two"));
    ASSERT_TRUE(shared.getChildFile("three.wav").replaceWithText("shared three"));
    ASSERT_TRUE(shared.getChildFile("notes.txt").replaceWithText("not an IR"));
    ASSERT_TRUE(shared.getChildFile("sub.wav").createDirectory());
    ASSERT_TRUE(shared.getChildFile("deeper").getChildFile("four.wav").create());
    ASSERT_TRUE(user.getChildFile("two.wav").replaceWithText("mine"));
    ASSERT_TRUE(user.getChildFile("three.wav").createDirectory());

    TorlinAudioProcessor::copySharedIRFiles(shared, user);

    EXPECT_EQ(user.getChildFile("one.wav").loadFileAsString(), "shared one");
    EXPECT_EQ(user.getChildFile("two.wav").loadFileAsString(), "mine");
    EXPECT_TRUE(user.getChildFile("three.wav").isDirectory());
    EXPECT_FALSE(user.getChildFile("notes.txt").exists());
    EXPECT_FALSE(user.getChildFile("sub.wav").exists());
    EXPECT_FALSE(user.getChildFile("four.wav").exists());
    EXPECT_FALSE(user.getChildFile("deeper").exists());

    // A missing shared folder copies nothing and fails quietly.
    TorlinAudioProcessor::copySharedIRFiles(root.getChildFile("missing"), user);
    // The three entries are one.wav, the user's own two.wav and the three.wav folder.
    EXPECT_EQ(user.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 3);
    root.deleteRecursively();
}

// The shipped default impulse response, found under resources/ir two levels above the test data
// folder.
juce::File shippedDefaultIR()
{
    return juce::File(TRUBAXON_TEST_DATA_DIR).getParentDirectory().getParentDirectory()
        .getChildFile("resources/ir").getChildFile(Trubaxon::IRDefaultFileName);
}

bool sameBytes(const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    // Returns false when either file cannot be read, so a missing target never matches.
    return a.loadFileAsData(x) && b.loadFileAsData(y) && x == y;
}

// writeEmbeddedDefaultIR writes its built-in copy only when the user folder exists and neither
// folder has the name. It reports whether it wrote, and a second call never writes.
TEST(ProcessorFolders, EmbeddedDefaultImpulseResponseFillsOnlyAGap)
{
    const auto shipped = shippedDefaultIR();
    ASSERT_TRUE(shipped.existsAsFile()) << shipped.getFullPathName();
    const auto& name = Trubaxon::IRDefaultFileName;

    enum class Before { nothing, sharedHasIt, userHasFile, userHasFolder, noUserFolder };
    const struct
    {
        const char* label;
        Before before;
        bool written;
    } cases[] = {
        { "neither folder has it", Before::nothing, true },
        { "the shared folder has it", Before::sharedHasIt, false },
        { "the user has a file of that name", Before::userHasFile, false },
        { "the user has a folder of that name", Before::userHasFolder, false },
        { "the user folder is missing", Before::noUserFolder, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const juce::TemporaryFile scratch;
        const auto root = scratch.getFile();
        ASSERT_TRUE(root.createDirectory());
        const auto shared = root.getChildFile("shared"); // absent unless the case makes it
        const auto user = root.getChildFile("user");
        // In the no-user-folder case, the short-circuit skips createDirectory and made stays true.
        bool made = c.before == Before::noUserFolder || user.createDirectory();
        switch (c.before)
        {
            case Before::sharedHasIt: made = made && shared.createDirectory() && shared.getChildFile(name).replaceWithText("shared"); break;
            case Before::userHasFile: made = made && user.getChildFile(name).replaceWithText("mine"); break;
            case Before::userHasFolder: made = made && user.getChildFile(name).createDirectory(); break;
            case Before::nothing:
            case Before::noUserFolder: break;
        }
        ASSERT_TRUE(made);

        // The shared folder is only created in the sharedHasIt case, so every other case exercises
        // a missing shared folder.
        EXPECT_EQ(TorlinAudioProcessor::writeEmbeddedDefaultIR(shared, user), c.written);

        const auto target = user.getChildFile(name);
        switch (c.before)
        {
            case Before::nothing: EXPECT_TRUE(sameBytes(target, shipped)); break;
            case Before::sharedHasIt: EXPECT_FALSE(target.exists()); break;
            case Before::userHasFile: EXPECT_EQ(target.loadFileAsString(), "mine"); break;
            case Before::userHasFolder: EXPECT_TRUE(target.isDirectory()); break;
            case Before::noUserFolder: EXPECT_FALSE(user.exists()); break;
        }
        // Nothing else is left behind, hidden temporary files included.
        if (user.isDirectory())
        {
            // In the shared case nothing is written, so the user folder is empty. Otherwise it
            // holds exactly one entry.
            EXPECT_EQ(user.getNumberOfChildFiles(juce::File::findFilesAndDirectories), c.before == Before::sharedHasIt ? 0 : 1);
        }
        // A second call never writes again.
        EXPECT_FALSE(TorlinAudioProcessor::writeEmbeddedDefaultIR(shared, user));
        root.deleteRecursively();
    }
}

// Points HOME at a new folder under /tmp, for a test that runs in a fresh process (the folder
// paths are cached per process). Returns the folder, or a missing file when none could be made.
juce::File useFreshHome()
{
    // mkdtemp replaces the six X characters in place with a unique suffix and creates the folder.
    char pattern[] = "/tmp/trubaxon-default-ir-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return {};
    const juce::File home { pattern };
    setenv("HOME", pattern, 1);
    // Config lookups are pointed inside the new home too, so nothing inherited reaches outside it.
    setenv("XDG_CONFIG_HOME", (home.getFullPathName() + "/.config").toRawUTF8(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    return home;
}

// A plug-in copied into place by hand has no shared folder: the first instance in a fresh home
// writes the default cabinet into the user's folder from its own copy, every channel uses it,
// and the real cabinet accepts it. A second instance leaves the file as it is.
int constructInAFreshHomeWithoutSharedFolder()
{
    // Returns 10 or 11 when setup fails. Otherwise it returns the count of failed checks, so 0
    // means every check passed.
    const auto home = useFreshHome();
    if (!home.isDirectory())
        return 10;
    const juce::File defaultIR { Trubaxon::getIRUserDefaultFileFullPathName() };
    // Setup fails unless the default path lies inside the new home and does not exist yet.
    if (!defaultIR.isAChildOf(home) || defaultIR.exists())
        return 11;

    int failures = 0;
    {
        TorlinAudioProcessor processor;
        failures += sameBytes(defaultIR, shippedDefaultIR()) ? 0 : 1;
        const juce::ScopedLock lock(processor.nonParamState.cabFileLock);
        for (int c = 0; c < 3; ++c)
        {
            failures += processor.nonParamState.cabFileNames[c] == defaultIR.getFullPathName() ? 0 : 1;
            failures += processor.nonParamState.cabFileErrors[c] == 0 ? 0 : 1;
        }
    }
    const auto written = defaultIR.getLastModificationTime();
    // The 20 ms pause lets any rewrite by the second instance show up as a newer modification
    // time.
    juce::Thread::sleep(20);
    {
        TorlinAudioProcessor again;
        failures += defaultIR.getLastModificationTime() == written ? 0 : 1;
        // The folder holds only the default file, so the second instance left no temporary file
        // behind.
        failures += defaultIR.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 1 ? 0 : 1;
    }
    home.deleteRecursively();
    return failures;
}

TEST(ProcessorFoldersDeathTest, FreshHomeWithoutSharedFolderGetsTheDefaultCabinet)
{
    // Skipped when the shared folder already has the file, because this check needs that file to
    // be absent.
    if (juce::File(Trubaxon::getIRSharedDirName()).getChildFile(Trubaxon::IRDefaultFileName).exists())
        GTEST_SKIP() << "this machine has the shared impulse-response folder";
    // The threadsafe style starts the test binary again for the child, so the child computes its
    // folders only after HOME is changed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(constructInAFreshHomeWithoutSharedFolder()), ::testing::ExitedWithCode(0), "");
}

// Runs in a fresh process with its own HOME, so the default impulse-response file it creates is
// seen by no other test. The user's own file of that name (here an empty one) is kept as it is.
int constructWithDefaultImpulseResponse()
{
    const auto home = useFreshHome();
    if (!home.isDirectory())
        return 10;

    int failures = 0;
    {
        const juce::File defaultIR { Trubaxon::getIRUserDefaultFileFullPathName() };
        if (!defaultIR.isAChildOf(home))
            return 11;
        (void) defaultIR.create();

        std::vector<juce::String> handed;
        auto ampFactory = [](int m) { return std::unique_ptr<AmpProcessor>(std::make_unique<FakeAmp>(m)); };
        // Every cabinet writes each path it is handed into one shared list and answers 3.
        auto cabFactory = [&handed](int) {
            struct CheckingCab : FakeCab
            {
                std::vector<juce::String>* seen = nullptr;
                int setFileName(int, const juce::String& path) override
                {
                    seen->push_back(path);
                    return 3; // what a real cabinet answers for an empty file
                }
            };
            auto cab = std::make_unique<CheckingCab>();
            cab->seen = &handed;
            return std::unique_ptr<CabProcessor>(std::move(cab));
        };
        TorlinAudioProcessor processor(ampFactory, cabFactory);
        const juce::ScopedLock lock(processor.nonParamState.cabFileLock);
        for (const auto& name : processor.nonParamState.cabFileNames)
            failures += name == defaultIR.getFullPathName() ? 0 : 1;
        // Channel A's stored code is the cabinets' answer 3.
        failures += processor.nonParamState.cabFileErrors[0] == 3 ? 0 : 1;
        // Construction makes exactly two setFileName calls, both with the default path, and the
        // user's empty file is not replaced by the built-in copy.
        failures += handed.size() == 2 && handed[0] == defaultIR.getFullPathName() ? 0 : 1;
        failures += defaultIR.existsAsFile() && defaultIR.getSize() == 0 ? 0 : 1;
    }
    home.deleteRecursively();
    return failures;
}

TEST(ProcessorFoldersDeathTest, DefaultImpulseResponseIsUsedWhenPresent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the checks and exits with their failure count, which must be 0.
    EXPECT_EXIT(std::exit(constructWithDefaultImpulseResponse()), ::testing::ExitedWithCode(0), "");
}
} // namespace
