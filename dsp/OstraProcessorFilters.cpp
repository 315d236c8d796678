/*
 * Turns knob positions and a sample rate into the coefficient arrays of the Ostra model's filters,
 * then loads them into the processor. Each analog prototype gives num(s) and den(s) in ascending
 * powers of s and goes through CircuitAmpProcessor::bilinear at period 1/rate; only the presence
 * peak is built directly in z. initFilters designs the input, output and peak filters at the host
 * rate, and only when designBaseRate is set. Every other filter is designed at sampleRate ×
 * factor. Both slots of the gain and tone filters get the same design, and both fade groups are
 * reset last.
 */
#include "dsp/OstraProcessorFilters.h"

#include "dsp/OstraProcessor.h"
#include "dsp/OutputLevel.h"

#include <cmath>

namespace
{
// Bass and gain pots share this taper; the Ostra tone stack rounds its square, cube and the
// cube's product to single precision.
double bassTaper(float bass)
{
    // Rounds sq, cu and c3 to float one step at a time while the rest stays double. Example: bass
    // 0.5 gives sq 0.25, cu 0.125, c3 0.169175, result 0.169175 − 0.10075 + 0.0248 = 0.093225. The
    // ends map to 0 and 1.3534 − 0.403 + 0.0496 = 1.0.
    const double a = static_cast<double>(bass);
    const float sq = static_cast<float>(a * a);
    const float cu = static_cast<float>(static_cast<double>(sq) * a);
    const float c3 = 1.3534f * cu;
    return static_cast<double>(c3) - 0.403 * static_cast<double>(sq) + 0.0496 * a;
}
} // namespace

namespace OstraFilters
{
Analog4 gainNetworkAnalog(float gain)
{
    const double a = static_cast<double>(gain);
    // The same polynomial as bassTaper but kept entirely in double, so t runs from 0 at gain 0 to
    // 1.0 at gain 1.
    const double t = 1.3534 * a * a * a - 0.403 * a * a + 0.0496 * a;
    Analog4 h;
    // num[0] = 0 gives zero gain at DC. The t(1 − t) factor in num[3] and den[4] drops the network
    // to third order at either end of the pot.
    h.num = { 0.0, 0.022 * t, 4.8055876e-05 * t - 2.2e-05 * t * t, 2.6055876e-08 * t * (1.0 - t), 0.0 };
    h.den = { 1.0,
              0.035713347403 - 0.000763852334 * t,
              4.26097184605e-05 + 1.76940663428e-05 * t - 2.7431396318e-05 * t * t,
              4.29065431347e-09 + 3.62279664062e-08 * t - 3.76266945972e-08 * t * t,
              2.8919261224e-12 * t * (1.0 - t) };
    return h;
}

std::array<double, 10> gainNetwork(double rate, float gain)
{
    const Analog4 h = gainNetworkAnalog(gain);
    // Yields b0..b4 then a0..a4 (ten values); rate is the oversampled rate passed by initFilters.
    return CircuitAmpProcessor::bilinear<4>(h.num.data(), h.den.data(), 1.0 / rate);
}

/* Tone network by nodal analysis (scripts/derive_ostra_tone.py prints the expressions below).
   Elements: treble cap 680 pF in-tt; treble pot Rtu tt-out and Rtl out-bt (250 kΩ);
   slope 47 kΩ in-sl; bass cap 22 nF sl-bt; mid cap 22 nF sl-mw; bass pot Rb bt-mt (1 MΩ);
   mid pot Rmu mt-mw and Rml mw-gnd (25 kΩ); master track 1 MΩ out-gnd; presence Rp + 3.3 nF
   out-gnd. num and den are the nodal determinants times the product of all resistances,
   divided by the constant factor that leaves den(0) in ohms. Every term is a
   positive product of component values (spanning trees), so nothing cancels and pots at their
   ends (a zero resistance) need no special case. */
Analog4 toneNetworkAnalog(float master, float bass, float mids, float treble, float presence)
{
    // Only master is clamped to [0, 1] and tapered here, through OutputLevel::taper; bass uses
    // bassTaper, and mids, treble and presence enter linearly.
    const double v = static_cast<double>(OutputLevel::taper(master));
    const double l = bassTaper(bass);
    const double m = static_cast<double>(mids);
    const double t = static_cast<double>(treble);
    const double p = static_cast<double>(presence);

    // Each pot splits into an upper and a lower leg that always sum to its track. Example: treble
    // 0.3 gives Rtu 175 kΩ and Rtl 75 kΩ.
    const double Rtu = (1.0 - t) * 250000.0;
    const double Rtl = t * 250000.0;
    const double Rb = l * 1000000.0;
    const double Rmu = (1.0 - m) * 25000.0;
    const double Rml = m * 25000.0;
    // Presence spans 22 kΩ at p = 0 to 122 kΩ at p = 1, in series with the 3.3 nF.
    const double Rp = 22000.0 + p * 100000.0;

    double num[5];
    double den[5];
    // No constant term: the network passes nothing at DC.
    num[0] = 0.0;
    num[1] = 0.04468 * Rml + 0.02268 * Rmu + 0.02268 * Rb + 0.00068 * Rtl;
    num[2] = 1.40624e-06 * Rml + 1.40624e-06 * Rmu + 1.40624e-06 * Rb + 1.40624e-06 * Rtl
        + 1.47444e-10 * Rml * Rp + 7.4844e-11 * Rmu * Rp + 4.9896e-10 * Rmu * Rml + 7.4844e-11 * Rb * Rp
        + 4.9896e-10 * Rb * Rml + 2.244e-12 * Rtl * Rp + 2.992e-11 * Rtl * Rml + 1.496e-11 * Rtl * Rmu
        + 1.496e-11 * Rtl * Rb + 2.992e-11 * Rtu * Rml + 1.496e-11 * Rtu * Rmu + 1.496e-11 * Rtu * Rb;
    num[3] = 4.640592e-15 * Rml * Rp + 4.640592e-15 * Rmu * Rp + 1.546864e-14 * Rmu * Rml
        + 4.640592e-15 * Rb * Rp + 1.546864e-14 * Rb * Rml + 4.640592e-15 * Rtl * Rp
        + 1.546864e-14 * Rtl * Rmu + 1.546864e-14 * Rtl * Rb + 1.646568e-18 * Rmu * Rml * Rp
        + 1.646568e-18 * Rb * Rml * Rp + 9.8736e-20 * Rtl * Rml * Rp + 4.9368e-20 * Rtl * Rmu * Rp
        + 3.2912e-19 * Rtl * Rmu * Rml + 4.9368e-20 * Rtl * Rb * Rp + 3.2912e-19 * Rtl * Rb * Rml
        + 9.8736e-20 * Rtu * Rml * Rp + 4.9368e-20 * Rtu * Rmu * Rp + 3.2912e-19 * Rtu * Rmu * Rml
        + 4.9368e-20 * Rtu * Rb * Rp + 3.2912e-19 * Rtu * Rb * Rml;
    num[4] = 5.1046512e-23 * Rmu * Rml * Rp + 5.1046512e-23 * Rb * Rml * Rp + 5.1046512e-23 * Rtl * Rmu * Rp
        + 5.1046512e-23 * Rtl * Rb * Rp + 1.086096e-27 * Rtl * Rmu * Rml * Rp
        + 1.086096e-27 * Rtl * Rb * Rml * Rp + 1.086096e-27 * Rtu * Rmu * Rml * Rp
        + 1.086096e-27 * Rtu * Rb * Rml * Rp;
    // Rml + Rmu is always 25 kΩ, so den(0) varies only with the bass and lower treble legs.
    den[0] = 1000000.0 + 1.0 * Rml + 1.0 * Rmu + 1.0 * Rb + 1.0 * Rtl;
    den[1] = 2068.0 + 0.0033 * Rp + 0.050048 * Rml + 0.028048 * Rmu + 0.028048 * Rb + 0.006048 * Rtl
        + 0.00068 * Rtu + 3.3e-09 * Rml * Rp + 3.3e-09 * Rmu * Rp + 2.2e-08 * Rmu * Rml + 3.3e-09 * Rb * Rp
        + 2.2e-08 * Rb * Rml + 3.3e-09 * Rtl * Rp + 4.4e-08 * Rtl * Rml + 2.2e-08 * Rtl * Rmu
        + 2.2e-08 * Rtl * Rb + 6.8e-10 * Rtu * Rml + 6.8e-10 * Rtu * Rmu + 6.8e-10 * Rtu * Rb
        + 6.8e-10 * Rtu * Rtl;
    den[2] = 6.8244e-06 * Rp + 8.23064e-06 * Rml + 3.097864e-05 * Rmu + 3.097864e-05 * Rb + 8.23064e-06 * Rtl
        + 1.40624e-06 * Rtu + 1.542684e-10 * Rml * Rp + 8.16684e-11 * Rmu * Rp + 5.94308e-10 * Rmu * Rml
        + 8.16684e-11 * Rb * Rp + 5.94308e-10 * Rb * Rml + 9.0684e-12 * Rtl * Rp + 1.7512e-10 * Rtl * Rml
        + 1.10308e-10 * Rtl * Rmu + 1.10308e-10 * Rtl * Rb + 2.244e-12 * Rtu * Rp + 3.357024e-11 * Rtu * Rml
        + 1.861024e-11 * Rtu * Rmu + 1.861024e-11 * Rtu * Rb + 3.65024e-12 * Rtu * Rtl
        + 7.26e-17 * Rmu * Rml * Rp + 7.26e-17 * Rb * Rml * Rp + 1.452e-16 * Rtl * Rml * Rp
        + 7.26e-17 * Rtl * Rmu * Rp + 4.84e-16 * Rtl * Rmu * Rml + 7.26e-17 * Rtl * Rb * Rp
        + 4.84e-16 * Rtl * Rb * Rml + 2.244e-18 * Rtu * Rml * Rp + 2.244e-18 * Rtu * Rmu * Rp
        + 1.496e-17 * Rtu * Rmu * Rml + 2.244e-18 * Rtu * Rb * Rp + 1.496e-17 * Rtu * Rb * Rml
        + 2.244e-18 * Rtu * Rtl * Rp + 2.992e-17 * Rtu * Rtl * Rml + 1.496e-17 * Rtu * Rtl * Rmu
        + 1.496e-17 * Rtu * Rtl * Rb;
    den[3] = 4.640592e-15 * Rml * Rp + 7.9708992e-14 * Rmu * Rp + 9.053704e-14 * Rmu * Rml
        + 7.9708992e-14 * Rb * Rp + 9.053704e-14 * Rb * Rml + 4.640592e-15 * Rtl * Rp
        + 9.053704e-14 * Rtl * Rmu + 9.053704e-14 * Rtl * Rb + 4.640592e-15 * Rtu * Rp
        + 4.640592e-15 * Rtu * Rml + 2.0109232e-14 * Rtu * Rmu + 2.0109232e-14 * Rtu * Rb
        + 4.640592e-15 * Rtu * Rtl + 1.7216364e-18 * Rmu * Rml * Rp + 1.7216364e-18 * Rb * Rml * Rp
        + 9.8736e-20 * Rtl * Rml * Rp + 1.244364e-19 * Rtl * Rmu * Rp + 1.92632e-18 * Rtl * Rmu * Rml
        + 1.244364e-19 * Rtl * Rb * Rp + 1.92632e-18 * Rtl * Rb * Rml
        + 1.0337659200000001e-19 * Rtu * Rml * Rp + 5.4008592e-20 * Rtu * Rmu * Rp
        + 3.9395664e-19 * Rtu * Rmu * Rml + 5.4008592e-20 * Rtu * Rb * Rp + 3.9395664e-19 * Rtu * Rb * Rml
        + 4.640592e-21 * Rtu * Rtl * Rp + 9.8736e-20 * Rtu * Rtl * Rml + 6.483664e-20 * Rtu * Rtl * Rmu
        + 6.483664e-20 * Rtu * Rtl * Rb + 1.5972e-24 * Rtl * Rmu * Rml * Rp + 1.5972e-24 * Rtl * Rb * Rml * Rp
        + 4.9368e-26 * Rtu * Rmu * Rml * Rp + 4.9368e-26 * Rtu * Rb * Rml * Rp
        + 9.8736e-26 * Rtu * Rtl * Rml * Rp + 4.9368e-26 * Rtu * Rtl * Rmu * Rp
        + 3.2912e-25 * Rtu * Rtl * Rmu * Rml + 4.9368e-26 * Rtu * Rtl * Rb * Rp
        + 3.2912e-25 * Rtu * Rtl * Rb * Rml;
    den[4] = 5.1046512e-23 * Rmu * Rml * Rp + 5.1046512e-23 * Rb * Rml * Rp + 5.1046512e-23 * Rtl * Rmu * Rp
        + 5.1046512e-23 * Rtl * Rb * Rp + 5.1046512e-23 * Rtu * Rmu * Rp + 5.1046512e-23 * Rtu * Rmu * Rml
        + 5.1046512e-23 * Rtu * Rb * Rp + 5.1046512e-23 * Rtu * Rb * Rml + 5.1046512e-23 * Rtu * Rtl * Rmu
        + 5.1046512e-23 * Rtu * Rtl * Rb + 1.086096e-27 * Rtl * Rmu * Rml * Rp
        + 1.086096e-27 * Rtl * Rb * Rml * Rp + 1.137142512e-27 * Rtu * Rmu * Rml * Rp
        + 1.137142512e-27 * Rtu * Rb * Rml * Rp + 5.1046512e-29 * Rtu * Rtl * Rmu * Rp
        + 1.086096e-27 * Rtu * Rtl * Rmu * Rml + 5.1046512e-29 * Rtu * Rtl * Rb * Rp
        + 1.086096e-27 * Rtu * Rtl * Rb * Rml + 1.086096e-33 * Rtu * Rtl * Rmu * Rml * Rp
        + 1.086096e-33 * Rtu * Rtl * Rb * Rml * Rp;

    Analog4 h;
    // Only the numerator is scaled, so master changes the level but not the response's shape.
    // Master 1 tapers to 1.0868 − 0.5092 + 0.4224 = 1.0 and gives wiper 0.3623; master 0 zeroes
    // every numerator coefficient.
    const double wiper = v * 0.3623188405797102; // master wiper fraction, fixed scale 1/2.76
    for (int k = 0; k < 5; ++k)
    {
        h.num[static_cast<size_t>(k)] = wiper * num[k];
        h.den[static_cast<size_t>(k)] = den[k];
    }
    return h;
}

std::array<double, 10> toneNetwork(double rate, float master, float bass, float mids, float treble, float presence)
{
    const Analog4 h = toneNetworkAnalog(master, bass, mids, treble, presence);
    return CircuitAmpProcessor::bilinear<4>(h.num.data(), h.den.data(), 1.0 / rate);
}

std::array<double, 12> inputFilter(double rate)
{
    // Fifth order, so bilinear<5> returns twelve values; the DC gain is num[0]/den[0] = 0.7449.
    static constexpr double num[] = { 0.7448675165,    0.02786287151,   8.092487343e-05,
                                      6.615681482e-08, 1.182399697e-11, 4.668554810e-16 };
    static constexpr double den[] = { 1.0, 0.03929448020, 9.010250845e-05, 6.305782170e-08, 1.169615107e-11,
                                      5.574620020e-16 };
    return CircuitAmpProcessor::bilinear<5>(num, den, 1.0 / rate);
}

std::array<double, 4> stageOutputFilter(double rate)
{
    // H(s) = s/(1 + s): a high-pass whose corner is 1/(2π) ≈ 0.16 Hz, shared by the stage 1 and
    // stage 4 couplings.
    static constexpr double num[] = { 0.0, 1.0 }; // 1 s coupling time constant
    static constexpr double den[] = { 1.0, 1.0 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}

std::array<double, 8> stage2InputFilter(double rate)
{
    static constexpr double num[] = { 196068.5, 6696.342858, 11.44470113, 4.769746684e-05 };
    // Taking den[0] from the header constant puts the DC gain at 196068.5 / 446199 = 0.4394.
    static constexpr double den[] = { stage2InputDenominator0, 12032.06313, 9.672198652, 4.232753547e-05 };
    return CircuitAmpProcessor::bilinear<3>(num, den, 1.0 / rate);
}

std::array<double, 6> stage2OutputFilter(double rate)
{
    constexpr double R2 = 470e3; // source resistance
    constexpr double C1 = 22e-9; // coupling capacitor
    constexpr double R = 1e6;    // grid resistor
    constexpr double C2 = 13.07051e-12; // shunt capacitance across it
    // (1 + R2 C1 s)(1 + R C2 s) + R C1 s
    const double num[] = { 0.0, R * C1, 0.0 };
    const double den[] = { 1.0, R2 * C1 + R * C2 + R * C1, R2 * C1 * R * C2 };
    return CircuitAmpProcessor::bilinear<2>(num, den, 1.0 / rate);
}

std::array<double, 8> stage3InputFilter(double rate)
{
    // num[3] = 0 leaves the numerator one order below the denominator, so the gain falls at high
    // frequency; the DC gain is 1.363.
    static constexpr double num[] = { 1.363292416, 0.01011486354, 6.312151671e-07, 0.0 };
    static constexpr double den[] = { 1.0, 0.009670477084, 1.532454428e-06, 4.531516956e-11 };
    return CircuitAmpProcessor::bilinear<3>(num, den, 1.0 / rate);
}

std::array<double, 6> stage3OutputFilter(double rate)
{
    // A band-pass: the lone s term in the numerator gives zero DC gain and roll-off above.
    static constexpr double num[] = { 0.0, 0.00726, 0.0 };
    static constexpr double den[] = { 1.0, 0.007387550387, 4.630079061e-07 };
    return CircuitAmpProcessor::bilinear<2>(num, den, 1.0 / rate);
}

std::array<double, 4> stage4InputFilter(double rate)
{
    // A shelf from a DC gain of 0.6866 to a high-frequency gain of 0.001235912117 / 0.001090402049
    // ≈ 1.133.
    static constexpr double num[] = { 0.6866296053, 0.001235912117 };
    static constexpr double den[] = { 1.0, 0.001090402049 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}

namespace
{
// Driver coupling: load resistance R and the stage gain.
std::array<double, 8> driverInput(double rate, double R, double gain, double n1, double n2, double d1, double d1R,
                                  double d2, double d2R, double d3R)
{
    // The load R scales the numerator together with the gain, and enters each denominator term
    // linearly. The numerator has no constant or cubic term: zero at DC and a roll-off at high
    // frequency.
    const double num[] = { 0.0, gain * R * n1, gain * R * n2, 0.0 };
    const double den[] = { 1.0, d1 + d1R * R, d2 + d2R * R, d3R * R };
    return CircuitAmpProcessor::bilinear<3>(num, den, 1.0 / rate);
}
} // namespace

std::array<double, 8> driverAInputFilter(double rate)
{
    // Path A: 82 kΩ load, gain 1.655.
    return driverInput(rate, 82e3, 1.655, 4e-07, 1.936e-09, 0.02684, 4.2364e-07, 0.00010648, 2.4640176e-09,
                       1.746272e-13);
}

std::array<double, 8> driverBInputFilter(double rate)
{
    // Path B: 100 kΩ load, gain 1.5. Both paths' numerators are positive here.
    return driverInput(rate, 100e3, 1.5, 3e-07, 3.102e-09, 0.02534, 3.4864e-07, 0.0001551, 3.8485576e-09,
                       2.54364e-13);
}

std::array<double, 4> powerInputFilter(double rate)
{
    // Zero at DC. The gain tends to 1.4 × 0.01034 / 0.01034968 ≈ 1.399 at high frequency.
    // initFilters designs this once and loads it into both power inputs.
    const double num[] = { 0.0, 1.4 * 470e3 * 22e-9 }; // gain 1.4, 470 kΩ × 22 nF
    static constexpr double den[] = { 1.0, 0.01034968 };
    return CircuitAmpProcessor::bilinear<1>(num, den, 1.0 / rate);
}

std::array<double, 10> outputFilter(double rate)
{
    // Every numerator coefficient is negative, so this network inverts polarity as well as
    // blocking DC.
    static constexpr double num[] = { 0.0, -0.0007772020725, -3.516219869e-06, -3.629649535e-09, -4.538741673e-13 };
    static constexpr double den[] = { 1.0, 0.009893489538, 6.461891246e-06, 2.517718872e-08, 3.339489267e-13 };
    return CircuitAmpProcessor::bilinear<4>(num, den, 1.0 / rate);
}

std::array<double, 6> outputPeakFilter(double sampleRate)
{
    // Example: at 48 kHz, w ≈ 0.458 rad. The six values are b0, b1, b2, a0, a1, a2 with a0 = 1.
    const double w = 21991.148575128551 / sampleRate; // 2π · 3500 Hz
    const double K = 1.3354423016675117 * std::tan(w / 4.0);
    // 10^(6/20) as an amplitude ratio.
    const double G = 1.9952623149688795; // +6 dB
    // b1 equals a1, so at DC (z = 1) both sides come to (2 − 2cos w)/(1 + K). At Nyquist (z = −1)
    // both come to (2 + 2cos w)/(1 + K). The peak therefore leaves both ends at unity gain.
    const double c = -2.0 * std::cos(w) / (1.0 + K);
    return { (1.0 + G * K) / (1.0 + K), c, (1.0 - G * K) / (1.0 + K), 1.0, c, (1.0 - K) / (1.0 + K) };
}
} // namespace OstraFilters

// --- The model's designs ----------------------------------------------------------------------------

void OstraProcessor::initFilters(float k0, float k1, float k2, float k3, float k4, float k5, double sampleRate,
                                 int factor, bool designBaseRate)
{
    // These three run at the host rate, so they need no redesign when only the knobs moved.
    if (designBaseRate)
    {
        inputFilter->setCoeffIIRFilter(OstraFilters::inputFilter(sampleRate).data());
        outputFilter->setCoeffIIRFilter(OstraFilters::outputFilter(sampleRate).data());
        outputPeakFilter->setCoeffIIRFilter(OstraFilters::outputPeakFilter(sampleRate).data());
    }
    // Example: 48000 × 4 gives 192000 Hz for every stage-chain filter.
    const double rate = sampleRate * static_cast<double>(factor);
    // Both slots get the same gain design; the fade groups are reset afterwards.
    for (auto& slot : gainFilters)
        initFilterOstra2(slot.get(), rate, k0);
    stage2InputFilter->setCoeffIIRFilter(OstraFilters::stage2InputFilter(rate).data());
    stage2OutputFilter->setCoeffIIRFilter(OstraFilters::stage2OutputFilter(rate).data());
    stage3InputFilter->setCoeffIIRFilter(OstraFilters::stage3InputFilter(rate).data());
    stage3OutputFilter->setCoeffIIRFilter(OstraFilters::stage3OutputFilter(rate).data());
    stage4InputFilter->setCoeffIIRFilter(OstraFilters::stage4InputFilter(rate).data());
    for (auto& slot : toneFilters)
        initFilterOstra8(slot.get(), rate, k1, k2, k3, k4, k5);
    driverAInputFilter->setCoeffIIRFilter(OstraFilters::driverAInputFilter(rate).data());
    driverBInputFilter->setCoeffIIRFilter(OstraFilters::driverBInputFilter(rate).data());
    // Designed once and copied into both paths; the coupling design below is likewise shared by
    // stages 1 and 4.
    const auto powerInput = OstraFilters::powerInputFilter(rate);
    powerAInputFilter->setCoeffIIRFilter(powerInput.data());
    powerBInputFilter->setCoeffIIRFilter(powerInput.data());
    const auto coupling = OstraFilters::stageOutputFilter(rate);
    stage1OutputFilter->setCoeffIIRFilter(coupling.data());
    stage4OutputFilter->setCoeffIIRFilter(coupling.data());
    // The interpolation and decimation cascades depend on the oversampled rate and the factor, so
    // they are redesigned here too.
    designResamplingCascades(interpolationFilter.get(), decimationFilter.get(), rate, factor);
    // Reset only after every slot holds the new design.
    gainGroup.reset();
    toneGroup.reset();
}

void OstraProcessor::initFilterOstra2(SvIIRFilter* filter, double rate, float gain)
{
    // The knob value reaches gainNetwork unclamped; its taper assumes 0 to 1.
    filter->setCoeffIIRFilter(OstraFilters::gainNetwork(rate, gain).data());
}

void OstraProcessor::initFilterOstra8(SvIIRFilter* filter, double rate, float master, float bass, float mids,
                                      float treble, float presence)
{
    filter->setCoeffIIRFilter(OstraFilters::toneNetwork(rate, master, bass, mids, treble, presence).data());
}
