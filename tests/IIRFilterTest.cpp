#include "dsp/SvIIRFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<SvIIRFilter> makeFilter(int order, bool biquad)
{
    std::unique_ptr<SvIIRFilter> f;
    SvIIRFilter::createFilter(f, order, biquad);
    return f;
}

// An independent direct-form reference: normalise, then the textbook difference equation in
// double precision, summed left to right, with the 1e-18 flush.
std::vector<float> referenceDirectForm(const std::vector<double>& c, const std::vector<float>& in)
{
    const int n = static_cast<int>(c.size()) / 2 - 1;
    const double a0 = c[static_cast<size_t>(n + 1)];
    std::vector<double> xs(static_cast<size_t>(n), 0.0), ys(static_cast<size_t>(n), 0.0);
    std::vector<float> out;
    for (float v : in)
    {
        double acc = (c[0] / a0) * static_cast<double>(v);
        for (int k = 1; k <= n; ++k)
            acc += (c[static_cast<size_t>(k)] / a0) * xs[static_cast<size_t>(k - 1)];
        for (int k = 1; k <= n; ++k)
            acc -= (c[static_cast<size_t>(n + 1 + k)] / a0) * ys[static_cast<size_t>(k - 1)];
        if (std::fabs(acc) < static_cast<double>(1e-18f))
            acc = 0.0;
        for (int k = n - 1; k > 0; --k)
        {
            xs[static_cast<size_t>(k)] = xs[static_cast<size_t>(k - 1)];
            ys[static_cast<size_t>(k)] = ys[static_cast<size_t>(k - 1)];
        }
        xs[0] = static_cast<double>(v);
        ys[0] = acc;
        out.push_back(static_cast<float>(acc));
    }
    return out;
}

std::vector<float> testSignal(int length)
{
    std::vector<float> v;
    for (int i = 0; i < length; ++i)
        v.push_back(static_cast<float>(std::sin(0.37 * i) + 0.3 * std::cos(2.1 * i + 0.4)));
    return v;
}

// Stable, unnormalised designs of each order (a0 != 1 on purpose).
const std::vector<std::vector<double>> designs {
    { 0.3, -0.1, 2.0, -1.6 },
    { 0.2, 0.4, 0.2, 1.5, -1.8, 0.9 },
    { 0.1, 0.2, 0.2, 0.1, 3.0, -4.2, 2.7, -0.6 },
    { 0.05, -0.02, 0.1, 0.03, 0.01, 2.0, -2.4, 1.8, -0.6, 0.1 },
    { 0.1, 0.1, 0.0, -0.1, 0.05, 0.02, 1.0, -0.5, 0.3, -0.1, 0.05, -0.01 },
};
} // namespace

TEST(IIRFilter, DirectFormsMatchTheDifferenceEquationForEveryOrder)
{
    const auto in = testSignal(300);
    for (size_t d = 0; d < designs.size(); ++d)
    {
        const int order = static_cast<int>(d) + 1;
        SCOPED_TRACE(order);
        const auto expected = referenceDirectForm(designs[d], in);

        // Out of place in two blocks (the histories carry over), then in place in one.
        auto f = makeFilter(order, false);
        f->setCoeffIIRFilter(designs[d].data());
        std::vector<float> out(in.size(), 99.0f);
        f->applyIIRFilter(in.data(), out.data(), 117);
        f->applyIIRFilter(in.data() + 117, out.data() + 117, static_cast<int>(in.size()) - 117);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << i;

        auto g = makeFilter(order, false);
        g->setCoeffIIRFilter(designs[d].data());
        auto buf = in;
        g->applyIIRFilter(buf.data(), static_cast<int>(buf.size()));
        EXPECT_EQ(buf, expected);
    }
}

TEST(IIRFilter, CoefficientsAreDividedByA0)
{
    const double c[] { 2.0, 0.0, 2.0, 0.0 };
    auto f = makeFilter(1, false);
    f->setCoeffIIRFilter(c);
    std::vector<float> buf { 1.0f, -0.25f, 3.5f, 1e-3f };
    const auto in = buf;
    f->applyIIRFilter(buf.data(), 4);
    EXPECT_EQ(buf, in);
}

TEST(IIRFilter, DecayFlushesToExactZeroBelowTheGuard)
{
    // y = x + 0.5·y[n-1]: an impulse decays as 2^-n; 2^-59 > 1e-18 > 2^-60.
    const double c[] { 1.0, 0.0, 1.0, -0.5 };
    auto f = makeFilter(1, false);
    f->setCoeffIIRFilter(c);
    std::vector<float> buf(100, 0.0f);
    buf[0] = 1.0f;
    f->applyIIRFilter(buf.data(), 100);
    EXPECT_EQ(buf[59], std::ldexp(1.0f, -59));
    for (int i = 60; i < 100; ++i)
        ASSERT_EQ(buf[static_cast<size_t>(i)], 0.0f) << i;

    // The threshold is the float 1e-18 widened, not the double 1e-18.
    struct Case { double gain; bool flushed; };
    for (const Case cs : { Case { 1.00000003e-18, true }, Case { 1.0000001e-18, false }, Case { -1.00000003e-18, true } })
    {
        const double k[] { cs.gain, 0.0, 1.0, 0.0 };
        f->setCoeffIIRFilter(k);
        float x = 1.0f;
        f->applyIIRFilter(&x, 1);
        EXPECT_EQ(x == 0.0f, cs.flushed) << cs.gain;
    }
}

TEST(IIRFilter, NewCoefficientsRestartDirectFormButNotCascade)
{
    const double lp[] { 0.2, 0.2, 1.0, -0.6 };
    auto f = makeFilter(1, false);
    f->setCoeffIIRFilter(lp);
    std::vector<float> buf(20, 1.0f);
    f->applyIIRFilter(buf.data(), 20);
    f->setCoeffIIRFilter(lp);
    float x = 1.0f;
    f->applyIIRFilter(&x, 1);
    EXPECT_EQ(x, static_cast<float>(0.2)); // only b0·x0: the histories were cleared

    // One section: y = 0.5·x + 0.5·x[n-1]; after new coefficients x[n-1] still counts.
    const double sec[] { 1.0, 1.0, 0.0, 2.0, 0.0, 0.0 };
    auto c = makeFilter(1, true);
    c->setCoeffIIRFilter(sec);
    float a = 1.0f;
    c->applyIIRFilter(&a, 1);
    EXPECT_EQ(a, 0.5f);
    c->setCoeffIIRFilter(sec);
    float b = 0.0f;
    c->applyIIRFilter(&b, 1);
    EXPECT_EQ(b, 0.5f);
}

TEST(IIRFilter, CascadeComputesSectionsInSinglePrecisionInSeries)
{
    // Two unnormalised sections; the reference chains the section equations in float.
    const double c[] { 0.3, 0.5, 0.2, 2.0, -0.5, 0.25, 1.0, -1.0, 0.5, 4.0, 1.0, 0.5 };
    auto f = makeFilter(2, true);
    f->setCoeffIIRFilter(c);
    const auto in = testSignal(64);
    auto buf = in;
    f->applyIIRFilter(buf.data(), 30);
    f->applyIIRFilter(buf.data() + 30, 34);

    float x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};
    for (size_t i = 0; i < in.size(); ++i)
    {
        float v = in[i];
        for (int s = 0; s < 2; ++s)
        {
            const double* k = c + 6 * s;
            const float b0 = static_cast<float>(k[0] / k[3]), b1 = static_cast<float>(k[1] / k[3]),
                        b2 = static_cast<float>(k[2] / k[3]), a1 = static_cast<float>(k[4] / k[3]),
                        a2 = static_cast<float>(k[5] / k[3]);
            const float y = b0 * v + b1 * x1[s] + b2 * x2[s] - a1 * y1[s] - a2 * y2[s];
            x2[s] = x1[s];
            x1[s] = v;
            y2[s] = y1[s];
            y1[s] = y;
            v = y;
        }
        ASSERT_NEAR(buf[i], v, 1e-6f) << i;
    }
}

TEST(IIRFilter, UnsupportedWorkLeavesBuffersUntouched)
{
    // Order 6 is not computed.
    std::vector<double> c6(14, 1.0);
    auto f6 = makeFilter(6, false);
    f6->setCoeffIIRFilter(c6.data());
    std::vector<float> out(8, 7.0f);
    const std::vector<float> in(8, 1.0f);
    f6->applyIIRFilter(in.data(), out.data(), 8);
    EXPECT_EQ(out, std::vector<float>(8, 7.0f));

    // No double-precision filtering.
    const double c[] { 2.0, 1.0, 1.0, 0.5 };
    auto f = makeFilter(1, false);
    f->setCoeffIIRFilter(c);
    std::vector<double> d { 1.0, 2.0, 3.0 };
    f->applyIIRFilter(d.data(), 3);
    std::vector<double> d2(3, -1.0);
    f->applyIIRFilter(d.data(), d2.data(), 3);
    EXPECT_EQ(d, (std::vector<double> { 1.0, 2.0, 3.0 }));
    EXPECT_EQ(d2, std::vector<double>(3, -1.0));

    // numSamples <= 0 keeps the histories.
    float x = 1.0f;
    f->applyIIRFilter(&x, 1);
    f->applyIIRFilter(&x, 0);
    f->applyIIRFilter(&x, -3);
    double y1 = 0.0;
    f->getDlyLine(&y1);
    EXPECT_EQ(y1, 2.0);
}

TEST(IIRFilter, FirstOrderStateAccess)
{
    auto f = makeFilter(1, false);
    const double c[] { 1.0, 0.0, 1.0, -0.5 };
    const double y0 = 8.0;
    f->setCoeffIIRFilter(c, &y0);
    float x = 0.0f;
    f->applyIIRFilter(&x, 1);
    EXPECT_EQ(x, 4.0f); // 0.5·y[n-1]

    const double nine = 9.0;
    f->setDlyLine(&nine);
    double got = 0.0;
    f->getDlyLine(&got);
    EXPECT_EQ(got, 9.0);

    // Any other filter ignores the first-order calls and writes nothing.
    auto f2 = makeFilter(2, false);
    const double c2[] { 1.0, 0.0, 0.0, 1.0, 0.0, 0.0 };
    f2->setCoeffIIRFilter(c2);
    f2->setCoeffIIRFilter(c, &y0);
    f2->setDlyLine(&nine);
    double untouched = -1.0;
    f2->getDlyLine(&untouched);
    EXPECT_EQ(untouched, -1.0);
    float v = 3.0f;
    f2->applyIIRFilter(&v, 1);
    EXPECT_EQ(v, 3.0f); // still the pass-through design, no history
}

// The steady state for a constant input: the filter then puts out that input times its gain at
// 0 Hz from the first sample on (worked out by hand below), and keeps doing so.
TEST(IIRFilter, SteadyStateHoldsTheGainAtZeroHertzTimesTheInput)
{
    // (0.2 + 0.3 z^-1 + 0.1 z^-2) / (2 - z^-1 + 0.6 z^-2): gain at z = 1 is 0.6 / 1.6 = 0.375.
    auto direct = makeFilter(2, false);
    const double dc[] { 0.2, 0.3, 0.1, 2.0, -1.0, 0.6 };
    direct->setCoeffIIRFilter(dc);
    EXPECT_DOUBLE_EQ(direct->setSteadyState(2.0), 0.75);
    std::vector<float> x(64, 2.0f);
    direct->applyIIRFilter(x.data(), 64);
    for (float y : x)
        EXPECT_NEAR(y, 0.75f, 1e-7f);

    // A highpass (b0 = -b1) passes no constant: exactly 0, sample after sample.
    auto highpass = makeFilter(1, false);
    const double hp[] { 0.99, -0.99, 1.0, -0.98 };
    highpass->setCoeffIIRFilter(hp);
    EXPECT_EQ(highpass->setSteadyState(191.7), 0.0);
    std::vector<float> h(64, 191.7f);
    highpass->applyIIRFilter(h.data(), 64);
    EXPECT_EQ(h, std::vector<float>(64, 0.0f));

    // Cascade: section 1 (1) / (1 - 0.5 z^-1) has gain 2, section 2 (0.25 + 0.25 z^-1) / (1) gain 0.5.
    auto cascade = makeFilter(2, true);
    const double cc[] { 1.0, 0.0, 0.0, 1.0, -0.5, 0.0, 0.25, 0.25, 0.0, 1.0, 0.0, 0.0 };
    cascade->setCoeffIIRFilter(cc);
    EXPECT_EQ(cascade->setSteadyState(3.0), 3.0);
    std::vector<float> c(64, 3.0f);
    cascade->applyIIRFilter(c.data(), 64);
    EXPECT_EQ(c, std::vector<float>(64, 3.0f));

    // An integrator (pole at z = 1) has no steady state: it stays at rest.
    auto integrator = makeFilter(1, false);
    const double in[] { 1.0, 0.0, 1.0, -1.0 };
    integrator->setCoeffIIRFilter(in);
    EXPECT_EQ(integrator->setSteadyState(1.0), 0.0);
    float one = 1.0f;
    integrator->applyIIRFilter(&one, 1);
    EXPECT_EQ(one, 1.0f);
}

namespace
{
std::vector<double> multiply(const std::vector<double>& x, const std::vector<double>& y)
{
    std::vector<double> r(x.size() + y.size() - 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < y.size(); ++j)
            r[i + j] += x[i] * y[j];
    return r;
}

// A direct form b/a, with (1 + z^-1) / (1 + p·z^-1) times biquads whose poles lie at radius 0.9
// or less: a mode alternating at the Nyquist frequency, decaying by p per sample, beside modes
// gone within a few hundred samples.
struct NyquistModeDesign
{
    double p;
    std::vector<std::vector<double>> numerators, denominators; // the biquads, in powers of z^-1
};

std::vector<double> coefficients(const NyquistModeDesign& d)
{
    std::vector<double> b { 0.5, 0.5 }, a { 1.0, d.p };
    for (const auto& n : d.numerators)
        b = multiply(b, n);
    for (const auto& n : d.denominators)
        a = multiply(a, n);
    b.insert(b.end(), a.begin(), a.end());
    return b;
}

const NyquistModeDesign nyquistModeDesigns[] {
    { 1.0 - 1e-6, {}, {} },
    { 1.0 - 1e-5, { { 0.3, 0.2, 0.1 } }, { { 1.0, -0.6, 0.25 } } },
    { 1.0 - 5e-5, { { 0.3, 0.2, 0.1 }, { 1.0, -0.4, 0.1 } }, { { 1.0, -0.6, 0.25 }, { 1.0, 0.3, 0.02 } } },
    { 1.0 - 2e-5, { { 1.0, 0.0, 0.0 } }, { { 1.0, 0.9, 0.0 } } }, // another real pole at -0.9: far enough
};

// The filter charged by 20000 samples of Nyquist alternation over a sine.
std::unique_ptr<SvIIRFilter> chargedFilter(const std::vector<double>& c)
{
    auto f = makeFilter(static_cast<int>(c.size()) / 2 - 1, false);
    f->setCoeffIIRFilter(c.data());
    std::vector<float> x(20000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>((i % 2 == 0 ? 1.0 : -1.0) + 0.5 * std::sin(0.05 * static_cast<double>(i)));
    f->applyIIRFilter(x.data(), static_cast<int>(x.size()));
    return f;
}

std::vector<float> ringOut(SvIIRFilter& f, int n)
{
    std::vector<float> y(static_cast<size_t>(n), 0.0f);
    f.applyIIRFilter(y.data(), n);
    return y;
}
} // namespace

// The amplitude a filter reports is the one its output rings with once the other modes are gone
// (measured on silence after 400 samples), and limiting it changes the output by that mode alone:
// the difference from the unlimited filter is δ·(-p)^n, with δ taking the amplitude to the limit.
TEST(IIRFilter, NyquistModeLimitChangesThatModeAlone)
{
    for (const auto& d : nyquistModeDesigns)
    {
        const auto c = coefficients(d);
        const int order = static_cast<int>(c.size()) / 2 - 1;
        SCOPED_TRACE(order);
        auto unlimited = chargedFilter(c);
        auto limited = chargedFilter(c);
        auto probe = chargedFilter(c);

        constexpr int settle = 400;
        const auto rung = ringOut(*probe, settle + 1);
        const double measured = static_cast<double>(rung[settle]) / std::pow(-d.p, settle);
        ASSERT_GT(std::fabs(measured), 1e-4);
        EXPECT_NEAR(unlimited->limitNyquistMode(1e30), measured, 1e-5 * std::fabs(measured));

        const double limit = std::fabs(measured) / 4.0;
        EXPECT_NEAR(limited->limitNyquistMode(limit), measured, 1e-5 * std::fabs(measured));
        const double delta = std::copysign(limit, measured) - measured;
        const auto free = ringOut(*unlimited, settle + 1);
        const auto held = ringOut(*limited, settle + 1);
        for (int n = 0; n <= settle; n += 20)
        {
            const double want = delta * std::pow(-d.p, n);
            EXPECT_NEAR(static_cast<double>(held[static_cast<size_t>(n)]) - free[static_cast<size_t>(n)], want,
                        1e-5 * std::fabs(delta) + 1e-6 * std::fabs(free[static_cast<size_t>(n)]))
                << "sample " << n;
        }
        EXPECT_NEAR(static_cast<double>(held[settle]) / std::pow(-d.p, settle), std::copysign(limit, measured),
                    1e-5 * limit);
    }
}

// Nothing changes when the mode stays within the limit, nor in a filter without such a mode (the
// stable designs of every order, poles far from z = -1): the next samples are the same to the bit.
TEST(IIRFilter, NyquistModeLimitLeavesOtherFiltersAndSmallModesAlone)
{
    const auto sameAfterwards = [](const std::vector<double>& c, double limit, double wantAmplitude) {
        auto f = chargedFilter(c);
        auto copy = chargedFilter(c);
        const double amplitude = f->limitNyquistMode(limit);
        if (wantAmplitude == 0.0)
            EXPECT_EQ(amplitude, 0.0);
        else
            EXPECT_LE(std::fabs(amplitude), limit);
        auto x = testSignal(300), y = x;
        f->applyIIRFilter(x.data(), 300);
        copy->applyIIRFilter(y.data(), 300);
        EXPECT_EQ(x, y);
    };
    for (const auto& c : designs)
        sameAfterwards(c, 0.0, 0.0);
    for (const auto& d : nyquistModeDesigns)
        sameAfterwards(coefficients(d), 1e6, 1.0);

    auto cascade = makeFilter(2, true);
    const double cc[] { 1.0, 2.0, 1.0, 1.0, 0.999, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0 };
    cascade->setCoeffIIRFilter(cc);
    EXPECT_EQ(cascade->limitNyquistMode(0.0), 0.0); // a cascade is left to itself
}

namespace
{
// A direct form whose denominator has the given poles (a complex one stands for its conjugate
// pair) and a zero at z = -1 for each pole, as the bilinear transform puts beside a pole there:
// the coefficients expanded from the roots, not from any design code.
std::vector<double> fromPoles(const std::vector<std::complex<double>>& poles)
{
    std::vector<double> b { 1.0 }, a { 1.0 };
    for (const auto& r : poles)
    {
        if (r.imag() == 0.0)
        {
            b = multiply(b, { 0.5, 0.5 });
            a = multiply(a, { 1.0, -r.real() });
        }
        else
        {
            b = multiply(b, { 0.25, 0.5, 0.25 });
            a = multiply(a, { 1.0, -2.0 * r.real(), std::norm(r) });
        }
    }
    b.insert(b.end(), a.begin(), a.end());
    return b;
}

// Poles near z = -1 that are not one slow real mode standing alone: two close real poles, a
// double pole, a complex pair with no real pole near. Their modes largely cancel one another, so
// one of them taken alone rings far larger than the output does.
struct CloseNyquistPoles
{
    const char* name;
    std::vector<std::complex<double>> poles;
};
const CloseNyquistPoles closeNyquistPoles[] {
    { "two real poles 2e-5 apart", { -1.0 + 1e-5, -1.0 + 3e-5 } },
    { "a double pole", { -1.0 + 1e-5, -1.0 + 1e-5 } },
    { "two real poles 1e-7 apart", { -1.0 + 1e-5, -1.0 + 1e-5 + 1e-7 } },
    { "two real poles 1e-6 apart", { -1.0 + 1e-5, -1.0 + 1e-5 + 1e-6 } },
    { "two real poles 1e-5 apart", { -1.0 + 1e-5, -1.0 + 2e-5 } },
    { "a complex pair 1e-5 from pi", { std::polar(1.0 - 2e-5, M_PI - 1e-5) } },
};
} // namespace

// Charged by 20000 samples of Nyquist alternation of ±1e4, such a filter is left as it is: with
// the limit (10, or 0), the next sample and the peak of the 400000 that follow in silence are no
// larger than without it, and a filter that reports no mode gives the same samples to the bit.
TEST(IIRFilter, NyquistModeLimitLeavesClosePolesNoWorse)
{
    constexpr int charge = 20000, tail = 400000;
    const auto peak = [](const std::vector<float>& y) {
        float m = 0.0f;
        for (float v : y)
            m = std::max(m, std::fabs(v));
        return m;
    };
    for (const auto& d : closeNyquistPoles)
        for (const double limit : { 10.0, 0.0 })
        {
            SCOPED_TRACE(testing::Message() << d.name << ", limit " << limit);
            const auto c = fromPoles(d.poles);
            const int order = static_cast<int>(c.size()) / 2 - 1;
            std::vector<float> free, held;
            double amplitude = 0.0;
            for (const bool limited : { false, true })
            {
                auto f = makeFilter(order, false);
                f->setCoeffIIRFilter(c.data());
                std::vector<float> x(charge);
                for (int j = 0; j < charge; ++j)
                    x[static_cast<size_t>(j)] = j % 2 == 0 ? 1e4f : -1e4f;
                f->applyIIRFilter(x.data(), charge);
                if (limited)
                    amplitude = f->limitNyquistMode(limit);
                (limited ? held : free) = ringOut(*f, tail);
            }
            ASSERT_GT(std::fabs(free[0]), 100.0f); // charged
            EXPECT_LE(std::fabs(held[0]), std::fabs(free[0])) << "next sample " << free[0] << " -> " << held[0];
            EXPECT_LE(peak(held), peak(free));
            if (amplitude == 0.0)
            {
                EXPECT_EQ(held, free);
            }
        }
}
