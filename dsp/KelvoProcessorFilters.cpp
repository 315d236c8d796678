/*
 * Turns knob values and a sample rate into IIR coefficients for the Kelvo model. Each design
 * writes an analog transfer function as numerator and denominator terms in ascending powers of s,
 * with knob-dependent resistances folded into the terms, and hands them to
 * CircuitAmpProcessor::bilinear. KelvoProcessor's methods apply these designs. initFilters designs
 * the four host-rate networks only when asked, designs every other filter at the oversampled rate,
 * and fills both slots of each fade group before resetting the groups. The presence knob is
 * quantised to ten table rows rather than folded into the polynomials.
 */
#include "dsp/KelvoProcessorFilters.h"

#include "dsp/KelvoProcessor.h"
#include "dsp/OutputLevel.h"

#include <algorithm>
#include <cmath>

namespace
{
// Lower part of a 10 kΩ volume pot with the output taper.
double volumeLower(float knob)
{
    // Rl is the resistance below the wiper; the designs take the upper part as 10000 - Rl, so the
    // two always sum to the pot's 10 kΩ.
    return 10000.0 * static_cast<double>(OutputLevel::taper(knob));
}

// Presence settings: P_i(s) = 10 s² + p_i s + P_i0, Q_i(s) = 1e-5 s² + q_i s + Q_i0, row r uses
// index r + 1 as the denominator over index 0, and filter 3 has its pole at omega[r].
struct PresenceRow
{
    // One row per presence step: p and P0 are the s and constant terms of P(s), and q and Q0 those
    // of Q(s); the s² terms are fixed inside presence().
    double p, P0, q, Q0;
};
constexpr PresenceRow presenceTable[11] = {
    { 735.2941175, 2205882.352, 3.302544158, 265169.9297 },  { 3816.62751, 2188769.586, 4.282728348, 979558.9572 },
    { 3783.373842, 2237393.463, 4.250226772, 949168.9196 },  { 3776.193842, 2308464.53, 4.209081106, 911000.0654 },
    { 3815.696028, 2402388.626, 4.158165642, 864288.9419 },  { 3915.273498, 2511152.402, 4.097292926, 809301.9316 },
    { 4069.680738, 2619140.169, 4.027630504, 747713.327 },   { 4254.861962, 2710276.339, 3.951201926, 682100.1392 },
    { 4443.435696, 2776369.869, 3.86849252, 613886.4557 },   { 4622.981462, 2818334.754, 3.773030128, 539571.6203 },
    { 4799.298842, 2838721.546, 3.636632034, 443639.6365 },
};
// Indexed by the row itself, not row + 1, so its ten entries match the ten rows presenceRow can
// return.
constexpr double presenceOmega[10] = { 26834.47335, 27265.14421, 27850.49419, 28643.75828, 29706.05944,
                                       31099.39496, 32888.01677, 35194.00906, 38439.53936, 44419.46917 };
} // namespace

namespace KelvoFilters
{
std::array<double, 10> preamp(double rate, float preampKnob)
{
    const double Rl = volumeLower(preampKnob);
    const double Ru = 10000.0 - Rl;
    // num[0] is zero, so the filter blocks DC, and with Rl = 0 every numerator term vanishes and
    // the output is silent.
    const double num[] = { 0.0, 0.1 * Rl, 5.509e-05 * Rl - 3.3e-09 * Rl * Rl, 7.2897e-13 * Rl * Ru, 0.0 };
    // den[4] carries Rl * Ru, so at either end of the pot the top-order term drops to zero.
    const double den[] = { 10000.0 + Rl,
                           1490.509 + 0.1488209 * Rl - 1.0033e-05 * Rl * Rl,
                           0.38499247 + 7.032644e-05 * Rl - 8.1200897e-09 * Rl * Rl,
                           1.093455e-06 + 1.11396247e-08 * Rl - 1.12158352e-12 * Rl * Rl,
                           1.093455e-18 * Rl * Ru };
    // bilinear<4> takes five terms each and returns b0..b4 then a0..a4, hence the ten-element
    // array.
    return CircuitAmpProcessor::bilinear<4>(num, den, 1.0 / rate);
}

std::array<double, 6> master(double rate, float masterKnob)
{
    const double Rl = volumeLower(masterKnob);
    const double Ru = 10000.0 - Rl;
    // Same pot model as the preamp: there is no DC term, the numerator is wholly zero when Rl is
    // 0, and den[2] loses its Rl * Ru term at either end.
    const double num[] = { 0.0, 0.1254 * Rl, 0.0 };
    const double den[] = { 10680.0, 15.1096 + 0.0229 * Rl + 0.02222 * Ru + 1e-06 * Rl * Ru,
                           1.496e-07 * Rl + 2.2e-10 * Rl * Ru };
    return CircuitAmpProcessor::bilinear<2>(num, den, 1.0 / rate);
}

std::array<double, 8> toneStack(double rate, float bass, float mids, float treble)
{
    // Only bass is clamped to 0..1; mids and treble scale their resistances linearly as given.
    const float x = std::clamp(bass, 0.0f, 1.0f);
    // Cubic bass taper with h(0) = 0 and h(1) = 0.0496 - 0.403 + 1.3534 = 1; for example x = 0.5
    // gives h ≈ 0.0932, so Rb ≈ 9.3 kΩ of the 100 kΩ.
    const float h = 0.0496f * x + (((1.3534f * x) * x) * x + ((-0.403f * x) * x));
    const double Rb = 100000.0 * static_cast<double>(h);
    const double Rm = 2000.0 * static_cast<double>(mids);
    const double Rt = 25000.0 * static_cast<double>(treble);

    // The numerator starts at zero, so the stack passes no DC; for knobs in 0..1 the denominator's
    // constant term 102100 + Rb + Rt never vanishes.
    const double num[] = {
        0.0,
        49.387 + 0.02247 * Rb + 0.022 * Rm + 0.00047 * Rt,
        0.008108804 + 3.76178e-06 * Rb + 1.197746e-05 * Rm + 6.8244e-07 * Rt + 4.9434e-09 * Rb * Rm
            - 4.9434e-09 * Rm * Rm,
        1.2875368e-07 + 6.437684e-11 * Rb + 1.22315996e-09 * Rm + 1.501368e-10 * Rt + 6.437684e-13 * Rb * Rm
            + 7.50684e-14 * Rb * Rt - 7.50684e-14 * Rm * Rt - 6.437684e-13 * Rm * Rm,
    };
    const double den[] = {
        102100.0 + Rb + Rt,
        214.217337 + 0.02410597 * Rb + 0.022418 * Rm + 0.0020881 * Rt + 2.2e-07 * Rb * Rm + 2.153e-07 * Rb * Rt
            + 2.2e-07 * Rm * Rt - 2.2e-07 * Rm * Rm - 4.7e-09 * Rt * Rt,
        0.059096401804 + 2.042363378e-05 * Rb - 4.12690454e-06 * Rm + 5.573876e-07 * Rt + 5.1339134e-09 * Rb * Rm
            + 1.882188e-10 * Rb * Rt - 4.86112e-11 * Rm * Rt - 5.1339134e-09 * Rm * Rm - 9.306e-12 * Rt * Rt
            + 4.7366e-14 * Rb * Rm * Rt - 1.034e-15 * Rb * Rt * Rt - 4.7366e-14 * Rm * Rm * Rt
            - 1.034e-15 * Rm * Rt * Rt,
        4.0148095337e-06 + 2.00740476684e-09 * Rb - 6.8104623004e-10 * Rm + 3.9809e-11 * Rt
            + 6.631792684e-13 * Rb * Rm + 1.99045e-14 * Rb * Rt - 1.0031868e-14 * Rm * Rt - 6.631792684e-13 * Rm * Rm
            - 1.59236e-15 * Rt * Rt + 4.936316e-18 * Rb * Rm * Rt - 7.9618e-19 * Rb * Rt * Rt
            - 4.936316e-18 * Rm * Rm * Rt + 3.4122e-19 * Rm * Rt * Rt - 2.2748e-22 * Rb * Rm * Rt * Rt
            + 2.2748e-22 * Rm * Rm * Rt * Rt,
    };
    return CircuitAmpProcessor::bilinear<3>(num, den, 1.0 / rate);
}

int presenceRow(float presence)
{
    // Steps of 0.1: for example presence 0.35 gives x = 3.5 and row 3, whose poles come from
    // presenceTable[4] and whose filter-3 pole is presenceOmega[3].
    const float x = presence * 10.0f;
    if (!(x >= 1.0f)) // below row 1, negative or NaN
        return 0;
    // Row 9 is the top step because row + 1 must stay inside presenceTable's eleven rows; presence
    // 0.9 and anything above it lands here.
    if (x >= 9.0f)
        return 9;
    return static_cast<int>(x);
}

int presenceRowFilter2(float presence)
{
    // Negative or NaN presence fails this test and takes row 0, as in presenceRow.
    if (!(presence >= 0.0f))
        return 0;
    // The 1e-6 nudge lifts a value just below a step onto it: presence 0.2999995 gives 3.000005
    // and row 3 here, while presenceRow gives row 2. Values above 1 are cut to 1, giving 10.00001,
    // and the clamp then holds row 9.
    const float x = (std::min(presence, 1.0f) + 1e-6f) * 10.0f;
    return std::clamp(static_cast<int>(std::floor(x)), 0, 9);
}

Presence presence(double rate, float presenceKnob)
{
    const int r1 = presenceRow(presenceKnob);
    const int r2 = presenceRowFilter2(presenceKnob);
    const double T = 1.0 / rate;
    // Every row shares the numerator from presenceTable[0]; only the denominators move with the
    // knob, so the presence shifts the poles while the zeros stay put.
    const PresenceRow& zero = presenceTable[0];
    const PresenceRow& pole1 = presenceTable[r1 + 1];
    const PresenceRow& pole2 = presenceTable[r2 + 1];

    Presence out;
    // Ascending powers of s, matching P(s) = 10 s² + p s + P0 from the table comment.
    const double n1[] = { zero.P0, zero.p, 10.0 };
    const double d1[] = { pole1.P0, pole1.p, 10.0 };
    out.filter1 = CircuitAmpProcessor::bilinear<2>(n1, d1, T);
    const double n2[] = { zero.Q0, zero.q, 1e-05 };
    const double d2[] = { pole2.Q0, pole2.q, 1e-05 };
    out.filter2 = CircuitAmpProcessor::bilinear<2>(n2, d2, T);
    // First order, with a fixed zero at s = -66666.67 and its pole at s = -presenceOmega[r1].
    const double n3[] = { 66666.66667, 1.0 };
    const double d3[] = { presenceOmega[r1], 1.0 };
    out.filter3 = CircuitAmpProcessor::bilinear<1>(n3, d3, T);
    return out;
}

std::array<double, 4> inputFilter1(double rate)
{
    // 0.0301462 s / (1 + 0.061 s): a first-order highpass with no DC gain.
    static constexpr double num[] = { 0.0, 0.0301462 };
    static constexpr double den[] = { 1.0, 0.061 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}

std::array<double, 8> inputFilter2(double rate)
{
    // Both ends of the numerator are zero and its order is below the denominator's, so this
    // network passes neither DC nor the highest frequencies.
    static constexpr double num[] = { 0.0, 0.015, 2.7495e-05, 0.0 };
    static constexpr double den[] = { 1.0, 0.067866, 5.1234489e-05, 7.25868e-10 };
    return CircuitAmpProcessor::bilinear<3>(num, den, 1.0 / rate);
}

std::array<double, 4> couplingFilter(double rate)
{
    // s / (1 + s): the 1 s time constant puts the highpass corner near 0.16 Hz.
    static constexpr double num[] = { 0.0, 1.0 };
    static constexpr double den[] = { 1.0, 1.0 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}

std::array<double, 8> stage2Filter(double rate)
{
    constexpr double R = 47000.0; // plate load
    const double num[] = { 0.0, 2.2e-07 * R, 4.8598e-11 * R, 0.0 };
    const double den[] = { 1.0, 0.0120569 + 2.222e-07 * R, 3.304664e-07 + 7.512318e-11 * R, 7.2702608e-16 * R };
    return CircuitAmpProcessor::bilinear<3>(num, den, 1.0 / rate);
}

std::array<double, 4> stage4Filter(double rate)
{
    static constexpr double num[] = { 0.0, 0.1 };
    // 0.1 s / (1 + 0.1 s), a highpass with its corner near 1.6 Hz.
    static constexpr double den[] = { 1.0, 0.1 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}

std::array<double, 4> stage5Filter1(double rate)
{
    static constexpr double num[] = { 0.0, 0.20767608 };
    // 0.20767608 s / (1 + 0.03196 s): a highpass whose high-frequency gain settles at 0.20767608 /
    // 0.03196 ≈ 6.5.
    static constexpr double den[] = { 1.0, 0.03196 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}

std::array<double, 4> stage5Filter2(double rate)
{
    static constexpr double num[] = { 220000.0, 0.0 }; // 220 kΩ / (220 kΩ + 68 kΩ), lowpass
    static constexpr double den[] = { 288000.0, 1.496 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}

std::array<double, 8> outputFilter1(double rate)
{
    // num[3] equals den[3], so the gain tends to 1 at high frequencies, and num[0] = 0 blocks DC.
    static constexpr double num[] = { 0.0, 0.01921652941, 8.930034254e-05, 8.711493331e-08 };
    static constexpr double den[] = { 1.0, 0.01954986274, 1.093884314e-05, 8.711493331e-08 };
    return CircuitAmpProcessor::bilinear<3>(num, den, 1.0 / rate);
}

std::array<double, 4> outputFilter2(double rate)
{
    // (1 + 7.35e-05 s) / (1 + 1.5e-05 s): unity at DC, rising toward 7.35e-05 / 1.5e-05 = 4.9 at
    // high frequencies.
    static constexpr double num[] = { 1.0, 7.35e-05 };
    static constexpr double den[] = { 1.0, 1.5e-05 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}
} // namespace KelvoFilters

// --- The model's designs ----------------------------------------------------------------------------

void KelvoProcessor::initFilters(float preamp, float master, float bass, float mids, float treble, float presence,
                                 double sampleRate, int factor, bool designBaseRate)
{
    // These four are designed at the host rate sampleRate, and only when designBaseRate is set;
    // every later design uses the oversampled rate.
    if (designBaseRate)
    {
        inputFilter1->setCoeffIIRFilter(KelvoFilters::inputFilter1(sampleRate).data());
        inputFilter2->setCoeffIIRFilter(KelvoFilters::inputFilter2(sampleRate).data());
        outputFilter1->setCoeffIIRFilter(KelvoFilters::outputFilter1(sampleRate).data());
        outputFilter2->setCoeffIIRFilter(KelvoFilters::outputFilter2(sampleRate).data());
    }
    // For example, 48000 Hz with factor 4 designs the remaining filters at 192000 Hz.
    const double rate = sampleRate * static_cast<double>(factor);
    // Both slots of each fade group get the same design from the current knobs, so whichever slot
    // is active starts out matching them.
    for (int slot = 0; slot < 2; ++slot)
    {
        initFilterKelvo3(preampFilters[slot].get(), rate, preamp);
        initFilterKelvo5(toneFilters[slot].get(), rate, bass, mids, treble);
        initFilterKelvo6(masterFilters[slot].get(), rate, master);
        designPresence(slot, rate, presence);
    }
    // The stage-1 and stage-3 coupling networks share one design, computed once.
    const auto coupling = KelvoFilters::couplingFilter(rate);
    stage1Filter->setCoeffIIRFilter(coupling.data());
    stage3Filter->setCoeffIIRFilter(coupling.data());
    stage2Filter->setCoeffIIRFilter(KelvoFilters::stage2Filter(rate).data());
    stage4Filter->setCoeffIIRFilter(KelvoFilters::stage4Filter(rate).data());
    stage5Filter1->setCoeffIIRFilter(KelvoFilters::stage5Filter1(rate).data());
    stage5Filter2->setCoeffIIRFilter(KelvoFilters::stage5Filter2(rate).data());
    // The interpolation and decimation filters depend on the oversampled rate and the factor, so
    // they are redesigned on every call, unlike the host-rate filters.
    designResamplingCascades(interpolationFilter.get(), decimationFilter.get(), rate, factor);
    // The groups are reset only after both slots hold the new designs.
    for (auto& g : groups)
        g.reset();
}

void KelvoProcessor::initFilterKelvo3(SvIIRFilter* filter, double oversampledRate, float preamp)
{
    // The designed array is a temporary that lives until the end of this statement, so its data()
    // pointer stays valid for the whole setCoeffIIRFilter call.
    filter->setCoeffIIRFilter(KelvoFilters::preamp(oversampledRate, preamp).data());
}

void KelvoProcessor::initFilterKelvo5(SvIIRFilter* filter, double oversampledRate, float bass, float mids,
                                      float treble)
{
    filter->setCoeffIIRFilter(KelvoFilters::toneStack(oversampledRate, bass, mids, treble).data());
}

void KelvoProcessor::initFilterKelvo6(SvIIRFilter* filter, double oversampledRate, float master)
{
    filter->setCoeffIIRFilter(KelvoFilters::master(oversampledRate, master).data());
}

void KelvoProcessor::designPresence(int slot, double oversampledRate, float presence)
{
    // p holds the three arrays until the function returns, so each data() pointer outlives its
    // setCoeffIIRFilter call.
    const auto p = KelvoFilters::presence(oversampledRate, presence);
    presenceFilters1[slot]->setCoeffIIRFilter(p.filter1.data());
    presenceFilters2[slot]->setCoeffIIRFilter(p.filter2.data());
    presenceFilters3[slot]->setCoeffIIRFilter(p.filter3.data());
}
