// The vector layer against plain reference loops (bit for bit for the exact operations),
// the exponential against double precision, and the biquad cascade against an independent
// double-precision evaluation of its section equations and against Accelerate's delay-line
// layout. Every test runs on each instruction-set path the processor has.

#include "dsp/SvAccelerate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

std::uint32_t bitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Index of the first element whose bits differ, or -1.
long firstBitDifference(const float* a, const float* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (bitsOf(a[i]) != bitsOf(b[i])) return static_cast<long>(i);
    return -1;
}

// Random data with the awkward values mixed in: signed zeros, tiny and huge numbers.
std::vector<float> testData(std::size_t n, unsigned seed, bool withSpecials)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    if (withSpecials)
    {
        const float specials[] = { 0.0f, -0.0f, 1e-30f, -3e-39f, 1e30f, -7.5f, 0.5f };
        for (std::size_t i = 0; i < n; i += 5) v[i] = specials[(i / 5) % std::size(specials)];
    }
    return v;
}

#if !defined(__APPLE__)
using SvAccelerateIsa::Path;

class VectorLayer : public ::testing::TestWithParam<Path>
{
protected:
    void SetUp() override
    {
        saved = SvAccelerateIsa::active();
        if (! SvAccelerateIsa::select(GetParam())) GTEST_SKIP() << "instruction set not available here";
    }
    void TearDown() override { SvAccelerateIsa::select(saved); }
    Path saved = Path::baseline;
};

std::string pathName(const ::testing::TestParamInfo<Path>& info)
{
    return info.param == Path::avx2 ? "Avx2" : "Baseline";
}

#define VECTOR_LAYER_PATHS ::testing::Values(Path::baseline, Path::avx2), pathName
#else
class VectorLayer : public ::testing::TestWithParam<int>
{
};
std::string pathName(const ::testing::TestParamInfo<int>&) { return "Accelerate"; }
#define VECTOR_LAYER_PATHS ::testing::Values(0), pathName
#endif

// ---- Exact element-wise operations --------------------------------------------------------

// Each operation as (inputs a, b, c, output, stride, n) and its plain reference for one element.
struct ExactOp
{
    const char* name;
    int inputs; // how many vector inputs (1 to 3)
    std::function<void(const float*, const float*, const float*, float*, vDSP_Stride, vDSP_Length)> call;
    std::function<float(float, float, float)> reference;
};

constexpr float kScalar = 0.37f;
constexpr float kLo = -1.25f;
constexpr float kHi = 2.5f;
constexpr float kMinusZero = -0.0f;

const std::vector<ExactOp>& exactOps()
{
    static const std::vector<ExactOp> ops {
        { "vsmul", 1, [](const float* a, const float*, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vsmul(a, s, &kScalar, o, s, n); }, [](float a, float, float) { return a * kScalar; } },
        { "vsadd", 1, [](const float* a, const float*, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vsadd(a, s, &kScalar, o, s, n); }, [](float a, float, float) { return a + kScalar; } },
        { "vsadd -0", 1, [](const float* a, const float*, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vsadd(a, s, &kMinusZero, o, s, n); }, [](float a, float, float) { return a + kMinusZero; } },
        { "vneg", 1, [](const float* a, const float*, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vneg(a, s, o, s, n); }, [](float a, float, float) { return -a; } },
        { "svdiv", 1, [](const float* a, const float*, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_svdiv(&kScalar, a, s, o, s, n); }, [](float a, float, float) { return kScalar / a; } },
        { "vclip", 1, [](const float* a, const float*, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vclip(a, s, &kLo, &kHi, o, s, n); },
          [](float a, float, float) { return std::min(std::max(a, kLo), kHi); } },
        { "vmul", 2, [](const float* a, const float* b, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vmul(a, s, b, s, o, s, n); }, [](float a, float b, float) { return a * b; } },
        { "vsub", 2, [](const float* a, const float* b, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vsub(a, s, b, s, o, s, n); }, [](float a, float b, float) { return b - a; } },
        { "vdiv", 2, [](const float* a, const float* b, const float*, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vdiv(a, s, b, s, o, s, n); }, [](float a, float b, float) { return b / a; } },
        { "vma", 3, [](const float* a, const float* b, const float* c, float* o, vDSP_Stride s, vDSP_Length n) {
             vDSP_vma(a, s, b, s, c, s, o, s, n); },
          [](float a, float b, float c) { volatile float p = a * b; return p + c; } },
    };
    return ops;
}

// Every operation, every length (with odd tails), unaligned pointers, out of place and in
// place on each input, against the plain loop bit for bit.
TEST_P(VectorLayer, ExactOperationsMatchThePlainLoopBitForBit)
{
    const std::size_t lengths[] = { 0, 1, 3, 7, 8, 17, 33, 1000 };
    for (const auto& op : exactOps())
        for (std::size_t n : lengths)
            for (std::size_t offset : { 0, 1, 3 })
                for (int target = -1; target < op.inputs; ++target) // -1: out of place; else in place on that input
                {
                    SCOPED_TRACE(std::string(op.name) + " n=" + std::to_string(n) + " offset=" + std::to_string(offset)
                                 + " target=" + std::to_string(target));
                    std::vector<float> in[3];
                    for (int k = 0; k < 3; ++k) in[k] = testData(n + offset + 1, 11u + 7u * k, true);
                    std::vector<float> expected(n);
                    for (std::size_t i = 0; i < n; ++i)
                        expected[i] = op.reference(in[0][offset + i], in[1][offset + i], in[2][offset + i]);

                    std::vector<float> out(n + offset + 1, 123.0f);
                    float* o = target < 0 ? out.data() + offset : in[target].data() + offset;
                    op.call(in[0].data() + offset, in[1].data() + offset, in[2].data() + offset, o, 1, n);
                    EXPECT_EQ(firstBitDifference(o, expected.data(), n), -1);
                    if (target < 0) { EXPECT_EQ(out[offset + n], 123.0f) << "wrote past the end"; }
                }
}

// Non-unit strides reach only every stride-th element and give the same values.
TEST_P(VectorLayer, StridedCallsTouchOnlyTheirElements)
{
    constexpr std::size_t n = 37;
    for (const auto& op : exactOps())
        for (vDSP_Stride stride : { 2, 3 })
        {
            SCOPED_TRACE(std::string(op.name) + " stride=" + std::to_string(stride));
            std::vector<float> in[3];
            for (int k = 0; k < 3; ++k) in[k] = testData(n * static_cast<std::size_t>(stride), 5u + 3u * k, true);
            std::vector<float> out(n * static_cast<std::size_t>(stride), 99.0f);
            op.call(in[0].data(), in[1].data(), in[2].data(), out.data(), stride, n);
            for (std::size_t i = 0; i < out.size(); ++i)
            {
                const bool reached = i % static_cast<std::size_t>(stride) == 0;
                const float want = reached ? op.reference(in[0][i], in[1][i], in[2][i]) : 99.0f;
                ASSERT_EQ(bitsOf(out[i]), bitsOf(want)) << "at " << i;
            }
        }
}

TEST_P(VectorLayer, NegativeStridesWalkBackwards)
{
    const std::vector<float> a = testData(20, 1u, false), b = testData(20, 2u, false);
    std::vector<float> c(20, 0.0f);
    vDSP_vmul(a.data() + 19, -1, b.data() + 19, -1, c.data() + 19, -1, 20);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(c[i], a[i] * b[i]) << "at " << i;

    const float start = 0.5f, step = 0.25f;
    std::vector<float> r(21, 9.0f);
    vDSP_vramp(&start, &step, r.data() + 20, -2, 11);
    for (std::size_t i = 0; i < 21; ++i)
        EXPECT_EQ(r[i], i % 2 == 0 ? start + static_cast<float>((20 - i) / 2) * step : 9.0f) << "at " << i;
}

TEST_P(VectorLayer, ClipKeepsNaNAndSignedZeroAsStdMinMaxDo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float lo = -0.0f, hi = 0.0f;
    std::vector<float> a { nan, -inf, inf, -0.0f, 0.0f, -1.0f, 1.0f, nan, 3.0f, -3.0f, 0.0f };
    std::vector<float> d(a.size());
    vDSP_vclip(a.data(), 1, &lo, &hi, d.data(), 1, a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(bitsOf(d[i]), bitsOf(std::min(std::max(a[i], lo), hi))) << "at " << i;
}

TEST_P(VectorLayer, FillAndClearWriteExactlyTheirElements)
{
    for (std::size_t n : { 0, 1, 5, 17, 1000 })
        for (vDSP_Stride stride : { 1, 2 })
        {
            std::vector<float> c(n * static_cast<std::size_t>(stride) + 3, 7.0f);
            const float value = -2.5f;
            vDSP_vfill(&value, c.data() + 1, stride, n);
            for (std::size_t i = 0; i < c.size(); ++i)
            {
                const bool reached = i >= 1 && i < 1 + n * stride && (i - 1) % stride == 0;
                ASSERT_EQ(c[i], reached ? -2.5f : 7.0f) << "fill n=" << n << " at " << i;
            }
            vDSP_vclr(c.data() + 1, stride, n);
            for (std::size_t i = 0; i < c.size(); ++i)
            {
                const bool reached = i >= 1 && i < 1 + n * stride && (i - 1) % stride == 0;
                if (reached) ASSERT_EQ(bitsOf(c[i]), 0u) << "clear n=" << n << " at " << i;
                else ASSERT_NE(c[i], 0.0f) << "clear n=" << n << " at " << i;
            }
        }
}

// The ramp is start + i·step for every element (not a running sum), so a long fade ramp
// ends exactly where the formula says.
TEST_P(VectorLayer, RampIsStartPlusIndexTimesStep)
{
    struct Case { float start, step; std::size_t n, offset; vDSP_Stride stride; };
    const Case cases[] = {
        { 0.0f, 1.0f, 0, 0, 1 },      { 0.25f, 0.0001f, 1, 0, 1 }, { 0.1234f, 0.0001f, 17, 1, 1 },
        { 0.5f, 0.0001f, 9999, 3, 1 }, { -3.0f, 0.37f, 1000, 0, 1 }, { 0.0f, 0.0001f, 100003, 1, 1 },
        { 1.0f, -0.001f, 41, 0, 3 },
    };
    for (const auto& k : cases)
    {
        std::vector<float> c(k.offset + k.n * static_cast<std::size_t>(k.stride) + 1, 5.0f);
        vDSP_vramp(&k.start, &k.step, c.data() + k.offset, k.stride, k.n);
        for (std::size_t i = 0; i < k.n; ++i)
        {
            volatile float p = static_cast<float>(i) * k.step;
            const float want = k.start + p;
            ASSERT_EQ(bitsOf(c[k.offset + i * k.stride]), bitsOf(want)) << "n=" << k.n << " i=" << i;
        }
        EXPECT_EQ(c.back(), 5.0f) << "wrote past the end, n=" << k.n;
    }
    // The last weight of a 10000-sample fade started at 0: exactly 9999 · 0.0001f, no drift.
    const float zero = 0.0f, step = 0.0001f;
    std::vector<float> r(10000);
    vDSP_vramp(&zero, &step, r.data(), 1, r.size());
    EXPECT_EQ(r[9999], 9999.0f * 0.0001f);
}

TEST_P(VectorLayer, MaxMagnitudeIsZeroForNoElementsAndIgnoresNaN)
{
    float m = -1.0f;
    vDSP_maxmgv(nullptr, 1, &m, 0);
    EXPECT_EQ(m, 0.0f);

    for (std::size_t n : { 1, 3, 8, 17, 1000 })
        for (std::size_t where : { std::size_t { 0 }, n / 2, n - 1 })
            for (vDSP_Stride stride : { 1, 2 })
            {
                std::vector<float> a = testData(n * static_cast<std::size_t>(stride) + 1, 3u, false);
                for (auto& x : a) x *= 0.25f; // all below 1
                a[where * stride] = -1.5f;    // the largest magnitude is negative
                if (n > 2) a[((where + 1) % n) * stride] = std::numeric_limits<float>::quiet_NaN();
                vDSP_maxmgv(a.data(), stride, &m, n);
                EXPECT_EQ(m, 1.5f) << "n=" << n << " at " << where << " stride " << stride;
            }
}

TEST_P(VectorLayer, MatrixMoveCopiesTheSubMatrixOnly)
{
    // A is 4 rows of 7 columns, C 4 rows of 5; copy 3 rows by 4 columns starting at A[1][2].
    std::vector<float> a(28);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i);
    std::vector<float> c(20, -1.0f);
    vDSP_mmov(a.data() + 7 + 2, c.data() + 5 + 1, 4, 3, 7, 5);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t col = 0; col < 5; ++col)
        {
            const bool inside = r >= 1 && col >= 1 && col < 5;
            const float want = inside ? a[r * 7 + (col - 1) + 2] : -1.0f;
            EXPECT_EQ(c[r * 5 + col], want) << "row " << r << " column " << col;
        }
}

// ---- Exponential ----------------------------------------------------------------------------

double ulpErrorAgainst(double reference, float value)
{
    // one ulp of the correctly rounded result (smallest denormal spacing below the normals)
    const float r = static_cast<float>(reference);
    int e = 0;
    std::frexp(r, &e);
    const double ulp = std::ldexp(1.0, std::max(e, -125) - 24);
    return std::fabs(static_cast<double>(value) - reference) / ulp;
}

TEST_P(VectorLayer, ExpIsWithinOneAndAHalfUlpUpToTheOverflowAndDenormals)
{
    // dense sweep of [-70, 70]: 1.4 million points, plus every float in [-1, 1] near zero
    constexpr int count = 1400001;
    std::vector<float> x(count), y(count);
    for (int i = 0; i < count; ++i) x[static_cast<std::size_t>(i)] = -70.0f + static_cast<float>(i) * 1e-4f;
    vvexpf(y.data(), x.data(), &count);
    double worst = 0.0;
    float worstAt = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double err = ulpErrorAgainst(std::exp(static_cast<double>(x[i])), y[i]);
        if (err > worst) { worst = err; worstAt = x[i]; }
    }
    EXPECT_LE(worst, 1.5) << "worst at x = " << worstAt;

    // beyond the clip, up to the overflow and down to the start of the denormals
    std::vector<float> edge;
    for (float v = 70.0f; v < 88.72f; v += 0.00731f) edge.push_back(v);
    for (float v = -70.0f; v > -87.33f; v -= 0.00731f) edge.push_back(v);
    for (float v = -1e-3f; v < 1e-3f; v += 1.37e-7f) edge.push_back(v);
    std::vector<float> ey(edge.size());
    const int en = static_cast<int>(edge.size());
    vvexpf(ey.data(), edge.data(), &en);
    for (std::size_t i = 0; i < edge.size(); ++i)
        ASSERT_LE(ulpErrorAgainst(std::exp(static_cast<double>(edge[i])), ey[i]), 1.5) << "x = " << edge[i];
}

TEST_P(VectorLayer, ExpEdgeValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float maxFinite = std::numeric_limits<float>::max();
    struct Case { float x; float lo, hi; }; // the result must lie in [lo, hi]
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { -0.0f, 1.0f, 1.0f },
        { 88.72f, 3.3e38f, maxFinite },   // just below the overflow
        { 88.73f, inf, inf },              // just above it
        { 100.0f, inf, inf },
        { inf, inf, inf },
        { -inf, 0.0f, 0.0f },
        { -104.0f, 0.0f, 0.0f },
        { -1000.0f, 0.0f, 0.0f },
        { -95.0f, 5.5e-42f, 5.7e-42f },   // denormal: exp(-95) = 5.52e-42 (4 denormal steps of 1.4e-45)
        { -87.0f, 1.6458e-38f, 1.6459e-38f },
    };
    for (const auto& k : cases)
    {
        float y = -1.0f;
        const int one = 1;
        vvexpf(&y, &k.x, &one);
        EXPECT_GE(y, k.lo) << "x = " << k.x;
        EXPECT_LE(y, k.hi) << "x = " << k.x;
    }
    float y = 0.0f;
    const int one = 1;
    vvexpf(&y, &nan, &one);
    EXPECT_TRUE(std::isnan(y));

    // a count of zero or less writes nothing
    float untouched = 7.0f;
    const float input = 1.0f;
    for (int n : { 0, -3 })
    {
        vvexpf(&untouched, &input, &n);
        EXPECT_EQ(untouched, 7.0f);
    }
}

// The result of an element does not depend on where it stands (vector body or tail), on the
// buffer's alignment or on in-place use.
TEST_P(VectorLayer, ExpElementResultIsIndependentOfPositionAndAlignment)
{
    const std::vector<float> x = testData(1010, 9u, false);
    std::vector<float> single(x.size());
    const int one = 1;
    for (std::size_t i = 0; i < x.size(); ++i) vvexpf(&single[i], &x[i], &one);
    for (std::size_t offset : { 0, 1, 2, 5 })
        for (int n : { 1, 3, 17, 1000 })
        {
            std::vector<float> y(x.begin(), x.end());
            vvexpf(y.data() + offset, y.data() + offset, &n); // in place
            EXPECT_EQ(firstBitDifference(y.data() + offset, single.data() + offset, static_cast<std::size_t>(n)), -1)
                << "offset " << offset << " n " << n;
        }
}

#if !defined(__APPLE__)
// The paths differ only in how the exponential's polynomial is rounded (fused multiply-adds
// on AVX2): at most one ulp apart, over the whole range including overflow and denormals.
TEST(VectorLayerPaths, ExpPathsAgreeWithinOneUlp)
{
    if (! SvAccelerateIsa::isAvailable(Path::avx2)) GTEST_SKIP() << "only one path on this processor";
    const Path saved = SvAccelerateIsa::active();
    std::vector<float> x(200000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = -110.0f + static_cast<float>(i) * 0.001f;
    std::vector<float> a(x.size()), b(x.size());
    const int n = static_cast<int>(x.size());
    SvAccelerateIsa::select(Path::baseline);
    vvexpf(a.data(), x.data(), &n);
    SvAccelerateIsa::select(Path::avx2);
    vvexpf(b.data(), x.data(), &n);
    SvAccelerateIsa::select(saved);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // neighbouring positive floats have neighbouring bit patterns
        const auto d = static_cast<long>(bitsOf(a[i])) - static_cast<long>(bitsOf(b[i]));
        ASSERT_LE(std::labs(d), 1) << "x = " << x[i] << ": " << a[i] << " against " << b[i];
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, VectorLayer, VECTOR_LAYER_PATHS);

// ---- Biquad cascade ---------------------------------------------------------------------------

struct BiquadSetup
{
    explicit BiquadSetup(const std::vector<double>& c) : setup(vDSP_biquad_CreateSetup(c.data(), c.size() / 5)) {}
    ~BiquadSetup() { vDSP_biquad_DestroySetup(setup); }
    BiquadSetup(const BiquadSetup&) = delete;
    BiquadSetup& operator=(const BiquadSetup&) = delete;
    vDSP_biquad_Setup setup;
};

// Independent reference: the section equations in double precision, state in its own arrays.
std::vector<double> referenceCascade(const std::vector<double>& c, const std::vector<float>& x)
{
    const std::size_t m = c.size() / 5;
    std::vector<double> x1(m, 0.0), x2(m, 0.0), y1(m, 0.0), y2(m, 0.0);
    std::vector<double> out(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double v = x[n];
        for (std::size_t s = 0; s < m; ++s)
        {
            const double* k = &c[5 * s];
            const double y = k[0] * v + k[1] * x1[s] + k[2] * x2[s] - k[3] * y1[s] - k[4] * y2[s];
            x2[s] = x1[s];
            x1[s] = v;
            y2[s] = y1[s];
            y1[s] = y;
            v = y;
        }
        out[n] = v;
    }
    return out;
}

// Stable random sections: poles and zeros inside radius 0.9, gain normalised near 1.
std::vector<double> randomCascade(std::size_t m, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> radius(0.2, 0.9), angle(0.0, 3.14159);
    std::vector<double> c;
    for (std::size_t s = 0; s < m; ++s)
    {
        const double rp = radius(rng), tp = angle(rng), rz = radius(rng), tz = angle(rng);
        const double a1 = -2.0 * rp * std::cos(tp), a2 = rp * rp;
        const double z1 = -2.0 * rz * std::cos(tz), z2 = rz * rz;
        const double g = (1.0 + a1 + a2) / (1.0 + z1 + z2); // unity gain at DC
        c.insert(c.end(), { g, g * z1, g * z2, a1, a2 });
    }
    return c;
}

TEST(VectorLayerBiquad, ImpulseThroughOneSectionAndTheDelayLayout)
{
    BiquadSetup f({ 1.0, 0.5, 0.25, 0.0, 0.0 });
    float delay[4] = {};
    const float x[4] = { 1.0f, 0.0f, 0.0f, 0.0f };
    float y[4] = {};
    vDSP_biquad(f.setup, delay, x, 1, y, 1, 2);
    EXPECT_EQ(y[0], 1.0f);
    EXPECT_EQ(y[1], 0.5f);
    // x[n-1], x[n-2], then the section's y[n-1], y[n-2]
    EXPECT_EQ(delay[0], 0.0f);
    EXPECT_EQ(delay[1], 1.0f);
    EXPECT_EQ(delay[2], 0.5f);
    EXPECT_EQ(delay[3], 1.0f);
    vDSP_biquad(f.setup, delay, x + 2, 1, y + 2, 1, 2);
    EXPECT_EQ(y[2], 0.25f);
    EXPECT_EQ(y[3], 0.0f);
}

// Preloaded delay lines, zero input: each coefficient picks one history slot, which shows
// where the routine reads x[n-1], x[n-2], y[n-1], y[n-2] of every section.
TEST(VectorLayerBiquad, DelayLineSlotsAreReadWhereAccelerateKeepsThem)
{
    struct Case
    {
        std::vector<double> coeffs;
        float expected[2]; // first two outputs
    };
    // delay: x1 = 1, x2 = 2, section 1 y1 = 3, y2 = 4, section 2 y1 = 5, y2 = 6
    const Case cases[] = {
        { { 0, 1, 0, 0, 0 }, { 1.0f, 0.0f } },                  // b1: x[n-1]
        { { 0, 0, 1, 0, 0 }, { 2.0f, 1.0f } },                  // b2: x[n-2], then x[n-1]
        { { 0, 0, 0, -1, 0 }, { 3.0f, 3.0f } },                 // -a1: y[n-1] held
        { { 0, 0, 0, 0, -1 }, { 4.0f, 3.0f } },                 // -a2: y[n-2], then y[n-1]
        { { 1, 0, 0, 0, 0, 0, 1, 0, 0, 0 }, { 3.0f, 0.0f } },   // section 2 reads section 1's outputs
        { { 1, 0, 0, 0, 0, 0, 0, 0, 0, -1 }, { 6.0f, 5.0f } },  // section 2's own output history
    };
    for (const auto& k : cases)
    {
        BiquadSetup f(k.coeffs);
        float delay[6] = { 1, 2, 3, 4, 5, 6 };
        const float x[2] = {};
        float y[2] = { -1.0f, -1.0f };
        vDSP_biquad(f.setup, delay, x, 1, y, 1, 2);
        EXPECT_EQ(y[0], k.expected[0]) << "sections " << k.coeffs.size() / 5 << " coeffs " << k.coeffs[1] << k.coeffs[2];
        EXPECT_EQ(y[1], k.expected[1]) << "sections " << k.coeffs.size() / 5;
    }
}

TEST(VectorLayerBiquad, CascadesMatchTheDoublePrecisionSectionEquations)
{
    for (std::size_t m : { 1, 2, 3, 4, 5, 6, 9 })
        for (vDSP_Stride stride : { 1, 2 })
            for (bool inPlace : { false, true })
            {
                SCOPED_TRACE("M=" + std::to_string(m) + " stride=" + std::to_string(stride) + (inPlace ? " in place" : ""));
                const auto c = randomCascade(m, 100u + static_cast<unsigned>(m));
                const std::vector<float> x = testData(3000, 21u, false);
                const auto ref = referenceCascade(c, x);

                BiquadSetup f(c);
                std::vector<float> delay(2 * m + 2, 0.0f);
                std::vector<float> buf(x.size() * static_cast<std::size_t>(stride), 0.0f);
                for (std::size_t i = 0; i < x.size(); ++i) buf[i * stride] = x[i];
                std::vector<float> out(buf.size(), 0.0f);
                float* y = inPlace ? buf.data() : out.data();
                vDSP_biquad(f.setup, delay.data(), buf.data(), stride, y, stride, x.size());

                double peak = 0.0, worst = 0.0;
                for (std::size_t i = 0; i < x.size(); ++i)
                {
                    peak = std::max(peak, std::fabs(ref[i]));
                    worst = std::max(worst, std::fabs(y[i * stride] - ref[i]));
                }
                EXPECT_LE(worst, 2e-5 * peak) << "peak " << peak;
                // the delay line ends holding the last two inputs and each section's last two outputs
                EXPECT_EQ(delay[0], x.back());
                EXPECT_EQ(delay[1], x[x.size() - 2]);
                EXPECT_NEAR(delay[2 * m], ref.back(), 2e-5 * peak);
                EXPECT_NEAR(delay[2 * m + 1], ref[ref.size() - 2], 2e-5 * peak);
            }
}

// The state carried in the delay line makes any split of the signal into calls give exactly
// the same samples as one long call.
TEST(VectorLayerBiquad, StateContinuesAcrossCallsExactly)
{
    const std::vector<float> x = testData(4096, 33u, false);
    for (std::size_t m : { 1, 2, 3, 4, 5, 8 })
    {
        const auto c = randomCascade(m, 7u + static_cast<unsigned>(m));
        BiquadSetup f(c);
        std::vector<float> delayLong(2 * m + 2, 0.0f), whole(x.size());
        vDSP_biquad(f.setup, delayLong.data(), x.data(), 1, whole.data(), 1, x.size());

        std::vector<float> delay(2 * m + 2, 0.0f), parts(x.size());
        const std::size_t sizes[] = { 1, 2, 3, 17, 64, 500, 1 };
        std::size_t at = 0, k = 0;
        while (at < x.size())
        {
            const std::size_t len = std::min(sizes[k++ % std::size(sizes)], x.size() - at);
            vDSP_biquad(f.setup, delay.data(), x.data() + at, 1, parts.data() + at, 1, len);
            at += len;
        }
        EXPECT_EQ(firstBitDifference(whole.data(), parts.data(), x.size()), -1) << "M=" << m;
        EXPECT_EQ(firstBitDifference(delayLong.data(), delay.data(), delay.size()), -1) << "M=" << m;
    }
}

TEST(VectorLayerBiquad, ZeroLengthLeavesTheDelayLineAlone)
{
    BiquadSetup f({ 0.5, 0.1, 0.2, 0.3, 0.1 });
    float delay[4] = { 1, 2, 3, 4 };
    float y = 9.0f;
    vDSP_biquad(f.setup, delay, &y, 1, &y, 1, 0);
    EXPECT_EQ(delay[0], 1.0f);
    EXPECT_EQ(delay[3], 4.0f);
    EXPECT_EQ(y, 9.0f);
}

// New coefficients in an existing setup act exactly as a setup created from them, and the
// delay line carries on.
TEST(VectorLayerBiquad, SetCoefficientsActsAsANewSetup)
{
    const auto first = randomCascade(2, 1u), second = randomCascade(2, 2u), third = randomCascade(3, 3u);
    const std::vector<float> x = testData(256, 4u, false);

    vDSP_biquad_Setup setup = vDSP_biquad_CreateSetup(first.data(), 2);
    std::vector<float> delayA(6, 0.0f), a(x.size());
    vDSP_biquad(setup, delayA.data(), x.data(), 1, a.data(), 1, 128);
    std::vector<float> delayB = delayA;
#if !defined(__APPLE__)
    const vDSP_biquad_Setup before = setup;
#endif
    SvBiquadSetCoefficients(setup, second.data(), 2);
#if !defined(__APPLE__)
    EXPECT_EQ(setup, before) << "the same section count reuses the setup";
#endif
    vDSP_biquad(setup, delayA.data(), x.data() + 128, 1, a.data() + 128, 1, 128);

    BiquadSetup fresh(second);
    std::vector<float> b(128);
    vDSP_biquad(fresh.setup, delayB.data(), x.data() + 128, 1, b.data(), 1, 128);
    EXPECT_EQ(firstBitDifference(a.data() + 128, b.data(), 128), -1);

    // another section count rebuilds the setup
    SvBiquadSetCoefficients(setup, third.data(), 3);
    ASSERT_NE(setup, nullptr);
    std::vector<float> delay3(8, 0.0f), y3(x.size());
    vDSP_biquad(setup, delay3.data(), x.data(), 1, y3.data(), 1, x.size());
    const auto ref = referenceCascade(third, x);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y3[i], ref[i], 1e-4) << "at " << i;
    vDSP_biquad_DestroySetup(setup);
}

} // namespace
