#include "dsp/OstraProcessor.h"

#include "dsp/SvAccelerate.h"

#include <cstring>
#include <utility>

namespace
{
// Tube stages and a copy, run by the filter pipeline on each chunk before a filter.
struct FormAHook
{
    const CircuitAmpProcessor::FormA* form;
    float* u;
    float* v;
};

void applyFormAHook(float* samples, int n, void* context)
{
    const auto* h = static_cast<const FormAHook*>(context);
    CircuitAmpProcessor::applyFormA(samples, n, *h->form, h->u, h->v);
}

struct FormBHook
{
    const CircuitAmpProcessor::FormB* form;
};

void applyFormBHook(float* samples, int n, void* context)
{
    CircuitAmpProcessor::applyFormB(samples, n, *static_cast<const FormBHook*>(context)->form);
}

// The pipeline hands a lane's chunks over in order: these walk a side buffer alongside.
struct ChunkHook
{
    float* next;
};

// Copies each chunk to the side buffer.
void copyHook(float* samples, int n, void* context)
{
    auto* h = static_cast<ChunkHook*>(context);
    std::memcpy(h->next, samples, sizeof(float) * static_cast<size_t>(n));
    h->next += n;
}

// Exchanges each chunk with the side buffer's.
void swapHook(float* samples, int n, void* context)
{
    auto* h = static_cast<ChunkHook*>(context);
    for (int i = 0; i < n; ++i)
        std::swap(samples[i], h->next[i]);
    h->next += n;
}
} // namespace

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
    FormAHook hook1 { &stage1, work[2], work[3] };
    FormAHook hook2 { &stage2, work[2], work[3] };
    FormAHook hook4 { &stage4, work[2], work[3] };
    FormAHook hookDriverA { &driverA, work[2], work[3] };
    FormBHook hook3 { &stage3 };
    FormBHook hookDriverB { &driverB };

    // Preamp stages 1 to 4 with the gain group.
    FadeGroup& gain = gainGroup;
    const bool gainMoves = knobsDiffer(knobs, committedKnobs, gainKnob, 1);
    const SvFilterPipeline::Lane preamp[] {
        { stage1OutputFilter.get(), applyFormAHook, &hook1 },
        { gainFilters[gain.activeSlot].get(), nullptr, nullptr },
        { stage2InputFilter.get(), nullptr, nullptr },
        { stage2OutputFilter.get(), applyFormAHook, &hook2 },
        { stage3InputFilter.get(), nullptr, nullptr },
        { stage3OutputFilter.get(), applyFormBHook, &hook3 },
        { stage4InputFilter.get(), nullptr, nullptr },
        { stage4OutputFilter.get(), applyFormAHook, &hook4 },
    };
    if (!fusedChain || gainMoves || !pipeline.run(x, n, preamp, 8))
    {
        applyFormA(x, n, stage1, work[2], work[3]);
        stage1OutputFilter->applyIIRFilter(x, n);
        if (gainMoves)
            doCrossFade(x, n, oversampledRate, gain.activeSlot, gain.fading, gain.fadeCounter, gainPot,
                        knobs[gainKnob], 0, 0, 0, 0, 0, work);
        else
            gainFilters[gain.activeSlot]->applyIIRFilter(x, n);
        stage2InputFilter->applyIIRFilter(x, n);
        applyFormA(x, n, stage2, work[2], work[3]);
        stage2OutputFilter->applyIIRFilter(x, n);
        stage3InputFilter->applyIIRFilter(x, n);
        applyFormB(x, n, stage3);
        stage3OutputFilter->applyIIRFilter(x, n);
        stage4InputFilter->applyIIRFilter(x, n);
        applyFormA(x, n, stage4, work[2], work[3]);
        stage4OutputFilter->applyIIRFilter(x, n);
    }

    // Tone network, then the two driver paths, each ending before its bias. Both driver inputs read
    // the tone network's output; with steady knobs one pipeline runs both paths in turn: it parks
    // the tone output in work[4] for path A, runs path B, swaps path B's chunk into work[4] and
    // brings back path A's. Either way path A ends in x and path B in work[4].
    float* b = work[4];
    FadeGroup& tone = toneGroup;
    const bool toneMoves = knobsDiffer(knobs, committedKnobs, masterKnob, 5);
    ChunkHook park { b };
    ChunkHook swap { b };
    const SvFilterPipeline::Lane paths[] {
        { toneFilters[tone.activeSlot].get(), nullptr, nullptr },
        { driverBInputFilter.get(), copyHook, &park },
        { powerBInputFilter.get(), applyFormBHook, &hookDriverB },
        { driverAInputFilter.get(), swapHook, &swap },
        { powerAInputFilter.get(), applyFormAHook, &hookDriverA },
    };
    if (!fusedChain || toneMoves || !pipeline.run(x, n, paths, 5))
    {
        if (toneMoves)
            doCrossFade(x, n, oversampledRate, tone.activeSlot, tone.fading, tone.fadeCounter, tonePot, 0,
                        knobs[masterKnob], knobs[bassKnob], knobs[midsKnob], knobs[trebleKnob], knobs[presenceKnob],
                        work);
        else
            toneFilters[tone.activeSlot]->applyIIRFilter(x, n);
        driverBInputFilter->applyIIRFilter(x, b, n);
        applyFormB(b, n, driverB); // the driver of path B does not invert: the paths are of opposite phase
        powerBInputFilter->applyIIRFilter(b, n);
        driverAInputFilter->applyIIRFilter(x, n);
        applyFormA(x, n, driverA, work[2], work[3]);
        powerAInputFilter->applyIIRFilter(x, n);
    }

    const float bias = powerBias;
    const auto length = static_cast<vDSP_Length>(n);
    vDSP_vsadd(x, 1, &bias, x, 1, length);
    applyFormA(x, n, power, work[2], work[3]);
    vDSP_vsadd(b, 1, &bias, b, 1, length);
    applyFormA(b, n, power, work[2], work[3]);

    vDSP_vsub(x, 1, b, 1, x, 1, length); // path B - path A, no multiplier
}

void OstraProcessor::doCrossFade(float* buffer, int numSamples, double oversampledRate, int& activeSlot,
                                 bool& fading, int& fadeCounter, XFPot pot, float k0, float k1, float k2, float k3,
                                 float k4, float k5, float** work)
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
        startFade(fading, fadeCounter);
    }

    SvIIRFilter* const oldPath[1] { slots[active].get() };
    SvIIRFilter* const newPath[1] { slots[idle].get() };
    if (runFadeBlock(buffer, numSamples, oldPath, newPath, 1, activeSlot, fading, fadeCounter, work))
    {
        if (pot == gainPot)
            committedKnobs[gainKnob] = pendingGain;
        else
            for (int i = 0; i < 5; ++i)
                committedKnobs[masterKnob + i] = pendingTone[i];
    }
}
