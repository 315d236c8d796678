#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Holds the index of the cabinet model in use; it has no controls and is never shown.
class CabSelectPanel : public juce::Component
{
public:
    CabSelectPanel() = default;

    void paint(juce::Graphics&) override {}
    void resized() override {}

    int cabIndex = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CabSelectPanel)
};
