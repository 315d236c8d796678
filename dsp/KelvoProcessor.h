#pragma once

#include "dsp/CircuitAmpProcessor.h"
#include "dsp/ModelIds.h"

#include <memory>

// Five tube stages: preamp volume after the first, tone stack, master volume and presence
// network after the third, and a push-pull output stage. Designs in KelvoProcessorFilters.cpp.
class KelvoProcessor : public CircuitAmpProcessor, public KelvoAmp
{
public:
    enum XFPot
    {
        preampPot = 0,
        masterPot = 1,
        tonePot = 2,
        presencePot = 3
    };

    // Knobs in slider order.
    enum Knob
    {
        preampKnob = 0,
        masterKnob,
        bassKnob,
        midsKnob,
        trebleKnob,
        presenceKnob,
        outputKnob,
        numKnobs
    };

    static constexpr float outputMultiplier = 3.0f;
    static constexpr FormA stage1 { 4.273034f, 2.376826f, -0.8403984f, 4.244705f, 1.924518f, -5.284036f };
    static constexpr FormA stage2 { 0.709048f, 1.654465f, -4.856469f, 14.55219f, 0.2929398f, 3.899384f };
    static constexpr FormA stage3 { -0.8469065f, 0.1095588f, -0.5306475f, -26.61077f, 0.7730272f, 1.562161f };
    static constexpr FormA stage4 { 6.842182f, 33.28498f, 94.53419f, 6.822067f, 2.947297f, -34.9715f };
    static constexpr FormA stage5 { -0.076182f, -12.9033f, 12.27605f, 1.354865f, 1.338391f, 1.502032f };
    static constexpr FormA pushPullA { 0.062583f, 0.01283232f, -0.0517003f, 4.781229f, 0.08215695f, 0.875152f };
    static constexpr FormA pushPullB { -4.739058f, 0.1435153f, 7.75624f, -4.808868f, 12.69545f, 0.25328f };
    static constexpr float pushPullMultiplier = -1.8f; // the output transformer inverts

    KelvoProcessor();

    juce::String getAmpId() const override { return ampId; }

    // Takes over every filter's coefficients and histories, the fades, the phases and the
    // committed knob values of another instance of this model.
    bool copyStateFrom(const AmpProcessor& other) override;

    void initFilters(float preamp, float master, float bass, float mids, float treble, float presence,
                     double sampleRate, int factor, bool designBaseRate);
    void initFilterKelvo3(SvIIRFilter* filter, double oversampledRate, float preamp);
    void initFilterKelvo5(SvIIRFilter* filter, double oversampledRate, float bass, float mids, float treble);
    void initFilterKelvo6(SvIIRFilter* filter, double oversampledRate, float master);

    const FadeGroup& getFadeGroup(XFPot pot) const { return groups[pot]; }

protected:
    void initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate) override;
    void processOversampled(float* x, int numSamples, double oversampledRate, const float* knobs,
                            float** work) override;
    void processStageChain(float* x, int numSamples, double oversampledRate, const float* knobs,
                           float** work) override;
    void designFadeSlot(const FadeGroup& group, int slot, double oversampledRate, const float* knobs) override;

private:
    // With steady knobs (and fusedChain): the stage chain as one pipeline, without the push-pull stage,
    // or with the resampling cascades and the push-pull stage. False: nothing was touched.
    bool runSteadyChain(float* x, int n, const float* knobs, float** work, bool withCascades);
    void processChainInTwo(float* x, int n, double oversampledRate, const float* knobs, float** work);
    // The stage chain's twelve filters as pipeline lanes (active slots), tube stages as hooks.
    struct ChainLanes;
    // Presence filters 1, 2 and 3 of one slot.
    void designPresence(int slot, double oversampledRate, float presence);

    std::unique_ptr<SvIIRFilter> inputFilter1;
    std::unique_ptr<SvIIRFilter> inputFilter2;
    std::unique_ptr<SvIIRFilter> preampFilters[2];
    std::unique_ptr<SvIIRFilter> stage2Filter;
    std::unique_ptr<SvIIRFilter> toneFilters[2];
    std::unique_ptr<SvIIRFilter> masterFilters[2];
    std::unique_ptr<SvIIRFilter> presenceFilters1[2];
    std::unique_ptr<SvIIRFilter> presenceFilters2[2];
    std::unique_ptr<SvIIRFilter> presenceFilters3[2];
    std::unique_ptr<SvIIRFilter> stage4Filter;
    std::unique_ptr<SvIIRFilter> stage5Filter1;
    std::unique_ptr<SvIIRFilter> stage5Filter2;
    std::unique_ptr<SvIIRFilter> outputFilter1;
    std::unique_ptr<SvIIRFilter> outputFilter2;
    std::unique_ptr<SvIIRFilter> stage1Filter;
    std::unique_ptr<SvIIRFilter> stage3Filter;

    FadeGroup groups[4]; // indexed by XFPot
};
