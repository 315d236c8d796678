#pragma once

#include <juce_core/juce_core.h>

// The cabinet-model interface.
class CabProcessor
{
public:
    virtual ~CabProcessor() = default;
    virtual juce::String getCabId() const = 0;
    virtual int getNbSliders() const = 0;
    virtual int getNbButtons() const = 0;
    virtual int getNbFiles() const = 0;
    // Returns the file's status code; 4 means there is no such file slot.
    virtual int setFileName(int /*slot*/, const juce::String& /*path*/) { return 4; }
    virtual void prepareToPlay(double sampleRate, int blockSize, float* knobs, float** work) = 0;
    virtual void processBlock(float* buffer, double sampleRate, int numSamples, bool* switches, float* knobs,
                              float** work) = 0;
    virtual void releaseResources() = 0;

    // As AmpProcessor::copyStateFrom: the same output for the same input from here on, or false
    // when the two instances cannot be made alike (for example different impulse responses loaded).
    virtual bool copyStateFrom(const CabProcessor& /*other*/) { return false; }

    // Whether one instance may stand in for another over many blocks (the other not running
    // meanwhile) and hand its state back with copyStateFrom afterwards. A model that changes on its
    // own, outside processBlock's inputs, must answer false.
    virtual bool canStandInForTwin() const { return true; }
};
