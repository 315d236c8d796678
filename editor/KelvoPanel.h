/*
 * Declares the knob panel for the KelvoAmp model, which reports its amp identifier and knob count
 * to the AmpPanel base.
 */
#pragma once

#include "dsp/ModelIds.h"
#include "editor/AmpPanel.h"

#include <memory>

// The knobs of the KelvoAmp model, in the model's knob order.
class KelvoPanel : public AmpPanel, public KelvoAmp
{
public:
    // Sizes both the tooltip table and the slider array.
    static constexpr int numKnobs = 7;
    static const juce::String slidersTooltipString[numKnobs];

    KelvoPanel();
    ~KelvoPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Identifier getAmpId() const override { return Trubaxon::ampIds[2]; }
    int getNbSliders() const override { return numKnobs; }
    // The index must lie in 0..numKnobs-1; the panel keeps ownership of the slider.
    SvSlider* getSlider(int index) const override { return sliders[index].get(); }

private:
    std::unique_ptr<SvSlider> sliders[numKnobs];
    LookAndFeel_RotaryKnob rotaryKnobLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvoPanel)
};
