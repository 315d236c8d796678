/*
 * Runs a circuit amplifier model on one channel with vDSP. Each block is clipped, passed through
 * the host-rate input filters, zero-stuffed up by a rate-dependent factor, band-limited, sent
 * through the stage chain at the oversampled rate, band-limited again, decimated, passed through
 * the output filters and scaled by the output level. Knob changes in a fade group cross-fade
 * between two filter slots, and a knob counts as committed only when its fade completes. reset
 * designs the filters for the knobs and settles them on silence; prepareToPlay adds about half a
 * second of silent pre-roll. The copy helpers let two instances prepared alike take over each
 * other's state.
 */
#include "dsp/CircuitAmpProcessor.h"

#include "dsp/SvAccelerate.h"
#include "dsp/SvIIRFilter_vDSP.h"
#include "dsp/SvVector_vDSP.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Turns an int sample count into the length type the vDSP calls take.
vDSP_Length len(int n) { return static_cast<vDSP_Length>(n); }

// The shared interpolation/decimation lowpass: four sections (1 + b2·s²) / (1 + a1·s + a2·s²),
// given as 4·b2, 2·a1 and 4·a2 (flat to 12 kHz, at least 69.9 dB down from 16.9 kHz).
struct CascadeSection
{
    double fourB2, twoA1, fourA2;
};
// One entry per cascade section, cascadeSections in all. Both resampling filters use this one
// design; only the sampling period changes.
constexpr CascadeSection lowpassSections[CircuitAmpProcessor::cascadeSections] {
    { 3.4750708e-10, 2.768844e-06, 6.21912e-10 },  // 12764 Hz, Q 9.007; zero 17075 Hz
    { 2.7222524e-10, 1.0811012e-05, 7.148736e-10 }, // 11905 Hz, Q 2.473; zero 19292 Hz
    { 1.3830164e-10, 2.987722e-05, 1.010232e-09 },  // 10015 Hz, Q 1.064; zero 27067 Hz
    { 1.8793936e-11, 7.42149e-05, 1.7292496e-09 },  // 7655 Hz, Q 0.560; zero 73425 Hz
};

// One section's b0, b1, b2, a0, a1, a2 (unnormalised) with sampling period T.
void sectionCoefficients(const CascadeSection& c, double T, double* d)
{
    // Bilinear substitution of s = (2/T)(1 - z^-1)/(1 + z^-1), multiplied through by T²(1 +
    // z^-1)². At z = 1 the numerator sums to 4T² and so does the denominator, which gives the
    // unity gain at 0 Hz.
    const double T2 = T * T;
    d[0] = c.fourB2 + T2;
    d[1] = 2.0 * T2 - 2.0 * c.fourB2; // 8·b2
    d[2] = c.fourB2 + T2;
    d[3] = c.fourA2 + c.twoA1 * T + T2;
    d[4] = 2.0 * T2 - 2.0 * c.fourA2; // 8·a2
    d[5] = c.fourA2 - c.twoA1 * T + T2;
}

// |H| of the lowpass (unity gain at 0 Hz) at w radians per sample of the rate T belongs to.
double lowpassGain(double w, double T)
{
    // z1 is e^(-jw) and z2 is its square. The overall gain is the product of the four sections'
    // magnitudes, each evaluated at that point on the unit circle.
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    double gain = 1.0;
    for (const auto& section : lowpassSections)
    {
        double d[6];
        sectionCoefficients(section, T, d);
        gain *= std::abs((d[0] + d[1] * z1 + d[2] * z2) / (d[3] + d[4] * z1 + d[5] * z2));
    }
    return gain;
}
} // namespace

// Clamping to at least one knob keeps knobCount - 1, the output-level knob, a valid index
// everywhere it is used.
CircuitAmpProcessor::CircuitAmpProcessor(int numKnobs, float multiplier)
    : knobCount(std::clamp(numKnobs, 1, maxKnobs)), outputMultiplier(multiplier)
{
    SvIIRFilter::createFilter(interpolationFilter, cascadeSections, true);
    SvIIRFilter::createFilter(decimationFilter, cascadeSections, true);
}

// floor(600000 or 300000 / rate), capped at 12, with anything below 2 treated as no oversampling.
// For example, 44100 Hz gives 12 in high quality and 6 otherwise, 96000 Hz gives 6 or 3, and
// 192000 Hz at normal quality gives 1.5625, so 1.
int CircuitAmpProcessor::getOverSamplingFactor(double sampleRate, bool highQuality) const
{
    const double q = (highQuality ? 600000.0 : 300000.0) / sampleRate;
    int f = static_cast<int>(q);
    f = std::min(f, 12);
    return f >= 2 ? f : 1;
}

// The last knob is owned by outputLevel and reports its committed value. Any other index out of
// range reads as 0.
float CircuitAmpProcessor::getCommittedKnob(int index) const
{
    if (index == knobCount - 1)
        return outputLevel.getCommitted();
    return index >= 0 && index < knobCount ? committedKnobs[index] : 0.0f;
}

// Half a second counted in whole blocks, at least one. For example, 48000 Hz with 512-sample
// blocks gives trunc(46.875) = 46 blocks, about 0.49 s; a block longer than a quarter second gives
// 1.
int CircuitAmpProcessor::getPreRollBlocks(double sampleRate, int blockSize)
{
    if (blockSize <= 0)
        return 0;
    const double m = std::trunc(0.5 * sampleRate / static_cast<double>(blockSize));
    return m < 2.0 ? 1 : static_cast<int>(m);
}

// Commits every knob at once so that no fade starts on the next block. The output level jumps
// straight to the last knob rather than ramping.
void CircuitAmpProcessor::commitAllKnobs(const float* knobs)
{
    for (int i = 0; i < knobCount; ++i)
        committedKnobs[i] = knobs[i];
    outputLevel.reset(knobs[knobCount - 1]);
}

// Without knobs nothing is prepared. The pre-roll reuses work[0] as its buffer, so work[0] must
// hold at least blockSize samples.
void CircuitAmpProcessor::prepareToPlay(double sampleRate, int blockSize, bool highQuality, float* knobs, float** work)
{
    if (knobs == nullptr)
        return;
    // reset runs first so that the pre-roll starts from designed and settled filters.
    reset(sampleRate, highQuality, knobs, work);
    if (work == nullptr || work[0] == nullptr)
        return;

    // About half a second of silence, which the filters start already settled.
    const int blocks = getPreRollBlocks(sampleRate, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        vDSP_vclr(work[0], 1, len(blockSize));
        processBlock(work[0], sampleRate, blockSize, highQuality, knobs, work);
    }
}

// Like prepareToPlay, does nothing without knobs. The design call passes true here, while the rate
// change in processBlock passes false.
void CircuitAmpProcessor::reset(double sampleRate, bool highQuality, float* knobs, float** work)
{
    if (knobs == nullptr)
        return;
    const int factor = getOverSamplingFactor(sampleRate, highQuality);
    oversamplingFactor = factor;
    initFiltersForKnobs(knobs, sampleRate, factor, true);
    commitAllKnobs(knobs);
    if (work != nullptr && work[0] != nullptr)
        settleOnSilence(sampleRate, highQuality, knobs, work);
    // The phases are zeroed after settling, so the sample that settleOnSilence pushed through does
    // not shift where the first real block lands in the resampler's cycle.
    upPhase = 0;
    downPhase = 0;
}

// fusedChain is switched off so the one settling sample takes the filter-by-filter path, then
// restored. The qualified call skips any override of processBlock. The settling scope closes
// before the flag is restored.
void CircuitAmpProcessor::settleOnSilence(double sampleRate, bool highQuality, float* knobs, float** work)
{
    // One host sample of silence through the filter-by-filter chain, each filter first put into
    // its steady state for the constant it receives. Silence reaches every stage as a constant (the
    // tubes' operating points), so in chain order each filter settles to what its predecessors
    // settled to: the state long silence would leave, without the seconds the 1 s coupling
    // networks take to get there. A fade's new slot starts from rest, which is its steady state:
    // every group's slot sits behind a coupling network that passes no constant.
    const bool fused = fusedChain;
    fusedChain = false;
    float sample = 0.0f;
    {
        SvIIRFilter_vDSP::SteadyStateScope settling;
        CircuitAmpProcessor::processBlock(&sample, sampleRate, 1, highQuality, knobs, work);
    }
    fusedChain = fused;
}

void CircuitAmpProcessor::processBlock(float* buffer, double sampleRate, int numSamples, bool highQuality,
                                       float* knobs, float** work)
{
    // The factor is recomputed from the arguments on every block. A rate or quality change that
    // arrives without a prepareToPlay is caught by the comparison below.
    if (numSamples <= 0 || knobs == nullptr)
        return;
    const int factor = getOverSamplingFactor(sampleRate, highQuality);
    const int n = numSamples * factor;
    const double oversampledRate = static_cast<double>(factor) * sampleRate;

    // A factor change redesigns the oversampled filters, commits the knobs without a fade and
    // restarts both resampler phases.
    if (factor != oversamplingFactor)
    {
        // The host-rate filters keep the design of the last prepareToPlay.
        oversamplingFactor = factor;
        initFiltersForKnobs(knobs, sampleRate, factor, false);
        commitAllKnobs(knobs);
        upPhase = 0;
        downPhase = 0;
    }

    if (buffer != nullptr)
    {
        // The input is clipped to ±inputLimit before any filtering, so the stages never see a
        // larger value.
        const float lo = -inputLimit, hi = inputLimit;
        vDSP_vclip(buffer, 1, &lo, &hi, buffer, 1, len(numSamples));
        processInputFilters(buffer, numSamples);
    }

    // The oversampled path needs work[1] to hold numSamples·factor samples (512 at factor 6 needs
    // 3072), plus work[2] to work[4] as scratch. Without them only the host-rate filters and the
    // output level run.
    const bool haveWork = work != nullptr && work[1] != nullptr && work[2] != nullptr && work[3] != nullptr
                          && work[4] != nullptr;
    if (buffer != nullptr && haveWork)
    {
        int length = 0;
        SvSampleUp_32f(buffer, numSamples, work[1], &length, factor, &upPhase);
        processOversampled(work[1], n, oversampledRate, knobs, work);
        SvSampleDown_32f(work[1], n, buffer, &length, factor, &downPhase);
    }

    if (buffer != nullptr)
        processOutputFilters(buffer, numSamples);

    // Called even when buffer is null.
    outputLevel.process(buffer, numSamples, outputMultiplier, knobs[knobCount - 1],
                        work != nullptr ? work[3] : nullptr);

    // Once a block, after the road (fused or not, it leaves the same histories).
    if (buffer != nullptr)
        for (int i = 0; i < nyquistModeLimitCount; ++i)
            nyquistModeLimits[i].filter->limitNyquistMode(nyquistModeLimits[i].limit);
}

// Replaces both host-rate chains. Filters beyond maxHostRateFilters are dropped without notice,
// and they run in the order given.
void CircuitAmpProcessor::setHostRateFilters(std::initializer_list<SvIIRFilter*> input,
                                             std::initializer_list<SvIIRFilter*> output)
{
    inputChainLength = 0;
    for (auto* f : input)
        if (inputChainLength < maxHostRateFilters)
            inputChain[inputChainLength++] = f;
    outputChainLength = 0;
    for (auto* f : output)
        if (outputChainLength < maxHostRateFilters)
            outputChain[outputChainLength++] = f;
}

// Null filters and entries beyond maxNyquistModeLimits are dropped, and the list replaces any
// earlier one.
void CircuitAmpProcessor::setNyquistModeLimits(std::initializer_list<NyquistModeLimit> limits)
{
    nyquistModeLimitCount = 0;
    for (const auto& l : limits)
        if (nyquistModeLimitCount < maxNyquistModeLimits && l.filter != nullptr)
            nyquistModeLimits[nyquistModeLimitCount++] = l;
}

// A filter that was never registered reads as 0.0.
double CircuitAmpProcessor::getNyquistModeLimit(const SvIIRFilter* filter) const
{
    for (int i = 0; i < nyquistModeLimitCount; ++i)
        if (nyquistModeLimits[i].filter == filter)
            return nyquistModeLimits[i].limit;
    return 0.0;
}

void CircuitAmpProcessor::processInputFilters(float* buffer, int numSamples)
{
    for (int i = 0; i < inputChainLength; ++i)
        inputChain[i]->applyIIRFilter(buffer, numSamples);
}

void CircuitAmpProcessor::processOutputFilters(float* buffer, int numSamples)
{
    for (int i = 0; i < outputChainLength; ++i)
        outputChain[i]->applyIIRFilter(buffer, numSamples);
}

void CircuitAmpProcessor::processOversampled(float* x, int numSamples, double oversampledRate, const float* knobs,
                                             float** work)
{
    // The lowpass before the stages removes the images that zero stuffing adds; the one after
    // band-limits the stages' output before the samples are decimated.
    interpolationFilter->applyIIRFilter(x, numSamples);
    processStageChain(x, numSamples, oversampledRate, knobs, work);
    decimationFilter->applyIIRFilter(x, numSamples);
}

// --- Tube stages ------------------------------------------------------------------------------------

void CircuitAmpProcessor::applyFormA(float* x, int n, const FormA& c, float* u, float* v)
{
    if (x == nullptr || u == nullptr || v == nullptr || n <= 0)
        return;
    // Computes x = y0 + (p·e^(k1·x) + q) / (e^(k2·x) + r). Each exponent is clipped first: the
    // numerator's to [-expLimit, numeratorLimit], the denominator's to ±expLimit. u and v are
    // scratch of n samples, and x is overwritten.
    const float lo = -expLimit, hi = expLimit, top = c.numeratorLimit();
    vDSP_vsmul(x, 1, &c.k1, u, 1, len(n));
    vDSP_vclip(u, 1, &lo, &top, u, 1, len(n));
    vvexpf(u, u, &n);
    vDSP_vsmul(u, 1, &c.p, u, 1, len(n));
    vDSP_vsadd(u, 1, &c.q, u, 1, len(n));
    vDSP_vsmul(x, 1, &c.k2, v, 1, len(n));
    vDSP_vclip(v, 1, &lo, &hi, v, 1, len(n));
    vvexpf(v, v, &n);
    vDSP_vsadd(v, 1, &c.r, v, 1, len(n));
    vDSP_vdiv(v, 1, u, 1, x, 1, len(n)); // x = u / v
    vDSP_vsadd(x, 1, &c.y0, x, 1, len(n));
}

void CircuitAmpProcessor::applyFormB(float* x, int n, const FormB& c)
{
    if (x == nullptr || n <= 0)
        return;
    // Computes x = y0 + 1 / (p·e^(k2·e^(k1·x)) + q), a nested exponential with both exponents
    // clipped to ±expLimit. It works wholly in place.
    const float lo = -expLimit, hi = expLimit, one = 1.0f;
    vDSP_vsmul(x, 1, &c.k1, x, 1, len(n));
    vDSP_vclip(x, 1, &lo, &hi, x, 1, len(n));
    vvexpf(x, x, &n);
    vDSP_vsmul(x, 1, &c.k2, x, 1, len(n));
    vDSP_vclip(x, 1, &lo, &hi, x, 1, len(n));
    vvexpf(x, x, &n);
    vDSP_vsmul(x, 1, &c.p, x, 1, len(n));
    vDSP_vsadd(x, 1, &c.q, x, 1, len(n));
    vDSP_svdiv(&one, x, 1, x, 1, len(n));
    vDSP_vsadd(x, 1, &c.y0, x, 1, len(n));
}

void CircuitAmpProcessor::applyPushPull(float* x, int n, const FormA& a, const FormA& b, float multiplier,
                                        float** work)
{
    if (x == nullptr || work == nullptr || work[2] == nullptr || work[3] == nullptr || work[4] == nullptr || n <= 0)
        return;
    // Branch A shapes x and branch B shapes -x (held in work[4]), and the result is multiplier·(A
    // - B). work[2] and work[3] are scratch for both branches, so x must not be any of work[2] to
    // work[4].
    const float minusOne = -1.0f;
    vDSP_vsmul(x, 1, &minusOne, work[4], 1, len(n));
    applyFormA(x, n, a, work[2], work[3]);
    applyFormA(work[4], n, b, work[2], work[3]);
    vDSP_vsub(work[4], 1, x, 1, x, 1, len(n)); // branch A - branch B
    vDSP_vsmul(x, 1, &multiplier, x, 1, len(n));
}

void CircuitAmpProcessor::FormAHook::apply(float* samples, int n, void* context)
{
    // Each hook passes itself as the context, so the cast recovers the form and the scratch
    // buffers it carries.
    const auto* h = static_cast<const FormAHook*>(context);
    applyFormA(samples, n, *h->form, h->u, h->v);
}

void CircuitAmpProcessor::FormBHook::apply(float* samples, int n, void* context)
{
    applyFormB(samples, n, *static_cast<const FormBHook*>(context)->form);
}

void CircuitAmpProcessor::PushPullHook::apply(float* samples, int n, void* context)
{
    const auto* h = static_cast<const PushPullHook*>(context);
    applyPushPull(samples, n, *h->a, *h->b, h->multiplier, h->work);
}

// --- Filter design ----------------------------------------------------------------------------------

void CircuitAmpProcessor::bilinearTransform(const double* beta, const double* alpha, int order, double T, double* out)
{
    // Orders 1 to 5 only. beta and alpha hold order + 1 coefficients in rising powers of s. out
    // receives b0..bn and then a0..an in powers of z^-1, unnormalised and scaled by T^n.
    if (order < 1 || order > 5 || beta == nullptr || alpha == nullptr || out == nullptr)
        return;
    // s^k · T^n · (1 + z^-1)^n  ->  2^k · T^(n-k) · (1 - z^-1)^k · (1 + z^-1)^(n-k)
    double b[6] {}, a[6] {};
    // For order 1, k = 0 adds beta0·T·(1, 1) and k = 1 adds beta1·2·(1, -1), so b = (beta0·T +
    // 2·beta1, beta0·T - 2·beta1).
    for (int k = 0; k <= order; ++k)
    {
        double poly[6] { 1.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
        int degree = 0;
        for (int j = 0; j < order; ++j)
        {
            const double sign = j < k ? -1.0 : 1.0; // k factors (1 - z^-1), then (1 + z^-1)
            // Multiplies poly by (1 + sign·z^-1) in place. The loop runs downward so each poly[i -
            // 1] is still the old coefficient when it is added.
            for (int i = degree + 1; i > 0; --i)
                poly[i] += sign * poly[i - 1];
            ++degree;
        }
        double scale = std::ldexp(1.0, k);
        for (int j = 0; j < order - k; ++j)
            scale *= T;
        for (int i = 0; i <= order; ++i)
        {
            b[i] += beta[k] * scale * poly[i];
            a[i] += alpha[k] * scale * poly[i];
        }
    }
    for (int i = 0; i <= order; ++i)
    {
        out[i] = b[i];
        out[order + 1 + i] = a[i];
    }
}

void CircuitAmpProcessor::designResamplingCascades(SvIIRFilter* interpolation, SvIIRFilter* decimation,
                                                   double oversampledRate, int factor)
{
    // The decimation filter gets the plain coefficients first, before the interpolation copy is
    // scaled.
    const double T = 1.0 / oversampledRate;
    double coeffs[6 * cascadeSections];
    for (int s = 0; s < cascadeSections; ++s)
        sectionCoefficients(lowpassSections[s], T, coeffs + 6 * s);
    if (decimation != nullptr)
        decimation->setCoeffIIRFilter(coeffs);
    // Zero stuffing divides the level by the factor; the first section makes up for it.
    for (int i = 0; i < 3; ++i)
        coeffs[i] *= static_cast<double>(factor);
    if (interpolation != nullptr)
        interpolation->setCoeffIIRFilter(coeffs);
}

double CircuitAmpProcessor::hostNyquistGain(double sampleRate, int factor)
{
    // A non-positive or NaN rate, or a factor below 1, gives 0.
    if (!(sampleRate > 0.0) || factor < 1)
        return 0.0;
    // Zero stuffing turns c·(-1)^n into the odd harmonics j·sampleRate/2 of the oversampled rate,
    // each with 2c/factor (the band edge and its first image fall on the same frequency) and c/factor
    // at the oversampled Nyquist frequency when the factor is odd; the first section's gain of factor
    // makes up for the 1/factor. Their peaks add up at the sample that held c.
    const double T = 1.0 / (sampleRate * factor);
    double gain = 0.0;
    // At factor 6, j = 1, 3 and 5 each add twice the gain at π·j/6. At factor 3, j = 1 adds twice
    // the gain at π/3 and j = 3 adds once the gain at π.
    for (int j = 1; j <= factor; j += 2)
        gain += (j < factor ? 2.0 : 1.0) * lowpassGain(M_PI * j / factor, T);
    return gain;
}

// --- Cross-fades ------------------------------------------------------------------------------------

bool CircuitAmpProcessor::knobsDiffer(const float* knobs, const float* committed, int first, int count)
{
    // Written as !(a == b) so that a NaN knob always counts as differing.
    for (int i = first; i < first + count; ++i)
        if (!(knobs[i] == committed[i]))
            return true;
    return false;
}

void CircuitAmpProcessor::startFade(bool& fading, int& fadeCounter)
{
    fadeCounter = 0;
    fading = true;
}

void CircuitAmpProcessor::FadeGroup::setSlots(int first, int count, std::initializer_list<SvIIRFilter*> slot0,
                                              std::initializer_list<SvIIRFilter*> slot1)
{
    // pathLength counts slot0's filters, capped at maxFadePath. runFadeGroup and runFadeBlock use
    // this same length for both slots.
    firstKnob = first;
    knobsInGroup = count;
    pathLength = 0;
    for (auto* f : slot0)
        if (pathLength < maxFadePath)
            slots[0][pathLength++] = f;
    int i = 0;
    for (auto* f : slot1)
        if (i < maxFadePath)
            slots[1][i++] = f;
}

// This version designs nothing, so the idle slot keeps whatever coefficients it already holds.
void CircuitAmpProcessor::designFadeSlot(const FadeGroup&, int, double, const float*) {}

void CircuitAmpProcessor::runFadeGroup(float* x, int numSamples, double oversampledRate, FadeGroup& group,
                                       const float* knobs, float** work)
{
    if (groupMoves(group, knobs))
    {
        doCrossFade(x, numSamples, oversampledRate, group, knobs, work);
        return;
    }
    // With no move, only the active slot's filters run, in series and in place.
    for (int i = 0; i < group.pathLength; ++i)
        group.slots[group.activeSlot][i]->applyIIRFilter(x, numSamples);
}

void CircuitAmpProcessor::doCrossFade(float* buffer, int numSamples, double oversampledRate, FadeGroup& group,
                                      const float* knobs, float** work)
{
    const int first = group.firstKnob;
    const int last = first + group.knobsInGroup;
    // The idle slot is designed and the target knobs saved only when a fade begins. Knob moves
    // made during a fade do not change the target until that fade has completed.
    if (!group.fading)
    {
        designFadeSlot(group, 1 - group.activeSlot, oversampledRate, knobs);
        for (int i = first; i < last; ++i)
            pendingKnobs[i] = knobs[i];
        startFade(group.fading, group.fadeCounter);
    }
    // The active slot is read before runFadeBlock flips it on completion.
    const int active = group.activeSlot;
    if (runFadeBlock(buffer, numSamples, group.slots[active], group.slots[1 - active], group.pathLength,
                     group.activeSlot, group.fading, group.fadeCounter, work))
        for (int i = first; i < last; ++i)
            committedKnobs[i] = pendingKnobs[i];
}

bool CircuitAmpProcessor::runFadeBlock(float* buffer, int numSamples, SvIIRFilter* const* activePath,
                                       SvIIRFilter* const* otherPath, int pathLength, int& activeSlot, bool& fading,
                                       int& fadeCounter, float** work)
{
    if (buffer == nullptr || work == nullptr || work[2] == nullptr || work[3] == nullptr || work[4] == nullptr
        || numSamples <= 0 || pathLength <= 0)
        return false;
    float* const oldOut = work[4];
    float* const newWeight = work[3];
    float* const oldWeight = work[2];

    // The old path writes to work[4], with the first filter reading buffer out of place; the new
    // path then filters buffer in place. Both paths run on every block, so each keeps its history.
    activePath[0]->applyIIRFilter(buffer, oldOut, numSamples);
    for (int i = 1; i < pathLength; ++i)
        activePath[i]->applyIIRFilter(oldOut, numSamples);
    for (int i = 0; i < pathLength; ++i)
        otherPath[i]->applyIIRFilter(buffer, numSamples);

    const int c = fadeCounter;
    int rampLength = numSamples;
    bool completed = false;
    // The fade stays open while c + numSamples is at most fadeLength - 1. Otherwise this block
    // completes it: the weights are prefilled at 1 and 0, and only the first fadeLength - c
    // samples are ramped, so with c = fadeLength - 100 and 512 samples the last 412 take the new
    // path alone.
    if (c + numSamples <= fadeLength - 1)
    {
        fadeCounter = c + numSamples;
    }
    else
    {
        const float one = 1.0f;
        vDSP_vfill(&one, newWeight, 1, len(numSamples));
        vDSP_vclr(oldWeight, 1, len(numSamples));
        fadeCounter = 0;
        activeSlot = 1 - activeSlot;
        fading = false;
        rampLength = fadeLength - c;
        completed = true;
    }

    // The new weight ramps from c / fadeLength by 0.0001 per sample, and the old weight is 1 minus
    // it.
    const float start = static_cast<float>(c) / static_cast<float>(fadeLength);
    const float step = 0.0001f;
    const float one = 1.0f;
    vDSP_vramp(&start, &step, newWeight, 1, len(rampLength));
    vDSP_vneg(newWeight, 1, oldWeight, 1, len(rampLength));
    vDSP_vsadd(oldWeight, 1, &one, oldWeight, 1, len(rampLength));

    // output = new·w + old·(1 - w). Returns true only on the block that completes the fade.
    vDSP_vmul(buffer, 1, newWeight, 1, buffer, 1, len(numSamples));
    vDSP_vma(oldOut, 1, oldWeight, 1, buffer, 1, buffer, 1, len(numSamples));
    return completed;
}

// --- State copy -------------------------------------------------------------------------------------

bool CircuitAmpProcessor::canCopyFrameStateFrom(const CircuitAmpProcessor& other) const
{
    // Both resampling filters must be present and able to copy from their counterparts, and the
    // knob counts must match.
    return knobCount == other.knobCount
           && canCopyFilterState(interpolationFilter.get(), other.interpolationFilter.get())
           && canCopyFilterState(decimationFilter.get(), other.decimationFilter.get());
}

// Callers check canCopyFrameStateFrom first, since the results of the filter copies here are not
// looked at. The output level is reset to the other's committed value, and Nyquist limits are
// copied pairwise up to the smaller count.
void CircuitAmpProcessor::copyFrameStateFrom(const CircuitAmpProcessor& other)
{
    oversamplingFactor = other.oversamplingFactor;
    std::copy(std::begin(other.committedKnobs), std::end(other.committedKnobs), std::begin(committedKnobs));
    std::copy(std::begin(other.pendingKnobs), std::end(other.pendingKnobs), std::begin(pendingKnobs));
    upPhase = other.upPhase;
    downPhase = other.downPhase;
    outputLevel.reset(other.outputLevel.getCommitted());
    for (int i = 0; i < std::min(nyquistModeLimitCount, other.nyquistModeLimitCount); ++i)
        nyquistModeLimits[i].limit = other.nyquistModeLimits[i].limit;
    copyFilterState(interpolationFilter.get(), other.interpolationFilter.get());
    copyFilterState(decimationFilter.get(), other.decimationFilter.get());
}

bool CircuitAmpProcessor::canCopyFilterState(const SvIIRFilter* to, const SvIIRFilter* from)
{
    // False if either filter is null.
    return to != nullptr && from != nullptr && to->canCopyStateFrom(*from);
}

bool CircuitAmpProcessor::copyFilterState(SvIIRFilter* to, const SvIIRFilter* from)
{
    return to != nullptr && from != nullptr && to->copyStateFrom(*from);
}

// Copies only which slot is active and how far the fade has come. The slots' filter histories are
// copied separately.
void CircuitAmpProcessor::copyFadeState(FadeGroup& to, const FadeGroup& from)
{
    to.activeSlot = from.activeSlot;
    to.fadeCounter = from.fadeCounter;
    to.fading = from.fading;
}
