// Unit-stride kernels of the vector layer, written once with the compiler's generic vector
// types and compiled once per instruction set: SvAccelerate.cpp includes this file for the
// baseline (SSE2 on x86-64, NEON on ARM) and SvAccelerateAvx2.cpp includes it again under
// an AVX2 target. No include guard on purpose; every includer first defines
//   SV_KERNEL_BYTES  the vector width in bytes (16 or 32)
//   SV_KERNEL_NS     a namespace name of its own, so the two builds never merge at link time
//   SV_KERNEL_TABLE  the name of the kernel table it defines (see SvAccelerateInternal.h)
// and includes <cstring> and dsp/SvAccelerateInternal.h.
//
// Optionally SV_KERNEL_MADD(a, b, c), a·b + c for vectors, used by the exponential only: the
// AVX2 build makes it a fused multiply-add (faster, and rounded once); by default it is a
// multiply and an add.
//
// Rules:
// - the exact operations do exactly the plain loop's single rounding per element, never a
//   fused multiply-add (contraction is switched off below), so every path gives their bits;
// - the exponential uses the same operation sequence on every path; paths with the same
//   SV_KERNEL_MADD give the same bits, the fused one may differ from the other by an ulp;
// - each element is loaded before its result is stored, so C may be A or B (in place);
//   partially overlapping buffers are not supported (Accelerate does not support them either);
// - a tail shorter than one vector goes through a zero-padded vector in a local buffer, so
//   the tail is computed by the same vector code as the body.

#if !defined(SV_KERNEL_BYTES) || !defined(SV_KERNEL_NS) || !defined(SV_KERNEL_TABLE)
  #error "define SV_KERNEL_BYTES and SV_KERNEL_NS before including SvAccelerateKernels.h"
#endif

#if defined(__clang__)
  #pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
  #pragma GCC optimize("fp-contract=off")
#endif

#if !defined(SV_KERNEL_MADD)
  #define SV_KERNEL_MADD(a, b, c) ((a) * (b) + (c))
#endif

namespace SV_KERNEL_NS {

typedef float V __attribute__((vector_size(SV_KERNEL_BYTES)));
typedef int VI __attribute__((vector_size(SV_KERNEL_BYTES)));
constexpr std::size_t L = SV_KERNEL_BYTES / sizeof(float);

#define SV_INLINE inline __attribute__((always_inline))

SV_INLINE V load(const float* p) { V v; std::memcpy(&v, p, sizeof v); return v; }
SV_INLINE void store(float* p, V v) { std::memcpy(p, &v, sizeof v); }
SV_INLINE V splat(float a)
{
    V v; // element by element: adding a to a zero vector would turn -0 into +0
    for (std::size_t j = 0; j < L; ++j) v[j] = a;
    return v;
}

// Tail helpers: the last n < L elements through a padded vector.
SV_INLINE V loadTail(const float* p, std::size_t n)
{
    float t[L] = {};
    for (std::size_t i = 0; i < n; ++i) t[i] = p[i];
    return load(t);
}
SV_INLINE void storeTail(float* p, V v, std::size_t n)
{
    float t[L];
    store(t, v);
    for (std::size_t i = 0; i < n; ++i) p[i] = t[i];
}

// C[i] = op(A[i]); two vectors per step to hide latency.
template <class Op>
SV_INLINE void map1(const float* A, float* C, std::size_t n, Op op)
{
    std::size_t i = 0;
    for (; i + 2 * L <= n; i += 2 * L)
    {
        const V a0 = load(A + i), a1 = load(A + i + L);
        store(C + i, op(a0));
        store(C + i + L, op(a1));
    }
    if (i + L <= n) { store(C + i, op(load(A + i))); i += L; }
    if (i < n) storeTail(C + i, op(loadTail(A + i, n - i)), n - i);
}

// C[i] = op(A[i], B[i])
template <class Op>
SV_INLINE void map2(const float* A, const float* B, float* C, std::size_t n, Op op)
{
    std::size_t i = 0;
    for (; i + 2 * L <= n; i += 2 * L)
    {
        const V a0 = load(A + i), a1 = load(A + i + L);
        const V b0 = load(B + i), b1 = load(B + i + L);
        store(C + i, op(a0, b0));
        store(C + i + L, op(a1, b1));
    }
    if (i + L <= n) { store(C + i, op(load(A + i), load(B + i))); i += L; }
    if (i < n) storeTail(C + i, op(loadTail(A + i, n - i), loadTail(B + i, n - i)), n - i);
}

// D[i] = op(A[i], B[i], C[i])
template <class Op>
SV_INLINE void map3(const float* A, const float* B, const float* C, float* D, std::size_t n, Op op)
{
    std::size_t i = 0;
    for (; i + 2 * L <= n; i += 2 * L)
    {
        const V a0 = load(A + i), a1 = load(A + i + L);
        const V b0 = load(B + i), b1 = load(B + i + L);
        const V c0 = load(C + i), c1 = load(C + i + L);
        store(D + i, op(a0, b0, c0));
        store(D + i + L, op(a1, b1, c1));
    }
    if (i + L <= n) { store(D + i, op(load(A + i), load(B + i), load(C + i))); i += L; }
    if (i < n)
    {
        const std::size_t r = n - i;
        storeTail(D + i, op(loadTail(A + i, r), loadTail(B + i, r), loadTail(C + i, r)), r);
    }
}

// exp(x) for one vector. x = k·ln2 + r with k = round(x / ln2) and ln2 split in two parts
// (the first has few enough bits that k·C1 is exact), exp(r) by the classic degree-7
// polynomial on |r| <= ln2/2, then the scale 2^k built in the exponent bits, in two halves so
// that results near the overflow and in the denormal range come out right. Inputs are first
// clamped to [-104, 89], which leaves exp(x) at +inf above 88.72 and at 0 below -103.97; a
// NaN passes both clamps and the polynomial and comes out NaN.
SV_INLINE V expVec(V x)
{
    // written as min/max whose second operand is x, so that a NaN x comes through
    x = (x < splat(-104.0f)) ? splat(-104.0f) : x;
    x = (splat(89.0f) < x) ? splat(89.0f) : x;

    // round to nearest through the 1.5·2^23 shifter; its low mantissa bits then hold k
    const V shifter = splat(12582912.0f);
    const V t = SV_KERNEL_MADD(x, splat(1.44269504088896341f), shifter);
    const V kf = t - shifter;
    const VI k = (VI)t - 0x4B400000;

    V r = SV_KERNEL_MADD(kf, splat(-0.693359375f), x);   // exact either way
    r = SV_KERNEL_MADD(kf, splat(2.12194440e-4f), r);

    const V z = r * r;
    V p = splat(1.9875691500e-4f);
    p = SV_KERNEL_MADD(p, r, splat(1.3981999507e-3f));
    p = SV_KERNEL_MADD(p, r, splat(8.3334519073e-3f));
    p = SV_KERNEL_MADD(p, r, splat(4.1665795894e-2f));
    p = SV_KERNEL_MADD(p, r, splat(1.6666665459e-1f));
    p = SV_KERNEL_MADD(p, r, splat(5.0000001201e-1f));
    p = SV_KERNEL_MADD(p, z, r) + splat(1.0f);

    const VI k1 = k >> 1;
    const VI k2 = k - k1;
    const VI e1 = (k1 + 127) << 23;
    const VI e2 = (k2 + 127) << 23;
    return p * (V)e1 * (V)e2;
}

// The operations without parameters, as function objects (a captureless lambda would also
// get a plain-function conversion compiled without the file's target).
struct Neg { SV_INLINE V operator()(V a) const { return -a; } };
struct Mul { SV_INLINE V operator()(V a, V b) const { return a * b; } };
struct SubReversed { SV_INLINE V operator()(V a, V b) const { return b - a; } };
struct DivReversed { SV_INLINE V operator()(V a, V b) const { return b / a; } };
struct MulAdd { SV_INLINE V operator()(V a, V b, V c) const { return a * b + c; } };
struct Exp { SV_INLINE V operator()(V a) const { return expVec(a); } };

SV_INLINE void vfill(float a, float* C, std::size_t n)
{
    const V va = splat(a);
    std::size_t i = 0;
    for (; i + L <= n; i += L) store(C + i, va);
    for (; i < n; ++i) C[i] = a;
}

SV_INLINE void vsmul(const float* A, float b, float* C, std::size_t n)
{
    const V vb = splat(b);
    map1(A, C, n, [vb](V a) { return a * vb; });
}

SV_INLINE void vsadd(const float* A, float b, float* C, std::size_t n)
{
    const V vb = splat(b);
    map1(A, C, n, [vb](V a) { return a + vb; });
}

SV_INLINE void vneg(const float* A, float* C, std::size_t n)
{
    map1(A, C, n, Neg {});
}

SV_INLINE void vmul(const float* A, const float* B, float* C, std::size_t n)
{
    map2(A, B, C, n, Mul {});
}

SV_INLINE void vsub(const float* A, const float* B, float* C, std::size_t n)
{
    map2(A, B, C, n, SubReversed {});
}

SV_INLINE void vdiv(const float* A, const float* B, float* C, std::size_t n)
{
    map2(A, B, C, n, DivReversed {});
}

SV_INLINE void svdiv(float a, const float* B, float* C, std::size_t n)
{
    const V va = splat(a);
    map1(B, C, n, [va](V b) { return va / b; });
}

SV_INLINE void vma(const float* A, const float* B, const float* C, float* D, std::size_t n)
{
    map3(A, B, C, D, n, MulAdd {});
}

// min(max(a, lo), hi) with std::min/std::max semantics: a NaN input stays NaN.
SV_INLINE void vclip(const float* A, float lo, float hi, float* D, std::size_t n)
{
    const V vlo = splat(lo), vhi = splat(hi);
    map1(A, D, n, [vlo, vhi](V a) {
        const V m = (a < vlo) ? vlo : a;
        return (vhi < m) ? vhi : m;
    });
}

// C[i] = a + float(i) · b for i < n (n < 2^31: the index converts exactly as the plain loop's)
SV_INLINE void vramp(float a, float b, float* C, std::size_t n)
{
    VI idx;
    for (std::size_t j = 0; j < L; ++j) idx[j] = static_cast<int>(j);
    const VI step = VI {} + static_cast<int>(L);
    const V va = splat(a), vb = splat(b);
    std::size_t i = 0;
    for (; i + L <= n; i += L)
    {
        store(C + i, va + __builtin_convertvector(idx, V) * vb);
        idx += step;
    }
    if (i < n) storeTail(C + i, va + __builtin_convertvector(idx, V) * vb, n - i);
}

// max |A[i]|, starting from 0 and ignoring NaNs as the plain std::max loop does.
SV_INLINE float maxmgv(const float* A, std::size_t n)
{
    const VI absMask = VI {} + 0x7fffffff;
    V m0 {}, m1 {};
    std::size_t i = 0;
    for (; i + 2 * L <= n; i += 2 * L)
    {
        const V a0 = (V)((VI)load(A + i) & absMask);
        const V a1 = (V)((VI)load(A + i + L) & absMask);
        m0 = (m0 < a0) ? a0 : m0;
        m1 = (m1 < a1) ? a1 : m1;
    }
    m0 = (m0 < m1) ? m1 : m0;
    float m = 0.0f;
    for (std::size_t j = 0; j < L; ++j) m = (m < m0[j]) ? m0[j] : m;
    for (; i < n; ++i)
    {
        const float a = __builtin_fabsf(A[i]);
        m = (m < a) ? a : m;
    }
    return m;
}

SV_INLINE void vexp(const float* x, float* y, std::size_t n)
{
    map1(x, y, n, Exp {});
}

#undef SV_INLINE

} // namespace SV_KERNEL_NS

#undef SV_KERNEL_MADD

const SvAccelerateKernelTable SV_KERNEL_TABLE = {
    &SV_KERNEL_NS::vfill, &SV_KERNEL_NS::vsmul, &SV_KERNEL_NS::vsadd, &SV_KERNEL_NS::vneg,
    &SV_KERNEL_NS::vmul,  &SV_KERNEL_NS::vsub,  &SV_KERNEL_NS::vdiv,  &SV_KERNEL_NS::svdiv,
    &SV_KERNEL_NS::vma,   &SV_KERNEL_NS::vclip, &SV_KERNEL_NS::vramp, &SV_KERNEL_NS::maxmgv,
    &SV_KERNEL_NS::vexp,
};
