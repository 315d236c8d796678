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

// Both driver inputs read the tone network's output: the lanes park it in work[4] for path A, run
// path B, swap path B's chunk into work[4] and bring back path A's, so path A ends in x and path
// B in work[4].
struct OstraProcessor::ChainLanes
{
    FormAHook hook1, hook2, hook4, hookDriverA;
    FormBHook hook3, hookDriverB;
    ChunkHook park, swap;
    SvFilterPipeline::Lane lanes[13];
    static constexpr int numPreamp = 8; // stages 1 to 4 with the gain group

    ChainLanes(OstraProcessor& o, float** work)
        : hook1 { &o.stage1, work[2], work[3] },
          hook2 { &o.stage2, work[2], work[3] },
          hook4 { &o.stage4, work[2], work[3] },
          hookDriverA { &o.driverA, work[2], work[3] },
          hook3 { &o.stage3 },
          hookDriverB { &o.driverB },
          park { work[4] },
          swap { work[4] },
          lanes {
              { o.stage1OutputFilter.get(), FormAHook::apply, &hook1 },
              { o.gainFilters[o.gainGroup.activeSlot].get(), nullptr, nullptr },
              { o.stage2InputFilter.get(), nullptr, nullptr },
              { o.stage2OutputFilter.get(), FormAHook::apply, &hook2 },
              { o.stage3InputFilter.get(), nullptr, nullptr },
              { o.stage3OutputFilter.get(), FormBHook::apply, &hook3 },
              { o.stage4InputFilter.get(), nullptr, nullptr },
              { o.stage4OutputFilter.get(), FormAHook::apply, &hook4 },
              { o.toneFilters[o.toneGroup.activeSlot].get(), nullptr, nullptr },
              { o.driverBInputFilter.get(), copyHook, &park },
              { o.powerBInputFilter.get(), FormBHook::apply, &hookDriverB },
              { o.driverAInputFilter.get(), swapHook, &swap },
              { o.powerAInputFilter.get(), FormAHook::apply, &hookDriverA },
          }
    {
    }
    ChainLanes(const ChainLanes&) = delete; // the lanes point at the hooks
};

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

    // The preamp, the tone network and both driver paths as one pipeline of thirteen lanes.
    ChainLanes chain(*this, work);
    if (!withCascades)
        return pipeline.run(x, n, chain.lanes, 13);
    // Path B's chunk in work[4] is complete before path A's reaches the power stage.
    PowerHook powerStages { this, work[4], work };
    return pipeline.runWithCascades(x, n, interpolationFilter.get(), chain.lanes, 13, PowerHook::apply, &powerStages,
                                    decimationFilter.get());
}

// The preamp, then the tone network and driver paths, each through the pipeline while its own
// group is steady.
void OstraProcessor::processChainInTwo(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    // The gain group's fade touches only the preamp lanes, so the path lanes taken now stay valid.
    ChainLanes chain(*this, work);
    constexpr int preamp = ChainLanes::numPreamp;

    // Preamp stages 1 to 4 with the gain group.
    FadeGroup& gain = gainGroup;
    const bool gainMoves = groupMoves(gain, knobs);
    if (!fusedChain || gainMoves || !pipeline.run(x, n, chain.lanes, preamp))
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

    // Tone network, then the two driver paths, each ending before its bias (path A in x, path B in
    // work[4]).
    float* b = work[4];
    FadeGroup& tone = toneGroup;
    const bool toneMoves = groupMoves(tone, knobs);
    if (!fusedChain || toneMoves || !pipeline.run(x, n, chain.lanes + preamp, 13 - preamp))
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

bool OstraProcessor::copyStateFrom(const AmpProcessor& other)
{
    const auto* o = dynamic_cast<const OstraProcessor*>(&other);
    if (o == nullptr)
        return false;
    if (o == this)
        return true;
    const std::unique_ptr<SvIIRFilter> OstraProcessor::*single[] {
        &OstraProcessor::inputFilter,        &OstraProcessor::stage2InputFilter,  &OstraProcessor::stage2OutputFilter,
        &OstraProcessor::stage3InputFilter,  &OstraProcessor::stage3OutputFilter, &OstraProcessor::stage4InputFilter,
        &OstraProcessor::driverAInputFilter, &OstraProcessor::driverBInputFilter, &OstraProcessor::powerAInputFilter,
        &OstraProcessor::powerBInputFilter,  &OstraProcessor::outputFilter,       &OstraProcessor::stage1OutputFilter,
        &OstraProcessor::stage4OutputFilter, &OstraProcessor::outputPeakFilter,
    };
    const auto filterPairs = [&](auto&& visit) {
        for (auto member : single)
            visit((this->*member).get(), (o->*member).get());
        for (int slot = 0; slot < 2; ++slot)
        {
            visit(gainFilters[slot].get(), o->gainFilters[slot].get());
            visit(toneFilters[slot].get(), o->toneFilters[slot].get());
        }
    };
    return copyModelStateFrom(*o, filterPairs, [&](auto&& visit) {
        visit(gainGroup, o->gainGroup);
        visit(toneGroup, o->toneGroup);
    });
}
