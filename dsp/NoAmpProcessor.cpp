/*
 * Passes the host signal through the output-level stage alone, after clamping samples to
 * ±inputLimit, with no oversampling and no filters.
 */
#include "dsp/NoAmpProcessor.h"

juce::String NoAmpProcessor::getAmpId() const
{
    return Trubaxon::ampIds[0].toString();
}

int NoAmpProcessor::getOverSamplingFactor(double, bool) const
{
    return 1;
}

void NoAmpProcessor::prepareToPlay(double, int, bool, float* knobs, float**)
{
    // A missing knob array falls back to 0.5 for the output level.
    outputLevel.reset(knobs != nullptr ? knobs[0] : 0.5f);
}

void NoAmpProcessor::reset(double sampleRate, bool highQuality, float* knobs, float** work)
{
    // prepareToPlay ignores its block size, so 0 is passed.
    prepareToPlay(sampleRate, 0, highQuality, knobs, work);
}

void NoAmpProcessor::processBlock(float* buffer, double, int numSamples, bool, float* knobs, float** work)
{
    // Without knobs there is no output value to use, so the block is left unchanged.
    if (numSamples <= 0 || knobs == nullptr)
        return;
    if (buffer != nullptr)
    {
        const float lo = -inputLimit, hi = inputLimit;
        vDSP_vclip(buffer, 1, &lo, &hi, buffer, 1, static_cast<vDSP_Length>(numSamples));
    }
    outputLevel.process(buffer, numSamples, outputMultiplier, knobs[0], work != nullptr ? work[0] : nullptr);
}

bool NoAmpProcessor::copyStateFrom(const AmpProcessor& other)
{
    const auto* o = dynamic_cast<const NoAmpProcessor*>(&other);
    if (o == nullptr)
        return false;
    outputLevel.reset(o->outputLevel.getCommitted());
    return true;
}
