#include "dsp/ZumetProcessor.h"

namespace
{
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

struct PushPullHook
{
    float** work;
};

void applyPushPullHook(float* samples, int n, void* context)
{
    CircuitAmpProcessor::applyPushPull(samples, n, ZumetProcessor::pushPullA, ZumetProcessor::pushPullB,
                                       ZumetProcessor::pushPullMultiplier, static_cast<PushPullHook*>(context)->work);
}
} // namespace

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
}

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

void ZumetProcessor::initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate)
{
    initFilters(knobs[0], knobs[1], knobs[2], knobs[3], sampleRate, factor, designBaseRate);
}

void ZumetProcessor::processInputFilters(float* buffer, int numSamples)
{
    inputFilter1->applyIIRFilter(buffer, numSamples);
    inputFilter2->applyIIRFilter(buffer, numSamples);
}

void ZumetProcessor::processOutputFilters(float* buffer, int numSamples)
{
    outputFilter1->applyIIRFilter(buffer, numSamples);
    outputFilter2->applyIIRFilter(buffer, numSamples);
}

void ZumetProcessor::doCrossFade(float* buffer, int numSamples, double oversampledRate, int& activeSlot, bool& fading,
                                 int& fadeCounter, XFPot pot, float volume, float bass, float mids, float treble,
                                 float** work)
{
    auto& slots = pot == volumePot ? volumeFilters : toneFilters;
    if (!fading)
    {
        if (pot == volumePot)
        {
            initFilterZumetVolume(slots[1 - activeSlot].get(), oversampledRate, volume);
            pendingVolume = volume;
        }
        else
        {
            initFilterZumet4(slots[1 - activeSlot].get(), oversampledRate, bass, mids, treble);
            pendingBass = bass;
            pendingMids = mids;
            pendingTreble = treble;
        }
        startFade(fading, fadeCounter);
    }
    SvIIRFilter* active[] { slots[activeSlot].get() };
    SvIIRFilter* other[] { slots[1 - activeSlot].get() };
    if (runFadeBlock(buffer, numSamples, active, other, 1, activeSlot, fading, fadeCounter, work))
    {
        if (pot == volumePot)
        {
            committedKnobs[0] = pendingVolume;
        }
        else
        {
            committedKnobs[1] = pendingBass;
            committedKnobs[2] = pendingMids;
            committedKnobs[3] = pendingTreble;
        }
    }
}

void ZumetProcessor::processOversampled(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    if (fusedChain && !knobsDiffer(knobs, committedKnobs, 0, 4))
    {
        // Steady knobs: from the interpolation lowpass to the decimation lowpass in one loop.
        FormAHook hook1 { &stage1, work[2], work[3] };
        FormAHook hook2 { &stage2, work[2], work[3] };
        FormAHook hook3 { &stage3, work[2], work[3] };
        PushPullHook pushPull { work };
        const SvFilterPipeline::Lane lanes[] {
            { stage1Filter.get(), applyFormAHook, &hook1 },
            { toneFilters[toneGroup.activeSlot].get(), nullptr, nullptr },
            { volumeFilters[volumeGroup.activeSlot].get(), nullptr, nullptr },
            { postVolumeFilter1.get(), nullptr, nullptr },
            { postVolumeFilter2.get(), nullptr, nullptr },
            { postVolumeFilter3.get(), nullptr, nullptr },
            { stage2Filter.get(), applyFormAHook, &hook2 },
            { stage3Filter.get(), applyFormAHook, &hook3 },
        };
        if (pipeline.runWithCascades(x, n, interpolationFilter.get(), lanes, 8, applyPushPullHook, &pushPull,
                                     decimationFilter.get()))
            return;
    }
    CircuitAmpProcessor::processOversampled(x, n, oversampledRate, knobs, work);
}

void ZumetProcessor::processStageChain(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    applyFormA(x, n, stage1, work[2], work[3]);

    const bool toneMoves = knobsDiffer(knobs, committedKnobs, 1, 3);
    const bool volumeMoves = knobsDiffer(knobs, committedKnobs, 0, 1);
    if (fusedChain && !toneMoves && !volumeMoves)
    {
        // Steady knobs: the eight filters, with stages 2 and 3 between them, as one pipeline.
        FormAHook hook2 { &stage2, work[2], work[3] };
        FormAHook hook3 { &stage3, work[2], work[3] };
        const SvFilterPipeline::Lane lanes[] {
            { stage1Filter.get(), nullptr, nullptr },
            { toneFilters[toneGroup.activeSlot].get(), nullptr, nullptr },
            { volumeFilters[volumeGroup.activeSlot].get(), nullptr, nullptr },
            { postVolumeFilter1.get(), nullptr, nullptr },
            { postVolumeFilter2.get(), nullptr, nullptr },
            { postVolumeFilter3.get(), nullptr, nullptr },
            { stage2Filter.get(), applyFormAHook, &hook2 },
            { stage3Filter.get(), applyFormAHook, &hook3 },
        };
        if (pipeline.run(x, n, lanes, 8))
        {
            applyPushPull(x, n, pushPullA, pushPullB, pushPullMultiplier, work);
            return;
        }
    }

    stage1Filter->applyIIRFilter(x, n);
    if (toneMoves)
        doCrossFade(x, n, oversampledRate, toneGroup.activeSlot, toneGroup.fading, toneGroup.fadeCounter, tonePot,
                    0.0f, knobs[1], knobs[2], knobs[3], work);
    else
        toneFilters[toneGroup.activeSlot]->applyIIRFilter(x, n);
    if (volumeMoves)
        doCrossFade(x, n, oversampledRate, volumeGroup.activeSlot, volumeGroup.fading, volumeGroup.fadeCounter,
                    volumePot, knobs[0], 0.0f, 0.0f, 0.0f, work);
    else
        volumeFilters[volumeGroup.activeSlot]->applyIIRFilter(x, n);
    postVolumeFilter1->applyIIRFilter(x, n);
    postVolumeFilter2->applyIIRFilter(x, n);
    postVolumeFilter3->applyIIRFilter(x, n);
    applyFormA(x, n, stage2, work[2], work[3]);
    stage2Filter->applyIIRFilter(x, n);
    applyFormA(x, n, stage3, work[2], work[3]);
    stage3Filter->applyIIRFilter(x, n);
    applyPushPull(x, n, pushPullA, pushPullB, pushPullMultiplier, work);
}
