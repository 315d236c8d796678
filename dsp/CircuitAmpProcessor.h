#pragma once

#include "dsp/AmpProcessor.h"
#include "dsp/OutputLevel.h"
#include "dsp/SvFilterPipeline.h"
#include "dsp/SvIIRFilter.h"

#include <array>
#include <initializer_list>
#include <memory>

// The frame shared by the circuit amplifier models (Zumet, Kelvo, Ostra).
//
// Signal road of processBlock (n host samples, F = getOverSamplingFactor, N = n·F):
//   host-rate input filters on the caller's buffer
//   -> zero stuffing into work[1] and the interpolation cascade
//   -> the model's stage chain on work[1] at the oversampled rate (tube stages, filters, fades)
//   -> the decimation cascade and decimation back into the caller's buffer
//   -> host-rate output filters -> output level (taper x multiplier, ramp in work[3])
//   -> the slow Nyquist modes the model named held within their limits (setNyquistModeLimits).
//
// Work buffers (lent by the caller, nothing carried between calls): work[0] receives the
// pre-roll's silence, work[1] holds the oversampled signal, work[2..4] are scratch for the stage
// forms, the push-pull stage, the cross-fades and the output ramp.
//
// How a model plugs in:
//   1. Derive from CircuitAmpProcessor (and the model id class); pass the knob count and output
//      multiplier to the constructor; create the model's filters in its constructor with
//      SvIIRFilter::createFilter (the two resampling cascades are the frame's own), name its
//      host-rate filters with setHostRateFilters and each cross-fade group's knobs and slot
//      filters with FadeGroup::setSlots.
//   2. Give it `initFilters(knobs..., sampleRate, factor, designBaseRate)`: design the host-rate
//      filters (only when designBaseRate, T = 1/sampleRate) and every oversampled filter
//      (T = 1/(sampleRate·factor)) with bilinearTransform, call designResamplingCascades(rate, factor)
//      and reset every FadeGroup. Override initFiltersForKnobs to forward the knob array to it.
//   3. Override processStageChain (everything at the oversampled rate, on work[1], N samples) and
//      designFadeSlot (the design of one slot of a group, used when a fade starts).
//   4. In the chain, runFadeGroup stands where a group's filters stand: the active slot with steady
//      knobs, else doCrossFade (design of the idle slot and pending values at the start, the
//      weighted block, the commit of the pending values when the fade completes).
//   5. Tube stages: applyFormA / applyFormB / applyPushPull with the model's constants.
//   6. Speed (optional): with steady knobs (groupMoves false for all), runs of direct-form filters
//      (with tube stages between them as FormAHook / FormBHook / PushPullHook) can go through the
//      frame's SvFilterPipeline; override processOversampled to take the resampling cascades into
//      it too (SvFilterPipeline::runWithCascades). Such a path must give exactly the samples of the
//      plain one (each model keeps a test that compares the two; setFusedChain(false) turns it off).
//   7. Filters whose design has a far pole next to z = -1 (a mode at the Nyquist frequency that
//      decays over seconds): name them with setNyquistModeLimits (in initFilters, where a limit
//      depends on the rate).
// Committed values of the group knobs live in committedKnobs (slider order); the output knob's
// committed value is the OutputLevel's.
class CircuitAmpProcessor : public AmpProcessor
{
public:
    static constexpr int maxKnobs = 8;
    static constexpr int fadeLength = 10000; // oversampled samples per cross-fade
    static constexpr float expLimit = 70.0f; // exponents are clipped to ±70: exp stays finite in float
    // A form A stage whose exponents have opposite signs (k1·k2 < 0) runs away on one side: its
    // numerator grows while its denominator falls to r, up to some 1e31 at the ±70 clip. A filter
    // after such a stage may keep a little of that for a long time (Zumet's stage-2 filter keeps
    // about 1e-10 of it for some 40 s at the oversampled Nyquist frequency, where the bilinear
    // transform puts a pole from the terahertz), and the remainder keeps the following stages
    // saturated: the model falls silent. The numerator's exponent of such a stage stops at
    // runawayLimit instead: ordinary input keeps it within about ±3 (Zumet's first stage at 300
    // times full scale), and at 12 the stage gives 1e5 times its ordinary swing or more. A stage
    // swinging between that and its other rail at a high frequency for seconds still charges
    // such a Nyquist mode far beyond a transient's share; the model bounds the mode itself
    // (setNyquistModeLimits).
    static constexpr float runawayLimit = 12.0f;
    // Host samples are clamped to ±inputLimit. Before the first tube stage only linear filters run
    // (input filters, the interpolation lowpass with its gain F), giving at most a few hundred times
    // their input: nothing overflows there; every tube stage's output is bounded whatever its input
    // (exponents clipped), so nothing after does either. Every first stage has saturated fully
    // below 1e7 (Ostra's last, near 1e6), so the clamp changes nothing that a stage passes on; it
    // bounds what the filters before it remember: Zumet's second input filter keeps about 5e-10 of
    // each sample for some 37 s at the host rate's Nyquist frequency (again a far pole's image),
    // which after 1e20 would drive the first stage for minutes. Seconds of Nyquist alternation
    // within the clamp add up there to a thousand and more; the model bounds that mode itself
    // (setNyquistModeLimits).
    static constexpr float inputLimit = 1.0e7f;
    static constexpr int cascadeSections = 4;

    // y = (p·exp(k1·x) + q) / (exp(k2·x) + r) + y0
    struct FormA
    {
        float k1, p, q, k2, r, y0;
        // Upper clip of k1·x: runawayLimit where the stage runs away (see there), else expLimit.
        constexpr float numeratorLimit() const { return k1 * k2 < 0.0f ? runawayLimit : expLimit; }
    };
    // y = 1 / (p·exp(k2·exp(k1·x)) + q) + y0
    struct FormB
    {
        float k1, k2, p, q, y0;
    };
    static constexpr int maxFadePath = 3;
    // State of one cross-fade group, and (set once by the model, see setSlots) the knobs it follows
    // and the filters of each of its two slots in chain order.
    struct FadeGroup
    {
        int activeSlot = 0;
        int fadeCounter = 0; // oversampled samples of the running fade already done
        bool fading = false;
        void reset() { activeSlot = 0; fadeCounter = 0; fading = false; }

        int firstKnob = 0;
        int knobsInGroup = 0;
        int pathLength = 0;
        SvIIRFilter* slots[2][maxFadePath] {};
        void setSlots(int first, int count, std::initializer_list<SvIIRFilter*> slot0,
                      std::initializer_list<SvIIRFilter*> slot1);
    };

    // Tube stages as SvFilterPipeline hooks (run on each chunk before a lane's filter); the
    // context is the hook struct.
    struct FormAHook
    {
        const FormA* form;
        float* u;
        float* v;
        static void apply(float* samples, int n, void* context);
    };
    struct FormBHook
    {
        const FormB* form;
        static void apply(float* samples, int n, void* context);
    };
    struct PushPullHook
    {
        const FormA* a;
        const FormA* b;
        float multiplier;
        float** work;
        static void apply(float* samples, int n, void* context);
    };

    int getOverSamplingFactor(double sampleRate, bool highQuality) const override;
    void prepareToPlay(double sampleRate, int blockSize, bool highQuality, float* knobs, float** work) override;
    void processBlock(float* buffer, double sampleRate, int numSamples, bool highQuality, float* knobs,
                      float** work) override;
    void releaseResources() override {}
    // What prepareToPlay does before its pre-roll: every filter designed for the knobs and put
    // into its steady state for silence. What the pre-roll still changes in a prepare (the rounding
    // of that state settling in) reaches the output some 110 dB below its peak.
    void reset(double sampleRate, bool highQuality, float* knobs, float** work) override;
    int getNbSliders() const override { return knobCount; }

    // With steady knobs the model runs its oversampled filters and stages as SvFilterPipelines (the
    // default; the samples are the same); off runs them one by one.
    void setFusedChain(bool enabled) { fusedChain = enabled; }

    int getStoredOverSamplingFactor() const { return oversamplingFactor; }
    float getCommittedKnob(int index) const;

    // Pre-roll length: trunc(0.5·sampleRate/blockSize) blocks of silence, at least 1; none for blockSize <= 0.
    static int getPreRollBlocks(double sampleRate, int blockSize);

    // --- Tube stages (single precision, exactly this operation order) ----------------------------
    // In place on x; u and v are scratch of n samples (work[2], work[3]).
    static void applyFormA(float* x, int n, const FormA& c, float* u, float* v);
    // In place on x, no scratch.
    static void applyFormB(float* x, int n, const FormB& c);
    // x = (formA(x; a) - formA(-x; b)) · multiplier; uses work[2], work[3], work[4].
    static void applyPushPull(float* x, int n, const FormA& a, const FormA& b, float multiplier, float** work);

    // --- Filter design ----------------------------------------------------------------------------
    // Bilinear transform without prewarping of num(s)/den(s) (ascending powers, order 1..5), with
    // sampling period T: out receives b0..bN, a0..aN (unnormalised), ready for setCoeffIIRFilter.
    static void bilinearTransform(const double* beta, const double* alpha, int order, double T, double* out);
    template <int N>
    static std::array<double, 2 * N + 2> bilinear(const double* beta, const double* alpha, double T)
    {
        std::array<double, 2 * N + 2> out {};
        bilinearTransform(beta, alpha, N, T, out.data());
        return out;
    }
    // Designs the 4-section interpolation lowpass (first section's numerator times factor) and the
    // decimation lowpass at oversampledRate.
    static void designResamplingCascades(SvIIRFilter* interpolation, SvIIRFilter* decimation,
                                         double oversampledRate, int factor);
    // How strongly the road to the first stage (zero stuffing by factor, the interpolation lowpass)
    // passes what alternates at the host rate's Nyquist frequency: the peak of its output for
    // ±1 alternation, summed over the harmonics it becomes. The lowpass is flat to 12 kHz at every
    // rate, so up to a host rate of 24 kHz that frequency passes whole, twice over (about 2, 3.7 at
    // 8 kHz, where its 12 kHz image passes too); from 32 kHz on it is 40 to 70 dB down.
    static double hostNyquistGain(double sampleRate, int factor);

    // --- Cross-fades ---------------------------------------------------------------------------------
    // Any of knobs[first .. first+count-1] differs from committed[...] (NaN counts as a difference).
    static bool knobsDiffer(const float* knobs, const float* committed, int first, int count);
    // Marks the start of a fade (after the caller designed the idle slot and stored pending values).
    static void startFade(bool& fading, int& fadeCounter);
    // One block of a running fade: the active slots' path runs from buffer into work[4], the other
    // slots' path in place on buffer, then buffer = new·r + old·(1-r) with r rising by 1/fadeLength
    // per sample. pathLength filters per slot, in chain order. Returns true when the fade completed
    // in this block (the active slot has switched; the caller commits its pending values).
    // activeSlot, fading and fadeCounter are the group's state (a FadeGroup's fields).
    static bool runFadeBlock(float* buffer, int numSamples, SvIIRFilter* const* activePath,
                             SvIIRFilter* const* otherPath, int pathLength, int& activeSlot, bool& fading,
                             int& fadeCounter, float** work);

protected:
    CircuitAmpProcessor(int numKnobs, float outputMultiplier);

    // The model's initFilters with the knob array (knobs 0 .. numKnobs-2).
    virtual void initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate) = 0;
    // The host-rate filters before the oversampled road, in order (the ones setHostRateFilters named).
    virtual void processInputFilters(float* buffer, int numSamples);
    // Everything between the interpolation and the decimation cascades, in place on work[1].
    virtual void processStageChain(float* x, int numSamples, double oversampledRate, const float* knobs,
                                   float** work) = 0;
    // The oversampled road: interpolation cascade, processStageChain, decimation cascade. A model may
    // override it to run the same steps fused (they must give the same samples).
    virtual void processOversampled(float* x, int numSamples, double oversampledRate, const float* knobs,
                                    float** work);
    // The host-rate filters after the oversampled road, in order.
    virtual void processOutputFilters(float* buffer, int numSamples);

    static constexpr int maxHostRateFilters = 2;
    // Names the host-rate filters processInputFilters and processOutputFilters run (the model keeps them).
    void setHostRateFilters(std::initializer_list<SvIIRFilter*> input, std::initializer_list<SvIIRFilter*> output);

    // A filter with a slow mode at the Nyquist frequency and the amplitude that mode may keep.
    struct NyquistModeLimit
    {
        SvIIRFilter* filter;
        double limit;
    };
    static constexpr int maxNyquistModeLimits = 2;
    // Names the filters whose slow Nyquist mode processBlock holds within its limit after every
    // block (SvIIRFilter::limitNyquistMode), in either road, so the fused one stays the same.
    // Allocates nothing; a state copy takes the other instance's limits over.
    void setNyquistModeLimits(std::initializer_list<NyquistModeLimit> limits);
    // The limit named for filter (0 when it is not named).
    double getNyquistModeLimit(const SvIIRFilter* filter) const;

    // Any knob of the group differs from its committed value.
    bool groupMoves(const FadeGroup& group, const float* knobs) const
    {
        return knobsDiffer(knobs, committedKnobs, group.firstKnob, group.knobsInGroup);
    }
    // Where a group stands in the chain, in place on x: its active slot's filters while the group's
    // knobs equal their committed values (whether or not a fade is under way), else doCrossFade.
    void runFadeGroup(float* x, int numSamples, double oversampledRate, FadeGroup& group, const float* knobs,
                      float** work);
    // One block of a group's cross-fade. A group that is not fading starts one: designFadeSlot designs
    // its idle slot for the knobs, whose values are kept as pending. When the fade completes in this
    // block the pending values become the committed ones.
    void doCrossFade(float* buffer, int numSamples, double oversampledRate, FadeGroup& group, const float* knobs,
                     float** work);
    // Designs one slot of a group (the filters setSlots named for it) for the given knobs.
    virtual void designFadeSlot(const FadeGroup& group, int slot, double oversampledRate, const float* knobs);

    void commitAllKnobs(const float* knobs);
    // Puts every filter the chain runs into its steady state for silent input (the histories a
    // long stretch of silence leaves), so that nothing settles audibly after prepareToPlay.
    void settleOnSilence(double sampleRate, bool highQuality, float* knobs, float** work);

    // --- State copy (for the models' copyStateFrom) ------------------------------------------------
    // A model's whole copy: the frame, then the model's own filters and fade groups, which
    // forEachFilterPair(visit) and forEachFadeGroupPair(visit) hand to visit as (to, from) pairs
    // (the frame's resampling cascades are not among them). Everything is checked before anything
    // is copied, so that a refused copy changes nothing.
    template <typename FilterPairs, typename FadeGroupPairs>
    bool copyModelStateFrom(const CircuitAmpProcessor& other, FilterPairs&& forEachFilterPair,
                            FadeGroupPairs&& forEachFadeGroupPair)
    {
        bool copyable = canCopyFrameStateFrom(other);
        forEachFilterPair([&copyable](const SvIIRFilter* to, const SvIIRFilter* from) {
            copyable = copyable && canCopyFilterState(to, from);
        });
        if (!copyable)
            return false;
        copyFrameStateFrom(other);
        forEachFilterPair([](SvIIRFilter* to, const SvIIRFilter* from) { copyFilterState(to, from); });
        forEachFadeGroupPair([](FadeGroup& to, const FadeGroup& from) { copyFadeState(to, from); });
        return true;
    }

    // The frame's own state from another instance of the same model: stored factor, committed and
    // pending knobs, resampler phases, output level, the limits of the Nyquist modes and the two
    // resampling cascades. The pipeline carries nothing from one block to the next (its rows are
    // scratch), so it has nothing to copy.
    bool canCopyFrameStateFrom(const CircuitAmpProcessor& other) const;
    void copyFrameStateFrom(const CircuitAmpProcessor& other);
    static bool canCopyFilterState(const SvIIRFilter* to, const SvIIRFilter* from);
    // One filter's coefficients and histories; false (nothing changed) when the two differ in shape.
    static bool copyFilterState(SvIIRFilter* to, const SvIIRFilter* from);
    // A group's fade state (active slot, counter, flag); its knobs and slots are the model's.
    static void copyFadeState(FadeGroup& to, const FadeGroup& from);

    std::unique_ptr<SvIIRFilter> interpolationFilter;
    std::unique_ptr<SvIIRFilter> decimationFilter;
    float committedKnobs[maxKnobs] {};
    float pendingKnobs[maxKnobs] {}; // the values a running fade's slot was designed for
    int upPhase = 0;
    int downPhase = 0;
    bool fusedChain = true;
    SvFilterPipeline pipeline;

private:
    int oversamplingFactor = 1;
    const int knobCount;
    const float outputMultiplier;
    OutputLevel outputLevel;
    SvIIRFilter* inputChain[maxHostRateFilters] {};
    SvIIRFilter* outputChain[maxHostRateFilters] {};
    int inputChainLength = 0;
    int outputChainLength = 0;
    NyquistModeLimit nyquistModeLimits[maxNyquistModeLimits] {};
    int nyquistModeLimitCount = 0;
};
