#include "dsp/OstraProcessor.h"

#include "dsp/SvAccelerate.h"

#include <cstring>
#include <utility>

namespace
{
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

    setHostRateFilters({ inputFilter.get() }, { outputFilter.get(), outputPeakFilter.get() });
    gainGroup.setSlots(gainKnob, 1, { gainFilters[0].get() }, { gainFilters[1].get() });
    toneGroup.setSlots(masterKnob, 5, { toneFilters[0].get() }, { toneFilters[1].get() });
}

void OstraProcessor::initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate)
{
    initFilters(knobs[gainKnob], knobs[masterKnob], knobs[bassKnob], knobs[midsKnob], knobs[trebleKnob],
                knobs[presenceKnob], sampleRate, factor, designBaseRate);
}

void OstraProcessor::processOversampled(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    // Steady knobs: from the interpolation lowpass to the decimation lowpass in one loop.
    if (!runSteadyChain(x, n, knobs, work, true))
        CircuitAmpProcessor::processOversampled(x, n, oversampledRate, knobs, work);
}

void OstraProcessor::processStageChain(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    if (!runSteadyChain(x, n, knobs, work, false))
        processChainInTwo(x, n, oversampledRate, knobs, work);
    finishPaths(x, work[4], n, work);
}

void OstraProcessor::finishPaths(float* x, float* b, int n, float** work)
{
    const float bias = powerBias;
    const auto length = static_cast<vDSP_Length>(n);
    vDSP_vsadd(x, 1, &bias, x, 1, length);
    applyFormA(x, n, power, work[2], work[3]);
    vDSP_vsadd(b, 1, &bias, b, 1, length);
    applyFormA(b, n, power, work[2], work[3]);

    vDSP_vsub(x, 1, b, 1, x, 1, length); // path B - path A, no multiplier
}

void OstraProcessor::PowerHook::apply(float* samples, int n, void* context)
{
    auto* h = static_cast<PowerHook*>(context);
    h->self->finishPaths(samples, h->next, n, h->work);
    h->next += n;
}

bool OstraProcessor::runSteadyChain(float* x, int n, const float* knobs, float** work, bool withCascades)
{
    FadeGroup& gain = gainGroup;
    FadeGroup& tone = toneGroup;
    if (!fusedChain || groupMoves(gain, knobs) || groupMoves(tone, knobs))
        return false;

    // The preamp, the tone network and both driver paths as one pipeline of thirteen lanes (see
    // processChainInTwo for the parking of path A in work[4]).
    FormAHook hook1 { &stage1, work[2], work[3] };
    FormAHook hook2 { &stage2, work[2], work[3] };
    FormAHook hook4 { &stage4, work[2], work[3] };
    FormAHook hookDriverA { &driverA, work[2], work[3] };
    FormBHook hook3 { &stage3 };
    FormBHook hookDriverB { &driverB };
    float* b = work[4];
    ChunkHook park { b };
    ChunkHook swap { b };
    const SvFilterPipeline::Lane chain[] {
        { stage1OutputFilter.get(), FormAHook::apply, &hook1 },
        { gainFilters[gain.activeSlot].get(), nullptr, nullptr },
        { stage2InputFilter.get(), nullptr, nullptr },
        { stage2OutputFilter.get(), FormAHook::apply, &hook2 },
        { stage3InputFilter.get(), nullptr, nullptr },
        { stage3OutputFilter.get(), FormBHook::apply, &hook3 },
        { stage4InputFilter.get(), nullptr, nullptr },
        { stage4OutputFilter.get(), FormAHook::apply, &hook4 },
        { toneFilters[tone.activeSlot].get(), nullptr, nullptr },
        { driverBInputFilter.get(), copyHook, &park },
        { powerBInputFilter.get(), FormBHook::apply, &hookDriverB },
        { driverAInputFilter.get(), swapHook, &swap },
        { powerAInputFilter.get(), FormAHook::apply, &hookDriverA },
    };
    if (!withCascades)
        return pipeline.run(x, n, chain, 13);
    // Path B's chunk in work[4] is complete before path A's reaches the power stage.
    PowerHook powerStages { this, b, work };
    return pipeline.runWithCascades(x, n, interpolationFilter.get(), chain, 13, PowerHook::apply, &powerStages,
                                    decimationFilter.get());
}

// The preamp, then the tone network and driver paths, each through the pipeline while its own
// group is steady.
void OstraProcessor::processChainInTwo(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    FormAHook hook1 { &stage1, work[2], work[3] };
    FormAHook hook2 { &stage2, work[2], work[3] };
    FormAHook hook4 { &stage4, work[2], work[3] };
    FormAHook hookDriverA { &driverA, work[2], work[3] };
    FormBHook hook3 { &stage3 };
    FormBHook hookDriverB { &driverB };

    // Preamp stages 1 to 4 with the gain group.
    FadeGroup& gain = gainGroup;
    const bool gainMoves = groupMoves(gain, knobs);
    const SvFilterPipeline::Lane preamp[] {
        { stage1OutputFilter.get(), FormAHook::apply, &hook1 },
        { gainFilters[gain.activeSlot].get(), nullptr, nullptr },
        { stage2InputFilter.get(), nullptr, nullptr },
        { stage2OutputFilter.get(), FormAHook::apply, &hook2 },
        { stage3InputFilter.get(), nullptr, nullptr },
        { stage3OutputFilter.get(), FormBHook::apply, &hook3 },
        { stage4InputFilter.get(), nullptr, nullptr },
        { stage4OutputFilter.get(), FormAHook::apply, &hook4 },
    };
    if (!fusedChain || gainMoves || !pipeline.run(x, n, preamp, 8))
    {
        applyFormA(x, n, stage1, work[2], work[3]);
        stage1OutputFilter->applyIIRFilter(x, n);
        runFadeGroup(x, n, oversampledRate, gain, knobs, work);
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
    const bool toneMoves = groupMoves(tone, knobs);
    ChunkHook park { b };
    ChunkHook swap { b };
    const SvFilterPipeline::Lane paths[] {
        { toneFilters[tone.activeSlot].get(), nullptr, nullptr },
        { driverBInputFilter.get(), copyHook, &park },
        { powerBInputFilter.get(), FormBHook::apply, &hookDriverB },
        { driverAInputFilter.get(), swapHook, &swap },
        { powerAInputFilter.get(), FormAHook::apply, &hookDriverA },
    };
    if (!fusedChain || toneMoves || !pipeline.run(x, n, paths, 5))
    {
        runFadeGroup(x, n, oversampledRate, tone, knobs, work);
        driverBInputFilter->applyIIRFilter(x, b, n);
        applyFormB(b, n, driverB); // the driver of path B does not invert: the paths are of opposite phase
        powerBInputFilter->applyIIRFilter(b, n);
        driverAInputFilter->applyIIRFilter(x, n);
        applyFormA(x, n, driverA, work[2], work[3]);
        powerAInputFilter->applyIIRFilter(x, n);
    }
}

void OstraProcessor::designFadeSlot(const FadeGroup& group, int slot, double oversampledRate, const float* knobs)
{
    if (&group == &gainGroup)
        initFilterOstra2(gainFilters[slot].get(), oversampledRate, knobs[gainKnob]);
    else
        initFilterOstra8(toneFilters[slot].get(), oversampledRate, knobs[masterKnob], knobs[bassKnob],
                         knobs[midsKnob], knobs[trebleKnob], knobs[presenceKnob]);
}
