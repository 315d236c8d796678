#include "dsp/OstraProcessor.h"

#include "dsp/SvAccelerate.h"

OstraProcessor::OstraProcessor() : CircuitAmpProcessor(numKnobs, outputMultiplier)
{
    SvIIRFilter::createFilter(inputFilter, 5, false);
    for (auto& f : gainFilters)
        SvIIRFilter::createFilter(f, 4, false);
    SvIIRFilter::createFilter(stage2InputFilter, 3, false);
    SvIIRFilter::createFilter(stage2OutputFilter, 2, false);
    SvIIRFilter::createFilter(stage3InputFilter, 3, false);
    SvIIRFilter::createFilter(stage3OutputFilter, 2, false);
    SvIIRFilter::createFilter(stage4InputFilter, 1, false);
    for (auto& f : toneFilters)
        SvIIRFilter::createFilter(f, 4, false);
    SvIIRFilter::createFilter(driverAInputFilter, 3, false);
    SvIIRFilter::createFilter(driverBInputFilter, 3, false);
    SvIIRFilter::createFilter(powerAInputFilter, 1, false);
    SvIIRFilter::createFilter(powerBInputFilter, 1, false);
    SvIIRFilter::createFilter(outputFilter, 4, false);
    SvIIRFilter::createFilter(stage1OutputFilter, 1, false);
    SvIIRFilter::createFilter(stage4OutputFilter, 1, false);
    SvIIRFilter::createFilter(outputPeakFilter, 2, false);
}

void OstraProcessor::initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate)
{
    initFilters(knobs[gainKnob], knobs[masterKnob], knobs[bassKnob], knobs[midsKnob], knobs[trebleKnob],
                knobs[presenceKnob], sampleRate, factor, designBaseRate);
}

void OstraProcessor::processInputFilters(float* buffer, int numSamples)
{
    inputFilter->applyIIRFilter(buffer, numSamples);
}

void OstraProcessor::processOutputFilters(float* buffer, int numSamples)
{
    outputFilter->applyIIRFilter(buffer, numSamples);
    outputPeakFilter->applyIIRFilter(buffer, numSamples);
}

void OstraProcessor::processStageChain(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    applyFormA(x, n, stage1, work[2], work[3]);
    stage1OutputFilter->applyIIRFilter(x, n);

    if (knobsDiffer(knobs, committedKnobs, gainKnob, 1))
        doCrossFade(x, n, oversampledRate, gainGroup.activeSlot, gainGroup.fading, gainGroup.fadeCounter, gainPot, knobs[gainKnob], 0, 0, 0, 0, 0, work);
    else
        gainFilters[gainGroup.activeSlot]->applyIIRFilter(x, n);

    stage2InputFilter->applyIIRFilter(x, n);
    applyFormA(x, n, stage2, work[2], work[3]);
    stage2OutputFilter->applyIIRFilter(x, n);
    stage3InputFilter->applyIIRFilter(x, n);
    applyFormB(x, n, stage3);
    stage3OutputFilter->applyIIRFilter(x, n);
    stage4InputFilter->applyIIRFilter(x, n);
    applyFormA(x, n, stage4, work[2], work[3]);
    stage4OutputFilter->applyIIRFilter(x, n);

    if (knobsDiffer(knobs, committedKnobs, masterKnob, 5))
        doCrossFade(x, n, oversampledRate, toneGroup.activeSlot, toneGroup.fading, toneGroup.fadeCounter, tonePot, 0, knobs[masterKnob], knobs[bassKnob], knobs[midsKnob],
                    knobs[trebleKnob], knobs[presenceKnob], work);
    else
        toneFilters[toneGroup.activeSlot]->applyIIRFilter(x, n);

    const float bias = powerBias;
    const auto length = static_cast<vDSP_Length>(n);

    // Path A into work[4], leaving the tone network's output in x for path B.
    float* a = work[4];
    driverAInputFilter->applyIIRFilter(x, a, n);
    applyFormA(a, n, driverA, work[2], work[3]);
    powerAInputFilter->applyIIRFilter(a, n);
    vDSP_vsadd(a, 1, &bias, a, 1, length);
    applyFormA(a, n, power, work[2], work[3]);

    // Path B in place; the driver does not invert, so the two paths are of opposite phase.
    driverBInputFilter->applyIIRFilter(x, n);
    applyFormB(x, n, driverB);
    powerBInputFilter->applyIIRFilter(x, n);
    vDSP_vsadd(x, 1, &bias, x, 1, length);
    applyFormA(x, n, power, work[2], work[3]);

    vDSP_vsub(a, 1, x, 1, x, 1, length); // path B - path A, no multiplier
}

void OstraProcessor::doCrossFade(float* buffer, int numSamples, double oversampledRate, int& activeSlot, bool& fading, int& fadeCounter, XFPot pot,
                                 float k0, float k1, float k2, float k3, float k4, float k5, float** work)
{
    const int active = activeSlot;
    const int idle = 1 - active;
    std::unique_ptr<SvIIRFilter>* slots = pot == gainPot ? gainFilters : toneFilters;
    if (!fading)
    {
        if (pot == gainPot)
        {
            initFilterOstra2(slots[idle].get(), oversampledRate, k0);
            pendingGain = k0;
        }
        else
        {
            initFilterOstra8(slots[idle].get(), oversampledRate, k1, k2, k3, k4, k5);
            const float values[5] { k1, k2, k3, k4, k5 };
            for (int i = 0; i < 5; ++i)
                pendingTone[i] = values[i];
        }
        fading = true;
        fadeCounter = 0;
    }

    SvIIRFilter* const oldPath[1] { slots[active].get() };
    SvIIRFilter* const newPath[1] { slots[idle].get() };
    FadeGroup group;
    group.activeSlot = activeSlot;
    group.fading = fading;
    group.fadeCounter = fadeCounter;
    const bool completed = runFadeBlock(buffer, numSamples, oldPath, newPath, 1, group, work);
    activeSlot = group.activeSlot;
    fading = group.fading;
    fadeCounter = group.fadeCounter;
    if (completed)
    {
        if (pot == gainPot)
            committedKnobs[gainKnob] = pendingGain;
        else
            for (int i = 0; i < 5; ++i)
                committedKnobs[masterKnob + i] = pendingTone[i];
    }
}
