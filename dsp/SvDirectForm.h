#pragma once

#include "dsp/SvIIRFilter_vDSP.h"

#include <cmath>

// The per-sample recursion of a direct-form filter of order N, with coefficients and histories
// held in locals. SvIIRFilter_vDSP runs one of these over a buffer; the amplifier models run
// several in one loop (a chain of filters) so that their recursions overlap in the processor.
// Either way the arithmetic, its order and the stored state are the same.
template <int N>
struct SvDirectForm
{
    static_assert(N >= 1 && N <= 5, "direct forms are computed for orders 1 to 5");

    double b[N + 1];
    double a[N + 1];
    double x[N]; // x[n-1] .. x[n-N]; always values of floats, so stored back exactly
    double y[N]; // y[n-1] .. y[n-N]

    explicit SvDirectForm(const SvIIRFilter_vDSP::IIRFilterState& s)
    {
        for (int k = 0; k <= N; ++k)
        {
            b[k] = s.coeffs[k];
            a[k] = s.coeffs[N + 1 + k];
        }
        for (int k = 0; k < N; ++k)
        {
            x[k] = static_cast<double>(s.inHistory[k]);
            y[k] = s.outHistory[k];
        }
    }

    void store(SvIIRFilter_vDSP::IIRFilterState& s) const
    {
        for (int k = 0; k < N; ++k)
        {
            s.inHistory[k] = static_cast<float>(x[k]);
            s.outHistory[k] = y[k];
        }
    }

    inline float tick(float in)
    {
#if defined(__clang__)
  #pragma clang fp contract(off)
#endif
        const double x0 = static_cast<double>(in);
        double acc = b[0] * x0;
#if defined(__GNUC__)
  #pragma GCC unroll 8
#endif
        for (int k = 1; k <= N; ++k)
            acc = acc + b[k] * x[k - 1];
#if defined(__GNUC__)
  #pragma GCC unroll 8
#endif
        for (int k = 1; k <= N; ++k)
            acc = acc - a[k] * y[k - 1];
        if (std::fabs(acc) < SvIIRFilter_vDSP::tinyValue)
            acc = 0.0;
#if defined(__GNUC__)
  #pragma GCC unroll 8
#endif
        for (int k = N - 1; k > 0; --k)
        {
            x[k] = x[k - 1];
            y[k] = y[k - 1];
        }
        x[0] = x0;
        y[0] = acc;
        return static_cast<float>(acc);
    }
};
