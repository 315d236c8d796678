/*
 * Declares the one-knob panel for the NoAmp model; the UI sync compares getAmpId with the wanted
 * model and binds getNbSliders knobs through getSlider.
 */
#pragma once

#include "dsp/ModelIds.h"
#include "editor/AmpPanel.h"

#include <memory>

// The knobs of the NoAmp model, in the model's knob order.
class NoAmpPanel : public AmpPanel, public NoAmp
{
public:
    static constexpr int numKnobs = 1;
    static const juce::String slidersTooltipString[numKnobs];

    NoAmpPanel();
    ~NoAmpPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Identifier getAmpId() const override { return Trubaxon::ampIds[0]; }
    int getNbSliders() const override { return numKnobs; }
    // No range check: index must lie in 0..numKnobs-1, as the sync's loop keeps it.
    SvSlider* getSlider(int index) const override { return sliders[index].get(); }

private:
    std::unique_ptr<SvSlider> sliders[numKnobs];
    LookAndFeel_RotaryKnob rotaryKnobLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoAmpPanel)
};
