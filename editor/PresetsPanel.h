#pragma once

#include "editor/LookAndFeelClasses.h"
#include "processor/ProcessorActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainPanel;

// The presets overlay. It holds its copy of the processor actions and closes with Escape,
// switching the presets button off.
class PresetsPanel : public juce::Component, public juce::KeyListener
{
public:
    PresetsPanel(MainPanel& owner, ProcessorActions actions);
    ~PresetsPanel() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void close();

    MainPanel& mainPanel;
    ProcessorActions processorActions;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetsPanel)
};
