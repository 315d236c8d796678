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
    // just inside z = -1: a mode at the Nyquist frequency of the rate they run at that decays over
    // tens of seconds or minutes (input filter 2: 37 s at 44.1 kHz, 2.5 min at 22.05 kHz, 10 min at
    // 11.025 kHz, 2 s at 192 kHz). A Nyquist component lasting seconds (Nyquist alternation at the
    // input, a stage driven rail to rail at a high frequency) charges it: input filter 2 with up to
    // 8e-4 times the input's amplitude, thousands within the input clamp; the stage-2 filter with up
    // to about ten. Both are held within a limit after every block.
    //
    // Input filter 2's mode runs at the host rate and reaches the first stage through the
    // interpolation lowpass, hostNyquistGain times: about 2 from 11 to 24 kHz (3.7 at 8 kHz), 3e-3
    // and less from 44.1 kHz on. Its limit is stage1NyquistDrive over that gain, so that what it
    // keeps drives the first stage with at most stage1NyquistDrive: 5e-3 from 11 to 24 kHz, 2.7e-3
    // at 8 kHz, 3.5 at 44.1 kHz, 16 at 192 kHz. Held there it costs the tone 0.02 dB at most
    // (measured from 8 to 384 kHz); a drive of 2e-2 costs up to 0.1 dB, 6e-2 up to 0.6 dB, 20 (what
    // a limit of 10 let through at 22.05 kHz) 9 dB, for minutes. No input within full scale at the
    // highest input level (three times) charges the mode beyond 2.4e-3, however long it lasts, and
    // 100 ms held at the input clamp leave at most 2.4e-3 too (at 22.05 kHz; 1 ms leaves 3e-5).
    // The stage-2 filter's mode, at the oversampled rate's Nyquist frequency, reaches only the third
    // stage: 0.1 there costs the tone 0.02 dB, and squares, sweeps and clipped riffs at the highest
    // input level leave below 5e-6.
    static constexpr double stage1NyquistDrive = 1.0e-2;
    static constexpr double stage2NyquistModeLimit = 1.0e-2;
    // Input filter 2's limit for the rate and factor of the last design (stage1NyquistDrive / hostNyquistGain).
    double getInputNyquistModeLimit() const { return getNyquistModeLimit(inputFilter2.get()); }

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
