#pragma once

#include "dsp/ModelIds.h"
#include "editor/CabPanel.h"

// The panel of the cabinet without convolution: a picture, no controls.
class NoCabPanel : public CabPanel, public NoCab
{
public:
    NoCabPanel() = default;

    void paint(juce::Graphics& g) override;
    void resized() override {}

    juce::Identifier getCabId() const override { return Trubaxon::cabIds[0]; }
    int getNbSliders() const override { return 0; }
    int getNbButtons() const override { return 0; }
    int getNbFiles() const override { return 0; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoCabPanel)
};
