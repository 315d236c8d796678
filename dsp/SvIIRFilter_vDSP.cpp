// The recursion's products and sums are rounded one by one, never fused into a multiply-add, so
// every build computes the same samples (and the SIMD pipeline matches this path exactly).
#if defined(__GNUC__) && !defined(__clang__)
  #pragma GCC optimize("fp-contract=off")
#endif

#include "dsp/SvIIRFilter_vDSP.h"

#include "dsp/SvDirectForm.h"

#include <algorithm>
#include <cmath>

namespace
{
thread_local bool settling = false;
}

SvIIRFilter_vDSP::SteadyStateScope::SteadyStateScope() { settling = true; }
SvIIRFilter_vDSP::SteadyStateScope::~SteadyStateScope() { settling = false; }

SvIIRFilter_vDSP::SvIIRFilter_vDSP(int order, bool biquad) : state(std::make_unique<IIRFilterState>())
{
    auto& s = *state;
    s.biquad = biquad;
    if (biquad)
    {
        const int m = std::max(order, 0);
        s.order = 2 * m;
        s.sectionCount = m;
        s.coeffs = std::make_unique<double[]>(static_cast<size_t>(5 * m + 1)); // value-initialised: zeros
        s.inHistory = std::make_unique<float[]>(static_cast<size_t>(2 * m + 2));
        s.setup = vDSP_biquad_CreateSetup(s.coeffs.get(), static_cast<vDSP_Length>(m));
    }
    else
    {
        const int n = std::max(order, 0);
        s.order = order;
        s.coeffs = std::make_unique<double[]>(static_cast<size_t>(2 * n + 2));
        s.inHistory = std::make_unique<float[]>(static_cast<size_t>(n + 1));
        s.outHistory = std::make_unique<double[]>(static_cast<size_t>(n + 1));
    }
}

SvIIRFilter_vDSP::~SvIIRFilter_vDSP()
{
    if (state->setup != nullptr)
        vDSP_biquad_DestroySetup(state->setup);
}

void SvIIRFilter_vDSP::setCoeffIIRFilter(const double* coeffs)
{
    auto& s = *state;
    if (coeffs == nullptr)
        return;
    if (s.biquad)
    {
        for (int m = 0; m < s.sectionCount; ++m)
        {
            const double* c = coeffs + 6 * m;
            double* d = s.coeffs.get() + 5 * m;
            const double a0 = c[3];
            d[0] = c[0] / a0;
            d[1] = c[1] / a0;
            d[2] = c[2] / a0;
            d[3] = c[4] / a0;
            d[4] = c[5] / a0;
        }
        // A new setup from the stored coefficients (reloaded in place where the platform allows,
        // so a redesign on the audio thread allocates nothing).
        SvBiquadSetCoefficients(s.setup, s.coeffs.get(), static_cast<vDSP_Length>(s.sectionCount));
        return; // the delay line carries on
    }
    const int n = std::max(s.order, 0);
    const double a0 = coeffs[n + 1];
    for (int k = 0; k < 2 * n + 2; ++k)
        s.coeffs[k] = coeffs[k] / a0;
    std::fill_n(s.inHistory.get(), n + 1, 0.0f);
    std::fill_n(s.outHistory.get(), n + 1, 0.0);
}

void SvIIRFilter_vDSP::setCoeffIIRFilter(const double* coeffs, const double* value)
{
    auto& s = *state;
    if (s.biquad || s.order != 1 || coeffs == nullptr || value == nullptr)
        return;
    const double a0 = coeffs[2];
    for (int k = 0; k < 4; ++k)
        s.coeffs[k] = coeffs[k] / a0;
    s.outHistory[0] = *value;
}

double SvIIRFilter_vDSP::setSteadyState(double input)
{
    auto& s = *state;
    const float u = static_cast<float>(input);
    if (s.biquad)
    {
        // Section by section in the precision the cascade runs in: float coefficients and samples.
        const auto gain = [&s](int k) {
            const auto f = [](double x) { return static_cast<double>(static_cast<float>(x)); };
            const double* c = s.coeffs.get() + 5 * k;
            return (f(c[0]) + f(c[1]) + f(c[2])) / (1.0 + f(c[3]) + f(c[4]));
        };
        for (int k = 0; k < s.sectionCount; ++k)
            if (!std::isfinite(gain(k)))
                return 0.0;
        float* d = s.inHistory.get();
        d[0] = d[1] = u;
        float v = u;
        for (int k = 0; k < s.sectionCount; ++k)
        {
            v = static_cast<float>(static_cast<double>(v) * gain(k));
            d[2 * k + 2] = d[2 * k + 3] = v;
        }
        return v;
    }
    const int n = s.order;
    if (n < 1)
        return 0.0;
    double sumB = 0.0, sumA = 0.0;
    for (int k = 0; k <= n; ++k)
    {
        sumB += s.coeffs[k];
        sumA += s.coeffs[n + 1 + k];
    }
    if (!(sumA != 0.0) || !std::isfinite(sumB / sumA))
        return 0.0;
    double y = sumB / sumA * static_cast<double>(u);
    if (std::fabs(y) < tinyValue)
        y = 0.0;
    std::fill_n(s.inHistory.get(), n, u);
    std::fill_n(s.outHistory.get(), n, y);
    return y;
}

void SvIIRFilter_vDSP::setDlyLine(const double* value)
{
    auto& s = *state;
    if (!s.biquad && s.order == 1 && value != nullptr)
        s.outHistory[0] = *value;
}

void SvIIRFilter_vDSP::getDlyLine(double* value)
{
    const auto& s = *state;
    if (!s.biquad && s.order == 1 && value != nullptr)
        *value = s.outHistory[0];
}

bool SvIIRFilter_vDSP::canCopyStateFrom(const SvIIRFilter& other) const
{
    const auto* o = dynamic_cast<const SvIIRFilter_vDSP*>(&other);
    if (o == nullptr)
        return false;
    if (o == this)
        return true;
    const auto& s = *state;
    const auto& from = *o->state;
    if (s.biquad != from.biquad || s.order != from.order || s.sectionCount != from.sectionCount)
        return false;
    return !s.biquad || s.setup != nullptr; // a new setup would allocate
}

bool SvIIRFilter_vDSP::copyStateFrom(const SvIIRFilter& other)
{
    if (!canCopyStateFrom(other))
        return false;
    const auto* o = static_cast<const SvIIRFilter_vDSP*>(&other);
    if (o == this)
        return true;
    auto& s = *state;
    const auto& from = *o->state;
    if (s.biquad)
    {
        const int m = std::max(s.sectionCount, 0);
        std::copy_n(from.coeffs.get(), 5 * m, s.coeffs.get());
        std::copy_n(from.inHistory.get(), 2 * m + 2, s.inHistory.get());
        // The same section count: the setup takes the coefficients in place.
        SvBiquadSetCoefficients(s.setup, s.coeffs.get(), static_cast<vDSP_Length>(m));
        return true;
    }
    const int n = std::max(s.order, 0);
    std::copy_n(from.coeffs.get(), 2 * n + 2, s.coeffs.get());
    std::copy_n(from.inHistory.get(), n + 1, s.inHistory.get());
    std::copy_n(from.outHistory.get(), n + 1, s.outHistory.get());
    return true;
}

namespace
{
// How many input and output histories a filter of this shape keeps (a cascade keeps its delay line
// among the input histories, none among the output ones).
struct HistoryCounts
{
    int in, out;
};
template <typename State>
HistoryCounts historyCounts(const State& s)
{
    if (s.biquad)
        return { 2 * std::max(s.sectionCount, 0) + 2, 0 };
    return { std::max(s.order, 0) + 1, std::max(s.order, 0) + 1 };
}
} // namespace

bool SvIIRFilter_vDSP::restartIfNotFinite()
{
    auto& s = *state;
    const auto [inCount, outCount] = historyCounts(s);
    // One sum: finite histories give a finite one (or an infinite one only beyond 1e308, which
    // no float history reaches), and a NaN or an infinity anywhere makes it non-finite.
    double sum = 0.0;
    for (int k = 0; k < inCount; ++k)
        sum += static_cast<double>(s.inHistory[k]);
    for (int k = 0; k < outCount; ++k)
        sum += s.outHistory[k] * 0.0;
    if (std::isfinite(sum))
        return false;
    restart();
    return true;
}

void SvIIRFilter_vDSP::restart()
{
    auto& s = *state;
    const auto [inCount, outCount] = historyCounts(s);
    std::fill_n(s.inHistory.get(), inCount, 0.0f);
    if (outCount > 0)
        std::fill_n(s.outHistory.get(), outCount, 0.0);
}

double SvIIRFilter_vDSP::limitNyquistMode(double limit)
{
    auto& s = *state;
    const int n = s.order;
    constexpr int maxOrder = 5;
    if (s.biquad || n < 1 || n > maxOrder)
        return 0.0;
    const double* b = s.coeffs.get();
    const double* a = b + n + 1; // a[0] = 1

    // The denominator A(z) = z^n + a1·z^(n-1) + .. + an at z.
    const auto denominatorAt = [a, n](double z) {
        double f = 1.0;
        for (int k = 1; k <= n; ++k)
            f = f * z + a[k];
        return f;
    };

    // The pole: Newton's method on A from z = -1 (a pole 1e-4 away is found to rounding in three
    // steps).
    double p = -1.0;
    for (int i = 0; i < 6; ++i)
    {
        double f = 1.0, d = 0.0;
        for (int k = 1; k <= n; ++k)
        {
            d = d * p + f;
            f = f * p + a[k];
        }
        if (!(d != 0.0))
            return 0.0;
        p -= f / d;
    }
    if (!(p > -1.0 && p < -1.0 + nyquistModeReach))
        return 0.0;

    // The other poles' polynomial Q (the denominator divided by z - p) and its value at p.
    double q[maxOrder] {};
    q[0] = 1.0;
    for (int k = 1; k < n; ++k)
        q[k] = a[k] + p * q[k - 1];
    double qAtP = 0.0;
    for (int k = 0; k < n; ++k)
        qAtP = qAtP * p + q[k];
    if (!(qAtP != 0.0))
        return 0.0;

    // Newton converged to a real pole: A changes sign across p ± rootBracket, so one lies there.
    // (From a complex pair near -1, or a double pole, the steps end somewhere with no such change.)
    const double below = denominatorAt(p - rootBracket), above = denominatorAt(p + rootBracket);
    if (!((below < 0.0 && above > 0.0) || (below > 0.0 && above < 0.0)))
        return 0.0;

    // And it is the only pole near: with Q's Taylor coefficients c_k at p (c_0 = Q(p)), a root r
    // of Q at distance d < 1 from p has |c_0| <= (|c_1| + .. + |c_(n-1)|)·d, so |c_0| >= poleIsolation
    // times that sum puts every other pole at least poleIsolation away. Then A has exactly one root
    // within poleIsolation / 2 of p (Rouché, with the remainder A(p) below a quarter of
    // poleIsolation·|Q(p)|), the one bracketed above, and dividing by Q(p) below is well
    // conditioned. Poles closer than that ring in modes that largely cancel one another: holding
    // one of them alone would unmask the others.
    const int m = n - 1; // Q's degree
    double taylor[maxOrder] {};
    std::copy_n(q, n, taylor);
    for (int pass = 0; pass < m; ++pass) // repeated synthetic division: taylor[m - k] = c_k
        for (int j = 1; j <= m - pass; ++j)
            taylor[j] += p * taylor[j - 1];
    double otherTerms = 0.0;
    for (int k = 0; k < m; ++k)
        otherTerms += std::fabs(taylor[k]);
    const double remainder = a[n] + p * q[n - 1];
    if (!(std::fabs(qAtP) >= poleIsolation * otherTerms
          && std::fabs(remainder) < 0.25 * poleIsolation * std::fabs(qAtP)))
        return 0.0;

    // The next n outputs for silent input; from them on the recursion is homogeneous, the sum of
    // its modes c·p^j. Q's recursion removes every other mode: amplitude = Q(shift) z / Q(p).
    double x[2 * maxOrder] {}, y[2 * maxOrder] {}; // index n + j is time j (j < 0: the histories)
    for (int k = 1; k <= n; ++k)
    {
        x[n - k] = static_cast<double>(s.inHistory[k - 1]);
        y[n - k] = s.outHistory[k - 1];
    }
    for (int j = 0; j < n; ++j)
    {
        double sum = 0.0;
        for (int k = 1; k <= n; ++k)
            sum += b[k] * x[n + j - k] - a[k] * y[n + j - k];
        y[n + j] = sum;
    }
    double weighted = 0.0;
    for (int k = 0; k < n; ++k)
        weighted += q[k] * y[2 * n - 1 - k];
    const double amplitude = weighted / qAtP;

    // Adding δ·p^j to every output, past and future, solves the same recursion: only the mode
    // changes, by δ.
    if (std::fabs(amplitude) > limit)
    {
        const double delta = std::copysign(limit, amplitude) - amplitude;
        double power = 1.0;
        for (int k = 0; k < n; ++k)
        {
            power /= p;
            s.outHistory[k] += delta * power;
        }
    }
    return amplitude;
}

void SvIIRFilter_vDSP::applyIIRFilter(float* buffer, int numSamples)
{
    applyIIRFilter(buffer, buffer, numSamples);
}

namespace
{
template <int N>
void runDirectForm(SvIIRFilter_vDSP::IIRFilterState& s, const float* in, float* out, int numSamples)
{
    SvDirectForm<N> f(s);
    for (int i = 0; i < numSamples; ++i)
        out[i] = f.tick(in[i]); // tick reads in[i] before out[i] is written
    f.store(s);
}
} // namespace

void SvIIRFilter_vDSP::applyIIRFilter(const float* in, float* out, int numSamples)
{
    auto& s = *state;
    if (numSamples <= 0 || in == nullptr || out == nullptr)
        return;
    if (settling)
        setSteadyState(static_cast<double>(in[0]));
    if (s.biquad)
    {
        if (s.setup != nullptr)
            vDSP_biquad(s.setup, s.inHistory.get(), in, 1, out, 1, static_cast<vDSP_Length>(numSamples));
        return;
    }
    switch (s.order)
    {
        case 1: runDirectForm<1>(s, in, out, numSamples); break;
        case 2: runDirectForm<2>(s, in, out, numSamples); break;
        case 3: runDirectForm<3>(s, in, out, numSamples); break;
        case 4: runDirectForm<4>(s, in, out, numSamples); break;
        case 5: runDirectForm<5>(s, in, out, numSamples); break;
        default: break; // other orders are not computed
    }
}
