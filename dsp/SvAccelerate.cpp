#include "dsp/SvAccelerate.h"

#if !defined(__APPLE__)

#include "dsp/SvAccelerateInternal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
  #include <emmintrin.h>
#endif

// The baseline build of the unit-stride kernels (SSE2 on x86-64, NEON on 64-bit ARM).
#define SV_KERNEL_BYTES 16
#define SV_KERNEL_NS svBaselineKernels
#define SV_KERNEL_TABLE svAccelerateBaselineKernels
#include "dsp/SvAccelerateKernels.h"
#undef SV_KERNEL_BYTES
#undef SV_KERNEL_NS
#undef SV_KERNEL_TABLE

namespace
{

// The kernels every call goes through; starts at the baseline (so calls made before the
// choice below are served too) and is switched once at load time when AVX2 is there.
std::atomic<const SvAccelerateKernelTable*> activeKernels { &svAccelerateBaselineKernels };

inline const SvAccelerateKernelTable& kernels() { return *activeKernels.load(std::memory_order_relaxed); }

bool cpuHasAvx2()
{
#if defined(SV_ACCELERATE_HAS_AVX2_PATH)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

const bool kernelsChosen = [] {
    if (cpuHasAvx2()) SvAccelerateIsa::select(SvAccelerateIsa::Path::avx2);
    return true;
}();

} // namespace

namespace SvAccelerateIsa
{
bool isAvailable(Path path)
{
    return path == Path::baseline || (path == Path::avx2 && cpuHasAvx2());
}

Path active()
{
#if defined(SV_ACCELERATE_HAS_AVX2_PATH)
    if (&kernels() == &svAccelerateAvx2Kernels) return Path::avx2;
#endif
    return Path::baseline;
}

bool select(Path path)
{
    if (! isAvailable(path)) return false;
#if defined(SV_ACCELERATE_HAS_AVX2_PATH)
    if (path == Path::avx2)
    {
        activeKernels.store(&svAccelerateAvx2Kernels, std::memory_order_relaxed);
        return true;
    }
#endif
    activeKernels.store(&svAccelerateBaselineKernels, std::memory_order_relaxed);
    return true;
}
} // namespace SvAccelerateIsa

// Every call: unit strides go to the active kernels, other strides to the plain loop.

namespace
{
// Element i of a strided vector; signed, so that negative strides walk backwards.
inline vDSP_Stride at(vDSP_Length i, vDSP_Stride stride) { return static_cast<vDSP_Stride>(i) * stride; }
} // namespace

extern "C" {

void vDSP_vclr(float* C, vDSP_Stride IC, vDSP_Length N)
{
    if (N == 0) return;
    if (IC == 1) { std::memset(C, 0, N * sizeof(float)); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = 0.0f;
}

void vDSP_vfill(const float* A, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float a = *A;
    if (IC == 1) { kernels().vfill(a, C, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = a;
}

void vDSP_vsmul(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float b = *B;
    if (IA == 1 && IC == 1) { kernels().vsmul(A, b, C, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = A[at(i, IA)] * b;
}

void vDSP_vsadd(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float b = *B;
    if (IA == 1 && IC == 1) { kernels().vsadd(A, b, C, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = A[at(i, IA)] + b;
}

void vDSP_vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    if (IA == 1 && IB == 1 && IC == 1) { kernels().vmul(A, B, C, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = A[at(i, IA)] * B[at(i, IB)];
}

void vDSP_vma(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, vDSP_Stride IC,
              float* D, vDSP_Stride ID, vDSP_Length N)
{
    if (IA == 1 && IB == 1 && IC == 1 && ID == 1) { kernels().vma(A, B, C, D, N); return; }
    for (vDSP_Length i = 0; i < N; ++i)
    {
        const float p = A[at(i, IA)] * B[at(i, IB)]; // rounded on its own, as the kernels do
        D[at(i, ID)] = p + C[at(i, IC)];
    }
}

void vDSP_vneg(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    if (IA == 1 && IC == 1) { kernels().vneg(A, C, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = -A[at(i, IA)];
}

void vDSP_vsub(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    if (IA == 1 && IB == 1 && IC == 1) { kernels().vsub(A, B, C, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = B[at(i, IB)] - A[at(i, IA)];
}

void vDSP_vdiv(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    if (IA == 1 && IB == 1 && IC == 1) { kernels().vdiv(A, B, C, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = B[at(i, IB)] / A[at(i, IA)];
}

void vDSP_svdiv(const float* A, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float a = *A;
    if (IB == 1 && IC == 1) { kernels().svdiv(a, B, C, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) C[at(i, IC)] = a / B[at(i, IB)];
}

void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N)
{
    const float lo = *B, hi = *C;
    if (IA == 1 && ID == 1) { kernels().vclip(A, lo, hi, D, N); return; }
    for (vDSP_Length i = 0; i < N; ++i) D[at(i, ID)] = std::min(std::max(A[at(i, IA)], lo), hi);
}

void vDSP_vramp(const float* A, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float a = *A, b = *B;
    // The kernels count the index in 32-bit integers; far longer ramps finish in the loop.
    constexpr vDSP_Length kernelLimit = vDSP_Length { 1 } << 30;
    vDSP_Length i = 0;
    if (IC == 1)
    {
        i = std::min(N, kernelLimit);
        kernels().vramp(a, b, C, i);
    }
    for (; i < N; ++i)
    {
        const float p = static_cast<float>(i) * b;
        C[at(i, IC)] = a + p;
    }
}

void vDSP_maxmgv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    if (IA == 1) { *C = kernels().maxmgv(A, N); return; }
    float m = 0.0f;
    for (vDSP_Length i = 0; i < N; ++i) m = std::max(m, std::fabs(A[at(i, IA)]));
    *C = m;
}

void vDSP_mmov(const float* A, float* C, vDSP_Length M, vDSP_Length N, vDSP_Length TA, vDSP_Length TC)
{
    if (M == 0) return;
    for (vDSP_Length r = 0; r < N; ++r) std::memmove(C + r * TC, A + r * TA, M * sizeof(float));
}

void vvexpf(float* y, const float* x, const int* n)
{
    if (*n <= 0) return;
    kernels().vexp(x, y, static_cast<std::size_t>(*n));
}

} // extern "C"

// ---- Biquad cascade --------------------------------------------------------------------------

struct vDSP_biquad_SetupStruct
{
    vDSP_Length sections = 0;
    float* coeffs = nullptr; // 5 per section: b0, b1, b2, a1, a2
};

namespace
{

void loadCoefficients(vDSP_biquad_Setup setup, const double* coefficients)
{
    for (vDSP_Length i = 0; i < 5 * setup->sections; ++i) setup->coeffs[i] = static_cast<float>(coefficients[i]);
}

// The coefficients of sections 0..K-1 (b0, b1, b2, a1, a2 of each, one after the other in c) into
// one array per coefficient.
template <int K>
inline void loadSections(const float* c, float* b0, float* b1, float* b2, float* a1, float* a2)
{
#pragma GCC unroll 4
    for (int s = 0; s < K; ++s)
    {
        b0[s] = c[5 * s];
        b1[s] = c[5 * s + 1];
        b2[s] = c[5 * s + 2];
        a1[s] = c[5 * s + 3];
        a2[s] = c[5 * s + 4];
    }
}

// Runs K consecutive sections (K = 1 to 4) over the block, sample by sample, with the
// coefficients and the histories in locals; the out-of-order core overlaps the sections'
// recursions. c: the group's 5K coefficients. d: the group's slice of the delay line
// (2K+2 floats: input history, then each section's output history). xIn1/xIn2: the input
// history at the start of the block (d[0], d[1] may already have been advanced by the
// group before). Each section is evaluated as
//   y = (((b1·x1 + b2·x2) − a2·y2) + b0·x) − a1·y1
// so the path from y[n-1] to y[n] is one multiply and one subtraction long, and the path
// from the section's input to its output one multiply, one addition and one subtraction:
// the history terms are ready before the input arrives from the section before.
template <int K>
void biquadGroup(const float* c, float* d, float xIn1, float xIn2, const float* X, vDSP_Stride IX, float* Y,
                 vDSP_Stride IY, vDSP_Length N)
{
    float b0[K], b1[K], b2[K], a1[K], a2[K];
    float h1[K + 1], h2[K + 1]; // h[0]: input history; h[s+1]: section s's output history
    loadSections<K>(c, b0, b1, b2, a1, a2);
    h1[0] = xIn1;
    h2[0] = xIn2;
#pragma GCC unroll 4
    for (int s = 1; s <= K; ++s)
    {
        h1[s] = d[2 * s];
        h2[s] = d[2 * s + 1];
    }

    for (vDSP_Length i = 0; i < N; ++i)
    {
        float x = *X;
        X += IX;
#pragma GCC unroll 4
        for (int s = 0; s < K; ++s)
        {
            const float t = b1[s] * h1[s] + b2[s] * h2[s] - a2[s] * h2[s + 1];
            const float y = (t + b0[s] * x) - a1[s] * h1[s + 1];
            h2[s] = h1[s];
            h1[s] = x;
            x = y;
        }
        h2[K] = h1[K];
        h1[K] = x;
        *Y = x;
        Y += IY;
    }

#pragma GCC unroll 5
    for (int s = 0; s <= K; ++s)
    {
        d[2 * s] = h1[s];
        d[2 * s + 1] = h2[s];
    }
}

#if defined(__SSE2__)
// Three or four sections as a wavefront across the lanes of one vector: at step t, lane s
// runs section s on sample t - s, taking its input from lane s-1's output of the step before.
// One step is a handful of vector operations for all the sections, against the sections'
// worth of scalar work per sample of the loop above. Each section is evaluated as
//   y = (((b1·x1 + b2·x2) − a2·y2) − a1·y1) + b0·x
// so that the chain from one step to the next is a multiply, a subtraction and an addition
// on the y[n-1] side and a lane shift, a multiply and an addition on the input side. The
// first and last K-1 steps, where some lanes have no sample yet or any more, run the same
// arithmetic and keep those lanes' state unchanged, so any split of a signal into blocks
// gives the same bits. Same arguments as the scalar group.
template <int K>
void biquadWavefront(const float* c, float* d, float xIn1, float xIn2, const float* X, vDSP_Stride IX, float* Y,
                     vDSP_Stride IY, vDSP_Length N)
{
    static_assert(K >= 2 && K <= 4);
    alignas(16) float b0[4] = {}, b1[4] = {}, b2[4] = {}, a1[4] = {}, a2[4] = {};
    alignas(16) float x1[4] = {}, x2[4] = {}, y1[4] = {}, y2[4] = {};
    loadSections<K>(c, b0, b1, b2, a1, a2);
    for (int s = 0; s < K; ++s)
    {
        x1[s] = s == 0 ? xIn1 : d[2 * s];
        x2[s] = s == 0 ? xIn2 : d[2 * s + 1];
        y1[s] = d[2 * s + 2];
        y2[s] = d[2 * s + 3];
    }
    const __m128 B0 = _mm_load_ps(b0), B1 = _mm_load_ps(b1), B2 = _mm_load_ps(b2);
    const __m128 A1 = _mm_load_ps(a1), A2 = _mm_load_ps(a2);
    __m128 X1 = _mm_load_ps(x1), X2 = _mm_load_ps(x2), Y1 = _mm_load_ps(y1), Y2 = _mm_load_ps(y2);

    constexpr int outLane = K - 1;
    const auto outputOf = [](__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(outLane, outLane, outLane, outLane))); };
    // the sections' inputs: the new sample in lane 0, the outputs of the step before moved up one lane
    const auto inputs = [](__m128 prevY, float in) {
        const __m128 low = _mm_shuffle_ps(_mm_set_ss(in), prevY, _MM_SHUFFLE(0, 0, 0, 0)); // in, in, y0, y0
        return _mm_shuffle_ps(low, prevY, _MM_SHUFFLE(2, 1, 2, 0));                         // in, y0, y1, y2
    };

    const vDSP_Length steps = N + (K - 1);
    const vDSP_Length fillEnd = K - 1;                 // steps before this have idle upper lanes
    const vDSP_Length drainBegin = std::max<vDSP_Length>(N, fillEnd); // steps from this on have idle lower lanes

    const auto maskedStep = [&](vDSP_Length t) {
        alignas(16) std::uint32_t active[4];
        for (vDSP_Length s = 0; s < 4; ++s) active[s] = (t >= s && t - s < N) ? 0xffffffffu : 0u;
        const __m128 m = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(active)));
        const __m128 x = inputs(Y1, t < N ? X[static_cast<vDSP_Stride>(t) * IX] : 0.0f);
        const __m128 u = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(B1, X1), _mm_mul_ps(B2, X2)), _mm_mul_ps(A2, Y2));
        const __m128 y = _mm_add_ps(_mm_sub_ps(u, _mm_mul_ps(A1, Y1)), _mm_mul_ps(B0, x));
        const auto select = [m](__m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };
        X2 = select(X1, X2);
        X1 = select(x, X1);
        Y2 = select(Y1, Y2);
        Y1 = select(y, Y1);
        if (t >= fillEnd) Y[static_cast<vDSP_Stride>(t - fillEnd) * IY] = outputOf(Y1);
    };

    vDSP_Length t = 0;
    for (; t < std::min(fillEnd, steps); ++t) maskedStep(t);
    float* yp = Y;
    for (; t < drainBegin; ++t)
    {
        const __m128 x = inputs(Y1, X[static_cast<vDSP_Stride>(t) * IX]);
        const __m128 u = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(B1, X1), _mm_mul_ps(B2, X2)), _mm_mul_ps(A2, Y2));
        const __m128 y = _mm_add_ps(_mm_sub_ps(u, _mm_mul_ps(A1, Y1)), _mm_mul_ps(B0, x));
        X2 = X1;
        X1 = x;
        Y2 = Y1;
        Y1 = y;
        *yp = outputOf(y);
        yp += IY;
    }
    for (; t < steps; ++t) maskedStep(t);

    _mm_store_ps(x1, X1);
    _mm_store_ps(x2, X2);
    _mm_store_ps(y1, Y1);
    _mm_store_ps(y2, Y2);
    d[0] = x1[0];
    d[1] = x2[0];
    for (int s = 0; s < K; ++s)
    {
        d[2 * s + 2] = y1[s];
        d[2 * s + 3] = y2[s];
    }
}
#endif

void biquadGroup(int K, const float* c, float* d, float xIn1, float xIn2, const float* X, vDSP_Stride IX, float* Y,
                 vDSP_Stride IY, vDSP_Length N)
{
    switch (K)
    {
        case 1: biquadGroup<1>(c, d, xIn1, xIn2, X, IX, Y, IY, N); break;
        case 2: biquadGroup<2>(c, d, xIn1, xIn2, X, IX, Y, IY, N); break;
#if defined(__SSE2__)
        case 3: biquadWavefront<3>(c, d, xIn1, xIn2, X, IX, Y, IY, N); break;
        default: biquadWavefront<4>(c, d, xIn1, xIn2, X, IX, Y, IY, N); break;
#else
        case 3: biquadGroup<3>(c, d, xIn1, xIn2, X, IX, Y, IY, N); break;
        default: biquadGroup<4>(c, d, xIn1, xIn2, X, IX, Y, IY, N); break;
#endif
    }
}

} // namespace

extern "C" {

vDSP_biquad_Setup vDSP_biquad_CreateSetup(const double* coefficients, vDSP_Length M)
{
    auto* s = new (std::nothrow) vDSP_biquad_SetupStruct;
    if (s == nullptr) return nullptr;
    s->sections = M;
    s->coeffs = new (std::nothrow) float[5 * M + 1];
    if (s->coeffs == nullptr) { delete s; return nullptr; }
    loadCoefficients(s, coefficients);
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
    if (setup == nullptr || N == 0) return;
    const vDSP_Length M = setup->sections;
    if (M == 0)
    {
        // no section: the output is the input, whose history still moves on
        for (vDSP_Length i = 0; i < N; ++i)
        {
            const float x = X[at(i, IX)];
            delay[1] = delay[0];
            delay[0] = x;
            Y[at(i, IY)] = x;
        }
        return;
    }

    // Up to four sections run together over the block; a longer cascade runs in groups of
    // four, the first from X to Y, the others in place on Y. A group's input history at the
    // start of the block is the previous group's last output history before that group ran,
    // so it is read before the previous group overwrites it.
    float xIn1 = delay[0], xIn2 = delay[1];
    for (vDSP_Length first = 0; first < M; first += 4)
    {
        const int K = static_cast<int>(std::min<vDSP_Length>(4, M - first));
        float* d = delay + 2 * first;
        const float nextIn1 = d[2 * K], nextIn2 = d[2 * K + 1];
        if (first == 0)
            biquadGroup(K, setup->coeffs, d, xIn1, xIn2, X, IX, Y, IY, N);
        else
            biquadGroup(K, setup->coeffs + 5 * first, d, xIn1, xIn2, Y, IY, Y, IY, N);
        xIn1 = nextIn1;
        xIn2 = nextIn2;
    }
}

} // extern "C"

void SvBiquadSetCoefficients(vDSP_biquad_Setup& setup, const double* coefficients, vDSP_Length M)
{
    if (setup != nullptr && setup->sections == M)
    {
        loadCoefficients(setup, coefficients);
        return;
    }
    vDSP_biquad_DestroySetup(setup);
    setup = vDSP_biquad_CreateSetup(coefficients, M);
}

#endif
