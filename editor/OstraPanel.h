/*
 * Declares the seven-knob OstraAmp panel; its getAmpId, ampIds[3], is the id makeAmpPanel builds
 * it for, so the sync keeps it rather than rebuilding it.
 */
#pragma once

#include "dsp/ModelIds.h"
#include "editor/AmpPanel.h"

#include <memory>

// The knobs of the OstraAmp model, in the model's knob order.
class OstraPanel : public AmpPanel, public OstraAmp
{
public:
    // The sync indexes the amp attachment array by knob index, so this count must not exceed
    // ParameterIds::numAmpSliders.
    static constexpr int numKnobs = 7;
    static const juce::String slidersTooltipString[numKnobs];

    OstraPanel();
    ~OstraPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Identifier getAmpId() const override { return Trubaxon::ampIds[3]; }
    int getNbSliders() const override { return numKnobs; }
    SvSlider* getSlider(int index) const override { return sliders[index].get(); }

private:
    std::unique_ptr<SvSlider> sliders[numKnobs];
    LookAndFeel_RotaryKnob rotaryKnobLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OstraPanel)
};
