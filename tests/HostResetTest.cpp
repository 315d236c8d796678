// A host's reset (an LV2 host's deactivate and activate, a VST3 host's end of processing, an AU
// host's reset) makes the processor play as a freshly prepared one: every model forgets what it
// played, the ones that sat idle included, and a model change under way ends. Loud plucks through
// channel A with its model changed away and back, then the reset, then other plucks: the output is
// what a processor prepared with the same settings gives for those plucks. With the knobs the
// processor was prepared with it is the same to the bit. With knobs moved since, each model is
// designed for them and settled on silence without a prepare's half second of it, which leaves a
// difference of a few millionths of the peak; a processor that was not reset differs by far more.

#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "tests/ProcessorRigSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
const char* const modelNames[] { "NoAmp", "Zumet", "Kelvo", "Ostra" };

struct ResetCase
{
    int model;
    bool knobsMoved; // channel A's knobs moved after the prepare, before the reset
    int channels;
};

std::string caseName(const testing::TestParamInfo<ResetCase>& info)
{
    const auto& c = info.param;
    return std::string(modelNames[c.model]) + (c.knobsMoved ? "KnobsMoved" : "KnobsAsPrepared")
           + (c.channels == 1 ? "Mono" : "Stereo");
}

std::vector<ResetCase> everyCase()
{
    std::vector<ResetCase> cases;
    for (int model = 0; model < 4; ++model)
        for (bool moved : { false, true })
            for (int channels : { 1, 2 })
                cases.push_back({ model, moved, channels });
    return cases;
}

// Plucked notes of decaying harmonics, one every noteSeconds, at the given peak-ish level; the
// second channel gets 0.8 times the first, so that both channels' instances run.
juce::AudioBuffer<float> plucks(double seconds, const std::vector<double>& notes, double noteSeconds, double level,
                                int channels)
{
    const int length = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> x(channels, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const auto note = std::min(notes.size() - 1, static_cast<size_t>(t / noteSeconds));
        const double since = t - static_cast<double>(note) * noteSeconds;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2.0 * M_PI * notes[note] * h * since) * std::exp(-since * (3.0 + h)) / h;
        for (int c = 0; c < channels; ++c)
            x.setSample(c, i, static_cast<float>((c == 0 ? 1.0 : 0.8) * level * v));
    }
    return x;
}

// The knobs moved in the knobsMoved cases: two amplifier knobs, the output and the hi-cut.
const std::pair<const char*, float> movedKnobs[] { { "A-ampslider0", 0.8f },
                                                    { "A-ampslider2", 0.3f },
                                                    { "A-ampslider6", 0.7f },
                                                    { "A-cabslider0", 0.2f } };

class Player
{
public:
    explicit Player(const ResetCase& c, bool knobsMovedBeforePrepare) : channels(c.channels)
    {
        processor = makeFactoryProcessor(irCabs);
        set("A-selectedamp", static_cast<float>(c.model));
        set("A-cabbutton0", 0.0f); // nothing loaded on another thread: every render repeats
        set("A-cabbutton1", 1.0f);
        if (knobsMovedBeforePrepare)
            moveKnobs();
        // As a state restored before the prepare: the processor starts on these values, with no
        // change from its defaults to fade through.
        processor->initFromParameters();
        processor->setPlayConfigDetails(channels, channels, rate, block);
        processor->prepareToPlay(rate, block);
    }

    void set(const juce::String& id, float raw)
    {
        auto* p = processor->parameterState.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(raw));
    }

    void moveKnobs()
    {
        for (const auto& [id, value] : movedKnobs)
            set(id, value);
    }

    // Plays x in blocks; at each (sample, model) pair channel A's model changes before that block.
    juce::AudioBuffer<float> play(juce::AudioBuffer<float> x, const std::vector<std::pair<int, int>>& modelChanges = {})
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < x.getNumSamples(); start += block)
        {
            for (const auto& [at, model] : modelChanges)
                if (at >= start && at < start + block)
                    set("A-selectedamp", static_cast<float>(model));
            const int n = std::min(block, x.getNumSamples() - start);
            juce::AudioBuffer<float> view(x.getArrayOfWritePointers(), channels, start, n);
            processor->processBlock(view, midi);
        }
        return x;
    }

    std::vector<IRCabProcessor*> irCabs;
    std::unique_ptr<TorlinAudioProcessor> processor;
    int channels;
};

struct Difference
{
    float maxAbs = 0.0f;
    float peak = 0.0f;
};

Difference compare(const juce::AudioBuffer<float>& y, const juce::AudioBuffer<float>& reference)
{
    Difference d;
    for (int c = 0; c < reference.getNumChannels(); ++c)
        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            d.peak = std::max(d.peak, std::abs(reference.getSample(c, i)));
            d.maxAbs = std::max(d.maxAbs, std::abs(y.getSample(c, i) - reference.getSample(c, i)));
        }
    return d;
}

class HostReset : public testing::TestWithParam<ResetCase>
{
};

TEST_P(HostReset, PlaysAsAFreshlyPreparedProcessor)
{
    const auto& c = GetParam();
    // Twice full scale at the model (input level 0.5 is a gain of 1.5), channel A's model changed
    // to the next one at 0.5 s and back at 1 s, the knobs moved (or not) at 1.2 s.
    const auto before = plucks(1.5, { 82.41, 110.0, 98.0, 146.83 }, 0.375, 1.3, c.channels);
    const auto after = plucks(0.5, { 164.81, 73.42 }, 0.25, 0.3, c.channels);
    const std::vector<std::pair<int, int>> away { { static_cast<int>(0.5 * rate), (c.model + 1) % 4 },
                                                  { static_cast<int>(1.0 * rate), c.model } };

    const auto playBefore = [&](Player& player) {
        player.play(before, away);
        if (c.knobsMoved)
            player.moveKnobs();
    };
    Player used(c, false), kept(c, false);
    playBefore(used);
    playBefore(kept);
    used.processor->reset();

    Player fresh(c, c.knobsMoved);
    const auto reference = fresh.play(after);
    const auto d = compare(used.play(after), reference);
    ASSERT_GT(d.peak, 0.01f);
    if (c.knobsMoved)
        EXPECT_LE(d.maxAbs, 1e-5f * d.peak) << "relative difference " << d.maxAbs / d.peak;
    else
        EXPECT_EQ(d.maxAbs, 0.0f) << "relative difference " << d.maxAbs / d.peak;

    // Only the circuit models keep enough of what they played for the comparison to tell.
    if (c.model != 0)
    {
        const auto notReset = compare(kept.play(after), reference);
        EXPECT_GT(notReset.maxAbs, 1e-3f * notReset.peak) << "nothing played before leaves a trace: the test tells nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, HostReset, testing::ValuesIn(everyCase()), caseName);

// A reset before the first prepare, or after the resources were released, has nothing to forget
// and must not run the models without their work buffers.
TEST(HostReset, BeforePrepareAndAfterReleaseDoesNothing)
{
    Player player({ 1, false, 2 }, false);
    auto unprepared = makeFactoryProcessor(player.irCabs);
    unprepared->reset();
    player.processor->releaseResources();
    player.processor->reset();
    player.processor->prepareToPlay(rate, block);
    Player fresh({ 1, false, 2 }, false);
    const auto x = plucks(0.2, { 110.0 }, 0.2, 0.3, 2);
    EXPECT_EQ(compare(player.play(x), fresh.play(x)).maxAbs, 0.0f);
}
} // namespace
