/*
 * Tests the Ostra amp model in two halves. The first half covers the OstraFilters designs. It
 * checks analog tone and gain networks against tabled coefficients, each digital filter against
 * its analog network at the bilinear-warped frequency, and the output peak filter's gain at fixed
 * frequencies. The second half drives OstraProcessor through OstraRun, a seven-knob ModelRun. It
 * covers the model's identity, tube-stage transfer values, the output-knob ramp, fade groups,
 * silencing and fused filter loops. The model tests change knobs between block calls and read
 * fade-group state after each block, so the order of those calls carries the expected results.
 */
#include "dsp/OstraProcessor.h"
#include "dsp/OstraProcessorFilters.h"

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

// Divides each actual coefficient by den0 so the leading denominator term becomes 1, matching the
// tables, then allows a relative error of relTol. The added 1e-20 keeps a zero expected
// coefficient from demanding an exact zero after the division.
void expectNormalised(const std::array<double, 5>& actual, const std::array<double, 5>& expected, double den0,
                      double relTol, const char* what)
{
    for (size_t k = 0; k < 5; ++k)
    {
        const double a = actual[k] / den0;
        EXPECT_NEAR(a, expected[k], std::abs(expected[k]) * relTol + 1e-20) << what << " coefficient " << k;
    }
}
} // namespace

// Compares the analog tone network at three knob settings with ten-digit reference coefficients,
// held in ascending powers of s.
TEST(OstraFilters, ToneNetworkMatchesReferenceTable)
{
    struct Case
    {
        // Knob values in the order toneNetworkAnalog takes them.
        float master, bass, mids, treble, presence;
        std::array<double, 5> num, den;
    };
    const Case cases[] = {
        { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
          { 0, 0.0001947760124, 1.417249812e-07, 4.40432394e-11, 5.076376776e-15 },
          { 1, 0.005795095244, 7.254421666e-06, 2.623049308e-09, 2.021494137e-13 } },
        { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
          { 0, 0.003817009062, 4.434315987e-06, 2.171645585e-09, 4.046438392e-13 },
          { 1, 0.01763521533, 4.126854375e-05, 2.512388002e-08, 1.116816996e-12 } },
        { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
          { 0, 0.0002004241782, 6.002834924e-08, 3.301670414e-12, 0 },
          { 1, 0.002944258537, 1.41467802e-06, 1.975337395e-10, 6.847702829e-15 } },
    };
    for (const auto& c : cases)
    {
        // The result's den[0] is the unnormalised constant term, used to scale both polynomials.
        const auto h = OstraFilters::toneNetworkAnalog(c.master, c.bass, c.mids, c.treble, c.presence);
        // Ten significant digits: half a unit in the tenth digit at most.
        expectNormalised(h.num, c.num, h.den[0], 6e-10, "num");
        expectNormalised(h.den, c.den, h.den[0], 6e-10, "den");
    }
}

// Index 0 is the s^0 term, so den[0] is the network's value at DC and num[0] is its DC numerator.
TEST(OstraFilters, ToneNetworkDcTermIsMasterTrackPlusPathToGround)
{
    // den(0) = 1,025,000 + 250,000 t + 1,000,000 l (ohms); N(0) = 0.
    const auto h = OstraFilters::toneNetworkAnalog(0.7f, 0.0f, 0.3f, 0.4f, 0.9f);
    // Casting 0.4f through double makes the expected value use the same float the function
    // received. For these knobs it is 1,025,000 + 250,000·0.4 ≈ 1,125,000 ohms.
    EXPECT_NEAR(h.den[0], 1025000.0 + 250000.0 * static_cast<double>(0.4f), 1e-6);
    EXPECT_EQ(h.num[0], 0.0);
    // With master at 0, every numerator coefficient is exactly zero whatever the other four knobs
    // are.
    const auto silent = OstraFilters::toneNetworkAnalog(0.0f, 0.5f, 0.5f, 0.5f, 0.5f);
    for (double c : silent.num)
        EXPECT_EQ(c, 0.0);
}

// Checks the analog gain network at full and half gain, with a tolerance per case.
TEST(OstraFilters, GainNetworkMatchesReferenceValues)
{
    struct Case
    {
        float gain;
        std::array<double, 5> num, den;
        // The full-gain table has about eight significant digits, hence 5e-8, against 1e-9 for the
        // ten-digit half-gain table.
        double tol;
    };
    const Case cases[] = {
        { 1.0f, { 0, 0.022, 2.6055876e-05, 0, 0 }, { 1, 0.034949495, 3.2872388e-05, 2.8919261e-09, 0 }, 5e-8 },
        { 0.5f,
          { 0, 0.00205095, 4.288809226e-06, 2.202610011e-09, 0 },
          { 1, 0.03564213727, 4.402084426e-05, 7.340996618e-09, 2.444663702e-13 },
          1e-9 },
    };
    for (const auto& c : cases)
    {
        const auto h = OstraFilters::gainNetworkAnalog(c.gain);
        expectNormalised(h.num, c.num, h.den[0], c.tol, "num");
        expectNormalised(h.den, c.den, h.den[0], c.tol, "den");
        // The gain network's fourth-order terms vanish at full gain.
        if (c.gain == 1.0f)
        {
            // These expected entries are zero, so they are checked with absolute bounds on the raw
            // coefficients.
            EXPECT_NEAR(h.num[3], 0.0, 1e-20);
            EXPECT_NEAR(h.den[4], 0.0, 1e-24);
        }
    }
    // Gain at 0 must zero the whole numerator.
    for (double c : OstraFilters::gainNetworkAnalog(0.0f).num)
        EXPECT_EQ(c, 0.0);
}

// The digital designs are the bilinear transforms of the analog networks: at every frequency
// the digital response equals the analog one at the warped frequency.
TEST(OstraFilters, DigitalDesignsFollowTheirAnalogNetworks)
{
    // Each rate is a common sample rate times a multiplier, giving 529,200 Hz or 576,000 Hz.
    const double rates[] = { 44100.0 * 12, 48000.0 * 12, 96000.0 * 6, 192000.0 * 3 };
    const double freqs[] = { 20.0, 100.0, 1000.0, 5000.0, 12000.0 };
    for (double rate : rates)
    {
        for (double f : freqs)
        {
            // W is the analog frequency the bilinear transform maps f onto at this rate. A match
            // at W at every test frequency shows the digital filter is that transform of the
            // analog network.
            const double W = warped(f, rate);
            auto check = [&](cd digital, const std::vector<double>& num, const std::vector<double>& den,
                             const char* what) {
                const cd analog = analogResponse(num, den, W);
                // The tolerance scales with relTolerance(f) and the analog magnitude. The 1e-12
                // floor keeps responses near zero, such as those of numerators with a zero
                // constant term at 20 Hz, from needing an exact match.
                EXPECT_NEAR(std::abs(digital - analog), 0.0, relTolerance(f) * std::abs(analog) + 1e-12)
                    << what << " at " << f << " Hz, rate " << rate;
            };
            check(digitalResponse(OstraFilters::stage2InputFilter(rate), f, rate),
                  { 196068.5, 6696.342858, 11.44470113, 4.769746684e-05 },
                  { 446199.0, 12032.06313, 9.672198652, 4.232753547e-05 }, "stage2Input");
            check(digitalResponse(OstraFilters::stage2OutputFilter(rate), f, rate), { 0, 0.022, 0 },
                  { 1, 0.03235307051, 1.351490734e-07 }, "stage2Output");
            check(digitalResponse(OstraFilters::stage3InputFilter(rate), f, rate),
                  { 1.363292416, 0.01011486354, 6.312151671e-07, 0 },
                  { 1, 0.009670477084, 1.532454428e-06, 4.531516956e-11 }, "stage3Input");
            check(digitalResponse(OstraFilters::stage3OutputFilter(rate), f, rate), { 0, 0.00726, 0 },
                  { 1, 0.007387550387, 4.630079061e-07 }, "stage3Output");
            check(digitalResponse(OstraFilters::stage4InputFilter(rate), f, rate), { 0.6866296053, 0.001235912117 },
                  { 1, 0.001090402049 }, "stage4Input");
            // {0,1} over {1,1} is s/(1+s), a first-order highpass with its corner at 1 rad/s.
            check(digitalResponse(OstraFilters::stageOutputFilter(rate), f, rate), { 0, 1 }, { 1, 1 }, "coupling");
            check(digitalResponse(OstraFilters::driverAInputFilter(rate), f, rate), { 0, 0.054284, 0.00026273456, 0 },
                  { 1, 0.06157848, 0.0003085294432, 1.43194304e-08 }, "driverA");
            check(digitalResponse(OstraFilters::driverBInputFilter(rate), f, rate), { 0, 0.045, 0.0004653, 0 },
                  { 1, 0.060204, 0.00053995576, 2.54364e-08 }, "driverB");
            check(digitalResponse(OstraFilters::powerInputFilter(rate), f, rate), { 0, 0.014476 }, { 1, 0.01034968 },
                  "powerInput");
            // The gain network's reference is its own analog coefficients, unnormalised, so only
            // the digital mapping is checked here, not the values.
            const auto g = OstraFilters::gainNetworkAnalog(0.5f);
            check(digitalResponse(OstraFilters::gainNetwork(rate, 0.5f), f, rate), { g.num.begin(), g.num.end() },
                  { g.den.begin(), g.den.end() }, "gain");
            check(digitalResponse(OstraFilters::toneNetwork(rate, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), f, rate),
                  { 0, 0.0001947760124, 1.417249812e-07, 4.40432394e-11, 5.076376776e-15 },
                  { 1, 0.005795095244, 7.254421666e-06, 2.623049308e-09, 2.021494137e-13 }, "tone");
        }
    }
    // The input and output filters are checked at plain rates, up to 15000 Hz, with no absolute
    // floor in the tolerance.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (double f : { 20.0, 100.0, 1000.0, 5000.0, 15000.0 })
        {
            const double W = warped(f, rate);
            const cd in = analogResponse({ 0.7448675165, 0.02786287151, 8.092487343e-05, 6.615681482e-08,
                                           1.182399697e-11, 4.668554810e-16 },
                                         { 1, 0.03929448020, 9.010250845e-05, 6.305782170e-08, 1.169615107e-11,
                                           5.574620020e-16 },
                                         W);
            EXPECT_NEAR(std::abs(digitalResponse(OstraFilters::inputFilter(rate), f, rate) - in), 0.0,
                        relTolerance(f) * std::abs(in));
            const cd out = analogResponse({ 0, -0.0007772020725, -3.516219869e-06, -3.629649535e-09,
                                            -4.538741673e-13 },
                                          { 1, 0.009893489538, 6.461891246e-06, 2.517718872e-08, 3.339489267e-13 }, W);
            EXPECT_NEAR(std::abs(digitalResponse(OstraFilters::outputFilter(rate), f, rate) - out), 0.0,
                        relTolerance(f) * std::abs(out));
        }
}

// The bilinear transform maps DC to DC, so the digital gain at 0 Hz is num[0]/den[0] =
// 196068.5/446199 ≈ 0.43942.
TEST(OstraFilters, Stage2InputDcGainUsesTheChosenDenominator)
{
    const double rate = 48000.0 * 12;
    EXPECT_NEAR(std::abs(digitalResponse(OstraFilters::stage2InputFilter(rate), 0.0, rate)), 0.4394, 5e-5);
}

// 1.99526… is 10^(6/20), the linear gain of +6 dB. The filter must reach it at 3500 Hz and be
// unity at DC and at Nyquist for every rate listed.
TEST(OstraFilters, OutputPeakIsSixDecibelsAt3500HzAtEveryRate)
{
    for (double rate : { 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto c = OstraFilters::outputPeakFilter(rate);
        EXPECT_NEAR(std::abs(digitalResponse(c, 0.0, rate)), 1.0, 1e-12) << rate;
        EXPECT_NEAR(std::abs(digitalResponse(c, 3500.0, rate)), 1.9952623149688795, 1e-9) << rate;
        EXPECT_NEAR(std::abs(digitalResponse(c, rate / 2.0, rate)), 1.0, 1e-9) << rate;
    }
    // Shape of the peak at 44.1 kHz: about +0.53 dB at 1 kHz, +5.40 at 3 kHz, +3.68 at 5 kHz and
    // +1.12 at 8 kHz.
    const auto c = OstraFilters::outputPeakFilter(44100.0);
    EXPECT_NEAR(dB(digitalResponse(c, 1000.0, 44100.0)), 0.53, 0.01);
    EXPECT_NEAR(dB(digitalResponse(c, 3000.0, 44100.0)), 5.40, 0.01);
    EXPECT_NEAR(dB(digitalResponse(c, 5000.0, 44100.0)), 3.68, 0.01);
    EXPECT_NEAR(dB(digitalResponse(c, 8000.0, 44100.0)), 1.12, 0.01);
}

// --- The model ---------------------------------------------------------------------------------------


namespace
{
// Runs one sample through applyFormA in place, with one-element scratch arrays u and v.
float applyA(const CircuitAmpProcessor::FormA& c, float x)
{
    float u[1], v[1], y[1] { x };
    CircuitAmpProcessor::applyFormA(y, 1, c, u, v);
    return y[0];
}

// Runs one sample through applyFormB in place. That form takes no scratch arrays.
float applyB(const CircuitAmpProcessor::FormB& c, float x)
{
    float y[1] { x };
    CircuitAmpProcessor::applyFormB(y, 1, c);
    return y[0];
}

using OstraRun = amptest::ModelRun<OstraProcessor, 7>;
} // namespace

TEST(OstraModel, IdentifiesItself)
{
    OstraProcessor m;
    // Checks the model's id string, its seven sliders and an oversampling factor of 12 at 44.1
    // kHz.
    EXPECT_EQ(m.getAmpId(), juce::String("Ostra"));
    EXPECT_EQ(m.getNbSliders(), 7);
    EXPECT_EQ(m.getOverSamplingFactor(44100.0, true), 12);
}

// Feeds fixed inputs to each tube stage's constants and compares the outputs with check values.
TEST(OstraModel, TubeStagesGiveTheirCheckValues)
{
    struct Case
    {
        const char* stage;
        float in, out, tol;
        bool formB;
        // formB decides both which apply function is called and which constants type this pointer
        // is cast back to.
        const void* constants;
    };
    const Case cases[] = {
        { "stage 1", 0.0f, 191.7f, 0.05f, false, &OstraProcessor::stage1 },
        { "stage 1", 1.0f, 128.1f, 0.05f, false, &OstraProcessor::stage1 },
        { "stage 1", -1.0f, 259.9f, 0.05f, false, &OstraProcessor::stage1 },
        { "stage 2", 0.0f, 278.3f, 0.05f, false, &OstraProcessor::stage2 },
        { "stage 3", 0.0f, 387.7f, 0.05f, true, &OstraProcessor::stage3 },
        { "stage 4", 0.0f, 213.9f, 0.05f, false, &OstraProcessor::stage4 },
        { "driver A", 0.0f, 283.8f, 0.05f, false, &OstraProcessor::driverA },
        { "driver B", 0.0f, 274.5f, 0.05f, true, &OstraProcessor::driverB },
        { "driver B", -1.0f, 254.9f, 0.05f, true, &OstraProcessor::driverB },
        { "driver B", 1.0f, 294.8f, 0.05f, true, &OstraProcessor::driverB },
        { "power", OstraProcessor::powerBias, 0.07455f, 0.000005f, false, &OstraProcessor::power },
        { "power", -30.0f, 0.1173f, 0.00005f, false, &OstraProcessor::power },
        { "power", 0.0f, 0.4723f, 0.00005f, false, &OstraProcessor::power },
    };
    for (const auto& c : cases)
    {
        const float y = c.formB ? applyB(*static_cast<const CircuitAmpProcessor::FormB*>(c.constants), c.in)
                                : applyA(*static_cast<const CircuitAmpProcessor::FormA*>(c.constants), c.in);
        EXPECT_NEAR(y, c.out, c.tol) << c.stage << " at " << c.in;
    }
    // powerBias must equal this float exactly, since it is also an input in the table above.
    EXPECT_EQ(OstraProcessor::powerBias, -38.02049f);
}

TEST(OstraModel, FiniteBoundedAndDenormalFreeAtEveryRate)
{
    amptest::expectFiniteBoundedAndDenormalFreeAtEveryRate<OstraRun>();
}

// Moving only the output knob (index 6) must start neither fade group, so the output changes as a
// pure per-sample gain ramp.
TEST(OstraModel, OutputKnobAloneRampsWithoutFading)
{
    const std::array<float, 7> knobs { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    OstraRun ref(48000.0, 256, knobs), moved(48000.0, 256, knobs);
    // Four blocks let both runs settle into the same state before the knob moves.
    for (int b = 0; b < 4; ++b)
    {
        ref.block(0.5f);
        moved.block(0.5f);
    }
    moved.knobs[6] = 1.0f;
    ref.block(0.5f);
    moved.block(0.5f);
    EXPECT_FALSE(moved.model.getFadeGroup(OstraProcessor::gainPot).fading);
    EXPECT_FALSE(moved.model.getFadeGroup(OstraProcessor::tonePot).fading);
    // The ramp runs from 5·g(0.5) = 1.09875 towards 5·g(1) = 5.
    const double start = 1.09875, step = (5.0 - 1.09875) / 256.0;
    for (int i = 0; i < 256; ++i)
    {
        // The moved run must equal the reference rescaled from gain 1.09875 to the ramp value at
        // sample i. At i = 0 the factor is 1; at i = 255 the ramp is one step short of 5.
        const double expected = static_cast<double>(ref.buffer[static_cast<size_t>(i)]) / 1.09875 * (start + i * step);
        EXPECT_NEAR(moved.buffer[static_cast<size_t>(i)], expected, 1e-4 * (1.0 + std::abs(expected))) << i;
    }
    ref.block(0.5f);
    moved.block(0.5f);
    // One block later the ramp is over, and the output is the reference times 5/1.09875 ≈ 4.55 at
    // every sample.
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(moved.buffer[static_cast<size_t>(i)], ref.buffer[static_cast<size_t>(i)] / 1.09875 * 5.0,
                    1e-4 * (1.0 + std::abs(ref.buffer[static_cast<size_t>(i)]) * 5));
}

// A tone-knob change starts a fade of the tone group only. A second change in another group fades
// on its own, and a third change in a group already fading waits until that fade ends.
TEST(OstraModel, GroupsFadeIndependentlyOverTenThousandSamples)
{
    // 44.1 kHz, F = 12, 512-sample blocks: 6144 oversampled samples per block.
    OstraRun run(44100.0, 512, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f });
    run.knobs[1] = 0.8f; // master alone fades the whole tone network
    run.block(0.5f);
    EXPECT_TRUE(run.model.getFadeGroup(OstraProcessor::tonePot).fading);
    // One 512-sample block at factor 12 advances the counter by 6144 oversampled samples.
    EXPECT_EQ(run.model.getFadeGroup(OstraProcessor::tonePot).fadeCounter, 6144);
    EXPECT_FALSE(run.model.getFadeGroup(OstraProcessor::gainPot).fading);

    run.knobs[0] = 0.9f; // the gain fade starts during the tone fade
    run.knobs[3] = 0.1f; // not looked at until the tone fade completes
    run.block(0.5f);
    const auto& tone = run.model.getFadeGroup(OstraProcessor::tonePot);
    const auto& gain = run.model.getFadeGroup(OstraProcessor::gainPot);
    EXPECT_FALSE(tone.fading);
    // The completed fade leaves slot 1 active, and only then is the new master value committed.
    EXPECT_EQ(tone.activeSlot, 1);
    EXPECT_EQ(run.model.getCommittedKnob(1), 0.8f);
    // Knob 3 changed during the tone fade but is still uncommitted at its old 0.5.
    EXPECT_EQ(run.model.getCommittedKnob(3), 0.5f);
    EXPECT_TRUE(gain.fading);
    EXPECT_EQ(gain.fadeCounter, 6144);

    // This block ends the gain fade. The tone group then picks up the pending mids change and
    // starts a fresh fade, again at 6144 after one block.
    run.block(0.5f); // gain completes; the mids change starts a new tone fade
    EXPECT_FALSE(gain.fading);
    EXPECT_EQ(gain.activeSlot, 1);
    EXPECT_EQ(run.model.getCommittedKnob(0), 0.9f);
    EXPECT_TRUE(tone.fading);
    EXPECT_EQ(tone.fadeCounter, 6144);
}

TEST(OstraModel, GainOrMasterAtZeroSilencesOnceTheFadeCompletes)
{
    // Knob 0 is gain and knob 1 is master. Either at zero must reduce the loud-quiet difference
    // below 1e-5.
    for (int knob : { 0, 1 })
    {
        // The fade completes within 2 blocks: from then on no sample of the sine passes the network.
        const float diff = amptest::loudQuietDifferenceAfterZeroing<OstraRun>(knob, 2 + 90);
        EXPECT_LT(diff, 1e-5f) << "knob " << knob;
    }
}

// Moves knobs 0 and 4 by 0.01 in opposite directions on every block, so fades keep restarting
// while the fused and plain chains are compared.
TEST(OstraModel, FusedFilterLoopsMatchFilterByFilter)
{
    amptest::expectFusedChainMatchesPlain<OstraRun>([](std::array<float, 7>& knobs, int b) {
        knobs[0] = 0.2f + 0.01f * static_cast<float>(b);
        knobs[4] = 0.9f - 0.01f * static_cast<float>(b);
    });
}
