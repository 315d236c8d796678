#pragma once

#include "dsp/CabProcessor.h"
#include "dsp/ModelIds.h"

// A cabinet model without convolution: the signal passes unchanged. No channel selects it, but it
// is built and prepared like every model.
class NoCabProcessor : public CabProcessor, public NoCab
{
public:
    juce::String getCabId() const override { return cabId; }
    int getNbSliders() const override { return 0; }
    int getNbButtons() const override { return 0; }
    int getNbFiles() const override { return 0; }
    void prepareToPlay(double, int, float*, float**) override {}
    void processBlock(float*, double, int, bool*, float*, float**) override {}
    void releaseResources() override {}
    // Nothing to copy: any two instances give the same output.
    bool copyStateFrom(const CabProcessor& other) override;
};
