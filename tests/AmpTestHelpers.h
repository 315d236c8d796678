#pragma once

#include "dsp/SvIIRFilter_vDSP.h"

#include <cmath>
#include <complex>
#include <vector>

namespace amptest
{
using cd = std::complex<double>;

// Five work buffers of twelve blocks, as the processor lends them.
struct WorkBuffers
{
    explicit WorkBuffers(int blockSize)
    {
        for (auto& b : storage)
            b.assign(static_cast<size_t>(12 * blockSize + 16), 0.0f);
        for (int i = 0; i < 5; ++i)
            ptrs[i] = storage[static_cast<size_t>(i)].data();
    }
    std::vector<float> storage[5];
    float* ptrs[5] {};
};

// Response of a digital filter b/a (order+1 values each) at ω radians per sample.
inline cd digitalResponse(const double* b, const double* a, int order, double w)
{
    cd num = 0.0, den = 0.0;
    for (int k = 0; k <= order; ++k)
    {
        const cd zk = std::polar(1.0, -w * k);
        num += b[k] * zk;
        den += a[k] * zk;
    }
    return num / den;
}

// Response of a direct-form SvIIRFilter at f Hz for the given sampling rate (from its coefficients).
inline cd directFormResponse(SvIIRFilter* f, double freq, double rate)
{
    const auto& s = static_cast<SvIIRFilter_vDSP*>(f)->getState();
    return digitalResponse(s.coeffs.get(), s.coeffs.get() + s.order + 1, s.order, 2.0 * M_PI * freq / rate);
}

// num(s)/den(s), ascending powers, at s = jω.
inline cd analogResponse(const std::vector<double>& beta, const std::vector<double>& alpha, double omega)
{
    cd num = 0.0, den = 0.0, s = cd(0.0, omega), p = 1.0;
    for (size_t k = 0; k < beta.size(); ++k, p *= s)
        num += beta[k] * p;
    p = 1.0;
    for (size_t k = 0; k < alpha.size(); ++k, p *= s)
        den += alpha[k] * p;
    return num / den;
}

// The analog frequency a digital frequency stands for under the bilinear transform (no prewarping).
inline double warpedOmega(double freq, double rate) { return 2.0 * rate * std::tan(M_PI * freq / rate); }

inline double dB(double x) { return 20.0 * std::log10(x); }
} // namespace amptest
