// The vector layer's hot calls against the plain loops they replace, at one host block (512)
// and one oversampled block (512 x 12 = 6144). "per_item" is the time per element (per
// sample for the biquad). Each vector call runs on each instruction-set path the processor
// has; "Naive" is the plain loop, kept here as it was, out of line and with runtime strides.

#include "dsp/SvAccelerate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

// ---- The plain loops --------------------------------------------------------------------------

namespace naive
{
// noipa keeps the compiler from inlining or specialising this call, so the stride arguments stay
// runtime values and the loop is timed as a real out-of-line call.
__attribute__((noipa)) void vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C,
                                 vDSP_Stride IC, vDSP_Length N)
{
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = A[i * IA] * B[i * IB];
}

__attribute__((noipa)) void vdiv(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C,
                                 vDSP_Stride IC, vDSP_Length N)
{
    // Divides B by A, so the first operand is the divisor, as in vDSP_vdiv; the benchmark passes
    // its [1, 3] vector first for that reason.
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = B[i * IB] / A[i * IA];
}

__attribute__((noipa)) void vramp(const float* A, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    // Each element comes from its index rather than a running sum, so rounding does not build up;
    // with start 0.25 and step 0.0001, element 6143 is 0.25 + 6143 x 0.0001 = 0.8643.
    const float a = *A, b = *B;
    for (vDSP_Length i = 0; i < N; ++i) C[i * IC] = a + static_cast<float>(i) * b;
}

__attribute__((noipa)) void vexp(float* y, const float* x, const int* n)
{
    // The count comes by pointer, as in the vForce signature; a count of zero or less writes
    // nothing.
    for (int i = 0; i < *n; ++i) y[i] = std::exp(x[i]);
}

// The cascade as it was: coefficients and histories read and written through memory.
__attribute__((noipa)) void biquad(const float* coeffs, vDSP_Length M, float* delay, const float* X, vDSP_Stride IX,
                                   float* Y, vDSP_Stride IY, vDSP_Length N)
{
    for (vDSP_Length i = 0; i < N; ++i)
    {
        float x = X[i * IX];
        for (vDSP_Length s = 0; s < M; ++s)
        {
            // Five coefficients per section: three feed-forward (c[0] to c[2]) and two feedback
            // (c[3], c[4]), the feedback ones subtracted.
            const float* c = coeffs + 5 * s;
            float* xh = delay + 2 * s;
            // A section's output history is the next section's input history, so delay holds 2 x M
            // + 2 floats and each pair is shared by two neighbouring sections.
            float* yh = delay + 2 * s + 2;
            const float y = c[0] * x + c[1] * xh[0] + c[2] * xh[1] - c[3] * yh[0] - c[4] * yh[1];
            // The input history shifts only after y is computed; the output history is shifted by
            // the next section as its input, or by the step after this loop for the last section.
            xh[1] = xh[0];
            xh[0] = x;
            x = y;
        }
        // The last section has no next section, so its output history lives in the final pair.
        float* yl = delay + 2 * M;
        yl[1] = yl[0];
        yl[0] = x;
        Y[i * IY] = x;
    }
}
} // namespace naive

// ---- Harness ----------------------------------------------------------------------------------

enum Impl { naiveLoop = 0, baselinePath = 1, avx2Path = 2 };

// Selects the implementation's path for the run; false (with the benchmark skipped) when the
// processor lacks it.
bool prepare(benchmark::State& state, Impl impl)
{
#if !defined(__APPLE__)
    // The plain loop needs no path and leaves the current selection as it is.
    if (impl == naiveLoop) return true;
    // On Apple builds nothing is selected, so the Baseline and Avx2 runs call the same functions.
    const auto path = impl == avx2Path ? SvAccelerateIsa::Path::avx2 : SvAccelerateIsa::Path::baseline;
    if (! SvAccelerateIsa::select(path))
    {
        state.SkipWithError("instruction set not available");
        return false;
    }
#else
    (void) state;
    (void) impl;
#endif
    return true;
}

void finish(benchmark::State& state, std::size_t itemsPerIteration)
{
    // For example, 512 items per iteration over 100,000 iterations gives 51,200,000 items.
    const auto items = static_cast<double>(itemsPerIteration) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    // kIsRate divides by elapsed time and kInvert turns that into seconds per item.
    state.counters["per_item"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
#if !defined(__APPLE__)
    // Restores the default path, AVX2 when present and otherwise baseline, so the next benchmark
    // starts from it. This includes the Naive runs, which select nothing.
    SvAccelerateIsa::select(SvAccelerateIsa::isAvailable(SvAccelerateIsa::Path::avx2) ? SvAccelerateIsa::Path::avx2
                                                                                    : SvAccelerateIsa::Path::baseline);
#endif
}

std::vector<float> uniform(std::size_t n, float lo, float hi, unsigned seed)
{
    // Fixed seeds give every implementation the same inputs.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// ---- Benchmarks -------------------------------------------------------------------------------

void BM_vvexpf(benchmark::State& state, Impl impl)
{
    if (! prepare(state, impl)) return;
    // vvexpf takes its count as a pointer to int, so n is an int here.
    const auto n = static_cast<int>(state.range(0));
    // Inputs in [-20, 20] keep exp between about 2e-9 and 4.9e8, well inside float range.
    const auto x = uniform(static_cast<std::size_t>(n), -20.0f, 20.0f, 1u);
    std::vector<float> y(x.size());
    for (auto _ : state)
    {
        if (impl == naiveLoop) naive::vexp(y.data(), x.data(), &n);
        else vvexpf(y.data(), x.data(), &n);
        // DoNotOptimize and ClobberMemory keep the stores from being removed as unused.
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    finish(state, static_cast<std::size_t>(n));
}

void BM_vDSP_vdiv(benchmark::State& state, Impl impl)
{
    if (! prepare(state, impl)) return;
    const auto n = static_cast<vDSP_Length>(state.range(0));
    // The divisor lies in [1, 3], so the division never meets zero.
    const auto a = uniform(n, 1.0f, 3.0f, 2u);
    const auto b = uniform(n, -1.0f, 1.0f, 3u);
    std::vector<float> c(n);
    for (auto _ : state)
    {
        if (impl == naiveLoop) naive::vdiv(a.data(), 1, b.data(), 1, c.data(), 1, n);
        else vDSP_vdiv(a.data(), 1, b.data(), 1, c.data(), 1, n);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    finish(state, n);
}

// In place, as the models call it (buffer = buffer x ramp).
void BM_vDSP_vmul(benchmark::State& state, Impl impl)
{
    if (! prepare(state, impl)) return;
    const auto n = static_cast<vDSP_Length>(state.range(0));
    const auto a = uniform(n, 0.999f, 1.001f, 4u);
    auto c = uniform(n, -1.0f, 1.0f, 5u);
    for (auto _ : state)
    {
        // c is both input and output, so each iteration multiplies the previous iteration's result
        // again.
        if (impl == naiveLoop) naive::vmul(c.data(), 1, a.data(), 1, c.data(), 1, n);
        else vDSP_vmul(c.data(), 1, a.data(), 1, c.data(), 1, n);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    finish(state, n);
}

void BM_vDSP_vramp(benchmark::State& state, Impl impl)
{
    if (! prepare(state, impl)) return;
    const auto n = static_cast<vDSP_Length>(state.range(0));
    const float start = 0.25f, step = 0.0001f;
    std::vector<float> c(n);
    for (auto _ : state)
    {
        if (impl == naiveLoop) naive::vramp(&start, &step, c.data(), 1, n);
        else vDSP_vramp(&start, &step, c.data(), 1, n);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    finish(state, n);
}

// A stable cascade of M sections (lowpass-like, poles at radius 0.8 to 0.95), fed noise.
std::vector<double> benchCascade(std::size_t m)
{
    std::vector<double> c;
    for (std::size_t s = 0; s < m; ++s)
    {
        // The radius r cycles through 0.8, 0.85, 0.9 and 0.95 with s % 4, and the pole angle t
        // grows by 0.2 per section from 0.3.
        const double r = 0.8 + 0.05 * static_cast<double>(s % 4), t = 0.3 + 0.2 * static_cast<double>(s);
        // a1 and a2 place a conjugate pole pair at radius r and angle t, and g gives unity gain at
        // DC, because the numerator sums to 4g at z = 1. For s = 0: a1 ≈ -1.5285, a2 = 0.64, g ≈
        // 0.0279.
        const double a1 = -2.0 * r * std::cos(t), a2 = r * r, g = (1.0 + a1 + a2) / 4.0;
        // The coefficients are pushed in the order b0, b1, b2, a1, a2, which both
        // vDSP_biquad_CreateSetup and the plain loop read.
        c.insert(c.end(), { g, 2.0 * g, g, a1, a2 });
    }
    return c;
}

void BM_vDSP_biquad(benchmark::State& state, Impl impl)
{
    if (! prepare(state, impl)) return;
    const auto n = static_cast<vDSP_Length>(state.range(0));
    const auto m = static_cast<vDSP_Length>(state.range(1));
    const auto coeffs = benchCascade(m);
    // The setup takes doubles while the plain loop reads floats, so both get the same values in
    // their own type.
    std::vector<float> coeffsFloat(coeffs.begin(), coeffs.end());
    vDSP_biquad_Setup setup = vDSP_biquad_CreateSetup(coeffs.data(), m);
    // The history is zeroed once and carried across iterations, so every run after the first
    // continues the filter's state.
    std::vector<float> delay(2 * m + 2, 0.0f);
    const auto x = uniform(n, -1.0f, 1.0f, 6u);
    std::vector<float> y(n);
    for (auto _ : state)
    {
        if (impl == naiveLoop) naive::biquad(coeffsFloat.data(), m, delay.data(), x.data(), 1, y.data(), 1, n);
        else vDSP_biquad(setup, delay.data(), x.data(), 1, y.data(), 1, n);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    // The setup is destroyed only after the loop, because every iteration uses it.
    vDSP_biquad_DestroySetup(setup);
    finish(state, n);
}

void lengths(benchmark::internal::Benchmark* b) { b->Arg(512)->Arg(6144); }
void biquadShapes(benchmark::internal::Benchmark* b)
{
    // Six shapes: each section count with both block lengths.
    for (long m : { 1, 2, 4 })
        for (long n : { 512, 6144 }) b->Args({ n, m });
    b->ArgNames({ "N", "M" });
}

// Registers three variants per function; on a processor without AVX2 the Avx2 variant is skipped
// by prepare.
#define SV_BENCH_IMPLS(fn, shapes)                                                                                 \
    BENCHMARK_CAPTURE(fn, Naive, naiveLoop)->Apply(shapes);                                                         \
    BENCHMARK_CAPTURE(fn, Baseline, baselinePath)->Apply(shapes);                                                   \
    BENCHMARK_CAPTURE(fn, Avx2, avx2Path)->Apply(shapes)

SV_BENCH_IMPLS(BM_vvexpf, lengths);
SV_BENCH_IMPLS(BM_vDSP_vdiv, lengths);
SV_BENCH_IMPLS(BM_vDSP_vmul, lengths);
SV_BENCH_IMPLS(BM_vDSP_vramp, lengths);
// The cascade is scalar and wavefront code, the same on every path: the plain loop against ours.
BENCHMARK_CAPTURE(BM_vDSP_biquad, Naive, naiveLoop)->Apply(biquadShapes);
BENCHMARK_CAPTURE(BM_vDSP_biquad, Ours, baselinePath)->Apply(biquadShapes);

} // namespace
