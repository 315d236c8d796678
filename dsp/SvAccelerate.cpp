#include "dsp/SvAccelerate.h"

#if !defined(__APPLE__)

#include <algorithm>
#include <cmath>
#include <new>

// Plain reference versions; strides are honoured but only unit strides are tuned.

extern "C" {

void vDSP_vclr(float* C, vDSP_Stride IC, vDSP_Length N)
{
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = 0.0f;
}

void vDSP_vfill(const float* A, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float a = *A;
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = a;
}

void vDSP_vsmul(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float b = *B;
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = A[i * IA] * b;
}

void vDSP_vsadd(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float b = *B;
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = A[i * IA] + b;
}

void vDSP_vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = A[i * IA] * B[i * IB];
}

void vDSP_vma(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, vDSP_Stride IC,
              float* D, vDSP_Stride ID, vDSP_Length N)
{
    for (vDSP_Length i = 0; i < N; ++i) D[i * ID] = A[i * IA] * B[i * IB] + C[i * IC];
}

void vDSP_vneg(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = -A[i * IA];
}

void vDSP_vsub(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = B[i * IB] - A[i * IA];
}

void vDSP_vdiv(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = B[i * IB] / A[i * IA];
}

void vDSP_svdiv(const float* A, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float a = *A;
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = a / B[i * IB];
}

void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N)
{
    const float lo = *B, hi = *C;
    for (vDSP_Length i = 0; i < N; ++i) D[i * ID] = std::min(std::max(A[i * IA], lo), hi);
}

void vDSP_vramp(const float* A, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float a = *A, b = *B;
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = a + static_cast<float>(i) * b;
}

void vDSP_maxmgv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    float m = 0.0f;
    for (vDSP_Length i = 0; i < N; ++i) m = std::max(m, std::fabs(A[i * IA]));
    *C = m;
}

void vDSP_mmov(const float* A, float* C, vDSP_Length M, vDSP_Length N, vDSP_Length TA, vDSP_Length TC)
{
    for (vDSP_Length r = 0; r < N; ++r)
        for (vDSP_Length c = 0; c < M; ++c) C[r * TC + c] = A[r * TA + c];
}

void vvexpf(float* y, const float* x, const int* n)
{
    for (int i = 0; i < *n; ++i) y[i] = std::exp(x[i]);
}

} // extern "C"

struct vDSP_biquad_SetupStruct
{
    vDSP_Length sections = 0;
    float* coeffs = nullptr; // 5 per section
};

extern "C" {

vDSP_biquad_Setup vDSP_biquad_CreateSetup(const double* coefficients, vDSP_Length M)
{
    auto* s = new (std::nothrow) vDSP_biquad_SetupStruct;
    if (s == nullptr) return nullptr;
    s->sections = M;
    s->coeffs = new (std::nothrow) float[5 * M + 1];
    if (s->coeffs == nullptr) { delete s; return nullptr; }
    for (vDSP_Length i = 0; i < 5 * M; ++i) s->coeffs[i] = static_cast<float>(coefficients[i]);
    return s;
}

void vDSP_biquad_DestroySetup(vDSP_biquad_Setup setup)
{
    if (setup == nullptr) return;
    delete[] setup->coeffs;
    delete setup;
}

void vDSP_biquad(vDSP_biquad_Setup setup, float* delay, const float* X, vDSP_Stride IX, float* Y, vDSP_Stride IY,
                 vDSP_Length N)
{
    if (setup == nullptr) return;
    const vDSP_Length M = setup->sections;
    for (vDSP_Length i = 0; i < N; ++i)
    {
        float x = X[i * IX];
        for (vDSP_Length s = 0; s < M; ++s)
        {
            const float* c = setup->coeffs + 5 * s;
            float* xh = delay + 2 * s;     // this section's input history
            float* yh = delay + 2 * s + 2; // its output history, the next section's input history
            const float y = c[0] * x + c[1] * xh[0] + c[2] * xh[1] - c[3] * yh[0] - c[4] * yh[1];
            xh[1] = xh[0];
            xh[0] = x;
            x = y;
        }
        // the last section's output history is shifted here
        float* yl = delay + 2 * M;
        yl[1] = yl[0];
        yl[0] = x;
        Y[i * IY] = x;
    }
}

} // extern "C"

#endif
