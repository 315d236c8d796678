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
    // Forgets everything the instance has played (a host's reset): afterwards it is as
    // prepareToPlay at this rate leaves it for these knobs, but for what the prepare's own settling
    // work would still change (see the model). Allocates nothing, takes no lock, looks at no file:
    // a host may reset on its audio thread, between blocks. A model that keeps no history has
    // nothing to forget.
    virtual void reset(double /*sampleRate*/, bool /*highQuality*/, float* /*knobs*/, float** /*work*/) {}

    // Makes this instance's processing state (filter histories, fades, resampler phases) equal to
    // another instance of the same model prepared alike, so that both give the same output for the
    // same input from here on. Audio thread: no allocation, no lock. False, with nothing changed,
    // when it cannot be done (another model, or a model that does not support it); the caller then
    // keeps processing both.
    virtual bool copyStateFrom(const AmpProcessor& /*other*/) { return false; }
};
