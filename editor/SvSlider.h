#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A knob drawn from a film strip of square frames (see LookAndFeel_RotaryKnob).
// The owner points imageData/imageDataSize at a PNG strip compiled into the program;
// the slider neither owns nor frees those bytes.
class SvSlider : public juce::Slider
{
public:
    SvSlider();
    ~SvSlider() override;

    const void* imageData = nullptr;
    int imageDataSize = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvSlider)
};
