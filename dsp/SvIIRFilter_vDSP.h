#pragma once

#include "dsp/SvAccelerate.h"
#include "dsp/SvIIRFilter.h"

#include <memory>

// The one implementation of SvIIRFilter.
//
// Direct form of order N (1..5): y = b0·x0 + b1·x[n-1] + .. + bN·x[n-N] - a1·y[n-1] - .. - aN·y[n-N],
// summed left to right in double precision; |y| below 1e-18 (as a float) is flushed to 0. The input
// history is kept in single precision (the samples themselves), the output history in double.
//
// Cascade of M sections: vDSP_biquad with its 2M+2-float delay line.
//
// limitNyquistMode (see SvIIRFilter) serves a direct form with one isolated real pole just inside
// z = -1; for any other direct form or a cascade it changes nothing and returns 0.
class SvIIRFilter_vDSP final : public SvIIRFilter
{
public:
    // The single-precision 1e-18, widened: smaller direct-form outputs become exactly 0.
    static constexpr double tinyValue = 1.000000045813705e-18;
    // limitNyquistMode holds a pole only when the denominator changes sign within rootBracket of
    // it (a real root lies there) and every other pole lies at least poleIsolation away. Of two
    // real poles by -1 + 1e-5 charged by Nyquist alternation, the slower mode's share of the tail
    // is some 2 % at 1e-4 apart, 0.2 % at 1e-3 and 0.02 % at 1e-2, all that holding it alone can
    // add to that tail; from 1e-2 on the amplitude's rounding error (which grows as 1 / distance)
    // stays about 1e-12 of the outputs.
    static constexpr double rootBracket = 1.0e-6 * nyquistModeReach;
    static constexpr double poleIsolation = 100.0 * nyquistModeReach;

    struct IIRFilterState
    {
        int order = 0;        // N, or 2M for a cascade
        bool biquad = false;
        int sectionCount = 0; // M, 0 for a direct form
        std::unique_ptr<double[]> coeffs;   // direct: b0..bN, a0..aN / a0; cascade: b0 b1 b2 a1 a2 per section
        std::unique_ptr<float[]> inHistory; // direct: x[n-1]..x[n-N]; cascade: the 2M+2 delay line
        std::unique_ptr<double[]> outHistory; // direct: y[n-1]..y[n-N]; cascade: null
        vDSP_biquad_Setup setup = nullptr;  // cascade only
    };

    SvIIRFilter_vDSP(int order, bool biquad);
    ~SvIIRFilter_vDSP() override;

    SvIIRFilter_vDSP(const SvIIRFilter_vDSP&) = delete;
    SvIIRFilter_vDSP& operator=(const SvIIRFilter_vDSP&) = delete;

    using SvIIRFilter::applyIIRFilter;

    void setCoeffIIRFilter(const double* coeffs) override;
    void setCoeffIIRFilter(const double* coeffs, const double* state) override;
    void applyIIRFilter(float* buffer, int numSamples) override;
    void applyIIRFilter(const float* in, float* out, int numSamples) override;
    double setSteadyState(double input) override;
    void setDlyLine(const double* value) override;
    void getDlyLine(double* value) override;
    bool copyStateFrom(const SvIIRFilter& other) override;
    bool restartIfNotFinite() override;
    void restart() override;
    double limitNyquistMode(double limit) override;
    bool canCopyStateFrom(const SvIIRFilter& other) const override;

    // While one of these lives on a thread, every filter run there through applyIIRFilter first
    // takes its steady state for a constant input equal to its first input sample. A model runs
    // one block of silence this way to start settled (each filter then sees the constant its
    // predecessors settled to, in chain order). Scopes do not nest.
    class SteadyStateScope
    {
    public:
        SteadyStateScope();
        ~SteadyStateScope();
        SteadyStateScope(const SteadyStateScope&) = delete;
        SteadyStateScope& operator=(const SteadyStateScope&) = delete;
    };

    // For code that runs several direct-form filters in one loop (same arithmetic, same state).
    IIRFilterState& getState() { return *state; }
    const IIRFilterState& getState() const { return *state; }

private:
    std::unique_ptr<IIRFilterState> state;
};
