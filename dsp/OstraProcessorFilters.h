#pragma once

#include <array>

// Filter designs of the Ostra model: pure functions from knob values and a rate to the
// coefficients an SvIIRFilter takes (b0..bN, a0..aN, unnormalised). The analog functions give
// num(s) and den(s) in ascending powers of s; the others apply the bilinear transform.
namespace OstraFilters
{
// Analog prototypes, coefficients from s^0 upward.
struct Analog4
{
    std::array<double, 5> num {};
    std::array<double, 5> den {};
};

// Gain network around the 1 MΩ gain pot (knob 0).
Analog4 gainNetworkAnalog(float gain);
std::array<double, 10> gainNetwork(double rate, float gain);

// Tone stack loaded by the master pot and the presence branch (knobs 1 to 5), including the
// master wiper fraction and the fixed scale 1/2.76.
Analog4 toneNetworkAnalog(float master, float bass, float mids, float treble, float presence);
std::array<double, 10> toneNetwork(double rate, float master, float bass, float mids, float treble, float presence);

// Fixed networks.
std::array<double, 12> inputFilter(double rate);
std::array<double, 4> stageOutputFilter(double rate); // stage 1 and stage 4 coupling, 1 s
std::array<double, 8> stage2InputFilter(double rate);
std::array<double, 6> stage2OutputFilter(double rate);
std::array<double, 8> stage3InputFilter(double rate);
std::array<double, 6> stage3OutputFilter(double rate);
std::array<double, 4> stage4InputFilter(double rate);
std::array<double, 8> driverAInputFilter(double rate);
std::array<double, 8> driverBInputFilter(double rate);
std::array<double, 4> powerInputFilter(double rate);
std::array<double, 10> outputFilter(double rate);

// The host-rate presence peak: +6 dB at 3500 Hz, designed in the z domain.
std::array<double, 6> outputPeakFilter(double sampleRate);

// Constant term of the stage-2 input network's denominator: the source side (346199 in the
// units of its numerator, whose constant term is 1.960685 × 100 kΩ) plus that 100 kΩ load.
// This gives the divider's DC gain 1.960685 × 100000 / 446199 = 0.4394.
constexpr double stage2InputDenominator0 = 446199.0;
} // namespace OstraFilters
