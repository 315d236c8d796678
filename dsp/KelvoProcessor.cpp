/*
 * Runs an amp model's oversampled chain: five stages, each a FormA step and its filter, with four
 * knob-driven groups (preamp, tone, master, presence) between them, each group holding two filter
 * slots for fading. When fusedChain is set and no group moves, runSteadyChain runs the whole chain
 * as twelve pipeline lanes in one pass. Otherwise processChainInTwo splits it after stage 3, so
 * each half may still use the pipeline while its own groups are steady, and falls back to separate
 * calls. designFadeSlot designs one slot for a group, and copyStateFrom hands every filter pair
 * and the four groups to the base class's copy.
 */
#include "dsp/KelvoProcessor.h"

#include "dsp/SvAccelerate.h"

KelvoProcessor::KelvoProcessor() : CircuitAmpProcessor(numKnobs, outputMultiplier)
{
    SvIIRFilter::createFilter(inputFilter1, 1, false);
    SvIIRFilter::createFilter(inputFilter2, 3, false);
    for (auto& f : preampFilters)
        SvIIRFilter::createFilter(f, 4, false);
    SvIIRFilter::createFilter(stage2Filter, 3, false);
    for (auto& f : toneFilters)
        SvIIRFilter::createFilter(f, 3, false);
    for (auto& f : masterFilters)
        SvIIRFilter::createFilter(f, 2, false);
    for (auto& f : presenceFilters1)
        SvIIRFilter::createFilter(f, 2, false);
    for (auto& f : presenceFilters2)
        SvIIRFilter::createFilter(f, 2, false);
    for (auto& f : presenceFilters3)
        SvIIRFilter::createFilter(f, 1, false);
    SvIIRFilter::createFilter(stage4Filter, 1, false);
    SvIIRFilter::createFilter(stage5Filter1, 1, false);
    SvIIRFilter::createFilter(stage5Filter2, 1, false);
    SvIIRFilter::createFilter(outputFilter1, 3, false);
    SvIIRFilter::createFilter(outputFilter2, 1, false);
    SvIIRFilter::createFilter(stage1Filter, 1, false);
    SvIIRFilter::createFilter(stage3Filter, 1, false);

    // The input and output filters go to the base class as host-rate filters; every other filter
    // here is designed at the oversampled rate (see designFadeSlot).
    setHostRateFilters({ inputFilter1.get(), inputFilter2.get() }, { outputFilter1.get(), outputFilter2.get() });
    groups[preampPot].setSlots(preampKnob, 1, { preampFilters[0].get() }, { preampFilters[1].get() });
    groups[masterPot].setSlots(masterKnob, 1, { masterFilters[0].get() }, { masterFilters[1].get() });
    // The tone group registers 3 knobs from bassKnob on, matching designFadeSlot, which reads
    // bass, mids and treble for it; each other group has one knob.
    groups[tonePot].setSlots(bassKnob, 3, { toneFilters[0].get() }, { toneFilters[1].get() });
    // One presence slot is three filters, one from each presence array, so a presence fade
    // switches all three together.
    groups[presencePot].setSlots(presenceKnob, 1,
                                 { presenceFilters1[0].get(), presenceFilters2[0].get(), presenceFilters3[0].get() },
                                 { presenceFilters1[1].get(), presenceFilters2[1].get(), presenceFilters3[1].get() });
}

void KelvoProcessor::initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate)
{
    initFilters(knobs[preampKnob], knobs[masterKnob], knobs[bassKnob], knobs[midsKnob], knobs[trebleKnob],
                knobs[presenceKnob], sampleRate, factor, designBaseRate);
}

// Falls back to the base class's path when the fused chain is off, a group moves, or the pipeline
// declines the block.
void KelvoProcessor::processOversampled(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    // Steady knobs: from the interpolation lowpass to the decimation lowpass in one loop.
    if (!runSteadyChain(x, n, knobs, work, true))
        CircuitAmpProcessor::processOversampled(x, n, oversampledRate, knobs, work);
}

void KelvoProcessor::processStageChain(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    if (!runSteadyChain(x, n, knobs, work, false))
        processChainInTwo(x, n, oversampledRate, knobs, work);
    // Push-pull comes after the chain on both paths; runSteadyChain's cascaded form applies it as
    // a hook instead, which is why this call takes withCascades false.
    applyPushPull(x, n, pushPullA, pushPullB, pushPullMultiplier, work);
}

// The twelve lanes in the order the unfused path runs them; each hooked lane pairs a stage's FormA
// step with that stage's filter, and all hooks share work[2] and work[3] as scratch.
struct KelvoProcessor::ChainLanes
{
    FormAHook hook1, hook2, hook3, hook4, hook5;
    SvFilterPipeline::Lane lanes[12];
    // Lanes 0 to 3: stage 1, the preamp slot, stage 2 and stage 3.
    static constexpr int numFront = 4; // stages 1 to 3 with the preamp group

    // Each group's lane takes its active slot now, so the lanes hold only while that group keeps
    // its slot.
    ChainLanes(KelvoProcessor& k, float** work)
        : hook1 { &k.stage1, work[2], work[3] },
          hook2 { &k.stage2, work[2], work[3] },
          hook3 { &k.stage3, work[2], work[3] },
          hook4 { &k.stage4, work[2], work[3] },
          hook5 { &k.stage5, work[2], work[3] },
          lanes {
              { k.stage1Filter.get(), FormAHook::apply, &hook1 },
              { k.preampFilters[k.groups[preampPot].activeSlot].get(), nullptr, nullptr },
              { k.stage2Filter.get(), FormAHook::apply, &hook2 },
              { k.stage3Filter.get(), FormAHook::apply, &hook3 },
              { k.toneFilters[k.groups[tonePot].activeSlot].get(), nullptr, nullptr },
              { k.masterFilters[k.groups[masterPot].activeSlot].get(), nullptr, nullptr },
              { k.presenceFilters1[k.groups[presencePot].activeSlot].get(), nullptr, nullptr },
              { k.presenceFilters2[k.groups[presencePot].activeSlot].get(), nullptr, nullptr },
              { k.presenceFilters3[k.groups[presencePot].activeSlot].get(), nullptr, nullptr },
              { k.stage4Filter.get(), FormAHook::apply, &hook4 },
              { k.stage5Filter1.get(), FormAHook::apply, &hook5 },
              { k.stage5Filter2.get(), nullptr, nullptr },
          }
    {
    }
    // A copy's lanes would still point at the source's hooks.
    ChainLanes(const ChainLanes&) = delete; // the lanes point at the hooks
};

bool KelvoProcessor::runSteadyChain(float* x, int n, const float* knobs, float** work, bool withCascades)
{
    // Any moving group rules out the single pass, since its fade needs both slots.
    if (!fusedChain || groupMoves(groups[preampPot], knobs) || groupMoves(groups[tonePot], knobs)
        || groupMoves(groups[masterPot], knobs) || groupMoves(groups[presencePot], knobs))
        return false;

    // The whole chain as one pipeline of twelve lanes.
    ChainLanes chain(*this, work);
    // withCascades adds the interpolation lowpass before the lanes, then push-pull and the
    // decimation lowpass after them, in one pass.
    if (!withCascades)
        return pipeline.run(x, n, chain.lanes, 12);
    PushPullHook pushPull { &pushPullA, &pushPullB, pushPullMultiplier, work };
    return pipeline.runWithCascades(x, n, interpolationFilter.get(), chain.lanes, 12, PushPullHook::apply, &pushPull,
                                    decimationFilter.get());
}

// The chain in two parts, each through the pipeline while its own groups are steady. The preamp
// group's fade touches only the front lanes, so the back lanes taken now stay valid.
void KelvoProcessor::processChainInTwo(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    ChainLanes chain(*this, work);
    constexpr int front = ChainLanes::numFront;

    // Stages 1 to 3 with the preamp group.
    FadeGroup& preamp = groups[preampPot];
    // Known before the pipeline is tried: with the preamp moving, the short-circuit skips
    // pipeline.run and the front half takes the separate path.
    const bool preampMoves = groupMoves(preamp, knobs);
    if (!fusedChain || preampMoves || !pipeline.run(x, n, chain.lanes, front))
    {
        // The same steps as lanes 0 to 3, with runFadeGroup standing in for the preamp lane so the
        // slot fade can run.
        applyFormA(x, n, stage1, work[2], work[3]);
        stage1Filter->applyIIRFilter(x, n);
        runFadeGroup(x, n, oversampledRate, preamp, knobs, work);
        applyFormA(x, n, stage2, work[2], work[3]);
        stage2Filter->applyIIRFilter(x, n);
        applyFormA(x, n, stage3, work[2], work[3]);
        stage3Filter->applyIIRFilter(x, n);
    }

    // Tone stack, master volume, presence network, stages 4 and 5.
    FadeGroup& tone = groups[tonePot];
    FadeGroup& master = groups[masterPot];
    FadeGroup& presence = groups[presencePot];
    const bool toneMoves = groupMoves(tone, knobs);
    const bool masterMoves = groupMoves(master, knobs);
    const bool presenceMoves = groupMoves(presence, knobs);
    // Tone, master and presence each decide alone on the back half: if any of them moves, all
    // three go through runFadeGroup and stages 4 and 5 run separately.
    if (!fusedChain || toneMoves || masterMoves || presenceMoves
        || !pipeline.run(x, n, chain.lanes + front, 12 - front))
    {
        // Fade groups run in lane order: tone, master, then presence.
        runFadeGroup(x, n, oversampledRate, tone, knobs, work);
        runFadeGroup(x, n, oversampledRate, master, knobs, work);
        runFadeGroup(x, n, oversampledRate, presence, knobs, work);

        applyFormA(x, n, stage4, work[2], work[3]);
        stage4Filter->applyIIRFilter(x, n);
        applyFormA(x, n, stage5, work[2], work[3]);
        stage5Filter1->applyIIRFilter(x, n);
        stage5Filter2->applyIIRFilter(x, n);
    }
}

void KelvoProcessor::designFadeSlot(const FadeGroup& group, int slot, double oversampledRate, const float* knobs)
{
    // firstKnob names the group; a knob that starts no group (mids or treble, for instance) falls
    // to the default and designs nothing.
    switch (group.firstKnob)
    {
        case preampKnob: initFilterKelvo3(preampFilters[slot].get(), oversampledRate, knobs[preampKnob]); break;
        case masterKnob: initFilterKelvo6(masterFilters[slot].get(), oversampledRate, knobs[masterKnob]); break;
        case bassKnob:
            initFilterKelvo5(toneFilters[slot].get(), oversampledRate, knobs[bassKnob], knobs[midsKnob],
                             knobs[trebleKnob]);
            break;
        case presenceKnob: designPresence(slot, oversampledRate, knobs[presenceKnob]); break;
        default: break;
    }
}

bool KelvoProcessor::copyStateFrom(const AmpProcessor& other)
{
    // A model of another type is refused; the same object counts as copied with nothing to do.
    const auto* o = dynamic_cast<const KelvoProcessor*>(&other);
    if (o == nullptr)
        return false;
    if (o == this)
        return true;
    // Member pointers let one lambda walk the same filter in both objects: the single filters
    // here, both slots of each slot array below.
    const std::unique_ptr<SvIIRFilter> KelvoProcessor::*single[] {
        &KelvoProcessor::inputFilter1, &KelvoProcessor::inputFilter2, &KelvoProcessor::stage2Filter,
        &KelvoProcessor::stage4Filter, &KelvoProcessor::stage5Filter1, &KelvoProcessor::stage5Filter2,
        &KelvoProcessor::outputFilter1, &KelvoProcessor::outputFilter2, &KelvoProcessor::stage1Filter,
        &KelvoProcessor::stage3Filter,
    };
    std::unique_ptr<SvIIRFilter>(KelvoProcessor::*slotPairs[])[2] {
        &KelvoProcessor::preampFilters, &KelvoProcessor::toneFilters, &KelvoProcessor::masterFilters,
        &KelvoProcessor::presenceFilters1, &KelvoProcessor::presenceFilters2, &KelvoProcessor::presenceFilters3,
    };
    const auto filterPairs = [&](auto&& visit) {
        for (auto member : single)
            visit((this->*member).get(), (o->*member).get());
        for (auto member : slotPairs)
            for (int slot = 0; slot < 2; ++slot)
                visit((this->*member)[slot].get(), (o->*member)[slot].get());
    };
    // The second visitor pairs the four fade groups index by index, so each group's slot and fade
    // state follow the filters copied by filterPairs.
    return copyModelStateFrom(*o, filterPairs, [&](auto&& visit) {
        for (int g = 0; g < 4; ++g)
            visit(groups[g], o->groups[g]);
    });
}
