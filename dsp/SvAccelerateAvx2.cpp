// The AVX2 build of the vector layer's unit-stride kernels, chosen at load time on processors
// that have it (see SvAccelerate.cpp). Deliberately AVX2 without FMA: a fused multiply-add
// would change the rounding, and every path must give the same bits.

#if !defined(__APPLE__) && (defined(__x86_64__) || defined(__i386__))

#include "dsp/SvAccelerateInternal.h"

#include <cstring>

#pragma GCC target("avx2")

#define SV_KERNEL_BYTES 32
#define SV_KERNEL_NS svAvx2Kernels
#define SV_KERNEL_TABLE svAccelerateAvx2Kernels
#include "dsp/SvAccelerateKernels.h"

#endif
