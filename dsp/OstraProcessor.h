#pragma once

#include "dsp/CircuitAmpProcessor.h"
#include "dsp/ModelIds.h"

#include <memory>

// Four preamp tube stages with the gain network after the first, a passive tone stack with
// master volume and presence after the fourth, two driver paths of opposite phase into two
// power stages whose difference is the output, then a fixed +6 dB peak at 3500 Hz at the host
// rate. Designs in OstraProcessorFilters.cpp.
class OstraProcessor : public CircuitAmpProcessor, public OstraAmp
{
public:
    enum XFPot
    {
        gainPot = 0,
        tonePot = 1
    };

    enum Knob
    {
        gainKnob = 0,
        masterKnob,
        bassKnob,
        midsKnob,
        trebleKnob,
        presenceKnob,
        outputKnob,
        numKnobs
    };

    static constexpr float outputMultiplier = 5.0f;
    static constexpr FormA stage1 { -7.598702e-05f, 14264.25f, -14582.49f, -1.056801f, 1.172508f, 338.1814f };
    static constexpr FormA stage2 { -1.124075e-05f, 2834.949f, -3039.106f, -0.9143377f, 0.7916137f, 392.2321f };
    static constexpr FormB stage3 { -0.03210391f, -2.902916f, 7.909217e-06f, 0.0002005885f, -4586.832f };
    static constexpr FormA stage4 { 5.87014e-06f, -19952.65f, 19797.28f, -1.511446f, 0.6975189f, 305.4461f };
    static constexpr FormA driverA { -0.09421528f, -1.403246f, -241.9383f, -0.4563958f, 1.269067f, 391.0842f };
    static constexpr FormB driverB { -0.4302274f, -0.1185207f, -0.04771594f, 0.05270756f, 177.6271f };
    static constexpr FormA power { 0.03275178f, 0.1402114f, -0.7357754f, 0.07749889f, 0.9325232f, 0.7805208f };
    static constexpr float powerBias = -38.02049f; // grid bias of both power stages

    OstraProcessor();

    juce::String getAmpId() const override { return ampId; }

    // Takes over every filter's coefficients and histories, the fades, the phases and the
    // committed knob values of another instance of this model.
    bool copyStateFrom(const AmpProcessor& other) override;

    void initFilters(float k0, float k1, float k2, float k3, float k4, float k5, double sampleRate, int factor,
                     bool designBaseRate);
    void initFilterOstra2(SvIIRFilter* filter, double rate, float gain);
    void initFilterOstra8(SvIIRFilter* filter, double rate, float master, float bass, float mids, float treble,
                          float presence);

    const FadeGroup& getFadeGroup(XFPot pot) const { return pot == gainPot ? gainGroup : toneGroup; }

protected:
    void initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate) override;
    void processOversampled(float* x, int numSamples, double oversampledRate, const float* knobs,
                            float** work) override;
    void processStageChain(float* x, int numSamples, double oversampledRate, const float* knobs,
                           float** work) override;
    void designFadeSlot(const FadeGroup& group, int slot, double oversampledRate, const float* knobs) override;

private:
    // With steady knobs (and fusedChain): the stage chain as one pipeline up to the two paths' power
    // stages, or with the resampling cascades and the power stages and their difference. False:
    // nothing was touched.
    bool runSteadyChain(float* x, int n, const float* knobs, float** work, bool withCascades);
    void processChainInTwo(float* x, int n, double oversampledRate, const float* knobs, float** work);
    // The stage chain's thirteen filters as pipeline lanes (active slots), tube stages as hooks.
    struct ChainLanes;
    // The power stages of path A in x and path B in b, then x = B - A.
    void finishPaths(float* x, float* b, int n, float** work);
    // finishPaths on each chunk, walking path B's buffer alongside.
    struct PowerHook
    {
        OstraProcessor* self;
        float* next;
        float** work;
        static void apply(float* samples, int n, void* context);
    };

    std::unique_ptr<SvIIRFilter> inputFilter;
    std::unique_ptr<SvIIRFilter> gainFilters[2];
    std::unique_ptr<SvIIRFilter> stage2InputFilter;
    std::unique_ptr<SvIIRFilter> stage2OutputFilter;
    std::unique_ptr<SvIIRFilter> stage3InputFilter;
    std::unique_ptr<SvIIRFilter> stage3OutputFilter;
    std::unique_ptr<SvIIRFilter> stage4InputFilter;
    std::unique_ptr<SvIIRFilter> toneFilters[2];
    std::unique_ptr<SvIIRFilter> driverAInputFilter;
    std::unique_ptr<SvIIRFilter> driverBInputFilter;
    std::unique_ptr<SvIIRFilter> powerAInputFilter;
    std::unique_ptr<SvIIRFilter> powerBInputFilter;
    std::unique_ptr<SvIIRFilter> outputFilter;
    std::unique_ptr<SvIIRFilter> stage1OutputFilter;
    std::unique_ptr<SvIIRFilter> stage4OutputFilter;
    std::unique_ptr<SvIIRFilter> outputPeakFilter;

    FadeGroup gainGroup;
    FadeGroup toneGroup;
};
