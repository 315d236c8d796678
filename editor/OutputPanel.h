/*
 * Declares the output panel; the editor's timer writes the two meter frames and repaints it.
 */
#pragma once

#include "editor/LookAndFeelClasses.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The mute switch and the two-strip output level meter.
class OutputPanel : public juce::Component
{
public:
    explicit OutputPanel(juce::AudioProcessorValueTreeState& state);
    ~OutputPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::AudioProcessorValueTreeState& valueTreeState;
    std::unique_ptr<SvToggleButton> muteButton;
    // Declared after muteButton, so it is destroyed first and never outlives the button it binds.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteButtonAttachment;
    juce::ToggleButton vuMeterTooltipButton;
    // Meter frames 0..24, written by the editor's timer.
    int vuFrameLeft = 0;
    int vuFrameRight = 0;
    // Declared last, so destroyed first; the destructor detaches both controls from them
    // beforehand.
    LookandFeel_TransparentButton transparentButtonLookAndFeel;
    LookandFeel_toggleButton toggleButtonLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OutputPanel)
};
