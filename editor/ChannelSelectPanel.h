#pragma once

#include "editor/LookAndFeelClasses.h"
#include "processor/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MainPanel;

// The channel buttons A, B, C (a radio group) and the presets button. Which button is on is set
// only by the editor's UI sync.
class ChannelSelectPanel : public juce::Component
{
public:
    ChannelSelectPanel(MainPanel& owner, juce::AudioProcessorValueTreeState& state, const ParameterIds& ids);
    ~ChannelSelectPanel() override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    static constexpr int channelRadioGroup = 1001;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Component::SafePointer<MainPanel> mainPanel;
    int currentChannel = 0;
    SvToggleButton channelButtons[ParameterIds::numChannels];
    SvToggleButton presetsButton;
    LookandFeel_toggleButton toggleButtonLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChannelSelectPanel)
};
