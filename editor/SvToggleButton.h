#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A switch or push button drawn from an image strip (see the button looks in
// LookAndFeelClasses.h). stripIndex picks this button's group of frames when several
// buttons share one strip; the strip bytes belong to the program, not to the button.
class SvToggleButton : public juce::ToggleButton
{
public:
    SvToggleButton();
    ~SvToggleButton() override;

    const void* imageData = nullptr;
    int imageDataSize = 0;
    int stripIndex = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvToggleButton)
};
