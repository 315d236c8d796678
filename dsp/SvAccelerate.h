#pragma once

// The vector routines the models and the processor call. On Apple platforms they are the
// Accelerate framework's; elsewhere a portable implementation of ours with the same names,
// argument order and meaning (single precision). Unit strides take the vectorised path;
// any other stride is honoured by a plain loop. In-place calls (the output being one of the
// inputs, exactly) are fine; partially overlapping buffers are not.
//
// The exact operations (everything but vvexpf and vDSP_biquad) give the same bits as the
// plain single-precision loop, whatever instruction set runs them. vvexpf is within 1.5 ulp
// (measured: 1.01) of the true exponential from -87.3 to the overflow at 88.72; its AVX2 path
// rounds with fused multiply-adds and may differ from the baseline path by one ulp.

#if defined(__APPLE__)
  #include <Accelerate/Accelerate.h>
#else

#include <cstddef>

typedef long vDSP_Stride;
typedef unsigned long vDSP_Length;

struct vDSP_biquad_SetupStruct;
typedef struct vDSP_biquad_SetupStruct* vDSP_biquad_Setup;

extern "C" {

// C[i] = 0
void vDSP_vclr(float* C, vDSP_Stride IC, vDSP_Length N);
// C[i] = *A
void vDSP_vfill(const float* A, float* C, vDSP_Stride IC, vDSP_Length N);
// C[i] = A[i] * *B
void vDSP_vsmul(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
// C[i] = A[i] + *B
void vDSP_vsadd(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
// C[i] = A[i] * B[i]
void vDSP_vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
// D[i] = A[i] * B[i] + C[i]
void vDSP_vma(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, vDSP_Stride IC,
              float* D, vDSP_Stride ID, vDSP_Length N);
// C[i] = -A[i]
void vDSP_vneg(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
// C[i] = B[i] - A[i]   (note the order)
void vDSP_vsub(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
// C[i] = B[i] / A[i]   (note the order)
void vDSP_vdiv(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
// C[i] = *A / B[i]
void vDSP_svdiv(const float* A, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
// D[i] = min(max(A[i], *B), *C)
void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N);
// C[i] = *A + i * *B
void vDSP_vramp(const float* A, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
// *C = max |A[i]| (0 when N is 0)
void vDSP_maxmgv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
// Copies an N-row by M-column sub-matrix; TA and TC are the row lengths of A and C.
void vDSP_mmov(const float* A, float* C, vDSP_Length M, vDSP_Length N, vDSP_Length TA, vDSP_Length TC);
// y[i] = exp(x[i]) for i < *n (nothing when *n <= 0). Above 88.72 the result is +inf, below
// about -87.3 it falls through the denormals to 0 (0 from -103.98 on), a NaN stays NaN.
void vvexpf(float* y, const float* x, const int* n);

// Cascade of M second-order sections; coefficients are 5 per section: b0, b1, b2, a1, a2.
vDSP_biquad_Setup vDSP_biquad_CreateSetup(const double* coefficients, vDSP_Length M);
void vDSP_biquad_DestroySetup(vDSP_biquad_Setup setup);
// Delay holds 2M+2 floats: x[n-1], x[n-2] of the input, then y[n-1], y[n-2] of each section.
void vDSP_biquad(vDSP_biquad_Setup setup, float* delay, const float* X, vDSP_Stride IX, float* Y, vDSP_Stride IY,
                 vDSP_Length N);

} // extern "C"

#endif

// ---- Ours, not Accelerate ------------------------------------------------------------------

// Loads new coefficients (5 per section: b0, b1, b2, a1, a2) into an existing biquad setup.
// When the setup already has M sections this happens in place, without allocating, so it is
// safe on the audio thread; the delay line is not touched. Otherwise (a null setup, another
// section count, or on Apple, whose setup is opaque) the setup is destroyed and created anew,
// which allocates. The caller must not run vDSP_biquad on the same setup meanwhile.
void SvBiquadSetCoefficients(vDSP_biquad_Setup& setup, const double* coefficients, vDSP_Length M);

#if defined(__APPLE__)
inline void SvBiquadSetCoefficients(vDSP_biquad_Setup& setup, const double* coefficients, vDSP_Length M)
{
    if (setup != nullptr) vDSP_biquad_DestroySetup(setup);
    setup = vDSP_biquad_CreateSetup(coefficients, M);
}
#else
// Which instruction set the portable vector layer runs. It is picked once at load time from
// the processor's features (AVX2 with FMA when present on x86-64, else the baseline: SSE2,
// or NEON on ARM); tests and benchmarks may switch it to compare the paths. Not for the
// audio code.
namespace SvAccelerateIsa
{
enum class Path { baseline, avx2 };
bool isAvailable(Path path);
Path active();
// Makes `path` the active one; returns false and changes nothing when it is not available.
bool select(Path path);
} // namespace SvAccelerateIsa
#endif
