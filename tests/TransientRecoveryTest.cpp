// A very loud but finite stretch of input leaves no amplifier model stuck: a guitar-level tone
// through the whole processor (input level, channel A, the model chosen there, the cabinet's
// hi-cut), with or without the stretch; from some seconds after it each second of the output must
// have the level of the same second of the render without it.
// Every rate from 8 to 384 kHz (44.1, 48 and 96 kHz under the sanitizers).
// - Transients of ±1e3, ±1e6 or ±1e20 lasting 1 ms or 100 ms, measured from 3.5 s after. Zumet
//   once fell silent for good after anything beyond some +400: a filter after a tube stage kept a
//   remainder of the stage's 1e31 excursion that decays over minutes. A model switched away and
//   back after the transient must recover the same way.
// - Seconds of a high-frequency overload (squares at a quarter of the rate and at 5 kHz, Nyquist
//   alternation), measured from 5 s after. Zumet once stayed up to 60 dB low for a minute: two of
//   its filters have a mode at the Nyquist frequency that decays over tens of seconds, and a
//   stretch with a Nyquist component charges it for as long as the stretch lasts. Held within
//   limits set for 44.1 kHz and above, the input filter's mode still left the model 10 to 40 dB
//   off for minutes at 8 to 24 kHz, where the host rate's Nyquist frequency passes the
//   interpolation lowpass whole and reaches the first stage.

#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "tests/ProcessorRigSupport.h"
#include "tests/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int block = 512;
constexpr double lead = 0.5;            // seconds of the tone before the loud stretch
constexpr double transientSettle = 3.5; // from the end of a transient to the first measured second
constexpr double overloadSettle = 5.0;  // the same after a high-frequency overload
constexpr int measuredSeconds = 2;
constexpr double toleranceDb = 0.5;

const char* const modelNames[] { "NoAmp", "Zumet", "Kelvo", "Ostra" };

// The loud stretch's waveform: ±value with the sign of a constant (+), of a square at a quarter
// of the rate (+ + - -), of a 5 kHz square, or alternating every sample.
enum class Shape
{
    constant,
    quarterRateSquare,
    fiveKilohertzSquare,
    nyquistAlternation
};

struct Transient
{
    float value;
    double seconds;
    Shape shape = Shape::constant;

    // The sample `offset` samples into the stretch.
    float at(long offset, double rate) const
    {
        switch (shape)
        {
            case Shape::constant: return value;
            case Shape::quarterRateSquare: return (offset / 2) % 2 == 0 ? value : -value;
            case Shape::fiveKilohertzSquare:
                return std::fmod(5000.0 * static_cast<double>(offset) / rate, 1.0) < 0.5 ? value : -value;
            case Shape::nyquistAlternation: return offset % 2 == 0 ? value : -value;
        }
        return value;
    }
};
const Transient allTransients[] { { 1e3f, 0.001 },  { -1e3f, 0.001 }, { 1e6f, 0.001 }, { -1e6f, 0.001 },
                                  { 1e20f, 0.001 }, { -1e20f, 0.001 }, { 1e3f, 0.1 },  { -1e3f, 0.1 },
                                  { 1e6f, 0.1 },    { -1e6f, 0.1 },    { 1e20f, 0.1 }, { -1e20f, 0.1 } };
// Under the sanitizers (which check memory and threads, not sound) a few of them, in stereo only.
const Transient someTransients[] { { 1e3f, 0.001 }, { -1e20f, 0.001 }, { 1e20f, 0.1 } };
const std::vector<Transient> transients(sanitizerBuild ? std::begin(someTransients) : std::begin(allTransients),
                                        sanitizerBuild ? std::end(someTransients) : std::end(allTransients));
const std::vector<int> channelCounts = sanitizerBuild ? std::vector<int> { 2 } : std::vector<int> { 1, 2 };

const Transient allOverloads[] { { 3e4f, 1.0, Shape::quarterRateSquare },   { 1e5f, 1.0, Shape::quarterRateSquare },
                                 { 3e4f, 10.0, Shape::quarterRateSquare },  { 1e5f, 10.0, Shape::quarterRateSquare },
                                 { 1e5f, 2.0, Shape::fiveKilohertzSquare }, { 1e7f, 5.0, Shape::nyquistAlternation } };
const Transient someOverloads[] { { 1e5f, 1.0, Shape::quarterRateSquare },
                                  { 1e7f, 1.0, Shape::nyquistAlternation } };
const std::vector<Transient> overloads(sanitizerBuild ? std::begin(someOverloads) : std::begin(allOverloads),
                                       sanitizerBuild ? std::end(someOverloads) : std::end(allOverloads));

// What happens in one render: the loud stretch (or none) and, optionally, channel A's model
// switched to the next one shortly after it and back half a second later. With stretchSilent the
// stretch's time passes with the tone only (the reference for a stretch of that length).
struct Script
{
    const Transient* transient = nullptr;
    bool switchAway = false;
    double settle = transientSettle;
    bool stretchSilent = false;
};

constexpr double switchDelay = 0.1; // from the end of the transient to the switch away
constexpr double switchedFor = 0.5;

// The processor with channel A on one model, default input level and knobs; the cabinet only cuts
// highs (without convolution nothing is loaded on another thread, so every render is repeatable).
class Rig
{
public:
    Rig(int model, double sampleRate, int channels) : rate(sampleRate), numChannels(channels), ampModel(model)
    {
        processor = makeFactoryProcessor(irCabs);
        selectModel(model);
        set("A-" + ParameterIds::cabButtonParamPrefix + "0", 0.0f);
        set("A-" + ParameterIds::cabButtonParamPrefix + "1", 1.0f);
        processor->setPlayConfigDetails(channels, channels, rate, block);
        processor->prepareToPlay(rate, block);
    }

    // The level of each measured second, in dB, channel by channel.
    std::vector<std::vector<double>> render(const Script& script)
    {
        const double transientLength = script.transient != nullptr ? script.transient->seconds : 0.001;
        const auto at = [this](double seconds) { return static_cast<long>(std::lround(seconds * rate)); };
        const long transientStart = at(lead);
        const long transientEnd = transientStart + at(transientLength);
        const long switchAt = transientEnd + at(switchDelay);
        const long switchBackAt = switchAt + at(switchedFor);
        const long measureFrom = (script.switchAway ? switchBackAt : transientEnd) + at(script.settle);
        const long second = at(1.0);
        const long end = measureFrom + measuredSeconds * second;
        const double toneStep = 2.0 * M_PI * 110.0 / rate; // a 110 Hz sine at 0.5

        std::vector<std::vector<double>> sums(static_cast<size_t>(numChannels),
                                              std::vector<double>(measuredSeconds, 0.0));
        juce::AudioBuffer<float> buffer(numChannels, block);
        juce::MidiBuffer midi;
        bool away = false;
        for (long start = 0; start < end; start += block)
        {
            if (script.switchAway && !away && start >= switchAt && start < switchBackAt)
            {
                selectModel((ampModel + 1) % 4);
                away = true;
            }
            if (away && start >= switchBackAt)
            {
                selectModel(ampModel);
                away = false;
            }
            for (int j = 0; j < block; ++j)
            {
                const long t = start + j;
                const auto tone = static_cast<float>(0.5 * std::sin(toneStep * static_cast<double>(t)));
                const bool loud = script.transient != nullptr && !script.stretchSilent && t >= transientStart
                                  && t < transientEnd;
                const float stretch = loud ? script.transient->at(t - transientStart, rate) : 0.0f;
                // Stereo: the second channel takes the transient with the other sign.
                for (int c = 0; c < numChannels; ++c)
                    buffer.setSample(c, j, loud ? (c == 0 ? 1.0f : -1.0f) * stretch : tone);
            }
            processor->processBlock(buffer, midi);
            for (int j = 0; j < block; ++j)
            {
                const long t = start + j;
                if (t < measureFrom || t >= end)
                    continue;
                const auto s = static_cast<size_t>((t - measureFrom) / second);
                for (int c = 0; c < numChannels; ++c)
                {
                    const double y = buffer.getSample(c, j);
                    sums[static_cast<size_t>(c)][s] += y * y;
                }
            }
        }
        for (auto& channel : sums)
            for (auto& s : channel)
                s = 10.0 * std::log10(s / static_cast<double>(second) + 1e-30);
        return sums;
    }

private:
    void set(const juce::String& id, float raw)
    {
        auto* param = processor->parameterState.getParameter(id);
        ASSERT_NE(param, nullptr) << id;
        param->setValueNotifyingHost(param->convertTo0to1(raw));
    }
    void selectModel(int model) { set("A-" + ParameterIds::selectedAmpParamPrefix, static_cast<float>(model)); }

    const double rate;
    const int numChannels;
    const int ampModel;
    std::vector<IRCabProcessor*> irCabs;
    std::unique_ptr<TorlinAudioProcessor> processor;
};

// "" when every measured second of every channel is within the tolerance of the reference.
std::string compareLevels(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& want)
{
    std::ostringstream out;
    for (size_t c = 0; c < got.size(); ++c)
        for (size_t s = 0; s < got[c].size(); ++s)
            if (!(std::fabs(got[c][s] - want[c][s]) <= toleranceDb))
                out << " channel " << c << " second " << s << ": " << got[c][s] << " dB against " << want[c][s]
                    << " dB;";
    return out.str();
}

std::string describe(const Transient& t)
{
    const char* const shapes[] { "", " quarter-rate square", " 5 kHz square", " Nyquist alternation" };
    std::ostringstream out;
    out << (t.shape == Shape::constant ? "" : "±") << t.value << shapes[static_cast<int>(t.shape)] << " for "
        << t.seconds * 1000.0 << " ms";
    return out.str();
}

struct RecoveryCase
{
    int model;
    double rate;
};

std::string caseName(const testing::TestParamInfo<RecoveryCase>& info)
{
    return std::string(modelNames[info.param.model]) + "_" + std::to_string(static_cast<int>(info.param.rate)) + "Hz";
}

class TransientRecovery : public testing::TestWithParam<RecoveryCase>
{
};

std::vector<RecoveryCase> everyModelAt(const std::vector<double>& rates)
{
    std::vector<RecoveryCase> cases;
    for (int model = 0; model < 4; ++model)
        for (const double rate : rates)
            cases.push_back({ model, rate });
    return cases;
}

const std::vector<double> commonRates { 44100.0, 48000.0, 96000.0 };
// From the lowest rate the headless host accepts to the highest one a host is likely to run.
const std::vector<double> everyRate { 8000.0,  11025.0, 16000.0,  22050.0,  24000.0,  32000.0, 44100.0,
                                      48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };
} // namespace

// Mono and stereo (the second channel with the transient's sign turned), every transient.
TEST_P(TransientRecovery, LevelReturnsWithinSecondsOfAHugeTransient)
{
    const auto& c = GetParam();
    for (const int channels : channelCounts)
    {
        const auto reference = Rig(c.model, c.rate, channels).render({});
        for (const auto& t : transients)
            EXPECT_EQ(compareLevels(Rig(c.model, c.rate, channels).render({ &t }), reference), "")
                << modelNames[c.model] << " at " << c.rate << " Hz, " << channels << " channel(s), transient "
                << describe(t);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, TransientRecovery,
                         testing::ValuesIn(everyModelAt(sanitizerBuild ? commonRates : everyRate)), caseName);

class OverloadRecovery : public testing::TestWithParam<RecoveryCase>
{
};

// Mono, every overload, each against the render with the tone alone through the stretch's time.
TEST_P(OverloadRecovery, LevelReturnsWithinSecondsOfAHighFrequencyOverload)
{
    const auto& c = GetParam();
    for (const auto& t : overloads)
    {
        const auto reference = Rig(c.model, c.rate, 1).render({ &t, false, overloadSettle, true });
        EXPECT_EQ(compareLevels(Rig(c.model, c.rate, 1).render({ &t, false, overloadSettle }), reference), "")
            << modelNames[c.model] << " at " << c.rate << " Hz, " << describe(t);
    }
}

// Every rate: up to 24 kHz the host rate's Nyquist frequency passes the interpolation lowpass
// whole, so what a filter before the first stage keeps there drives that stage.
INSTANTIATE_TEST_SUITE_P(EveryModel, OverloadRecovery,
                         testing::ValuesIn(everyModelAt(sanitizerBuild ? commonRates : everyRate)), caseName);

// A model holds its state while another one runs in its place: switched away right after the
// transient and back, it must recover as if it had not been away.
TEST(TransientRecovery, ModelSwitchedAwayAndBackRecovers)
{
    constexpr double rate = 48000.0;
    for (int model = 0; model < 4; ++model)
    {
        const auto reference = Rig(model, rate, 1).render({ nullptr, true });
        for (const auto& t : transients)
        {
            if (t.seconds > 0.01)
                continue; // the 1 ms ones
            EXPECT_EQ(compareLevels(Rig(model, rate, 1).render({ &t, true }), reference), "")
                << modelNames[model] << ", transient " << describe(t);
        }
    }
}
