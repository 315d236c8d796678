// Finite but enormous input: peaks from 1e30 up to the largest float, alone, of either sign or
// mixed into a normal signal. Every amplifier model, and the whole processor with its cabinet,
// must answer with finite samples, during such input and after it (a NaN or an infinity left in
// a filter's history would keep the channel broken), at every rate and block size.

#include "dsp/NoAmpProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "tests/AmpTestHelpers.h"
#include "tests/ProcessorRigSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float floatMax = std::numeric_limits<float>::max();

// A signal by its sample index at a rate.
using Signal = std::function<float(int, double)>;

float sine(double amplitude, double freq, int i, double rate)
{
    return static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq * i / rate));
}

// A guitar-level tone: what surrounds the huge stretch.
float normalTone(int i, double rate) { return sine(0.3, 196.0, i, rate); }

struct HugeCase
{
    const char* name;
    Signal signal;
};

// The huge stretches, each of them finite.
const std::vector<HugeCase>& hugeCases()
{
    static const std::vector<HugeCase> cases {
        { "1 kHz sine at 1e30", [](int i, double r) { return sine(1e30, 1000.0, i, r); } },
        { "1 kHz sine at 1e36", [](int i, double r) { return sine(1e36, 1000.0, i, r); } },
        { "1 kHz sine at 1e38", [](int i, double r) { return sine(1e38, 1000.0, i, r); } },
        { "80 Hz sine at the float limit", [](int i, double r) { return sine(floatMax, 80.0, i, r); } },
        { "the float limit held", [](int, double) { return floatMax; } },
        { "minus the float limit held", [](int, double) { return -floatMax; } },
        { "the float limit alternating in sign", [](int i, double) { return i % 2 == 0 ? floatMax : -floatMax; } },
        { "a 50 Hz square wave at 1e38",
          [](int i, double r) { return std::fmod(i * 50.0 / r, 1.0) < 0.5 ? 1e38f : -1e38f; } },
        { "a normal tone with huge samples mixed in",
          [](int i, double r) {
              if (i % 37 == 0)
                  return (i / 37) % 2 == 0 ? floatMax : -floatMax;
              if (i % 101 == 0)
                  return -3e35f;
              return normalTone(i, r);
          } },
    };
    return cases;
}

struct RateAndBlock
{
    double rate;
    int block;
};
const RateAndBlock ratesAndBlocks[] { { 44100.0, 64 }, { 48000.0, 512 }, { 96000.0, 1 }, { 192000.0, 333 } };

std::unique_ptr<AmpProcessor> makeModel(const std::string& name)
{
    if (name == "NoAmp")
        return std::make_unique<NoAmpProcessor>();
    return amptest::makeCircuit(name);
}

// The first sample that is not finite, or -1.
int firstNonFinite(const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return i;
    return -1;
}

// A normal tone, 60 ms of the huge stretch, then the tone again, through one model; the knobs at
// their loudest, or at a middle setting that moves halfway through the huge stretch (so the
// cross-fades run it too). The first sample out that is not finite ("" when there is none).
std::string runModel(const std::string& model, const HugeCase& c, RateAndBlock rb, bool loudest)
{
    auto amp = makeModel(model);
    // Prepared for blocks of up to 512 (a short pre-roll also for single samples).
    const int largestBlock = std::max(rb.block, 512);
    amptest::WorkBuffers work(largestBlock);
    std::vector<float> knobs(7, loudest ? 1.0f : 0.5f);
    amp->prepareToPlay(rb.rate, largestBlock, true, knobs.data(), work.ptrs);

    const int hugeStart = static_cast<int>(0.02 * rb.rate);
    const int hugeEnd = hugeStart + static_cast<int>(0.06 * rb.rate);
    const int length = hugeEnd + static_cast<int>(0.03 * rb.rate);
    std::vector<float> buffer(static_cast<size_t>(rb.block));
    for (int start = 0; start < length; start += rb.block)
    {
        const int n = std::min(rb.block, length - start);
        for (int i = 0; i < n; ++i)
        {
            const int t = start + i;
            buffer[static_cast<size_t>(i)] =
                t >= hugeStart && t < hugeEnd ? c.signal(t, rb.rate) : normalTone(t, rb.rate);
        }
        if (!loudest && start >= (hugeStart + hugeEnd) / 2)
            std::fill(knobs.begin(), knobs.end(), 0.8f);
        amp->processBlock(buffer.data(), rb.rate, n, true, knobs.data(), work.ptrs);
        if (const int bad = firstNonFinite(buffer.data(), n); bad >= 0)
            return "sample " + std::to_string(start + bad) + " is " + std::to_string(buffer[static_cast<size_t>(bad)])
                   + " (the huge stretch runs from " + std::to_string(hugeStart) + " to " + std::to_string(hugeEnd)
                   + ")";
    }
    return {};
}
} // namespace

// Each model x each huge stretch x rates 44.1 to 192 kHz with block sizes from 1 to 512, knobs
// steady at their loudest or moving.
TEST(HugeInput, EveryModelGivesFiniteOutputForAnyFiniteInput)
{
    for (const std::string model : { "Zumet", "Kelvo", "Ostra", "NoAmp" })
        for (const auto& rb : ratesAndBlocks)
            for (const bool loudest : { true, false })
                for (const auto& c : hugeCases())
                    EXPECT_EQ(runModel(model, c, rb, loudest), "")
                        << model << ", " << c.name << " at " << rb.rate << " Hz, blocks of " << rb.block
                        << (loudest ? ", knobs at 1" : ", knobs moving");
}

// Without an amplifier only the output level acts: its gain of 4 at the top takes a finite sample
// to infinity from 8.5e37 on. Up to far beyond any real signal the samples are exactly 4 x the
// input; beyond, they stay finite.
TEST(HugeInput, NoAmpScalesExactlyUpToAnyFiniteInput)
{
    NoAmpProcessor amp;
    amptest::WorkBuffers work(8);
    float knob = 1.0f;
    amp.prepareToPlay(48000.0, 8, true, &knob, work.ptrs);
    const float in[] { 0.25f, -1.0f, 7.5f, 1e6f, -3e9f, 1e15f, 0.0f, -0.001f };
    std::vector<float> buffer(std::begin(in), std::end(in));
    amp.processBlock(buffer.data(), 48000.0, 8, true, &knob, work.ptrs);
    for (size_t i = 0; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 4.0f * in[i]) << "sample " << i;

    const float huge[] { 1e30f, 8.5e37f, -1e38f, floatMax, -floatMax, 3e38f, -2e38f, 1e37f };
    buffer.assign(std::begin(huge), std::end(huge));
    amp.processBlock(buffer.data(), 48000.0, 8, true, &knob, work.ptrs);
    EXPECT_EQ(firstNonFinite(buffer.data(), 8), -1);
}

namespace
{
// The processor with channel A on one amplifier model, every knob of it at the top (the output
// level among them), the impulse-response cabinet and its hi-cut on; after the cabinets convolve
// with the default response, every huge stretch for 60 ms, the first half on both audio
// channels alike, the second half different on each. The first sample out that is not finite.
std::string runProcessor(int model, double rate, float inputLevel)
{
    std::vector<IRCabProcessor*> irCabs;
    auto processor = makeFactoryProcessor(irCabs);
    const auto set = [&processor](const juce::String& id, float value) {
        if (auto* p = processor->parameterState.getParameter(id))
            p->setValueNotifyingHost(value);
    };
    set(ParameterIds::inputLevelPropStr, inputLevel);
    set("A-" + ParameterIds::selectedAmpParamPrefix, static_cast<float>(model) / 3.0f);
    for (int k = 0; k < 7; ++k)
        set("A-" + ParameterIds::ampSliderParamPrefix + juce::String(k), 1.0f);
    set("A-" + ParameterIds::cabButtonParamPrefix + "0", 1.0f);
    set("A-" + ParameterIds::cabButtonParamPrefix + "1", 1.0f);
    constexpr int block = 256;
    processor->prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;

    const auto cabinetsLoaded = [&irCabs] {
        int loaded = 0;
        for (const auto* cab : irCabs)
            loaded += cab->isIRLoaded() && !cab->isIRLoadPending() ? 1 : 0;
        return loaded >= 2;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cabinetsLoaded())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return "the cabinets did not load the default response";
        buffer.clear();
        processor->processBlock(buffer, midi);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int t = 0;
    const int blocks = static_cast<int>(0.06 * rate) / block;
    for (const auto& c : hugeCases())
        for (int b = 0; b < blocks; ++b)
        {
            const bool sameOnBoth = b < blocks / 2;
            for (int j = 0; j < block; ++j, ++t)
            {
                const float x = c.signal(t, rate);
                buffer.setSample(0, j, x);
                buffer.setSample(1, j, sameOnBoth ? x : -0.5f * x);
            }
            processor->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                if (const int bad = firstNonFinite(buffer.getReadPointer(ch), block); bad >= 0)
                    return std::string(c.name) + ": channel " + std::to_string(ch) + ", block " + std::to_string(b)
                           + ", sample " + std::to_string(bad) + " is " + std::to_string(buffer.getSample(ch, bad));
        }
    return {};
}
} // namespace

// The whole plug-in with each amplifier model: the input level (3 x "inlevel") may itself take a
// finite sample beyond the float limit; whatever the host sends that is finite, it gets finite
// samples back.
TEST(HugeInput, ProcessorOutputStaysFiniteForAnyFiniteInput)
{
    for (const double rate : { 48000.0, 192000.0 })
        for (int model = 0; model < 4; ++model)
            for (const float inputLevel : { 0.5f, 1.0f })
                EXPECT_EQ(runProcessor(model, rate, inputLevel), "")
                    << "model " << model << " at " << rate << " Hz, input level " << inputLevel;
}
