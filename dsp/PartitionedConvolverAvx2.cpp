// The AVX2 build of the convolver's inner loops, chosen at load time on processors that have AVX2
// and FMA (see PartitionedConvolver.cpp).

#if defined(__x86_64__) || defined(__i386__)

#include <cstring>

#if defined(__clang__)
  #pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
  #pragma GCC target("avx2,fma")
#endif

#define CONVOLVER_KERNEL_NS convolverAvx2Kernels
#include "dsp/ConvolverKernels.h"

void convolverAvx2HeadFir(const float* h, int taps, const float* x, float* y, int n)
{
    convolverAvx2Kernels::headFir(h, taps, x, y, n);
}

void convolverAvx2MultiplyAccumulate(const float* const* H, const float* const* X, int count, int stride, float* y,
                                     int k0, int k1)
{
    convolverAvx2Kernels::multiplyAccumulate(H, X, count, stride, y, k0, k1);
}

#if defined(__clang__)
  #pragma clang attribute pop
#endif

#endif
