/*
 * Builds one amplifier model on CircuitAmpProcessor from the tube-stage parameters, fourteen
 * filters of its own and two fade groups. Each group has two slots, so the tone stack and the
 * volume control can be redesigned while sound runs. Oversampled processing first tries a fused
 * pipeline when the knobs are steady. Otherwise it runs the stages and filters one by one, in the
 * same order as the pipeline lanes. copyStateFrom transfers everything except the frame's
 * resampling filters.
 */
#include "dsp/ZumetProcessor.h"

// Static and shared by every instance; the FormAHook entries built in makeSteadyLanes store the
// addresses of these objects.
const CircuitAmpProcessor::FormA ZumetProcessor::stage1 { 0.021666f, -0.3919642f, -1.89828e-05f,
                                                          -2.470355f, 0.2986692f, 1.5584f };
const CircuitAmpProcessor::FormA ZumetProcessor::stage2 { 0.011617f, -1.424112f, 1.018676f,
                                                          -18.75889f, 0.3023978f, 1.553595f };
const CircuitAmpProcessor::FormA ZumetProcessor::stage3 { -0.071956f, 0.128085f, -0.532154f,
                                                          -6.158541f, 0.3309047f, 1.54558f };
const CircuitAmpProcessor::FormA ZumetProcessor::pushPullA { -0.33369f, 0.1236393f, -0.3006323f,
                                                             -4.098952f, 0.4324837f, 1.126488f };
const CircuitAmpProcessor::FormA ZumetProcessor::pushPullB { -0.332994f, 0.1385152f, -0.3502589f,
                                                             -4.009726f, 0.4789634f, 1.176185f };

// Every filter is created as a direct form (biquad false) of order 1 to 4, within the orders 1 to
// 5 that the direct-form path computes.
ZumetProcessor::ZumetProcessor() : CircuitAmpProcessor(numKnobs, 3.0f)
{
    SvIIRFilter::createFilter(inputFilter1, 1, false);
    SvIIRFilter::createFilter(inputFilter2, 3, false);
    SvIIRFilter::createFilter(stage1Filter, 2, false);
    for (auto& f : toneFilters)
        SvIIRFilter::createFilter(f, 4, false);
    for (auto& f : volumeFilters)
        SvIIRFilter::createFilter(f, 3, false);
    SvIIRFilter::createFilter(postVolumeFilter1, 2, false);
    SvIIRFilter::createFilter(postVolumeFilter2, 2, false);
    SvIIRFilter::createFilter(postVolumeFilter3, 2, false);
    SvIIRFilter::createFilter(stage2Filter, 3, false);
    SvIIRFilter::createFilter(stage3Filter, 1, false);
    SvIIRFilter::createFilter(outputFilter1, 3, false);
    SvIIRFilter::createFilter(outputFilter2, 1, false);

    // The input and output pairs go to the frame as the host-rate filters; the others run at the
    // oversampled rate.
    setHostRateFilters({ inputFilter1.get(), inputFilter2.get() }, { outputFilter1.get(), outputFilter2.get() });
    // These pairs line up with the knobs designFadeSlot reads for each group: knob 0 alone for
    // volume, knobs 1 to 3 for tone.
    volumeGroup.setSlots(0, 1, { volumeFilters[0].get() }, { volumeFilters[1].get() });
    toneGroup.setSlots(1, 3, { toneFilters[0].get() }, { toneFilters[1].get() });
}

// Follows the FilterIndex order; numFilters and any value outside the enum give nullptr.
SvIIRFilter* ZumetProcessor::getFilter(FilterIndex index) const
{
    switch (index)
    {
        case inputFilter1Index: return inputFilter1.get();
        case inputFilter2Index: return inputFilter2.get();
        case stage1FilterIndex: return stage1Filter.get();
        case toneSlot0Index: return toneFilters[0].get();
        case toneSlot1Index: return toneFilters[1].get();
        case volumeSlot0Index: return volumeFilters[0].get();
        case volumeSlot1Index: return volumeFilters[1].get();
        case postVolumeFilter1Index: return postVolumeFilter1.get();
        case postVolumeFilter2Index: return postVolumeFilter2.get();
        case postVolumeFilter3Index: return postVolumeFilter3.get();
        case stage2FilterIndex: return stage2Filter.get();
        case stage3FilterIndex: return stage3Filter.get();
        case outputFilter1Index: return outputFilter1.get();
        case outputFilter2Index: return outputFilter2.get();
        case interpolationIndex: return interpolationFilter.get();
        case decimationIndex: return decimationFilter.get();
        case numFilters: break;
    }
    return nullptr;
}

// Only knobs 0 to 3 shape the filters; knob 4, the output level, is not passed to the design.
void ZumetProcessor::initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate)
{
    initFilters(knobs[0], knobs[1], knobs[2], knobs[3], sampleRate, factor, designBaseRate);
}

// Any group other than volumeGroup is designed as the tone stack, so only the two groups set up in
// the constructor may be passed here.
void ZumetProcessor::designFadeSlot(const FadeGroup& group, int slot, double oversampledRate, const float* knobs)
{
    if (&group == &volumeGroup)
        initFilterZumetVolume(volumeFilters[slot].get(), oversampledRate, knobs[0]);
    else
        initFilterZumet4(toneFilters[slot].get(), oversampledRate, knobs[1], knobs[2], knobs[3]);
}

// Uses each group's active slot, which is why the callers build lanes only while neither group is
// fading. The hooks share work[2] and work[3] as scratch, just as applyFormA does on the
// step-by-step path.
void ZumetProcessor::makeSteadyLanes(SvFilterPipeline::Lane (&lanes)[8], FormAHook (&hooks)[3], float** work,
                                     bool withStage1) const
{
    hooks[0] = { &stage1, work[2], work[3] };
    hooks[1] = { &stage2, work[2], work[3] };
    hooks[2] = { &stage3, work[2], work[3] };
    SvIIRFilter* const filters[8] { stage1Filter.get(),      toneFilters[toneGroup.activeSlot].get(),
                                    volumeFilters[volumeGroup.activeSlot].get(), postVolumeFilter1.get(),
                                    postVolumeFilter2.get(), postVolumeFilter3.get(),
                                    stage2Filter.get(),      stage3Filter.get() };
    for (int i = 0; i < 8; ++i)
        lanes[i] = { filters[i], nullptr, nullptr };
    // Without stage 1, the caller has already applied it to x before the pipeline runs.
    if (withStage1)
        lanes[0] = { filters[0], FormAHook::apply, &hooks[0] };
    lanes[6] = { filters[6], FormAHook::apply, &hooks[1] };
    lanes[7] = { filters[7], FormAHook::apply, &hooks[2] };
}

void ZumetProcessor::processOversampled(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    // Only knobs 0 to 3 are compared with the committed values. If runWithCascades declines
    // (returns false), the block falls through to the frame's ordinary path unchanged.
    if (fusedChain && !knobsDiffer(knobs, committedKnobs, 0, 4))
    {
        // Steady knobs: from the interpolation lowpass to the decimation lowpass in one loop.
        FormAHook hooks[3];
        SvFilterPipeline::Lane lanes[8];
        makeSteadyLanes(lanes, hooks, work, true);
        PushPullHook pushPull { &pushPullA, &pushPullB, pushPullMultiplier, work };
        if (pipeline.runWithCascades(x, n, interpolationFilter.get(), lanes, 8, PushPullHook::apply, &pushPull,
                                     decimationFilter.get()))
            return;
    }
    CircuitAmpProcessor::processOversampled(x, n, oversampledRate, knobs, work);
}

void ZumetProcessor::processStageChain(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    // Stage 1 runs before the steadiness test, so both the pipeline and the step-by-step path
    // start from its output.
    applyFormA(x, n, stage1, work[2], work[3]);

    const bool toneMoves = groupMoves(toneGroup, knobs);
    const bool volumeMoves = groupMoves(volumeGroup, knobs);
    if (fusedChain && !toneMoves && !volumeMoves)
    {
        // Steady knobs: the eight filters, with stages 2 and 3 between them, as one pipeline.
        FormAHook hooks[3];
        SvFilterPipeline::Lane lanes[8];
        makeSteadyLanes(lanes, hooks, work, false);
        // On false nothing is processed, and the per-filter path below handles the block. The
        // push-pull stage stays outside this pipeline and runs afterwards.
        if (pipeline.run(x, n, lanes, 8))
        {
            applyPushPull(x, n, pushPullA, pushPullB, pushPullMultiplier, work);
            return;
        }
    }

    // Must keep the same order as the lanes in makeSteadyLanes, or the two paths would produce
    // different sound for the same knobs.
    stage1Filter->applyIIRFilter(x, n);
    runFadeGroup(x, n, oversampledRate, toneGroup, knobs, work);
    runFadeGroup(x, n, oversampledRate, volumeGroup, knobs, work);
    postVolumeFilter1->applyIIRFilter(x, n);
    postVolumeFilter2->applyIIRFilter(x, n);
    postVolumeFilter3->applyIIRFilter(x, n);
    applyFormA(x, n, stage2, work[2], work[3]);
    stage2Filter->applyIIRFilter(x, n);
    applyFormA(x, n, stage3, work[2], work[3]);
    stage3Filter->applyIIRFilter(x, n);
    applyPushPull(x, n, pushPullA, pushPullB, pushPullMultiplier, work);
}

bool ZumetProcessor::copyStateFrom(const AmpProcessor& other)
{
    const auto* o = dynamic_cast<const ZumetProcessor*>(&other);
    if (o == nullptr)
        return false;
    // Copying from itself succeeds without touching any state.
    if (o == this)
        return true;
    // The frame holds the resampling cascades; the others are the model's own.
    const auto filterPairs = [&](auto&& visit) {
        // The interpolation and decimation filters are skipped here, because the frame copies them
        // itself.
        for (int i = 0; i < numFilters; ++i)
            if (i != interpolationIndex && i != decimationIndex)
                visit(getFilter(static_cast<FilterIndex>(i)), o->getFilter(static_cast<FilterIndex>(i)));
    };
    return copyModelStateFrom(*o, filterPairs, [&](auto&& visit) {
        visit(toneGroup, o->toneGroup);
        visit(volumeGroup, o->volumeGroup);
    });
}
