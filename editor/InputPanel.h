/*
 * Declares the input panel, whose meter frames are public fields written from outside and read at
 * the next paint.
 */
#pragma once

#include "editor/LookAndFeelClasses.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The input-level knob and the two-strip input level meter.
class InputPanel : public juce::Component
{
public:
    explicit InputPanel(juce::AudioProcessorValueTreeState& state);
    ~InputPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Held by reference, so the value tree must outlive the panel.
    juce::AudioProcessorValueTreeState& valueTreeState;
    std::unique_ptr<SvSlider> inputSlider;
    // Declared after the slider, so it is destroyed first, while the slider it refers to still
    // exists.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputSliderAttachment;
    juce::ToggleButton vuMeterTooltipButton;
    // Meter frames 0..24, written by the editor's timer.
    int vuFrameLeft = 0;
    int vuFrameRight = 0;
    LookAndFeel_RotaryKnob rotaryKnobLookAndFeel;
    LookandFeel_TransparentButton transparentButtonLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InputPanel)
};
