// The cabinet and non-finite numbers: responses holding a NaN or an infinity are refused (at once
// by setFileName, and by the loader when the file changed after it was accepted), responses near
// the float limit still load with the right normalisation, and neither the hi-cut nor the
// convolver keeps a NaN or an infinity that reached them.

#include "dsp/IRCabProcessor.h"
#include "dsp/PartitionedConvolver.h"
#include "tests/IRCabTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace IRCabTestSupport;

namespace
{
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float infValue = std::numeric_limits<float>::infinity();

std::vector<float> decaying(int n, unsigned seed, double decay, double amplitude = 0.9)
{
    auto v = noise(static_cast<size_t>(n), seed, 1.0f);
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(v[static_cast<size_t>(i)]) * amplitude * std::exp(-i / decay));
    return v;
}

// 2.5 x the response scaled by 0.125 / sqrt(energy), the energy summed in double, convolved with
// x, all in double.
std::vector<double> cabinetReference(const std::vector<float>& h, const std::vector<float>& x)
{
    return directConvolution(h, x, cabinetGain(h));
}

bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

std::vector<float> withSample(std::vector<float> v, size_t at, float value)
{
    v[at] = value;
    return v;
}
} // namespace

// Every response the cabinet may meet with non-finite or extreme floats. A refused one answers 3
// at once and leaves the cabinet dry; the same file written over an accepted one before its load
// starts is refused by the loader, and the response running before keeps running, finite. An
// accepted one convolves as the direct sum with 0.125 / sqrt(energy) computed in double.
TEST(IRCabNonFinite, ResponsesWithNaNInfinityOrHugeSamples)
{
    const auto base = decaying(3000, 31, 600.0);
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        bool usable;
    };
    const std::vector<Case> cases {
        { "NaN everywhere", std::vector<float>(3000, nanValue), false },
        { "infinity at the first tap", withSample(base, 0, infValue), false },
        { "minus infinity at tap 2000", withSample(base, 2000, -infValue), false },
        { "one NaN at tap 1500", withSample(base, 1500, nanValue), false },
        // Its energy overflows in float (1e60): summed in float the factor became 0.
        { "one sample of 1e30", withSample(base, 200, 1.0e30f), true },
        { "huge but finite everywhere", decaying(3000, 32, 600.0, 3.0e38), true },
    };

    TempDir tmp("trubaxon-nonfinite-test");
    const auto good = noise(64, 5, 0.2f); // the response running before
    const auto goodFile = writeFloatWav(tmp.file("good.wav"), good, 48000);
    const auto input = noise(8192, 33);
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = writeFloatWav(tmp.file("case" + juce::String(index++) + ".wav"), c.samples, 48000);

        // Chosen: the answer comes at once.
        {
            Rig rig;
            rig.prepare(48000.0, 256);
            const int code = rig.cab.setFileName(0, file.getFullPathName());
            if (!c.usable)
            {
                EXPECT_EQ(code, IRCabProcessor::statusNoAudio);
                EXPECT_FALSE(rig.cab.isIRLoadPending());
                EXPECT_TRUE(rig.run(input) == input) << "a refused response leaves the cabinet dry";
                continue;
            }
            ASSERT_EQ(code, IRCabProcessor::statusOk);
            ASSERT_TRUE(rig.waitUntilLoaded());
            ASSERT_EQ(rig.cab.getLoadedResponseLength(), 3000);
            const auto y = rig.run(input);
            ASSERT_TRUE(allFinite(y));
            EXPECT_LT(errorDb(cabinetReference(c.samples, input), y), -100.0);
        }
    }

    // Written over an accepted file before its load: only the loader sees it.
    index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name + std::string(", written after the file was accepted"));
        const auto file = tmp.file("late" + juce::String(index++) + ".wav");
        Rig rig;
        rig.prepare(48000.0, 256);
        ASSERT_EQ(rig.cab.setFileName(0, goodFile.getFullPathName()), 0);
        ASSERT_TRUE(rig.waitUntilLoaded());
        writeFloatWav(file, good, 48000);
        ASSERT_EQ(rig.cab.setFileName(0, file.getFullPathName()), 0);
        writeFloatWav(file, c.samples, 48000);
        if (c.usable)
        {
            ASSERT_TRUE(rig.waitUntilLoaded());
            EXPECT_LT(errorDb(cabinetReference(c.samples, input), rig.run(input)), -100.0);
        }
        else
        {
            ASSERT_TRUE(rig.waitUntilLoadFailed()) << "the loader took the response";
            EXPECT_FALSE(rig.cab.isIRLoaded());
            const auto y = rig.run(input);
            ASSERT_TRUE(allFinite(y));
            EXPECT_LT(errorDb(cabinetReference(good, input), y), -100.0) << "the previous response runs on";
        }
    }
}

// A response near the float limit at another rate than the prepared one: resampled, it sounds as
// the same response at a sane scale does (the normalisation removes the scale).
TEST(IRCabNonFinite, HugeResponseAtAnotherRateSoundsLikeTheSameAtASaneScale)
{
    TempDir tmp("trubaxon-nonfinite-test");
    // Its first taps sit near the float limit (the resampler's filter overflows there).
    auto sane = decaying(3000, 34, 600.0);
    std::fill(sane.begin(), sane.begin() + 300, 1.99f);
    std::vector<float> huge(sane.size());
    for (size_t i = 0; i < sane.size(); ++i)
        huge[i] = sane[i] * 0x1p127f; // exact: a power of two, so the two differ in scale only
    const auto input = noise(8192, 35);

    std::vector<float> outputs[2];
    const std::vector<float>* responses[2] { &sane, &huge };
    for (int k = 0; k < 2; ++k)
    {
        Rig rig;
        rig.prepare(44100.0, 256);
        const auto file = writeFloatWav(tmp.file("r" + juce::String(k) + ".wav"), *responses[k], 48000);
        ASSERT_EQ(rig.cab.setFileName(0, file.getFullPathName()), 0);
        ASSERT_TRUE(rig.waitUntilLoaded());
        outputs[k] = rig.run(input);
        ASSERT_TRUE(allFinite(outputs[k]));
    }
    std::vector<double> reference(outputs[0].begin(), outputs[0].end());
    EXPECT_LT(errorDb(reference, outputs[1]), -100.0);
}

// A NaN or an infinity reaching the hi-cut (from upstream, or from a response before it was
// refused) must not stay in its histories: neither a good response loaded afterwards nor turning
// the hi-cut off and on cleared it. After it, the cabinet sounds like a fresh cabinet that only
// ever ran the good response, once the past has decayed.
TEST(IRCabNonFinite, GoodResponseAfterABadOneSoundsRightWithTheHiCutOn)
{
    TempDir tmp("trubaxon-nonfinite-test");
    const auto bad = writeFloatWav(tmp.file("bad.wav"), withSample(decaying(3000, 36, 600.0), 1500, nanValue), 48000);
    const auto goodSamples = decaying(2000, 37, 400.0);
    const auto good = writeFloatWav(tmp.file("good.wav"), goodSamples, 48000);
    const auto input = noise(4096, 38);
    const std::vector<float> silence(48000, 0.0f);

    for (const float poison : { nanValue, infValue, -infValue })
    {
        SCOPED_TRACE(poison);
        Rig used;
        used.switches[1] = true;
        used.knob = 0.3f;
        used.prepare(48000.0, 256);
        EXPECT_EQ(used.cab.setFileName(0, bad.getFullPathName()), IRCabProcessor::statusNoAudio);
        used.run(input);
        // What the refused response would have fed it; also a fade to a new knob value, so both
        // hi-cut filters take it.
        used.run(withSample(input, 100, poison));
        used.knob = 0.7f;
        used.run(withSample(input, 300, poison));
        used.switches[1] = false;
        used.run(input);
        used.switches[1] = true;
        ASSERT_EQ(used.cab.setFileName(0, good.getFullPathName()), 0);
        ASSERT_TRUE(used.waitUntilLoaded());
        used.run(silence);

        Rig fresh;
        fresh.switches[1] = true;
        fresh.knob = 0.7f;
        fresh.prepare(48000.0, 256);
        ASSERT_EQ(fresh.cab.setFileName(0, good.getFullPathName()), 0);
        ASSERT_TRUE(fresh.waitUntilLoaded());
        fresh.run(silence);

        ASSERT_FALSE(used.cab.isHiCutFading());
        const auto y = used.run(input);
        ASSERT_TRUE(allFinite(y));
        const auto expected = fresh.run(input);
        std::vector<double> reference(expected.begin(), expected.end());
        EXPECT_LT(errorDb(reference, y), -100.0);
    }
}

// The convolver keeps no NaN or infinity either. A transform spreads one over its whole window,
// so it spoils outputs somewhat past the response's reach (by up to about three of the largest
// partitions); after that the output is the convolution of what came after it, exactly.
TEST(IRCabNonFinite, ConvolverForgetsNonFiniteInputOnceOutOfReach)
{
    const int length = 10000; // into the largest partitions, which start at tap 8192
    const auto h = decaying(length, 39, 3000.0);
    constexpr int largest = PartitionedConvolver::maxPartition;
    auto x = noise(static_cast<size_t>(2 * length + 7 * largest), 40);
    const size_t bad[] { 10, 4000, 9000 };
    const float values[] { nanValue, infValue, -infValue };
    auto clean = x;
    for (int i = 0; i < 3; ++i)
    {
        x[bad[i]] = values[i];
        clean[bad[i]] = 0.0f;
    }
    // From here on no output depends on the bad samples.
    const size_t from = bad[2] + static_cast<size_t>(length + 3 * largest);
    std::vector<double> reference;
    for (size_t n = from; n < x.size(); ++n)
    {
        double acc = 0.0;
        for (size_t k = 0; k < static_cast<size_t>(length); ++k)
            acc += static_cast<double>(h[k]) * static_cast<double>(clean[n - k]);
        reference.push_back(acc);
    }

    for (const int block : { 1, 64, 500, 4096 })
    {
        SCOPED_TRACE(block);
        auto c = PartitionedConvolver::create(h.data(), length);
        ASSERT_NE(c, nullptr);
        std::vector<float> y(x.size());
        for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t>(block))
        {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), x.size() - pos));
            c->process(x.data() + pos, y.data() + pos, n);
        }
        const std::vector<float> tail(y.begin() + static_cast<std::ptrdiff_t>(from), y.end());
        ASSERT_TRUE(allFinite(tail));
        EXPECT_LT(errorDb(reference, tail), -100.0);
    }
}
