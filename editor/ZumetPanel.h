/*
 * Declares the ZumetAmp panel, which owns its knob sliders and their shared rotary look and hands
 * them out by index through AmpPanel's getters.
 */
#pragma once

#include "dsp/ModelIds.h"
#include "editor/AmpPanel.h"

#include <memory>

// The knobs of the ZumetAmp model, in the model's knob order.
class ZumetPanel : public AmpPanel, public ZumetAmp
{
public:
    static constexpr int numKnobs = 5;
    static const juce::String slidersTooltipString[numKnobs];

    ZumetPanel();
    ~ZumetPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Identifier getAmpId() const override { return Trubaxon::ampIds[1]; }
    int getNbSliders() const override { return numKnobs; }
    // The index must be below numKnobs.
    SvSlider* getSlider(int index) const override { return sliders[index].get(); }

private:
    std::unique_ptr<SvSlider> sliders[numKnobs];
    // This member is declared after sliders, so it is destroyed before them; the destructor
    // therefore resets the sliders' look.
    LookAndFeel_RotaryKnob rotaryKnobLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZumetPanel)
};
