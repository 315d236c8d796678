/*
 * Declares the table of unit-stride kernel pointers that each instruction-set build of
 * SvAccelerateKernels.h fills in, and the tables those builds define; the AVX2 table exists only
 * on x86.
 */
#pragma once

// Internal to the vector layer: the table of unit-stride kernels, one per instruction set.

#if !defined(__APPLE__)

#include <cstddef>

struct SvAccelerateKernelTable
{
    // Scalars come by value, and n counts contiguous elements; no strides appear in any kernel.
    void (*vfill)(float a, float* C, std::size_t n);
    void (*vsmul)(const float* A, float b, float* C, std::size_t n);
    void (*vsadd)(const float* A, float b, float* C, std::size_t n);
    void (*vneg)(const float* A, float* C, std::size_t n);
    void (*vmul)(const float* A, const float* B, float* C, std::size_t n);
    void (*vsub)(const float* A, const float* B, float* C, std::size_t n);
    void (*vdiv)(const float* A, const float* B, float* C, std::size_t n);
    void (*svdiv)(float a, const float* B, float* C, std::size_t n);
    void (*vma)(const float* A, const float* B, const float* C, float* D, std::size_t n);
    void (*vclip)(const float* A, float lo, float hi, float* D, std::size_t n);
    void (*vramp)(float a, float b, float* C, std::size_t n);
    // Returns the largest magnitude, 0 when n is 0, instead of writing through a pointer.
    float (*maxmgv)(const float* A, std::size_t n);
    // The input comes first here, the reverse of vvexpf's order.
    void (*vexp)(const float* x, float* y, std::size_t n);
};

extern const SvAccelerateKernelTable svAccelerateBaselineKernels;
#if defined(__x86_64__) || defined(__i386__)
  #define SV_ACCELERATE_HAS_AVX2_PATH 1
extern const SvAccelerateKernelTable svAccelerateAvx2Kernels;
#endif

#endif
