#pragma once

#include <juce_core/juce_core.h>

// The amplifier-model interface. The processor holds one instance per model and audio channel.
class AmpProcessor
{
public:
    virtual ~AmpProcessor() = default;
    virtual juce::String getAmpId() const = 0;
    virtual int getNbSliders() const = 0;
    virtual int getOverSamplingFactor(double sampleRate, bool highQuality) const = 0;
    virtual void prepareToPlay(double sampleRate, int blockSize, bool highQuality, float* knobs, float** work) = 0;
    virtual void processBlock(float* buffer, double sampleRate, int numSamples, bool highQuality, float* knobs,
                              float** work) = 0;
    virtual void releaseResources() = 0;
};
