#pragma once

#include "dsp/CircuitAmpProcessor.h"
#include "dsp/ModelIds.h"

// Three tube stages with the tone stack before the volume control, then a push-pull output stage.
// Knobs: 0 volume, 1 bass, 2 mids, 3 treble, 4 output level (multiplier 3).
class ZumetProcessor : public CircuitAmpProcessor, public ZumetAmp
{
public:
    enum XFPot
    {
        volumePot = 0,
        tonePot = 1
    };
    static constexpr int numKnobs = 5;

    ZumetProcessor();

    juce::String getAmpId() const override { return ampId; }

    // Takes over every filter's coefficients and histories, the fades, the phases and the
    // committed knob values of another instance of this model.
    bool copyStateFrom(const AmpProcessor& other) override;

    // Designs all sixteen filters; the host-rate ones only with designBaseRate. Both groups go idle on slot 0.
    void initFilters(float volume, float bass, float mids, float treble, double sampleRate, int factor,
                     bool designBaseRate);
    // The tone stack (fourth order) at the oversampled rate.
    static void initFilterZumet4(SvIIRFilter* filter, double oversampledRate, float bass, float mids, float treble);
    // The volume control (third order) at the oversampled rate.
    static void initFilterZumetVolume(SvIIRFilter* filter, double oversampledRate, float volume);

    // The sixteen filters, in the order they are created.
    enum FilterIndex
    {
        inputFilter1Index, inputFilter2Index, stage1FilterIndex, toneSlot0Index, toneSlot1Index,
        volumeSlot0Index, volumeSlot1Index, postVolumeFilter1Index, postVolumeFilter2Index, postVolumeFilter3Index,
        stage2FilterIndex, stage3FilterIndex, outputFilter1Index, outputFilter2Index, interpolationIndex,
        decimationIndex, numFilters
    };
    SvIIRFilter* getFilter(FilterIndex index) const;

    const FadeGroup& getToneGroup() const { return toneGroup; }
    const FadeGroup& getVolumeGroup() const { return volumeGroup; }


    // The tube stages.
    static const FormA stage1, stage2, stage3, pushPullA, pushPullB;
    static constexpr float pushPullMultiplier = 0.82f;

    // Input filter 2 and the stage-2 filter each have a far pole that the bilinear transform puts
    // just inside z = -1 (time constants 37 s and 49 s at 44.1 kHz). A Nyquist component lasting
    // seconds (a stage driven rail to rail at a high frequency, Nyquist alternation at the input)
    // leaves them ringing with thousands (input filter) and up to about ten (stage-2 filter), which
    // holds the following stage saturated for a minute. Any waveform up to full scale at input
    // level 1 leaves them below 3e-3 and 1e-8, a pluck of up to 1e7 times full scale below 0.02 and
    // 2e-3. The limits sit above those; held there, the ringing costs the tone 0.01 dB at most (the
    // interpolation lowpass takes the host rate's Nyquist frequency down by 70 dB before stage 1).
    static constexpr double inputNyquistModeLimit = 10.0;
    static constexpr double stage2NyquistModeLimit = 1.0e-2;

protected:
    void initFiltersForKnobs(const float* knobs, double sampleRate, int factor, bool designBaseRate) override;
    void processStageChain(float* x, int numSamples, double oversampledRate, const float* knobs,
                           float** work) override;
    void designFadeSlot(const FadeGroup& group, int slot, double oversampledRate, const float* knobs) override;
    void processOversampled(float* x, int numSamples, double oversampledRate, const float* knobs,
                            float** work) override;

private:
    // The eight oversampled filters as pipeline lanes for steady knobs: stages 2 and 3 before their
    // filters, and stage 1 before the first when withStage1.
    void makeSteadyLanes(SvFilterPipeline::Lane (&lanes)[8], FormAHook (&hooks)[3], float** work,
                         bool withStage1) const;

    std::unique_ptr<SvIIRFilter> inputFilter1, inputFilter2, stage1Filter;
    std::unique_ptr<SvIIRFilter> toneFilters[2], volumeFilters[2];
    std::unique_ptr<SvIIRFilter> postVolumeFilter1, postVolumeFilter2, postVolumeFilter3;
    std::unique_ptr<SvIIRFilter> stage2Filter, stage3Filter, outputFilter1, outputFilter2;

    FadeGroup toneGroup, volumeGroup;
};
