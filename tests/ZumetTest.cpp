/*
 * Tests ZumetProcessor's filter designs, knob fades, output gain, fused processing and numerical
 * limits. Fixed filters are compared with the circuit's analog polynomials through the bilinear
 * transform with prewarping, at the host rate or the oversampled rate. Knob-dependent volume and
 * tone-stack designs are compared with closed-form polynomials in the knob values. The fixture
 * prepares one model at 44.1 kHz with every knob at 0.5 and shares its WorkBuffers with any model
 * it prepares, so prepareToPlay always runs before the first processBlock. Other tests check exact
 * agreement between the fused and filter-by-filter chains, Nyquist-mode limits at every rate, and
 * that output stays finite and free of subnormals.
 */
#include "dsp/SvVector_vDSP.h"
#include "dsp/ZumetProcessor.h"
#include "tests/AmpTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

using namespace amptest;

namespace
{
constexpr double hostRate = 44100.0;
// The oversampled rate at 44.1 kHz: the Identity test expects a factor of 12 there, so filters
// designed inside the oversampled loop are checked at 529,200 Hz.
constexpr double overRate = 44100.0 * 12;

struct ZumetFixture : ::testing::Test
{
    // WorkBuffers is sized for this many samples, and every block the fixture runs is this long or
    // shorter.
    static constexpr int blockSize = 512;
    // The body runs after both members are built, so prepare can hand the work buffers' pointers
    // to the model; every fixture test starts from all five knobs at 0.5.
    ZumetFixture() : work(blockSize) { prepare(model, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f); }

    void prepare(ZumetProcessor& m, float v, float b, float mi, float t, float out, double rate = hostRate)
    {
        // Knobs go in the order volume, bass, mids, treble, output: the same order run uses and
        // getCommittedKnob indexes.
        float k[] { v, b, mi, t, out };
        m.prepareToPlay(rate, blockSize, true, k, work.ptrs);
    }
    // With offset set to k × n, block k continues block k−1's sine without a phase jump, so a run
    // of blocks sees one unbroken tone.
    static std::vector<float> sine(int n, double freq, double rate, double amp, int offset = 0)
    {
        std::vector<float> s(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            s[static_cast<size_t>(i)] = static_cast<float>(amp * std::sin(2.0 * M_PI * freq * (i + offset) / rate));
        return s;
    }
    // Processes buf in place, with its own length as the block length; passing a rate other than
    // the one prepared presents a rate change to the model.
    void run(ZumetProcessor& m, std::vector<float>& buf, float v, float b, float mi, float t, float out,
             double rate = hostRate)
    {
        float k[] { v, b, mi, t, out };
        m.processBlock(buf.data(), rate, static_cast<int>(buf.size()), true, k, work.ptrs);
    }

    ZumetProcessor model;
    WorkBuffers work;
};

// Digital frequency that an analog frequency maps to under the bilinear transform.
double digitalOf(double analogFreq, double rate) { return rate / M_PI * std::atan(M_PI * analogFreq / rate); }

// Magnitude of the digital filter where the analog frequency lands, so it compares directly with
// the circuit's analog gain; 1 GHz at 44.1 kHz lands just under 22,050 Hz, the Nyquist frequency.
double gainAt(const ZumetProcessor& m, ZumetProcessor::FilterIndex i, double analogFreq, double rate)
{
    return std::abs(directFormResponse(m.getFilter(i), digitalOf(analogFreq, rate), rate));
}

// Rejects subnormals: any nonzero magnitude below FLT_MIN (about 1.18e-38) fails, as do NaN and
// infinity.
bool isFiniteNormalOrZero(float v) { return std::isfinite(v) && (v == 0.0f || std::fabs(v) >= FLT_MIN); }
} // namespace

TEST_F(ZumetFixture, Identity)
{
    EXPECT_EQ(model.getAmpId(), "Zumet");
    EXPECT_EQ(model.getNbSliders(), 5);
    // The factor expected at 44.1 kHz, which hostRate and overRate above rely on.
    EXPECT_EQ(model.getOverSamplingFactor(44100.0, true), 12);
}

TEST_F(ZumetFixture, FixedFiltersAreTheBilinearTransformOfTheCircuit)
{
    using Z = ZumetProcessor;
    // beta and alpha are numerator and denominator coefficients in ascending powers of s, with
    // alpha[0] = 1; for stage 1 the mid-band gain is 0.0748 / 0.0068 = 11, which the next test
    // checks. base marks designs made at the host rate.
    struct Design { Z::FilterIndex index; bool base; std::vector<double> beta, alpha; };
    const std::vector<Design> designs {
        { Z::inputFilter1Index, true, { 0, 0.0301462 }, { 1, 0.061 } },
        { Z::inputFilter2Index, true, { 0, 0.03333, 4.052928e-10, 0 }, { 1, 0.03300767344, 2.532236083e-07, 8.82816e-19 } },
        { Z::stage1FilterIndex, false, { 0, 0.0748, 7.0312e-09 }, { 1, 0.006801034, 7.0312e-09 } },
        { Z::postVolumeFilter1Index, false, { 1.253663838, 0.000417887946, 5.683276066e-06 }, { 1, 0.002556592499, 5.683276066e-06 } },
        { Z::postVolumeFilter2Index, false, { 3.988138856, 0.05435257126, 8.13497e-07 }, { 1, 0.01949162659, 8.13495e-07 } },
        { Z::postVolumeFilter3Index, false, { -0.44334045, -5.391019872e-09 }, { 1, 2.54116e-06, 8.5728e-15 } },
        { Z::stage2FilterIndex, false, { 0, 0.0698445, 8.4930912e-10, 0 }, { 1, 0.07260672376, 4.881449822e-07, 8.82816e-21 } },
        { Z::stage3FilterIndex, false, { 0, 0.0285022 }, { 1, 0.0068 } },
        { Z::outputFilter1Index, true, { 0, 0.01921652941, 8.930034254e-05, 8.711493331e-08 }, { 1, 0.01954986274, 1.093884314e-05, 8.711493331e-08 } },
        { Z::outputFilter2Index, true, { 1, 7.35e-05 }, { 1, 1.5e-05 } },
    };
    for (const auto& d : designs)
    {
        const double rate = d.base ? hostRate : overRate;
        for (const double f : { 20.0, 100.0, 1000.0, 5000.0, 15000.0, 20000.0 })
        {
            // The digital response at f is set against the analog response at the prewarped ω,
            // which the bilinear transform maps exactly onto f, so only rounding separates them: a
            // relative error of 1e-7 at the host rate, 1e-4 oversampled.
            const cd got = directFormResponse(model.getFilter(d.index), f, rate);
            const cd want = analogResponse(d.beta, d.alpha, warpedOmega(f, rate));
            EXPECT_NEAR(std::abs(got - want) / std::abs(want), 0.0, d.base ? 1e-7 : 1e-4) << d.index << " at " << f;
        }
    }
}

TEST_F(ZumetFixture, FixedFiltersHaveTheCircuitsResponse)
{
    using Z = ZumetProcessor;
    // freq is an analog frequency, mapped through gainAt; tolerance is absolute, in linear gain.
    struct Check { Z::FilterIndex index; bool base; double freq; double gain; double tolerance; };
    const double rt2 = std::sqrt(2.0);
    const Check checks[] {
        { Z::inputFilter1Index, true, 1000.0, 0.4942, 0.0005 },
        { Z::inputFilter1Index, true, 2.61, 0.4942 / rt2, 0.003 },
        { Z::inputFilter2Index, true, 20.0, 1.0, 0.024 }, // within 0.2 dB from 20 Hz to 5 kHz
        { Z::inputFilter2Index, true, 5000.0, 1.0, 0.024 },
        { Z::inputFilter2Index, true, 10000.0, std::pow(10.0, -0.8 / 20), 0.01 },
        { Z::stage1FilterIndex, false, 23.4, 11.0 / rt2, 0.1 },
        { Z::stage1FilterIndex, false, 100.0, 11.0, 0.3 },
        { Z::stage1FilterIndex, false, 20000.0, 11.0, 0.1 },
        { Z::postVolumeFilter1Index, false, 0.5, 1.2537, 0.002 },
        { Z::postVolumeFilter1Index, false, 75.0, std::pow(10.0, -15.9 / 20), 0.004 },
        { Z::postVolumeFilter1Index, false, 5000.0, 1.0, 0.01 },
        { Z::postVolumeFilter2Index, false, 0.5, 3.988, 0.01 },
        { Z::postVolumeFilter2Index, false, 300.0, 2.8, 0.1 },
        { Z::postVolumeFilter2Index, false, 200000.0, 1.0, 0.02 },
        { Z::postVolumeFilter3Index, false, 100.0, 0.44334, 0.0001 },
        { Z::stage2FilterIndex, false, 1000.0, 0.962, 0.005 },
        { Z::stage3FilterIndex, false, 10000.0, 4.1915, 0.001 },
        { Z::stage3FilterIndex, false, 23.4, 4.1915 / rt2, 0.01 },
        { Z::outputFilter1Index, true, 75.0, std::pow(10.0, 22.8 / 20), 0.4 },
        { Z::outputFilter1Index, true, 3000.0, 1.0, 0.01 },
        { Z::outputFilter2Index, true, 0.5, 1.0, 0.0001 },
        { Z::outputFilter2Index, true, 1e9, 4.9, 0.0001 }, // the shelf's top, at half the sample rate
    };
    for (const auto& c : checks)
    {
        const double rate = c.base ? hostRate : overRate;
        EXPECT_NEAR(gainAt(model, c.index, c.freq, rate), c.gain, c.tolerance) << c.index << " at " << c.freq;
    }
    // The inverting lowpass: a phase of 180° in the audio band, falling by 63 kHz.
    EXPECT_LT(directFormResponse(model.getFilter(Z::postVolumeFilter3Index), 100.0, overRate).real(), 0.0);
    // Below 0.8 of the DC gain |β0| = 0.44334 at 63 kHz.
    EXPECT_LT(gainAt(model, Z::postVolumeFilter3Index, 63000.0, overRate), 0.44334 * 0.8);
    // The output resonance falls away below 20 Hz.
    EXPECT_LT(gainAt(model, Z::outputFilter1Index, 10.0, hostRate), gainAt(model, Z::outputFilter1Index, 20.0, hostRate));
}

TEST(ZumetDesigns, VolumeAndToneStackFollowTheirPolynomials)
{
    // Re-created before each design with the order that design needs: 3 for the volume, 4 for the
    // tone stack.
    std::unique_ptr<SvIIRFilter> f;
    // At 1 this gives 1.0868 − 0.5092 + 0.4224 = 1.0, so R reaches 10000; at 0.5 it gives 0.13585
    // − 0.1273 + 0.2112 = 0.21975.
    auto taper = [](float x) { // the output taper, single precision
        return static_cast<double>(((1.0868f * x) * x) * x + ((-0.5092f * x) * x) + 0.4224f * x);
    };
    // 1.7 checks the clamp: R uses min(volume, 1), so the filter must design as if volume were 1.
    for (const float volume : { 0.25f, 0.5f, 1.0f, 1.7f })
    {
        SvIIRFilter::createFilter(f, 3, false);
        ZumetProcessor::initFilterZumetVolume(f.get(), overRate, volume);
        const double R = 10000.0 * taper(std::min(volume, 1.0f));
        // Numerator and denominator as polynomials in R, ascending in s, compared at three
        // frequencies with a relative error of 1e-4.
        const std::vector<double> beta { 0, 0, 6.8e-08 * R, 0 };
        const std::vector<double> alpha { 1, 0.1136 + 7.8e-08 * R, 0.00072624 + 8.3984e-09 * R - 7.8e-13 * R * R,
                                          7.2624e-12 * R - 6.8e-16 * R * R };
        for (const double freq : { 100.0, 1000.0, 10000.0 })
        {
            const cd want = analogResponse(beta, alpha, warpedOmega(freq, overRate));
            EXPECT_NEAR(std::abs(directFormResponse(f.get(), freq, overRate) - want) / std::abs(want), 0.0, 1e-4)
                << volume << " at " << freq;
        }
    }

    struct Tone { float bass, mids, treble; };
    for (const Tone t : { Tone { 0.5f, 0.5f, 0.5f }, Tone { 1.0f, 0.2f, 0.9f }, Tone { 0.0f, 0.7f, 0.3f },
                          Tone { 0.1f, 1.0f, 1.0f } })
    {
        SvIIRFilter::createFilter(f, 4, false);
        ZumetProcessor::initFilterZumet4(f.get(), overRate, t.bass, t.mids, t.treble);
        // The bass taper; the cubic gives 1.0378 − 0.1107 + 0.0729 = 1.0 at 1, and at 0.5 gives
        // 0.129725 − 0.027675 + 0.03645 = 0.1385, the constant the test takes there.
        const double b = t.bass == 0.5f ? 0.1385 : static_cast<double>(1.0378f * t.bass * t.bass * t.bass - 0.1107f * t.bass * t.bass + 0.0729f * t.bass);
        const double m = t.mids, tr = t.treble;
        const std::vector<double> beta { 0, 0, 4.851528e-06 + 2.06448e-05 * m + 0.00035156 * b,
            4.191720192e-10 + 1.78371072e-09 * m + 7.1070472e-08 * b + 1.546864e-07 * b * m + 1.3625568e-08 * tr,
            3.1407526656e-12 * b + 1.336490496e-11 * b * m + 1.02093024e-10 * tr * b };
        const std::vector<double> alpha { 1, 0.03088056 + 0.001516 * m + 0.0269 * b + 0.0034 * tr,
            0.000239157730068 + 2.28807768e-05 * m + 0.00052546038 * b + 1.1836e-05 * b * m + 5.40193224e-05 * tr
                + 4.68384e-06 * tr * m + 7.9696e-05 * tr * b - 2.04e-07 * tr * tr,
            1.44939167103e-08 + 1.91139017472e-09 * m + 1.81879794869e-06 * b + 1.714686424e-07 * b * m
                + 3.2290344e-09 * tr + 1.576512e-10 * tr * m + 4.048944128e-07 * tr * b + 3.506624e-08 * tr * b * m
                - 3.2290344e-09 * tr * tr - 2.8152e-10 * tr * tr * m - 4.794e-09 * tr * tr * b,
            1.08599346945e-10 * b + 1.4321575657e-11 * b * m + 2.41943592e-11 * tr * b + 1.1812416e-12 * tr * b * m
                - 2.41943592e-11 * tr * tr * b - 2.10936e-12 * tr * tr * b * m };
        for (const double freq : { 100.0, 1000.0, 5000.0 })
        {
            const cd want = analogResponse(beta, alpha, warpedOmega(freq, overRate));
            // The looser 2e-3 bound covers the tone stack's fourth-order polynomials at 100 Hz to
            // 5 kHz.
            EXPECT_NEAR(std::abs(directFormResponse(f.get(), freq, overRate) - want) / std::abs(want), 0.0, 2e-3)
                << t.bass << " " << t.mids << " " << t.treble << " at " << freq;
        }
    }

    // Bass above 1 designs as 1.
    std::unique_ptr<SvIIRFilter> g;
    SvIIRFilter::createFilter(f, 4, false);
    SvIIRFilter::createFilter(g, 4, false);
    ZumetProcessor::initFilterZumet4(f.get(), overRate, 1.0f, 0.4f, 0.6f);
    ZumetProcessor::initFilterZumet4(g.get(), overRate, 1.8f, 0.4f, 0.6f);
    // The filter's state holds 2 × order + 2 = 10 coefficients: five numerator terms, then five
    // denominator terms.
    const auto& sf = static_cast<SvIIRFilter_vDSP*>(f.get())->getState();
    const auto& sg = static_cast<SvIIRFilter_vDSP*>(g.get())->getState();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sf.coeffs[i], sg.coeffs[i]);
}

TEST(ZumetDesigns, BassZeroMakesTheToneStackThirdOrder)
{
    // With b = 0, β4 = α4 = 0: the digital filter then has a zero and a pole at z = -1 that cancel,
    // which shows as b0..b4 and a0..a4 both divisible by (1 + z^-1).
    std::unique_ptr<SvIIRFilter> f;
    SvIIRFilter::createFilter(f, 4, false);
    ZumetProcessor::initFilterZumet4(f.get(), overRate, 0.0f, 0.5f, 0.5f);
    const auto& s = static_cast<SvIIRFilter_vDSP*>(f.get())->getState();
    // Evaluates a coefficient polynomial in z⁻¹ at z⁻¹ = −1; a zero there means (1 + z⁻¹) divides
    // it.
    auto atMinusOne = [&](const double* c) { return c[0] - c[1] + c[2] - c[3] + c[4]; };
    EXPECT_NEAR(atMinusOne(s.coeffs.get()), 0.0, 1e-12);
    // The denominator starts at index 5; its looser bound reflects its larger coefficients.
    EXPECT_NEAR(atMinusOne(s.coeffs.get() + 5), 0.0, 1e-9);
    float x = 1.0f;
    // One sample of 1.0 through the uncancelled fourth-order form must come out finite.
    f->applyIIRFilter(&x, 1);
    EXPECT_TRUE(std::isfinite(x)); // still run as a fourth-order filter
}

TEST_F(ZumetFixture, ToneAndVolumeFadeIndependently)
{
    auto buf = sine(blockSize, 220.0, hostRate, 0.3);
    // Volume goes from 0.5 to 0.8 and bass from 0.5 to 0.9, so both groups start a fade; 6144 is
    // 512 × 12.
    run(model, buf, 0.8f, 0.9f, 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(model.getToneGroup().fading);
    EXPECT_TRUE(model.getVolumeGroup().fading);
    EXPECT_EQ(model.getToneGroup().fadeCounter, 6144);
    EXPECT_EQ(model.getVolumeGroup().fadeCounter, 6144);

    // Only the tone moves on: the volume fade suspends, the tone fade completes.
    buf = sine(blockSize, 220.0, hostRate, 0.3, blockSize);
    // Volume returns to 0.5 while bass moves to 0.2: the tone group finishes its fade and the
    // volume group holds.
    run(model, buf, 0.5f, 0.2f, 0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(model.getToneGroup().fading);
    EXPECT_EQ(model.getToneGroup().activeSlot, 1);
    EXPECT_EQ(model.getCommittedKnob(1), 0.9f); // the fade's target, not the newer 0.2
    EXPECT_TRUE(model.getVolumeGroup().fading);
    EXPECT_EQ(model.getVolumeGroup().fadeCounter, 6144);
    EXPECT_EQ(model.getCommittedKnob(0), 0.5f);
}

TEST_F(ZumetFixture, OutputLevelChangeOnlyScalesTheBlock)
{
    // Prepared like the fixture's model but kept at output 0.5, so the only difference between the
    // two runs is the output knob.
    ZumetProcessor reference;
    prepare(reference, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    for (int block = 0; block < 3; ++block)
    {
        auto a = sine(blockSize, 330.0, hostRate, 0.5, block * blockSize);
        auto b = a;
        run(model, a, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
        run(reference, b, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
        EXPECT_FALSE(model.getToneGroup().fading);
        EXPECT_FALSE(model.getVolumeGroup().fading);
        // 0.65925 = 3 × 0.21975, three times the taper at 0.5, is the gain at output 0.5; 3 is
        // three times the taper at 1.
        const double old = 3.0 * 0.21975, now = 3.0;
        for (int i = 0; i < blockSize; i += 7)
        {
            // The first block ramps linearly; at i = 256 the gain is 0.65925 + 256 × 2.34075 / 512
            // ≈ 1.8296, and later blocks stay at 3.
            const double gain = block == 0 ? old + i * (now - old) / blockSize : now;
            ASSERT_NEAR(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)] / old * gain, 1e-5) << block << ":" << i;
        }
    }
}

TEST_F(ZumetFixture, VolumeZeroIsSilenceWhateverTheOutputLevel)
{
    float peak = 1.0f;
    for (int block = 0; block < 300; ++block)
    {
        auto buf = sine(blockSize, 110.0, hostRate, 0.8, block * blockSize);
        run(model, buf, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f);
        // The peak is reset every block, so only the last one counts, after 300 × 512 = 153,600
        // samples (about 3.5 s), past any fade.
        peak = 0.0f;
        for (float v : buf)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_FALSE(model.getVolumeGroup().fading);
    EXPECT_LT(peak, 1e-6f);
}

TEST_F(ZumetFixture, FactorChangeKeepsHostRateDesigns)
{
    using Z = ZumetProcessor;
    auto coeffs = [&](Z::FilterIndex i) {
        const auto& s = static_cast<SvIIRFilter_vDSP*>(model.getFilter(i))->getState();
        // Copies the numerator and denominator, 2 × order + 2 doubles, so later designs can be
        // compared with this snapshot.
        return std::vector<double>(s.coeffs.get(), s.coeffs.get() + 2 * s.order + 2);
    };
    const auto out1 = coeffs(Z::outputFilter1Index);
    const auto stage = coeffs(Z::stage1FilterIndex);
    // Silence: only the designs matter here, not the signal.
    std::vector<float> buf(blockSize, 0.0f);
    run(model, buf, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 48000.0);
    // At 48 kHz the oversampling factor stays 12, so every design, stage 1 included, must stay as
    // it was.
    EXPECT_EQ(coeffs(Z::stage1FilterIndex), stage); // F stays 12: nothing redesigned
    run(model, buf, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 96000.0);
    EXPECT_EQ(coeffs(Z::outputFilter1Index), out1);
    // At 96 kHz the oversampled designs change while the output filter's coefficients must not.
    EXPECT_NE(coeffs(Z::stage1FilterIndex), stage);
    // 576000 is 96000 × 6; stage 1 must keep its in-band gain of 11 at that rate.
    EXPECT_NEAR(gainAt(model, Z::stage1FilterIndex, 1000.0, 576000.0), 11.0, 0.1);
}

TEST_F(ZumetFixture, FusedChainMatchesFilterByFilterExactly)
{
    ZumetProcessor plain;
    // Switched before prepare so the plain model is set up filter by filter from the start.
    plain.setFusedChain(false);
    prepare(plain, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    struct Step { float v, b, m, t, o; };
    // Repeated rows hold the knobs still after each change, so the blocks that follow a change are
    // compared as well as the block that makes it.
    const Step steps[] { { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, { 0.9f, 0.5f, 0.5f, 0.5f, 0.5f },
                         { 0.9f, 0.5f, 0.5f, 0.5f, 0.5f }, { 0.9f, 0.5f, 0.5f, 0.5f, 0.5f },
                         { 0.9f, 0.1f, 0.8f, 0.3f, 0.7f }, { 0.9f, 0.1f, 0.8f, 0.3f, 0.7f },
                         { 0.9f, 0.1f, 0.8f, 0.3f, 0.7f }, { 0.9f, 0.1f, 0.8f, 0.3f, 0.7f } };
    int offset = 0;
    for (const auto& s : steps)
        for (const int n : { blockSize, 100, 1 })
        {
            auto a = sine(n, 196.0, hostRate, 0.9, offset);
            for (size_t i = 0; i < a.size(); ++i)
                a[i] += 0.3f * std::sin(static_cast<float>(offset + static_cast<int>(i)) * 0.731f);
            auto b = a;
            run(model, a, s.v, s.b, s.m, s.t, s.o);
            run(plain, b, s.v, s.b, s.m, s.t, s.o);
            // Exact equality of every float, not a tolerance.
            ASSERT_EQ(a, b) << "at sample " << offset;
            offset += n;
        }
}

// Through a second of a quarter-rate square of ±1e5 and one of Nyquist alternation of ±1e7, which
// charge the slow Nyquist modes of the stage-2 filter and input filter 2 past their limits: both
// roads give the same samples, and after every block each mode rings with no more than its limit.
// At 22.05 kHz too, where input filter 2's limit is seven hundred times lower.
TEST_F(ZumetFixture, FusedChainMatchesFilterByFilterThroughAnOverload)
{
    const auto modeOf = [](const ZumetProcessor& m, ZumetProcessor::FilterIndex i) {
        // Called with 1e30, far above any level here, and the magnitude of its return taken as the
        // mode's amplitude after each block.
        return std::fabs(m.getFilter(i)->limitNyquistMode(1e30));
    };
    for (const double rate : { hostRate, 22050.0 })
    {
        SCOPED_TRACE(rate);
        ZumetProcessor fused, plain;
        plain.setFusedChain(false);
        prepare(fused, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, rate);
        prepare(plain, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, rate);
        double largestInput = 0.0, largestStage2 = 0.0;
        int offset = 0;
        for (int block = 0; block < 200; ++block)
            for (const int n : { blockSize, 100, 1 })
            {
                auto a = sine(n, 196.0, rate, 0.9, offset);
                // Each loop pass is 613 samples: passes 0–74 carry a ±1e5 square in the pattern +,
                // +, −, − (rate/4), 45,975 samples ≈ 1.04 s at 44.1 kHz; passes 75–149 alternate
                // ±1e7 every sample; passes 150–199 carry only the 0.9 sine.
                for (int i = 0; i < n && block < 150; ++i)
                    a[static_cast<size_t>(i)] = block < 75 ? (((offset + i) / 2) % 2 == 0 ? 1e5f : -1e5f)
                                                           : ((offset + i) % 2 == 0 ? 1e7f : -1e7f);
                auto b = a;
                run(fused, a, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, rate);
                run(plain, b, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, rate);
                ASSERT_EQ(a, b) << "at sample " << offset;
                // Both models are checked after every block, so a limit exceeded in either chain
                // shows.
                for (const auto* m : { &fused, &plain })
                {
                    largestInput = std::max(largestInput, modeOf(*m, ZumetProcessor::inputFilter2Index));
                    largestStage2 = std::max(largestStage2, modeOf(*m, ZumetProcessor::stage2FilterIndex));
                }
                offset += n;
            }
        // rounding: histories up to 1e6
        EXPECT_LE(largestStage2, ZumetProcessor::stage2NyquistModeLimit * (1.0 + 1e-5));
        // Only at the host rate must the stage-2 mode reach at least half its limit.
        if (rate == hostRate)
        {
            EXPECT_GT(largestStage2, 0.5 * ZumetProcessor::stage2NyquistModeLimit); // the limit was reached
        }
        EXPECT_LE(largestInput, fused.getInputNyquistModeLimit() * (1.0 + 1e-5));
        EXPECT_GT(largestInput, 0.5 * fused.getInputNyquistModeLimit());
    }
}

namespace
{
// Every rate the plug-in is run at, from the lowest the headless host accepts.
const double everyRate[] { 8000.0,  11025.0, 16000.0,  22050.0,  24000.0,  32000.0, 44100.0,
                           48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };
} // namespace

// What input filter 2's Nyquist mode may keep, at every rate: held at its limit, the mode (an
// alternation of that amplitude at the filter's output) reaches stage 1 through zero stuffing and
// the interpolation lowpass, run here as the model runs them, with a peak of at most
// stage1NyquistDrive; up to 24 kHz, where the lowpass passes that frequency, with no less than
// half of it (the limit is not set needlessly low). And the limit lies above the most that any
// input within full scale at the highest input level (three times) can leave in the mode: the
// filters' gain just below the Nyquist frequency, from the circuit (input filter 1 above its
// corner, input filter 2 between its last pole and the far one), times 3.
TEST(ZumetNyquistMode, InputFilterLimitBoundsTheDriveOfStageOneAtEveryRate)
{
    // Three times input filter 1's high-frequency gain (0.4942) times input filter 2's ratio of s²
    // coefficients (about 1.6005e-3): about 2.37e-3.
    const double fullScaleBound = 3.0 * (0.0301462 / 0.061) * (4.052928e-10 / 2.532236083e-07);
    WorkBuffers work(512);
    for (const double rate : everyRate)
    {
        SCOPED_TRACE(rate);
        ZumetProcessor model;
        float knobs[] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
        model.prepareToPlay(rate, 512, true, knobs, work.ptrs);
        const double limit = model.getInputNyquistModeLimit();
        // Read back so the cascade below is built for the same factor as the model.
        const int factor = model.getStoredOverSamplingFactor();

        std::unique_ptr<SvIIRFilter> lowpass;
        SvIIRFilter::createFilter(lowpass, CircuitAmpProcessor::cascadeSections, true);
        CircuitAmpProcessor::designResamplingCascades(lowpass.get(), nullptr, rate * factor, factor);
        std::vector<float> host(4000), stuffed(host.size() * static_cast<size_t>(factor));
        for (size_t i = 0; i < host.size(); ++i)
            host[i] = static_cast<float>(i % 2 == 0 ? limit : -limit);
        int length = 0, phase = 0;
        // Zero-stuffs by factor; length and phase receive what the call writes, and length gives
        // the span to filter.
        SvSampleUp_32f(host.data(), static_cast<int>(host.size()), stuffed.data(), &length, factor, &phase);
        lowpass->applyIIRFilter(stuffed.data(), length);
        double peak = 0.0;
        // The second half starts 2000 host samples in, past the cascade's start-up.
        for (size_t i = stuffed.size() / 2; i < stuffed.size(); ++i) // settled
            peak = std::max(peak, static_cast<double>(std::fabs(stuffed[i])));

        // (the cascade runs in single precision: at 384 kHz its gain at the Nyquist frequency, a
        // difference of nearly equal coefficients, comes out 0.2 % above the design's)
        EXPECT_LE(peak, ZumetProcessor::stage1NyquistDrive * 1.005);
        // Above 24 kHz only the upper bound applies.
        if (rate <= 24000.0)
        {
            EXPECT_GE(peak, 0.5 * ZumetProcessor::stage1NyquistDrive);
        }
        // The limit must sit 10 % above the full-scale bound.
        EXPECT_GE(limit, 1.1 * fullScaleBound);
    }

    // The bound is what the mode takes up: at 384 kHz it settles within seconds, and ±3 Nyquist
    // alternation for 5 s (ten time constants) leaves it there.
    ZumetProcessor model;
    float knobs[] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    model.prepareToPlay(384000.0, 512, true, knobs, work.ptrs);
    std::vector<float> block(512);
    // 5 × 384000 / 512 = 3750 blocks: five seconds.
    for (int b = 0; b < 5 * 384000 / 512; ++b)
    {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = i % 2 == 0 ? 3.0f : -3.0f;
        model.processBlock(block.data(), 384000.0, 512, true, knobs, work.ptrs);
    }
    const double mode = std::fabs(model.getFilter(ZumetProcessor::inputFilter2Index)->limitNyquistMode(1e30));
    // The settled mode must match the bound within 0.1 %.
    EXPECT_NEAR(mode, fullScaleBound, 1e-3 * fullScaleBound);
}

TEST(ZumetSteadySine, StaysFiniteBoundedAndFreeOfDenormals)
{
    struct Setting { float v, b, m, t, o; };
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const Setting s : { Setting { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, Setting { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
                                 Setting { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, Setting { 0.8f, 0.0f, 1.0f, 0.2f, 0.9f } })
        {
            const int block = 256;
            WorkBuffers work(block);
            ZumetProcessor m;
            float k[] { s.v, s.b, s.m, s.t, s.o };
            m.prepareToPlay(rate, block, true, k, work.ptrs);
            float peak = 0.0f;
            // rate / 256 / 2 truncates: at 44.1 kHz that is 86 blocks, 22,016 samples, just under
            // half a second.
            for (int b = 0; b < static_cast<int>(rate / block / 2); ++b)
            {
                std::vector<float> buf(block);
                for (int i = 0; i < block; ++i)
                    buf[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * M_PI * 440.0 * (b * block + i) / rate));
                m.processBlock(buf.data(), rate, block, true, k, work.ptrs);
                for (float v : buf)
                {
                    // ASSERT stops at the first non-finite or subnormal sample.
                    ASSERT_TRUE(isFiniteNormalOrZero(v)) << rate << " " << v;
                    peak = std::max(peak, std::fabs(v));
                }
            }
            // A unit sine must stay below 20 at any setting.
            EXPECT_LT(peak, 20.0f) << rate;
            // The lower bound applies only when both volume and output are above zero, so the
            // all-zero setting is excluded.
            if (s.v > 0.0f && s.o > 0.0f)
            {
                EXPECT_GT(peak, 0.01f) << rate;
            }
        }
}
