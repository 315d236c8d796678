#pragma once

#include <array>

// Filter designs of the Kelvo model: pure functions from knob values and a rate to the
// coefficients an SvIIRFilter takes (b0..bN, a0..aN, unnormalised), each the bilinear transform
// of the circuit's analog transfer function.
namespace KelvoFilters
{
// Preamp volume: 10 kΩ pot with the output taper, order 4.
std::array<double, 10> preamp(double rate, float preamp);
// Master volume: 10 kΩ pot with the output taper, order 2.
std::array<double, 6> master(double rate, float master);
// Tone stack: 100 kΩ bass pot (bass taper), 2 kΩ mids, 25 kΩ treble, order 3.
std::array<double, 8> toneStack(double rate, float bass, float mids, float treble);

// The presence acts in ten steps. Filters 1 and 3 take presenceRow, filter 2 presenceRowFilter2;
// the two differ only within 1e-6 below a multiple of 0.1.
int presenceRow(float presence);
int presenceRowFilter2(float presence);
struct Presence
{
    std::array<double, 6> filter1 {};
    std::array<double, 6> filter2 {};
    std::array<double, 4> filter3 {};
};
Presence presence(double rate, float presence);

// Fixed networks.
std::array<double, 4> inputFilter1(double rate);
std::array<double, 8> inputFilter2(double rate);
std::array<double, 4> couplingFilter(double rate); // stage-1 and stage-3 filters, 1 s
std::array<double, 8> stage2Filter(double rate);
std::array<double, 4> stage4Filter(double rate);
std::array<double, 4> stage5Filter1(double rate);
std::array<double, 4> stage5Filter2(double rate);
std::array<double, 8> outputFilter1(double rate);
std::array<double, 4> outputFilter2(double rate);
} // namespace KelvoFilters
