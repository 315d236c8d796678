#pragma once

// Test signals and the references the convolver and the cabinets are measured against, all
// computed directly (the sums in double), for the convolver's, the cabinet's and the stress tests.

#include "tests/SanitizerBuild.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace ConvolutionTestSupport
{
// Under AddressSanitizer a thread's page faults count the sanitizer runtime's own work on the
// blocks it hands out (2,000 to 2,700 pages in one piece of a long build, however the build takes
// its memory), so the tests that bound the new pages a piece of work takes check that bound only
// in builds without it; their other checks run everywhere.
constexpr bool pageFaultsMeasureOwnMemory = !addressSanitizerBuild;
// Uniform noise in [-amplitude, amplitude].
inline std::vector<float> noise(size_t n, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(gen);
    return v;
}

// Uniform noise in [-1, 1] under an exponential decay: a response shaped like a real one.
inline std::vector<float> decayingNoise(int n, unsigned seed, double decaySamples)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = dist(gen) * static_cast<float>(std::exp(-i / decaySamples));
    return v;
}

// gain x (h convolved with x), the sum in double, as long as x.
inline std::vector<double> directConvolution(const std::vector<float>& h, const std::vector<float>& x,
                                             double gain = 1.0)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
    {
        double acc = 0.0;
        const size_t kMax = std::min(h.size(), n + 1);
        for (size_t k = 0; k < kMax; ++k)
            acc += gain * static_cast<double>(h[k]) * static_cast<double>(x[n - k]);
        y[n] = acc;
    }
    return y;
}

// The factor a cabinet applies to a response it loaded: 2.5 x 0.125 / sqrt(energy), the energy
// summed in double (in float it overflows for responses near the float limit).
inline double cabinetGain(const std::vector<float>& h)
{
    double energy = 0.0;
    for (float v : h)
        energy += static_cast<double>(v) * static_cast<double>(v);
    return 2.5 * 0.125 / std::sqrt(energy);
}

// Error energy over reference energy, in dB.
inline double errorDb(const std::vector<double>& reference, const std::vector<float>& y)
{
    double err = 0.0, ref = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        const double d = reference[i] - static_cast<double>(y[i]);
        err += d * d;
        ref += reference[i] * reference[i];
    }
    return 10.0 * std::log10(std::max(err, 1e-300) / ref);
}
} // namespace ConvolutionTestSupport
