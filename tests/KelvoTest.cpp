/*
 * Tests an amp model's filter designs and its processor. The filter tests cover the presence row
 * mapping, the cascaded presence response, and exact agreement of each digital design with its
 * analog network under the bilinear transform. They also check response points of the fixed
 * networks and the clamped ends of the volume designs. The model tests run KelvoProcessor through
 * amptest::ModelRun with seven knobs, checking the push-pull stage, stability, per-group fades
 * after knob moves, the output ramp and the fused filter loops. Analog networks are written as
 * coefficient lists in ascending powers of s.
 */
#include "dsp/KelvoProcessor.h"
#include "dsp/KelvoProcessorFilters.h"

#include "tests/AmpTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using amptest::analogResponse;
using cd = std::complex<double>;

using amptest::dB;
using amptest::digitalResponse;
using amptest::relTolerance;
using amptest::warped;

// Output taper in single precision, written out here as the circuit's pot law.
double taper(float x)
{
    // Knobs outside 0–1 are clamped first, so the resistances derived from this never leave the
    // pot's range.
    x = std::min(std::max(x, 0.0f), 1.0f);
    // The cubic rises monotonically from 0 at x = 0 to 1.0868 − 0.5092 + 0.4224 = 1 at x = 1. At
    // 0.5 it gives 0.13585 − 0.1273 + 0.2112 = 0.21975.
    const float a = ((1.0868f * x) * x) * x;
    const float b = (-0.5092f * x) * x;
    // Only the final sum is widened to double, so each term keeps its float rounding.
    return static_cast<double>((a + b) + 0.4224f * x);
}
} // namespace

TEST(KelvoFilters, PresenceRowsFollowTheKnobInTenSteps)
{
    struct Case
    {
        float presence;
        int row, row2;
    };
    const Case cases[] = {
        { 0.35f, 3, 3 },   { 1.0f, 9, 9 },         { -0.2f, 0, 0 },         { 0.0999995f, 0, 1 }, { 0.0f, 0, 0 },
        { 0.95f, 9, 9 },   { 1.7f, 9, 9 },         { 0.31f, 3, 3 },         { 0.39f, 3, 3 },      { 0.5f, 5, 5 },
        { 1e30f, 9, 9 },   { -1e30f, 0, 0 },       { std::nanf(""), 0, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(KelvoFilters::presenceRow(c.presence), c.row) << c.presence;
        EXPECT_EQ(KelvoFilters::presenceRowFilter2(c.presence), c.row2) << c.presence;
    }
}

// The three presence filters together: notch at 75 Hz, and a level above 200 Hz that rises with
// the presence.
TEST(KelvoFilters, PresenceResponseRisesWithTheRow)
{
    struct Case
    {
        float presence;
        double at1k, at10k;
    };
    const Case cases[] = { { 0.0f, -3.6, -7.5 }, { 0.5f, -2.5, -5.5 }, { 0.95f, -1.0, -2.1 } };
    // A 12× multiple of 44.1 kHz. The three presence filters multiply as a cascade, with ±0.1 dB
    // tolerance at 1 and 10 kHz and ±0.3 dB at the 75 Hz notch.
    const double rate = 44100.0 * 12;
    for (const auto& c : cases)
    {
        const auto p = KelvoFilters::presence(rate, c.presence);
        auto total = [&](double f) {
            return digitalResponse(p.filter1, f, rate) * digitalResponse(p.filter2, f, rate)
                 * digitalResponse(p.filter3, f, rate);
        };
        EXPECT_NEAR(dB(total(1000.0)), c.at1k, 0.1) << c.presence;
        EXPECT_NEAR(dB(total(10000.0)), c.at10k, 0.1) << c.presence;
        EXPECT_NEAR(dB(total(75.0)), -17.5, 0.3) << c.presence;
    }
}

TEST(KelvoFilters, PresenceFilter2AloneTakesTheNextRowJustBelowATenth)
{
    // Just below 0.1, filters 1 and 3 match the row-0 design taken at 0.05, and filter 2 matches
    // the row-1 design taken at 0.15.
    const double rate = 48000.0 * 12;
    const auto a = KelvoFilters::presence(rate, 0.0999995f);
    const auto row0 = KelvoFilters::presence(rate, 0.05f);
    const auto row1 = KelvoFilters::presence(rate, 0.15f);
    EXPECT_EQ(a.filter1, row0.filter1);
    EXPECT_EQ(a.filter3, row0.filter3);
    EXPECT_EQ(a.filter2, row1.filter2);
    // Rows 0 and 1 of filter 2 must differ, or the equality above could not tell which row was
    // taken.
    EXPECT_NE(row0.filter2, row1.filter2);
}

// Every design is the bilinear transform of its analog network (coefficients written out here
// from the circuit): the digital response equals the analog one at the warped frequency.
TEST(KelvoFilters, DigitalDesignsFollowTheirAnalogNetworks)
{
    struct Knobs
    {
        float preamp, master, bass, mids, treble;
    };
    const Knobs knobSets[] = { { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
                               { 0.2f, 0.8f, 0.0f, 0.0f, 0.0f }, { 0.9f, 0.1f, 0.3f, 0.7f, 0.6f } };
    // Each design is checked at three oversampled rates and five frequencies from 20 Hz to 12 kHz,
    // for four knob sets.
    for (double rate : { 44100.0 * 12, 96000.0 * 6, 192000.0 * 3 })
        for (double f : { 20.0, 100.0, 1000.0, 5000.0, 12000.0 })
        {
            // The bilinear transform maps f onto this analog frequency, and there the digital and
            // analog responses must agree.
            const double W = warped(f, rate);
            auto check = [&](cd digital, const std::vector<double>& num, const std::vector<double>& den,
                             const char* what) {
                const cd analog = analogResponse(num, den, W);
                // The error is relative to the analog magnitude; the 1e-12 floor keeps the check
                // meaningful where the analog response is near zero.
                EXPECT_NEAR(std::abs(digital - analog), 0.0, relTolerance(f) * std::abs(analog) + 1e-12)
                    << what << " at " << f << " Hz, rate " << rate;
            };
            for (const auto& k : knobSets)
            {
                // The preamp pot splits 10000 into a tapered lower leg Rl and the rest Ru, so Rl +
                // Ru = 10000. At 0.5, Rl is about 2197.5 and Ru about 7802.5.
                const double Rl = 10000.0 * taper(k.preamp), Ru = 10000.0 - Rl;
                check(digitalResponse(KelvoFilters::preamp(rate, k.preamp), f, rate),
                      { 0, 0.1 * Rl, 5.509e-05 * Rl - 3.3e-09 * Rl * Rl, 7.2897e-13 * Rl * Ru },
                      { 10000 + Rl, 1490.509 + 0.1488209 * Rl - 1.0033e-05 * Rl * Rl,
                        0.38499247 + 7.032644e-05 * Rl - 8.1200897e-09 * Rl * Rl,
                        1.093455e-06 + 1.11396247e-08 * Rl - 1.12158352e-12 * Rl * Rl, 1.093455e-18 * Rl * Ru },
                      "preamp");
                // The master pot splits the same way, using the same taper.
                const double Ml = 10000.0 * taper(k.master), Mu = 10000.0 - Ml;
                check(digitalResponse(KelvoFilters::master(rate, k.master), f, rate), { 0, 0.1254 * Ml, 0 },
                      { 10680, 15.1096 + 0.0229 * Ml + 0.02222 * Mu + 1e-06 * Ml * Mu,
                        1.496e-07 * Ml + 2.2e-10 * Ml * Mu },
                      "master");
                const float x = k.bass;
                // This taper gives 0 at x = 0 and 0.0496 + 1.3534 − 0.403 = 1 at x = 1. It has no
                // clamp, which the knob sets here never need.
                const float h = 0.0496f * x + (((1.3534f * x) * x) * x + ((-0.403f * x) * x)); // bass taper
                const double Rb = 100000.0 * static_cast<double>(h);
                // Mids and treble are linear: Rm spans 0–2000 and Rt spans 0–25000.
                const double Rm = 2000.0 * k.mids, Rt = 25000.0 * k.treble;
                check(digitalResponse(KelvoFilters::toneStack(rate, k.bass, k.mids, k.treble), f, rate),
                      { 0, 49.387 + 0.02247 * Rb + 0.022 * Rm + 0.00047 * Rt,
                        0.008108804 + 3.76178e-06 * Rb + 1.197746e-05 * Rm + 6.8244e-07 * Rt + 4.9434e-09 * Rb * Rm
                            - 4.9434e-09 * Rm * Rm,
                        1.2875368e-07 + 6.437684e-11 * Rb + 1.22315996e-09 * Rm + 1.501368e-10 * Rt
                            + 6.437684e-13 * Rb * Rm + 7.50684e-14 * Rb * Rt - 7.50684e-14 * Rm * Rt
                            - 6.437684e-13 * Rm * Rm },
                      { 102100 + Rb + Rt,
                        214.217337 + 0.02410597 * Rb + 0.022418 * Rm + 0.0020881 * Rt + 2.2e-07 * Rb * Rm
                            + 2.153e-07 * Rb * Rt + 2.2e-07 * Rm * Rt - 2.2e-07 * Rm * Rm - 4.7e-09 * Rt * Rt,
                        0.059096401804 + 2.042363378e-05 * Rb - 4.12690454e-06 * Rm + 5.573876e-07 * Rt
                            + 5.1339134e-09 * Rb * Rm + 1.882188e-10 * Rb * Rt - 4.86112e-11 * Rm * Rt
                            - 5.1339134e-09 * Rm * Rm - 9.306e-12 * Rt * Rt + 4.7366e-14 * Rb * Rm * Rt
                            - 1.034e-15 * Rb * Rt * Rt - 4.7366e-14 * Rm * Rm * Rt - 1.034e-15 * Rm * Rt * Rt,
                        4.0148095337e-06 + 2.00740476684e-09 * Rb - 6.8104623004e-10 * Rm + 3.9809e-11 * Rt
                            + 6.631792684e-13 * Rb * Rm + 1.99045e-14 * Rb * Rt - 1.0031868e-14 * Rm * Rt
                            - 6.631792684e-13 * Rm * Rm - 1.59236e-15 * Rt * Rt + 4.936316e-18 * Rb * Rm * Rt
                            - 7.9618e-19 * Rb * Rt * Rt - 4.936316e-18 * Rm * Rm * Rt + 3.4122e-19 * Rm * Rt * Rt
                            - 2.2748e-22 * Rb * Rm * Rt * Rt + 2.2748e-22 * Rm * Rm * Rt * Rt },
                      "tone");
            }
            check(digitalResponse(KelvoFilters::stage2Filter(rate), f, rate),
                  { 0, 2.2e-07 * 47000, 4.8598e-11 * 47000, 0 },
                  { 1, 0.0120569 + 2.222e-07 * 47000, 3.304664e-07 + 7.512318e-11 * 47000, 7.2702608e-16 * 47000 },
                  "stage2");
            // s / (1 + s) is a high-pass with a 1 s time constant, so its corner is at 1 rad/s,
            // about 0.16 Hz. stage4 is the same with 0.1 s.
            check(digitalResponse(KelvoFilters::couplingFilter(rate), f, rate), { 0, 1 }, { 1, 1 }, "coupling");
            check(digitalResponse(KelvoFilters::stage4Filter(rate), f, rate), { 0, 0.1 }, { 1, 0.1 }, "stage4");
            // Gain rises to 0.20767608 / 0.03196 = 6.498 at high frequency, the value the next
            // test checks at 1 kHz.
            check(digitalResponse(KelvoFilters::stage5Filter1(rate), f, rate), { 0, 0.20767608 }, { 1, 0.03196 },
                  "stage5 1");
            // DC gain is 220000 / 288000 = 0.7639. It is 3 dB down at 288000 / 1.496 ≈ 192500
            // rad/s, about 30.6 kHz, matching the checks below.
            check(digitalResponse(KelvoFilters::stage5Filter2(rate), f, rate), { 220000 }, { 288000, 1.496 },
                  "stage5 2");
        }
}

// Response checkpoints of the fixed networks at the host rate.
TEST(KelvoFilters, FixedNetworksHaveTheirCircuitResponses)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // inputFilter1 is flat at 0.4942 by 1 kHz and 3.01 dB below that at 2.61 Hz, at every host
        // rate.
        EXPECT_NEAR(std::abs(digitalResponse(KelvoFilters::inputFilter1(rate), 1000.0, rate)), 0.4942, 0.0005);
        EXPECT_NEAR(dB(digitalResponse(KelvoFilters::inputFilter1(rate), 2.61, rate)), dB(0.4942) - 3.01, 0.05);
        EXPECT_NEAR(dB(digitalResponse(KelvoFilters::inputFilter2(rate), 15.0, rate)), -13.0, 0.3);
        EXPECT_NEAR(dB(digitalResponse(KelvoFilters::inputFilter2(rate), 1500.0, rate)), -5.4, 0.2);
        EXPECT_NEAR(dB(digitalResponse(KelvoFilters::inputFilter2(rate), 10000.0, rate)),
                    dB(analogResponse({ 0, 0.015, 2.7495e-05, 0 }, { 1, 0.067866, 5.1234489e-05, 7.25868e-10 },
                                      warped(10000.0, rate))),
                    1e-6);
        EXPECT_NEAR(dB(digitalResponse(KelvoFilters::outputFilter1(rate), 75.0, rate)), 22.8, 0.15);
        EXPECT_NEAR(std::abs(digitalResponse(KelvoFilters::outputFilter1(rate), 3000.0, rate)), 1.0, 0.02);
        // outputFilter2 is (1 + 7.35e-5 s) / (1 + 1.5e-5 s), so its gain is exactly 1 at DC and
        // rises toward 7.35 / 1.5 = 4.9.
        EXPECT_NEAR(std::abs(digitalResponse(KelvoFilters::outputFilter2(rate), 0.0, rate)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(digitalResponse(KelvoFilters::outputFilter2(rate), 1000.0, rate)),
                    std::abs(analogResponse({ 1, 7.35e-05 }, { 1, 1.5e-05 }, warped(1000.0, rate))), 1e-9);
    }
    // The circuit's (analog) response, seen through a design at a rate where warping is negligible.
    const double os = 44100.0 * 12;
    EXPECT_NEAR(dB(digitalResponse(KelvoFilters::inputFilter2(os), 10000.0, os)), -7.9, 0.3);
    EXPECT_NEAR(dB(digitalResponse(KelvoFilters::inputFilter2(os), 20000.0, os)), -11.6, 0.3);
    for (double f : { 20.0, 50.0 })
        EXPECT_NEAR(dB(digitalResponse(KelvoFilters::stage2Filter(os), f, os)), -7.0, 0.3) << f;
    for (double f : { 2000.0, 5000.0 })
        EXPECT_NEAR(dB(digitalResponse(KelvoFilters::stage2Filter(os), f, os)), -4.5, 0.3) << f;
    EXPECT_NEAR(dB(digitalResponse(KelvoFilters::stage2Filter(os), 20000.0, os)), -7.9, 0.3);
    // At 192 kHz, 90 kHz lies near Nyquist, where warping maps it to about 3.9e6 rad/s, so the
    // gain is already close to its 4.9 limit.
    EXPECT_NEAR(std::abs(digitalResponse(KelvoFilters::outputFilter2(192000.0), 90000.0, 192000.0)), 4.9, 0.1);
    EXPECT_NEAR(std::abs(digitalResponse(KelvoFilters::stage5Filter1(os), 1000.0, os)), 6.498, 0.002);
    EXPECT_NEAR(std::abs(digitalResponse(KelvoFilters::stage5Filter2(os), 0.0, os)), 0.7639, 0.0001);
    EXPECT_NEAR(dB(digitalResponse(KelvoFilters::stage5Filter2(os), 30600.0, os)), dB(0.7639) - 3.01, 0.05);
}

TEST(KelvoFilters, VolumeDesignsAtTheirEnds)
{
    // At 0 the tapered leg is 0, which zeroes every numerator term of the analog network, so the
    // numerator coefficients indexed here are exactly 0. A negative master clamps to 0 in the same
    // way.
    const double rate = 48000.0 * 12;
    // Volume 0: the numerator vanishes, the filter is silent.
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(KelvoFilters::preamp(rate, 0.0f)[k], 0.0);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(KelvoFilters::master(rate, -0.3f)[k], 0.0);
    // The master's numerator is a pure s term: b1 = 0 and b2 = -b0.
    const auto m = KelvoFilters::master(rate, 0.6f);
    EXPECT_EQ(m[1], 0.0);
    EXPECT_EQ(m[2], -m[0]);
    // Knobs above 1 design as 1 (preamp, master, bass are clamped).
    EXPECT_EQ(KelvoFilters::preamp(rate, 1.4f), KelvoFilters::preamp(rate, 1.0f));
    EXPECT_EQ(KelvoFilters::master(rate, 2.0f), KelvoFilters::master(rate, 1.0f));
    EXPECT_EQ(KelvoFilters::toneStack(rate, 1.5f, 0.3f, 0.2f), KelvoFilters::toneStack(rate, 1.0f, 0.3f, 0.2f));
    // Mids is not clamped: 1.5 must design differently from 1.0.
    EXPECT_NE(KelvoFilters::toneStack(rate, 0.5f, 1.5f, 0.2f), KelvoFilters::toneStack(rate, 0.5f, 1.0f, 0.2f));
}

// --- The model ---------------------------------------------------------------------------------------


namespace
{
using KelvoRun = amptest::ModelRun<KelvoProcessor, 7>;

} // namespace

TEST(KelvoModel, IdentifiesItself)
{
    KelvoProcessor m;
    EXPECT_EQ(m.getAmpId(), juce::String("Kelvo"));
    EXPECT_EQ(m.getNbSliders(), 7);
    // Six times oversampling at 96 kHz with the flag set.
    EXPECT_EQ(m.getOverSamplingFactor(96000.0, true), 6);
}

TEST(KelvoModel, PushPullIsBranchAMinusBranchBTimesMinusOnePointEight)
{
    // Branch A on x, branch B on -x and (A - B)·-1.8, in double precision from the circuit's
    // constants (scripts/stage_check_values.py evaluates the same formula).
    struct Case
    {
        float in;
        double a, b, out;
    };
    // For input 0, (0.83923 − 0.83010) × −1.8 = −0.01645. The processed value must match within
    // 2e-6, and the table's own consistency is checked to 1e-12.
    const Case cases[] = {
        { -2.0f, 0.38410204561466477, 0.8642241043056231, 0.8642197056437251 },
        { -0.5f, 0.6491505770084103, 0.8609605934070859, 0.38125802951761606 },
        { 0.0f, 0.8392348624720287, 0.8300960447447876, -0.01644987190903402 },
        { 0.25f, 0.8637351964457842, 0.7666392982204493, -0.17477261680560288 },
        { 1.0f, 0.8748332345267351, 0.4318900565970426, -0.7972977202734466 },
        { 3.0f, 0.8751519786431654, 0.3696809766326982, -0.9098478036188409 },
    };
    amptest::WorkBuffers buffers(1);
    float** work = buffers.ptrs;
    for (const auto& c : cases)
    {
        float x[4] { c.in, c.in, c.in, c.in };
        // Processes a 4-sample buffer in place; only the first sample is checked.
        CircuitAmpProcessor::applyPushPull(x, 4, KelvoProcessor::pushPullA, KelvoProcessor::pushPullB,
                                           KelvoProcessor::pushPullMultiplier, work);
        EXPECT_NEAR(x[0], c.out, 2e-6) << c.in;
        EXPECT_NEAR(c.out, (c.a - c.b) * -1.8, 1e-12) << c.in;
        // Wherever branch A exceeds branch B the output is negative.
        if (c.a > c.b)
        {
            EXPECT_LT(x[0], 0.0f) << c.in;
        }
    }
}

TEST(KelvoModel, FiniteBoundedAndDenormalFreeAtEveryRate)
{
    amptest::expectFiniteBoundedAndDenormalFreeAtEveryRate<KelvoRun>();
}

// Moving preamp, bass and presence in one block starts fades in the preamp, tone and presence
// groups but not in master. Each counter reads 6144, which is 12 × 512. A block later those fades
// are finished with slot 1 active and their new values committed. A master move made then fades on
// its own, and its committed value is still 0.5 meanwhile.
TEST(KelvoModel, FourGroupsFadeIndependently)
{
    KelvoRun run(44100.0, 512, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f });
    run.knobs[0] = 0.8f; // preamp
    run.knobs[2] = 0.2f; // bass
    run.knobs[5] = 0.9f; // presence
    run.block(0.5f);
    for (auto pot : { KelvoProcessor::preampPot, KelvoProcessor::tonePot, KelvoProcessor::presencePot })
    {
        EXPECT_TRUE(run.model.getFadeGroup(pot).fading) << pot;
        EXPECT_EQ(run.model.getFadeGroup(pot).fadeCounter, 6144) << pot;
    }
    EXPECT_FALSE(run.model.getFadeGroup(KelvoProcessor::masterPot).fading);

    run.knobs[1] = 0.3f; // master starts while the others complete
    run.block(0.5f);
    for (auto pot : { KelvoProcessor::preampPot, KelvoProcessor::tonePot, KelvoProcessor::presencePot })
    {
        EXPECT_FALSE(run.model.getFadeGroup(pot).fading) << pot;
        EXPECT_EQ(run.model.getFadeGroup(pot).activeSlot, 1) << pot;
    }
    EXPECT_EQ(run.model.getCommittedKnob(0), 0.8f);
    EXPECT_EQ(run.model.getCommittedKnob(2), 0.2f);
    EXPECT_EQ(run.model.getCommittedKnob(5), 0.9f);
    EXPECT_EQ(run.model.getCommittedKnob(1), 0.5f);
    EXPECT_TRUE(run.model.getFadeGroup(KelvoProcessor::masterPot).fading);
}

TEST(KelvoModel, PresenceWithinTheSameTenthStillFades)
{
    // 0.31 and 0.39 both fall in presence row 3, yet the move still fades and commits 0.39, so an
    // unchanged row does not skip the fade.
    KelvoRun run(48000.0, 512, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.31f, 0.5f });
    run.knobs[5] = 0.39f;
    run.block(0.5f);
    EXPECT_TRUE(run.model.getFadeGroup(KelvoProcessor::presencePot).fading);
    run.block(0.5f);
    EXPECT_FALSE(run.model.getFadeGroup(KelvoProcessor::presencePot).fading);
    EXPECT_EQ(run.model.getCommittedKnob(5), 0.39f);
}

TEST(KelvoModel, OutputKnobAloneRampsWithoutFading)
{
    // Two identical runs, one of which drops the output knob to 0 before its second block. No fade
    // group starts. Instead the output gain ramps linearly over the 128 samples from 0.65925 (3 ×
    // taper(0.5) = 3 × 0.21975) toward 0. The block after that is all zeros.
    const std::array<float, 7> knobs { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    KelvoRun ref(44100.0, 128, knobs), moved(44100.0, 128, knobs);
    ref.block(0.5f);
    moved.block(0.5f);
    moved.knobs[6] = 0.0f;
    ref.block(0.5f);
    moved.block(0.5f);
    for (auto pot : { KelvoProcessor::preampPot, KelvoProcessor::masterPot, KelvoProcessor::tonePot,
                      KelvoProcessor::presencePot })
        EXPECT_FALSE(moved.model.getFadeGroup(pot).fading);
    // From 3·g(0.5) = 0.65925 down towards 0.
    const double start = 0.65925, step = -0.65925 / 128.0;
    for (int i = 0; i < 128; ++i)
    {
        // Dividing by 0.65925 brings the reference back to unit output gain before the ramp value
        // at sample i is applied. The tolerance is relative, 1e-4 of 1 + |expected|.
        const double expected = static_cast<double>(ref.buffer[static_cast<size_t>(i)]) / 0.65925 * (start + i * step);
        EXPECT_NEAR(moved.buffer[static_cast<size_t>(i)], expected, 1e-4 * (1.0 + std::abs(expected))) << i;
    }
    moved.block(0.5f);
    for (float y : moved.buffer)
        EXPECT_EQ(y, 0.0f);
}

TEST(KelvoModel, PreampOrMasterAtZeroSilencesOnceTheFadeCompletes)
{
    // Zeroing preamp (knob 0) or master (knob 1) must bring the difference the helper measures
    // below 1e-4.
    for (int knob : { 0, 1 })
    {
        const float diff = amptest::loudQuietDifferenceAfterZeroing<KelvoRun>(knob, 92);
        // What is left is the decaying transient of the 1 s coupling networks, -90 dB below the sound.
        EXPECT_LT(diff, 1e-4f) << "knob " << knob;
    }
}

TEST(KelvoModel, FusedFilterLoopsMatchFilterByFilter)
{
    // The callback moves preamp, master and presence by a small step each block b, so the designs
    // keep changing while the fused and filter-by-filter paths are compared.
    amptest::expectFusedChainMatchesPlain<KelvoRun>([](std::array<float, 7>& knobs, int b) {
        knobs[0] = 0.2f + 0.01f * static_cast<float>(b);
        knobs[1] = 0.9f - 0.01f * static_cast<float>(b);
        knobs[5] = 0.1f + 0.02f * static_cast<float>(b);
    });
}
