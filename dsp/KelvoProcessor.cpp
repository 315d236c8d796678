#include "dsp/KelvoProcessor.h"

#include "dsp/SvAccelerate.h"

namespace
{
// A tube stage run by the filter pipeline on each chunk before a filter.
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
} // namespace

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
}

void KelvoProcessor::initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate)
{
    initFilters(knobs[preampKnob], knobs[masterKnob], knobs[bassKnob], knobs[midsKnob], knobs[trebleKnob],
                knobs[presenceKnob], sampleRate, factor, designBaseRate);
}

void KelvoProcessor::processInputFilters(float* buffer, int numSamples)
{
    inputFilter1->applyIIRFilter(buffer, numSamples);
    inputFilter2->applyIIRFilter(buffer, numSamples);
}

void KelvoProcessor::processOutputFilters(float* buffer, int numSamples)
{
    outputFilter1->applyIIRFilter(buffer, numSamples);
    outputFilter2->applyIIRFilter(buffer, numSamples);
}

void KelvoProcessor::processStageChain(float* x, int n, double oversampledRate, const float* knobs, float** work)
{
    FormAHook hook1 { &stage1, work[2], work[3] };
    FormAHook hook2 { &stage2, work[2], work[3] };
    FormAHook hook3 { &stage3, work[2], work[3] };
    FormAHook hook4 { &stage4, work[2], work[3] };
    FormAHook hook5 { &stage5, work[2], work[3] };

    // Stages 1 to 3 with the preamp group.
    FadeGroup& preamp = groups[preampPot];
    const bool preampMoves = knobsDiffer(knobs, committedKnobs, preampKnob, 1);
    const SvFilterPipeline::Lane front[] {
        { stage1Filter.get(), applyFormAHook, &hook1 },
        { preampFilters[preamp.activeSlot].get(), nullptr, nullptr },
        { stage2Filter.get(), applyFormAHook, &hook2 },
        { stage3Filter.get(), applyFormAHook, &hook3 },
    };
    if (!fusedChain || preampMoves || !pipeline.run(x, n, front, 4))
    {
        applyFormA(x, n, stage1, work[2], work[3]);
        stage1Filter->applyIIRFilter(x, n);
        if (preampMoves)
            doCrossFade(x, n, oversampledRate, preamp.activeSlot, preamp.fading, preamp.fadeCounter, preampPot,
                        knobs[preampKnob], 0, 0, 0, 0, 0, work);
        else
            preampFilters[preamp.activeSlot]->applyIIRFilter(x, n);
        applyFormA(x, n, stage2, work[2], work[3]);
        stage2Filter->applyIIRFilter(x, n);
        applyFormA(x, n, stage3, work[2], work[3]);
        stage3Filter->applyIIRFilter(x, n);
    }

    // Tone stack, master volume, presence network, stages 4 and 5.
    FadeGroup& tone = groups[tonePot];
    FadeGroup& master = groups[masterPot];
    FadeGroup& presence = groups[presencePot];
    const bool toneMoves = knobsDiffer(knobs, committedKnobs, bassKnob, 3);
    const bool masterMoves = knobsDiffer(knobs, committedKnobs, masterKnob, 1);
    const bool presenceMoves = knobsDiffer(knobs, committedKnobs, presenceKnob, 1);
    const int p = presence.activeSlot;
    const SvFilterPipeline::Lane back[] {
        { toneFilters[tone.activeSlot].get(), nullptr, nullptr },
        { masterFilters[master.activeSlot].get(), nullptr, nullptr },
        { presenceFilters1[p].get(), nullptr, nullptr },
        { presenceFilters2[p].get(), nullptr, nullptr },
        { presenceFilters3[p].get(), nullptr, nullptr },
        { stage4Filter.get(), applyFormAHook, &hook4 },
        { stage5Filter1.get(), applyFormAHook, &hook5 },
        { stage5Filter2.get(), nullptr, nullptr },
    };
    if (!fusedChain || toneMoves || masterMoves || presenceMoves || !pipeline.run(x, n, back, 8))
    {
        if (toneMoves)
            doCrossFade(x, n, oversampledRate, tone.activeSlot, tone.fading, tone.fadeCounter, tonePot, 0, 0,
                        knobs[bassKnob], knobs[midsKnob], knobs[trebleKnob], 0, work);
        else
            toneFilters[tone.activeSlot]->applyIIRFilter(x, n);

        if (masterMoves)
            doCrossFade(x, n, oversampledRate, master.activeSlot, master.fading, master.fadeCounter, masterPot, 0,
                        knobs[masterKnob], 0, 0, 0, 0, work);
        else
            masterFilters[master.activeSlot]->applyIIRFilter(x, n);

        if (presenceMoves)
        {
            doCrossFade(x, n, oversampledRate, presence.activeSlot, presence.fading, presence.fadeCounter,
                        presencePot, 0, 0, 0, 0, 0, knobs[presenceKnob], work);
        }
        else
        {
            presenceFilters1[p]->applyIIRFilter(x, n);
            presenceFilters2[p]->applyIIRFilter(x, n);
            presenceFilters3[p]->applyIIRFilter(x, n);
        }

        applyFormA(x, n, stage4, work[2], work[3]);
        stage4Filter->applyIIRFilter(x, n);
        applyFormA(x, n, stage5, work[2], work[3]);
        stage5Filter1->applyIIRFilter(x, n);
        stage5Filter2->applyIIRFilter(x, n);
    }

    applyPushPull(x, n, pushPullA, pushPullB, pushPullMultiplier, work);
}

void KelvoProcessor::doCrossFade(float* buffer, int numSamples, double oversampledRate, int& activeSlot,
                                 bool& fading, int& fadeCounter, XFPot pot, float preamp, float master, float bass,
                                 float mids, float treble, float presence, float** work)
{
    const int active = activeSlot;
    const int idle = 1 - active;
    if (!fading)
    {
        switch (pot)
        {
            case preampPot:
                initFilterKelvo3(preampFilters[idle].get(), oversampledRate, preamp);
                pendingKnobs[preampKnob] = preamp;
                break;
            case masterPot:
                initFilterKelvo6(masterFilters[idle].get(), oversampledRate, master);
                pendingKnobs[masterKnob] = master;
                break;
            case tonePot:
                initFilterKelvo5(toneFilters[idle].get(), oversampledRate, bass, mids, treble);
                pendingKnobs[bassKnob] = bass;
                pendingKnobs[midsKnob] = mids;
                pendingKnobs[trebleKnob] = treble;
                break;
            case presencePot:
                designPresence(idle, oversampledRate, presence);
                pendingKnobs[presenceKnob] = presence;
                break;
        }
        startFade(fading, fadeCounter);
    }

    SvIIRFilter* oldPath[3] {};
    SvIIRFilter* newPath[3] {};
    int pathLength = 1;
    int first = preampKnob, count = 1;
    switch (pot)
    {
        case preampPot:
            oldPath[0] = preampFilters[active].get();
            newPath[0] = preampFilters[idle].get();
            break;
        case masterPot:
            oldPath[0] = masterFilters[active].get();
            newPath[0] = masterFilters[idle].get();
            first = masterKnob;
            break;
        case tonePot:
            oldPath[0] = toneFilters[active].get();
            newPath[0] = toneFilters[idle].get();
            first = bassKnob;
            count = 3;
            break;
        case presencePot:
            oldPath[0] = presenceFilters1[active].get();
            oldPath[1] = presenceFilters2[active].get();
            oldPath[2] = presenceFilters3[active].get();
            newPath[0] = presenceFilters1[idle].get();
            newPath[1] = presenceFilters2[idle].get();
            newPath[2] = presenceFilters3[idle].get();
            pathLength = 3;
            first = presenceKnob;
            break;
    }

    if (runFadeBlock(buffer, numSamples, oldPath, newPath, pathLength, activeSlot, fading, fadeCounter, work))
        for (int i = first; i < first + count; ++i)
            committedKnobs[i] = pendingKnobs[i];
}
