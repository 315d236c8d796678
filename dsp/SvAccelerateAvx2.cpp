// The AVX2 build of the vector layer's unit-stride kernels, chosen at load time on processors
// that have AVX2 and FMA (see SvAccelerate.cpp). The fused multiply-add serves the
// exponential only (about 1.4 times faster); the exact operations are never contracted.

#if !defined(__APPLE__) && (defined(__x86_64__) || defined(__i386__))

#include "dsp/SvAccelerateInternal.h"

#include <cstring>
#include <immintrin.h>

#if defined(__clang__)
  #pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
  #pragma GCC target("avx2,fma")
#endif

#define SV_KERNEL_BYTES 32
#define SV_KERNEL_NS svAvx2Kernels
#define SV_KERNEL_TABLE svAccelerateAvx2Kernels
#define SV_KERNEL_MADD(a, b, c) _mm256_fmadd_ps(a, b, c)
#include "dsp/SvAccelerateKernels.h"

#if defined(__clang__)
  #pragma clang attribute pop
#endif

#endif
