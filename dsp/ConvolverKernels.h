// The two inner loops of PartitionedConvolver, built twice: once for the baseline instruction set
// (PartitionedConvolver.cpp) and once for AVX2 with fused multiply-add
// (PartitionedConvolverAvx2.cpp), chosen once per process. Every instance of one process runs
// the same build, so two instances fed the same samples give the same bits.
//
// Include with CONVOLVER_KERNEL_NS defined to the namespace of this build.

#include <cstring>

// The 8-float vectors only pass between these inline helpers of one build.
#if defined(__clang__)
  #pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
  #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace CONVOLVER_KERNEL_NS
{
typedef float v8 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline v8 load8(const float* p)
{
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void store8(float* p, v8 v) { std::memcpy(p, &v, sizeof v); }

// y[i] = sum over k < taps of h[k] * x[i - k], for i < n rounded up to 16: it computes 16 outputs
// a pass and has no shorter tail, so the outputs from n on are sums over whatever follows x[n - 1]
// (the caller's padding), for the caller to ignore. x[-taps + 1] to x[m - 1] must be readable and
// y must hold m floats, m being n rounded up to 16.
inline void headFir(const float* h, int taps, const float* x, float* y, int n)
{
    for (int i = 0; i < n; i += 16)
    {
        v8 a0 = {}, a1 = {};
        const float* xi = x + i;
        for (int k = 0; k < taps; ++k)
        {
            const float c = h[k];
            const v8 hk = { c, c, c, c, c, c, c, c };
            a0 += hk * load8(xi - k);
            a1 += hk * load8(xi - k + 8);
        }
        store8(y + i, a0);
        store8(y + i + 8, a1);
    }
}

// Complex multiply-accumulate over split spectra (re[stride] then im[stride] each):
// y = sum over i < count of H[i] * X[i], for bins k0 to k1 (multiples of 16).
inline void multiplyAccumulate(const float* const* H, const float* const* X, int count, int stride, float* y,
                               int k0, int k1)
{
    for (int k = k0; k < k1; k += 16)
    {
        v8 r0 = {}, r1 = {}, m0 = {}, m1 = {};
        for (int i = 0; i < count; ++i)
        {
            const float* h = H[i] + k;
            const float* x = X[i] + k;
            const v8 hr0 = load8(h), hr1 = load8(h + 8);
            const v8 hi0 = load8(h + stride), hi1 = load8(h + stride + 8);
            const v8 xr0 = load8(x), xr1 = load8(x + 8);
            const v8 xi0 = load8(x + stride), xi1 = load8(x + stride + 8);
            r0 += hr0 * xr0;
            r1 += hr1 * xr1;
            m0 += hr0 * xi0;
            m1 += hr1 * xi1;
            r0 -= hi0 * xi0;
            r1 -= hi1 * xi1;
            m0 += hi0 * xr0;
            m1 += hi1 * xr1;
        }
        store8(y + k, r0);
        store8(y + k + 8, r1);
        store8(y + stride + k, m0);
        store8(y + stride + k + 8, m1);
    }
}
} // namespace CONVOLVER_KERNEL_NS
