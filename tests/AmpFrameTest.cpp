/*
 * Tests the shared amplifier frame in CircuitAmpProcessor: how the oversampling factor follows the
 * rate and the quality flag, how many pre-roll blocks prepareToPlay runs, and how a knob change
 * cross-fades between two filter slots. It also tests the static helpers for the bilinear
 * transform, the resampling low-pass cascades and the tube-stage formulas. The fade tests drive
 * FadeProbeModel through the AmpFrameFade fixture. The fixture prepares the model at 44.1 kHz in
 * high quality with knob 0 at 0 and returns each block's oversampled output. Filter checks compare
 * the designed coefficients with analog responses through the amptest helpers.
 */
#include "dsp/CircuitAmpProcessor.h"
#include "dsp/SvIIRFilter_vDSP.h"
#include "tests/AmpTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using namespace amptest;

// A minimal circuit model: one cross-fade group whose slot is a gain equal to knob 0 (a first-order
// direct form b0 = knob), a host-rate filter and an oversampled filter whose designs are recorded.
// The chain overwrites the oversampled signal with 1, runs the group and records the result, so the
// fade weights can be read directly.
class FadeProbeModel : public CircuitAmpProcessor
{
public:
    FadeProbeModel() : CircuitAmpProcessor(2, 1.0f)
    {
        SvIIRFilter::createFilter(slots[0], 1, false);
        SvIIRFilter::createFilter(slots[1], 1, false);
        SvIIRFilter::createFilter(baseFilter, 1, false);
        SvIIRFilter::createFilter(oversampledFilter, 1, false);
    }
    juce::String getAmpId() const override { return "probe"; }
    int getNbSliders() const override { return 2; }

    // Counts every call, including the ones prepareToPlay makes itself;
    // PreRollRunsHalfASecondOfBlocks reads this count.
    void processBlock(float* buffer, double sampleRate, int numSamples, bool highQuality, float* knobs,
                      float** work) override
    {
        ++blocksProcessed;
        CircuitAmpProcessor::processBlock(buffer, sampleRate, numSamples, highQuality, knobs, work);
    }

    static void designGain(SvIIRFilter* f, float gain)
    {
        // Apart from the gain, the coefficients are fixed, so each filter just scales its input by
        // gain and a slot's output equals its knob value.
        const double c[] { static_cast<double>(gain), 0.0, 1.0, 0.0 };
        f->setCoeffIIRFilter(c);
    }

    // Records the rate each design uses and counts designs. The base-rate filter is designed only
    // when asked, which is why a factor change leaves baseDesignRate at the prepare rate.
    void initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate) override
    {
        if (designBaseRate)
        {
            baseDesignRate = sampleRate;
            designGain(baseFilter.get(), 1.0f);
        }
        oversampledDesignRate = sampleRate * factor;
        designGain(oversampledFilter.get(), 1.0f);
        designGain(slots[0].get(), knobs[0]);
        designGain(slots[1].get(), knobs[0]);
        designResamplingCascades(interpolationFilter.get(), decimationFilter.get(), sampleRate * factor, factor);
        // After a redesign both slots hold the current knob and the group is reset, so
        // FactorChangeRedesignsOnlyOversampledFilters finds no fade running.
        group.reset();
        ++designs;
    }
    void processInputFilters(float* buffer, int n) override { baseFilter->applyIIRFilter(buffer, n); }
    void processOutputFilters(float*, int) override {}
    void processStageChain(float* x, int n, double rate, const float* knobs, float** work) override
    {
        const float one = 1.0f;
        // Every oversampled sample becomes 1 before the group runs, so the recorded value equals
        // the gain mix. With slot gains g0 and g1 at fade weight w, that value is g0·(1−w)+g1·w.
        vDSP_vfill(&one, x, 1, static_cast<vDSP_Length>(n));
        if (knobsDiffer(knobs, committedKnobs, 0, 1))
        {
            // A fade already under way keeps its target. The inactive slot is redesigned and
            // pending is set only when no fade is running, so a knob moved mid-fade waits for the
            // next fade.
            if (!group.fading)
            {
                designGain(slots[1 - group.activeSlot].get(), knobs[0]);
                pending = knobs[0];
                startFade(group.fading, group.fadeCounter);
            }
            SvIIRFilter* active[] { slots[group.activeSlot].get() };
            SvIIRFilter* other[] { slots[1 - group.activeSlot].get() };
            // The committed knob becomes pending, the fade's target, not this block's knob. This
            // happens only in the block where runFadeBlock reports the fade done.
            if (runFadeBlock(x, n, active, other, 1, group.activeSlot, group.fading, group.fadeCounter, work))
                committedKnobs[0] = pending;
        }
        else
        {
            // When the knob is back at its committed value, only the active slot runs and the fade
            // state is left as it was, so a later change can resume it.
            slots[group.activeSlot]->applyIIRFilter(x, n);
        }
        oversampledFilter->applyIIRFilter(x, n);
        recorded.assign(x, x + n);
    }

    std::unique_ptr<SvIIRFilter> slots[2], baseFilter, oversampledFilter;
    FadeGroup group;
    float pending = 0.0f;
    std::vector<float> recorded;
    int blocksProcessed = 0;
    int designs = 0;
    double baseDesignRate = 0.0, oversampledDesignRate = 0.0;
};

struct AmpFrameFade : ::testing::Test
{
    static constexpr int blockSize = 512;
    // Preparing with knob 0 at 0 commits 0, so the active slot 0 has gain 0 and a later knob of 1
    // starts a fade from 0 to 1.
    AmpFrameFade() : work(blockSize), block(blockSize, 0.0f)
    {
        float knobs[] { 0.0f, 0.5f };
        model.prepareToPlay(44100.0, blockSize, true, knobs, work.ptrs);
    }
    // Runs one host block at 44.1 kHz with knob 1 fixed at 0.5 and returns what the probe
    // recorded: 512·12 = 6144 oversampled samples.
    const std::vector<float>& run(float knob)
    {
        float knobs[] { knob, 0.5f };
        model.processBlock(block.data(), 44100.0, blockSize, true, knobs, work.ptrs);
        return model.recorded;
    }
    FadeProbeModel model;
    WorkBuffers work;
    std::vector<float> block;
};

} // namespace

// With high quality, the factor is 12 up to 48 kHz, 6 at 88.2 and 96 kHz, 3 at 176.4 and 192 kHz,
// and 1 from 352.8 kHz. Without it the cases shown give half, except 192 kHz, which still gives 1.
TEST(AmpFrame, OverSamplingFactorRule)
{
    FadeProbeModel m;
    struct Case { double rate; bool hq; int factor; };
    for (const Case c : { Case { 44100, true, 12 }, Case { 48000, true, 12 }, Case { 32000, true, 12 },
                          Case { 88200, true, 6 }, Case { 96000, true, 6 }, Case { 176400, true, 3 },
                          Case { 192000, true, 3 }, Case { 352800, true, 1 }, Case { 400000, true, 1 },
                          Case { 44100, false, 6 }, Case { 192000, false, 1 } })
        EXPECT_EQ(m.getOverSamplingFactor(c.rate, c.hq), c.factor) << c.rate << " " << c.hq;
}

TEST(AmpFrame, PreRollRunsHalfASecondOfBlocks)
{
    struct Case { double rate; int blockSize; int blocks; };
    // The pre-roll is half a second in whole blocks: 22050 samples over 512 gives 43, and 24000
    // over 64 gives 375. A block of half a second or more still runs one block, and a zero block
    // size runs none. The work buffers get at least one sample so the zero case can be built.
    for (const Case c : { Case { 44100, 512, 43 }, Case { 44100, 44100, 1 }, Case { 44100, 100000, 1 },
                          Case { 48000, 64, 375 }, Case { 44100, 0, 0 } })
    {
        FadeProbeModel m;
        WorkBuffers work(std::max(c.blockSize, 1));
        float knobs[] { 0.3f, 0.5f };
        m.prepareToPlay(c.rate, c.blockSize, true, knobs, work.ptrs);
        EXPECT_EQ(m.blocksProcessed, c.blocks) << c.rate << "/" << c.blockSize;
        EXPECT_EQ(CircuitAmpProcessor::getPreRollBlocks(c.rate, c.blockSize), c.blocks);
    }
}

TEST_F(AmpFrameFade, FadeRunsTenThousandOversampledSamplesAcrossTwoBlocks)
{
    // 0 -> 1 at 44.1 kHz, F = 12: 6144 oversampled samples per block.
    auto first = run(1.0f);
    ASSERT_EQ(first.size(), 6144u);
    EXPECT_EQ(first[0], 0.0f);
    // The weight rises by 0.0001 per oversampled sample, a 10000-sample fade. Going from gain 0 to
    // gain 1 gives i/10000, so the block ends at 6143/10000.
    for (size_t i = 0; i < first.size(); i += 97)
        ASSERT_NEAR(first[i], 0.0001 * static_cast<double>(i), 1e-6) << i;
    EXPECT_NEAR(first.back(), 0.6143, 1e-6);
    EXPECT_TRUE(model.group.fading);
    // fadeCounter counts the oversampled samples already faded, and the knob commits only when the
    // fade ends.
    EXPECT_EQ(model.group.fadeCounter, 6144);
    EXPECT_EQ(model.getCommittedKnob(0), 0.0f);

    auto second = run(1.0f);
    EXPECT_NEAR(second[0], 0.6144, 1e-6);
    // At 6144 + 3855 = 9999 samples the weight takes its last step before 1. From index 3856 on,
    // slot 1 alone is heard and becomes the active slot.
    EXPECT_NEAR(second[3855], 0.9999, 1e-6);
    for (size_t i = 3856; i < second.size(); ++i)
        ASSERT_EQ(second[i], 1.0f) << i;
    EXPECT_FALSE(model.group.fading);
    EXPECT_EQ(model.group.activeSlot, 1);
    EXPECT_EQ(model.getCommittedKnob(0), 1.0f);

    auto third = run(1.0f);
    for (float v : third)
        ASSERT_EQ(v, 1.0f);
}

TEST_F(AmpFrameFade, ChangeDuringFadeWaitsForTheNextFade)
{
    run(1.0f);
    const auto second = run(0.5f); // ignored: the fade towards 1 completes as planned
    EXPECT_NEAR(second[0], 0.6144, 1e-6);
    // Index 4000 is past the fade's end at index 3856, so the output already sits at the old
    // target 1.
    EXPECT_EQ(second[4000], 1.0f);
    EXPECT_EQ(model.getCommittedKnob(0), 1.0f);

    const auto third = run(0.5f); // a new fade from gain 1 (slot 1) to gain 0.5 (slot 0)
    EXPECT_TRUE(model.group.fading);
    EXPECT_EQ(third[0], 1.0f);
    // The new fade goes from gain 1 to gain 0.5. After 1000 samples the weight is 0.1, so the
    // output is 1·0.9 + 0.5·0.1 = 0.95.
    EXPECT_NEAR(third[1000], 1.0 - 0.5 * 0.1, 1e-6);
}

TEST_F(AmpFrameFade, KnobBackToCommittedSuspendsTheFade)
{
    run(1.0f);
    const auto back = run(0.0f); // only the active slot (gain 0) runs; the fade waits
    for (float v : back)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(model.group.fading);
    // The counter and the slot designed for 1 are kept as they were after the first block.
    EXPECT_EQ(model.group.fadeCounter, 6144);

    // Another change resumes the old fade towards the old pending value, without a new design.
    const auto resumed = run(0.7f);
    // The fade resumes at sample 6144 towards 1, the old pending value. The value 0.7 is never
    // designed, and the committed knob ends at 1.
    EXPECT_NEAR(resumed[0], 0.6144, 1e-6);
    EXPECT_EQ(resumed[5000], 1.0f);
    EXPECT_EQ(model.getCommittedKnob(0), 1.0f);
    EXPECT_FALSE(model.group.fading);
}

TEST_F(AmpFrameFade, FactorChangeRedesignsOnlyOversampledFilters)
{
    const int designsAfterPrepare = model.designs;
    run(0.0f);
    float knobs[] { 0.0f, 0.5f };
    model.processBlock(block.data(), 48000.0, AmpFrameFade::blockSize, true, knobs, work.ptrs);
    EXPECT_EQ(model.designs, designsAfterPrepare); // F stays 12: nothing redesigned

    knobs[0] = 0.25f;
    knobs[1] = 0.75f;
    model.processBlock(block.data(), 96000.0, AmpFrameFade::blockSize, true, knobs, work.ptrs);
    EXPECT_EQ(model.designs, designsAfterPrepare + 1);
    EXPECT_EQ(model.getStoredOverSamplingFactor(), 6);
    // At 96 kHz the factor is 6, so the oversampled filters are designed at 96000·6 = 576000 Hz.
    // The base filter keeps its 44.1 kHz design from prepare.
    EXPECT_EQ(model.oversampledDesignRate, 576000.0);
    EXPECT_EQ(model.baseDesignRate, 44100.0);
    // Everything committed to the block's knobs, so no fade starts.
    EXPECT_EQ(model.getCommittedKnob(0), 0.25f);
    EXPECT_EQ(model.getCommittedKnob(1), 0.75f);
    EXPECT_FALSE(model.group.fading);
    // 512 host samples at a factor of 6 give 3072 oversampled ones.
    EXPECT_EQ(model.recorded.size(), 512u * 6u);
}

TEST(AmpFrame, BilinearTransformMatchesTheWarpedAnalogResponse)
{
    // H_d(e^{jωT}) = H_a(j·(2/T)·tan(ωT/2)) for the transform without prewarping.
    const std::vector<std::vector<double>> betas {
        { 0.0, 0.0301462 }, { 0.0, 0.0748, 7.0312e-09 }, { 0.0, 0.03333, 4.052928e-10, 0.0 },
        { 0.0, 0.0, 4.9e-06, 4.2e-10, 3.1e-12 }, { 0.7, 0.028, 8.1e-05, 6.6e-08, 1.2e-11, 4.7e-16 }
    };
    const std::vector<std::vector<double>> alphas {
        { 1.0, 0.061 }, { 1.0, 0.006801034, 7.0312e-09 }, { 1.0, 0.03300767344, 2.532236083e-07, 8.82816e-19 },
        { 1.0, 0.0309, 0.00024, 1.45e-08, 1.1e-10 }, { 1.0, 0.039, 9.0e-05, 6.3e-08, 1.17e-11, 5.6e-16 }
    };
    for (const double rate : { 44100.0, 96000.0, 529200.0 })
        for (size_t d = 0; d < betas.size(); ++d)
        {
            // c holds order+1 numerator coefficients followed by order+1 denominator ones; its 12
            // places fit the fifth order, the largest case here.
            const int order = static_cast<int>(betas[d].size()) - 1;
            double c[12] {};
            CircuitAmpProcessor::bilinearTransform(betas[d].data(), alphas[d].data(), order, 1.0 / rate, c);
            for (const double f : { 10.0, 100.0, 1000.0, 5000.0, 15000.0 })
            {
                // Under the bilinear map without prewarping, the digital frequency w corresponds
                // to the analog frequency 2·rate·tan(w/2).
                const double w = 2.0 * M_PI * f / rate;
                const cd hd = digitalResponse(c, c + order + 1, order, w);
                const cd ha = analogResponse(betas[d], alphas[d], 2.0 * rate * std::tan(w / 2.0));
                // At the oversampled rate high orders lose digits near 0 Hz (evaluation included).
                const double tolerance = rate > 100000.0 ? (f < 1000.0 ? 1e-2 : 1e-4) : 1e-5;
                EXPECT_NEAR(std::abs(hd - ha) / std::abs(ha), 0.0, tolerance) << "order " << order << " at " << f;
            }
        }
}

TEST(AmpFrame, ResamplingCascadesAreTheSharedLowpass)
{
    // The analog sections (1 + b2·s²) / (1 + a1·s + a2·s²).
    const double b2[] { 8.687677e-11, 6.805631e-11, 3.457541e-11, 4.698484e-12 };
    const double a1[] { 1.384422e-06, 5.405506e-06, 1.493861e-05, 3.710745e-05 };
    const double a2[] { 1.55478e-10, 1.787184e-10, 2.52558e-10, 4.323124e-10 };
    auto analog = [&](double f) {
        cd h = 1.0;
        const cd s(0.0, 2.0 * M_PI * f);
        for (int k = 0; k < 4; ++k)
            h *= (1.0 + b2[k] * s * s) / (1.0 + a1[k] * s + a2[k] * s * s);
        return std::abs(h);
    };
    for (const auto& [rate, factor] : { std::pair { 44100.0, 12 }, std::pair { 48000.0, 12 },
                                        std::pair { 96000.0, 6 }, std::pair { 192000.0, 3 } })
    {
        std::unique_ptr<SvIIRFilter> up, down;
        SvIIRFilter::createFilter(up, 4, true);
        SvIIRFilter::createFilter(down, 4, true);
        const double osRate = rate * factor;
        CircuitAmpProcessor::designResamplingCascades(up.get(), down.get(), osRate, factor);
        auto response = [&](SvIIRFilter* f, double freq) {
            const auto& s = static_cast<SvIIRFilter_vDSP*>(f)->getState();
            cd h = 1.0;
            for (int k = 0; k < 4; ++k)
            {
                // Each of the four sections stores five coefficients, b0, b1, b2, a1, a2, with a0
                // taken as 1.
                const double* c = s.coeffs.get() + 5 * k;
                const double b[] { c[0], c[1], c[2] }, a[] { 1.0, c[3], c[4] };
                h *= digitalResponse(b, a, 2, 2.0 * M_PI * freq / osRate);
            }
            return std::abs(h);
        };
        for (const double f : { 100.0, 1000.0, 8000.0, 12000.0, 13000.0, 15500.0, 16900.0, 20000.0, 60000.0 })
        {
            // This is the analog frequency that the digital f maps to under the bilinear
            // transform. The downsampling cascade must match the analog sections there to within
            // 0.001 dB.
            const double warped = osRate / M_PI * std::tan(M_PI * f / osRate);
            EXPECT_NEAR(dB(response(down.get(), f)), dB(analog(warped)), 1e-3) << rate << " " << f;
            // The interpolation cascade must be the same filter scaled by the oversampling factor.
            EXPECT_NEAR(response(up.get(), f), factor * response(down.get(), f), 1e-9 * factor);
        }
        // The stated analog shape, at the digital frequencies the analog ones map to.
        auto digitalOf = [&](double analogFreq) { return osRate / M_PI * std::atan(M_PI * analogFreq / osRate); };
        EXPECT_NEAR(dB(response(down.get(), digitalOf(12000.0))), 0.0, 0.01);
        EXPECT_NEAR(dB(response(down.get(), digitalOf(13000.0))), -4.5, 0.05);
        EXPECT_NEAR(dB(response(down.get(), digitalOf(15500.0))), -40.0, 0.5);
        // Stop band: every frequency from 16.9 kHz up to the Nyquist frequency, stepping by 1%,
        // must stay below −69.9 dB.
        for (double f = 16900.0; f < osRate / 2; f *= 1.01)
            ASSERT_LT(dB(response(down.get(), digitalOf(f))), -69.9) << f;
        EXPECT_LT(dB(response(down.get(), osRate / 2 - 1.0)), -69.0);

        // A 1 kHz sine through the single-precision cascade keeps its level; 20 kHz is gone.
        for (const auto& [freq, lo, hi] : { std::tuple { 1000.0, -0.05, 0.05 }, std::tuple { 20000.0, -200.0, -65.0 } })
        {
            // The input is 0.1 s of sine. The peak is taken over the second half only, so the
            // cascade's start-up transient is left out.
            std::vector<float> x(static_cast<size_t>(osRate / 10));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = static_cast<float>(std::sin(2.0 * M_PI * freq * static_cast<double>(i) / osRate));
            down->applyIIRFilter(x.data(), static_cast<int>(x.size()));
            float peak = 0.0f;
            for (size_t i = x.size() / 2; i < x.size(); ++i)
                peak = std::max(peak, std::fabs(x[i]));
            EXPECT_GT(dB(peak), lo) << rate << " " << freq;
            EXPECT_LT(dB(peak), hi) << rate << " " << freq;
        }
    }
}

TEST(AmpFrame, TubeStagesMatchTheirFormulas)
{
    // Check values of a form A preamp stage, a form B stage and a power stage.
    const CircuitAmpProcessor::FormA stage1 { -7.598702e-05f, 14264.25f, -14582.49f, -1.056801f, 1.172508f, 338.1814f };
    const CircuitAmpProcessor::FormA power { 0.03275178f, 0.1402114f, -0.7357754f, 0.07749889f, 0.9325232f, 0.7805208f };
    const CircuitAmpProcessor::FormB stage3 { -0.03210391f, -2.902916f, 7.909217e-06f, 0.0002005885f, -4586.832f };
    const CircuitAmpProcessor::FormB driverB { -0.4302274f, -0.1185207f, -0.04771594f, 0.05270756f, 177.6271f };
    // u and v are scratch space for applyFormA, sized 4 for the longest call here.
    float u[4], v[4];
    float a[] { 0.0f, 1.0f, -1.0f };
    CircuitAmpProcessor::applyFormA(a, 3, stage1, u, v);
    EXPECT_NEAR(a[0], 191.7, 0.05);
    EXPECT_NEAR(a[1], 128.1, 0.05);
    EXPECT_NEAR(a[2], 259.9, 0.05);
    float p[] { -38.02049f, -30.0f, 0.0f };
    CircuitAmpProcessor::applyFormA(p, 3, power, u, v);
    EXPECT_NEAR(p[0], 0.07455, 5e-5);
    EXPECT_NEAR(p[1], 0.1173, 5e-5);
    EXPECT_NEAR(p[2], 0.4723, 5e-5);
    float b[] { 0.0f };
    CircuitAmpProcessor::applyFormB(b, 1, stage3);
    EXPECT_NEAR(b[0], 387.7, 0.05);
    float d[] { 0.0f, -1.0f, 1.0f };
    CircuitAmpProcessor::applyFormB(d, 3, driverB);
    EXPECT_NEAR(d[0], 274.5, 0.05);
    EXPECT_NEAR(d[1], 254.9, 0.05);
    EXPECT_NEAR(d[2], 294.8, 0.05);

    // Huge inputs clip the exponents at ±70 and stay finite.
    float level[] { 1e30f, -1e30f };
    const CircuitAmpProcessor::FormA saturating { 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f };
    CircuitAmpProcessor::applyFormA(level, 2, saturating, u, v);
    EXPECT_FLOAT_EQ(level[0], std::exp(70.0f) / (std::exp(70.0f) + 1.0f));
    EXPECT_FLOAT_EQ(level[1], std::exp(-70.0f) / (std::exp(-70.0f) + 1.0f));
    // Exponents of opposite signs: on the side where the numerator grows while the denominator
    // falls, the numerator's exponent stops at 12, the denominator's at -70.
    float big[] { 1e30f, -1e30f, 1e6f, 11.0f };
    const CircuitAmpProcessor::FormA steep { 1.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f };
    CircuitAmpProcessor::applyFormA(big, 4, steep, u, v);
    EXPECT_FLOAT_EQ(big[0], std::exp(12.0f) / std::exp(-70.0f));
    EXPECT_FLOAT_EQ(big[1], 0.0f);
    EXPECT_FLOAT_EQ(big[2], std::exp(12.0f) / std::exp(-70.0f));
    // At an input of 11 the exponents, 11 and −11, are both inside their limits, so neither is
    // clipped.
    EXPECT_FLOAT_EQ(big[3], std::exp(11.0f) / std::exp(-11.0f));
}

TEST(AmpFrame, PushPullIsBranchAMinusBranchBOfTheInvertedSignal)
{
    const CircuitAmpProcessor::FormA ba { -0.33369f, 0.1236393f, -0.3006323f, -4.098952f, 0.4324837f, 1.126488f };
    const CircuitAmpProcessor::FormA bb { -0.332994f, 0.1385152f, -0.3502589f, -4.009726f, 0.4789634f, 1.176185f };
    WorkBuffers work(1);
    float x[] { -2.0f, -0.5f, 0.0f, 0.3f, 1.7f };
    const std::vector<float> in(x, x + 5);
    // Each output must equal branch A of x minus branch B of −x, scaled by 0.82; the check
    // rebuilds that from amptest::formA.
    CircuitAmpProcessor::applyPushPull(x, 5, ba, bb, 0.82f, work.ptrs);
    using amptest::formA;
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(x[i], (formA(ba, in[i]) - formA(bb, -in[i])) * 0.82f, 1e-5) << in[i];
    EXPECT_NEAR(x[2], 0.0f, 0.05f); // the two branches nearly balance at rest
}
