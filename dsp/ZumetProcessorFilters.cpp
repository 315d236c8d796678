// Filter designs of the Zumet model: analog transfer functions of the circuit (coefficients in
// ascending powers of s) converted by the bilinear transform at the rate each filter runs at.

#include "dsp/ZumetProcessor.h"

#include <algorithm>

namespace
{
template <int Order>
void design(SvIIRFilter* filter, const double (&beta)[Order + 1], const double (&alpha)[Order + 1], double rate)
{
    double c[2 * Order + 2];
    CircuitAmpProcessor::bilinearTransform(beta, alpha, Order, 1.0 / rate, c);
    filter->setCoeffIIRFilter(c);
}

// Host-rate input: coupling highpass at 2.61 Hz (gain 0.4942), then the input network.
constexpr double input1Num[] { 0.0, 0.0301462 };
constexpr double input1Den[] { 1.0, 0.061 };
constexpr double input2Num[] { 0.0, 0.03333, 4.052928e-10, 0.0 };
constexpr double input2Den[] { 1.0, 0.03300767344, 2.532236083e-07, 8.82816e-19 };
// After stage 1: highpass at 23.4 Hz, gain 11.
constexpr double stage1Num[] { 0.0, 0.0748, 7.0312e-09 };
constexpr double stage1Den[] { 1.0, 0.006801034, 7.0312e-09 };
// After the volume: a 75 Hz notch, a low shelf, an inverting 63 kHz lowpass.
constexpr double postVolume1Num[] { 1.253663838, 0.000417887946, 5.683276066e-06 };
constexpr double postVolume1Den[] { 1.0, 0.002556592499, 5.683276066e-06 };
constexpr double postVolume2Num[] { 3.988138856, 0.05435257126, 8.13497e-07 };
constexpr double postVolume2Den[] { 1.0, 0.01949162659, 8.13495e-07 };
constexpr double postVolume3Num[] { -0.44334045, -5.391019872e-09, 0.0 };
constexpr double postVolume3Den[] { 1.0, 2.54116e-06, 8.5728e-15 };
// After stage 2 (gain 0.962) and stage 3 (highpass at 23.4 Hz, gain 4.19).
constexpr double stage2Num[] { 0.0, 0.0698445, 8.4930912e-10, 0.0 };
constexpr double stage2Den[] { 1.0, 0.07260672376, 4.881449822e-07, 8.82816e-21 };
constexpr double stage3Num[] { 0.0, 0.0285022 };
constexpr double stage3Den[] { 1.0, 0.0068 };
// Host-rate output: +22.8 dB resonance at 75 Hz, then a high shelf (zero 2165 Hz, pole 10610 Hz).
constexpr double output1Num[] { 0.0, 0.01921652941, 8.930034254e-05, 8.711493331e-08 };
constexpr double output1Den[] { 1.0, 0.01954986274, 1.093884314e-05, 8.711493331e-08 };
constexpr double output2Num[] { 1.0, 7.35e-05 };
constexpr double output2Den[] { 1.0, 1.5e-05 };
} // namespace

void ZumetProcessor::initFilters(float volume, float bass, float mids, float treble, double sampleRate, int factor,
                                 bool designBaseRate)
{
    if (designBaseRate)
    {
        design<1>(inputFilter1.get(), input1Num, input1Den, sampleRate);
        design<3>(inputFilter2.get(), input2Num, input2Den, sampleRate);
        design<3>(outputFilter1.get(), output1Num, output1Den, sampleRate);
        design<1>(outputFilter2.get(), output2Num, output2Den, sampleRate);
    }
    const double rate = sampleRate * factor;
    design<2>(stage1Filter.get(), stage1Num, stage1Den, rate);
    for (auto& f : toneFilters)
        initFilterZumet4(f.get(), rate, bass, mids, treble);
    for (auto& f : volumeFilters)
        initFilterZumetVolume(f.get(), rate, volume);
    design<2>(postVolumeFilter1.get(), postVolume1Num, postVolume1Den, rate);
    design<2>(postVolumeFilter2.get(), postVolume2Num, postVolume2Den, rate);
    design<2>(postVolumeFilter3.get(), postVolume3Num, postVolume3Den, rate);
    design<3>(stage2Filter.get(), stage2Num, stage2Den, rate);
    design<1>(stage3Filter.get(), stage3Num, stage3Den, rate);
    designResamplingCascades(interpolationFilter.get(), decimationFilter.get(), rate, factor);
    // What input filter 2's Nyquist mode may keep depends on how much of it the interpolation
    // lowpass passes to stage 1 (sampleRate is the host rate, also when only the factor changed).
    setNyquistModeLimits({ { inputFilter2.get(), stage1NyquistDrive / hostNyquistGain(sampleRate, factor) },
                           { stage2Filter.get(), stage2NyquistModeLimit } });
    toneGroup.reset();
    volumeGroup.reset();
}

void ZumetProcessor::initFilterZumetVolume(SvIIRFilter* filter, double oversampledRate, float volume)
{
    // A 10 kΩ pot with the output taper; R is its lower part.
    const double R = 10000.0 * static_cast<double>(OutputLevel::taper(volume));
    const double num[] { 0.0, 0.0, 6.8e-08 * R, 0.0 };
    const double den[] { 1.0, 0.1136 + 7.8e-08 * R, 0.00072624 + 8.3984e-09 * R - 7.8e-13 * R * R,
                         7.2624e-12 * R - 6.8e-16 * R * R };
    design<3>(filter, num, den, oversampledRate);
}

void ZumetProcessor::initFilterZumet4(SvIIRFilter* filter, double oversampledRate, float bass, float mids,
                                      float treble)
{
    // Bass: a 50 kΩ pot with its own taper; mids and treble are linear and used as they come.
    const float x = std::clamp(bass, 0.0f, 1.0f);
    const double b = static_cast<double>(0.0729f * x + (((1.0378f * x) * x) * x + ((-0.1107f * x) * x)));
    const double m = static_cast<double>(mids);
    const double t = static_cast<double>(treble);

    const double beta2 = 4.851528e-06 + 2.06448e-05 * m + 0.00035156 * b;
    const double beta3 = 4.191720192e-10 + 1.78371072e-09 * m + 7.1070472e-08 * b + 1.546864e-07 * b * m
                         + 1.3625568e-08 * t;
    const double beta4 = 3.1407526656e-12 * b + 1.336490496e-11 * b * m + 1.02093024e-10 * t * b;
    const double alpha1 = 0.03088056 + 0.001516 * m + 0.0269 * b + 0.0034 * t;
    const double alpha2 = 0.000239157730068 + 2.28807768e-05 * m + 0.00052546038 * b + 1.1836e-05 * b * m
                          + 5.40193224e-05 * t + 4.68384e-06 * t * m + 7.9696e-05 * t * b - 2.04e-07 * t * t;
    const double alpha3 = 1.44939167103e-08 + 1.91139017472e-09 * m + 1.81879794869e-06 * b
                          + 1.714686424e-07 * b * m + 3.2290344e-09 * t + 1.576512e-10 * t * m
                          + 4.048944128e-07 * t * b + 3.506624e-08 * t * b * m - 3.2290344e-09 * t * t
                          - 2.8152e-10 * t * t * m - 4.794e-09 * t * t * b;
    const double alpha4 = 1.08599346945e-10 * b + 1.4321575657e-11 * b * m + 2.41943592e-11 * t * b
                          + 1.1812416e-12 * t * b * m - 2.41943592e-11 * t * t * b - 2.10936e-12 * t * t * b * m;

    const double num[] { 0.0, 0.0, beta2, beta3, beta4 };
    const double den[] { 1.0, alpha1, alpha2, alpha3, alpha4 };
    design<4>(filter, num, den, oversampledRate);
}
