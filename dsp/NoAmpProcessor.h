#pragma once

#include "dsp/AmpProcessor.h"
#include "dsp/ModelIds.h"
#include "dsp/OutputLevel.h"

// The amplifier choice without amplifier: only its output-level knob acts.
class NoAmpProcessor : public AmpProcessor, public NoAmp
{
public:
    static constexpr float outputMultiplier = 4.0f;
    // Host samples are clamped to ±inputLimit: 4 x this, even through the cabinet's convolution
    // (below 1e7 times its input for the longest response), stays far from the float limit, and
    // no real signal comes near it.
    static constexpr float inputLimit = 1.0e20f;

    juce::String getAmpId() const override;
    int getNbSliders() const override { return 1; }
    int getOverSamplingFactor(double sampleRate, bool highQuality) const override;
    void prepareToPlay(double sampleRate, int blockSize, bool highQuality, float* knobs, float** work) override;
    void processBlock(float* buffer, double sampleRate, int numSamples, bool highQuality, float* knobs,
                      float** work) override;
    void releaseResources() override {}
    // The output value is all it keeps: set as a prepare sets it.
    void reset(double sampleRate, bool highQuality, float* knobs, float** work) override;
    // Its only state is the committed output value.
    bool copyStateFrom(const AmpProcessor& other) override;

    // The knob value the current gain was computed from.
    float getCommittedOutput() const { return outputLevel.getCommitted(); }

private:
    OutputLevel outputLevel;
};
