#pragma once

#include <memory>

// A recursive filter whose coefficients the owning model designs and hands over unnormalised.
// Two shapes exist: a direct form of order 1 to 5 computed in double precision, and a cascade of
// second-order sections run by the platform's biquad routine (see SvIIRFilter_vDSP).
class SvIIRFilter
{
public:
    virtual ~SvIIRFilter() = default;

    // Direct form of order N: b0..bN, a0..aN (2N+2 values); restarts the filter from rest.
    // Cascade of M sections: b0, b1, b2, a0, a1, a2 per section; keeps the delay line.
    virtual void setCoeffIIRFilter(const double* coeffs) = 0;
    // First-order direct form only: b0, b1, a0, a1 and a new y[n-1]; the input history stays.
    virtual void setCoeffIIRFilter(const double* coeffs, const double* state) = 0;

    virtual void applyIIRFilter(float* buffer, int numSamples) = 0;
    // in and out may be the same buffer.
    virtual void applyIIRFilter(const float* in, float* out, int numSamples) = 0;
    // Double-precision filtering is not offered: these leave the buffer unchanged.
    virtual void applyIIRFilter(double* buffer, int numSamples) {}
    virtual void applyIIRFilter(const double* in, double* out, int numSamples) {}

    // Puts the filter into its steady state for a constant input: every input history holds the
    // input (as a float) and every output history the output the filter settles to for it (the
    // input times the gain at 0 Hz; a cascade section by section). Returns that output. A filter
    // without a finite gain at 0 Hz (no coefficients yet, a pole at z = 1) is left at rest, returning 0.
    virtual double setSteadyState(double input) = 0;

    // First-order direct form only: set or read y[n-1].
    virtual void setDlyLine(const double* value) = 0;
    virtual void getDlyLine(double* value) = 0;

    // A NaN or an infinity that reaches a recursive filter stays in its histories for good. When
    // a history holds one, restarts the filter from rest (every history 0, the coefficients kept)
    // and returns true. Allocates nothing; cheap enough to call after every block.
    virtual bool restartIfNotFinite() { return false; }
    // Restarts the filter from rest: every history 0, the coefficients kept. Allocates nothing.
    virtual void restart() {}

    // Direct form only. A real pole within nyquistModeReach of z = -1 is a mode that alternates
    // sign every sample and takes seconds to decay: the bilinear transform puts a pole far out in
    // the analog design (terahertz) there, with a zero at z = -1 beside it. Such a pair passes
    // nothing steady at the Nyquist frequency, but while a Nyquist component comes in, the mode
    // takes up a share of it that grows with the time it lasts and falls back only over seconds.
    // It serves filters with one such pole standing alone, every other pole far from it (Zumet's
    // input filter 2 and stage-2 filter: one far pole each, the others a tenth or more away).
    // Finds: a real pole p in (-1, -1 + nyquistModeReach), verified to be a simple, isolated root
    //   of the denominator (SvIIRFilter_vDSP: a real root within 1e-10 of p, no other pole within
    //   1e-2). Two close poles there, a double pole or a complex pair near -1 are not such a mode:
    //   their modes cancel one another, and holding one alone would unmask the other.
    // Changes: when the amplitude that mode would ring with from the histories exceeds limit, the
    //   output histories are shifted along the mode alone, so that it rings with ±limit and every
    //   other mode stays as it was. Nothing else; nothing at all within the limit.
    // Returns: the amplitude found, before the change; 0 when no such pole was found, and then the
    //   filter is left exactly as it was (so is a cascade, a filter without such a pole, or one
    //   whose pole fails the checks). Allocates nothing; some dozens of operations, meant for once
    //   per block.
    virtual double limitNyquistMode(double /*limit*/) { return 0.0; }
    static constexpr double nyquistModeReach = 1.0e-4;

    // Takes over another filter's coefficients and histories, so that both give the same output
    // for the same input from here on. Allocates nothing. False (and nothing changed) when the
    // other filter has another shape or order.
    virtual bool copyStateFrom(const SvIIRFilter& /*other*/) { return false; }
    // Whether copyStateFrom would succeed, without changing anything.
    virtual bool canCopyStateFrom(const SvIIRFilter& /*other*/) const { return false; }

    // Replaces out by a new filter with zero coefficients and histories. With biquad false,
    // order is the direct-form order; with biquad true, it is the number of sections.
    static void createFilter(std::unique_ptr<SvIIRFilter>& out, int order, bool biquad);
};
