#pragma once

#include "editor/LookAndFeelClasses.h"
#include "processor/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MainPanel;

// Steps the active channel's amplifier model, shows it on a four-frame display and opens the
// information overlay. What it shows (ampIndex) is set only by the editor's UI sync.
class AmpSelectPanel : public juce::Component
{
public:
    AmpSelectPanel(MainPanel& owner, juce::AudioProcessorValueTreeState& state, const ParameterIds& ids);
    ~AmpSelectPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // A parameter's raw value truncated toward zero and clamped to 0..maxValue; 0 when missing.
    static int readIndexParam(juce::AudioProcessorValueTreeState& state, const juce::String& id, int maxValue);

    juce::AudioProcessorValueTreeState& valueTreeState;
    const ParameterIds& parameterIds;
    juce::Component::SafePointer<MainPanel> mainPanel;
    SvToggleButton upButton;
    SvToggleButton downButton;
    SvToggleButton infoButton;
    juce::ToggleButton ampDisplayButton;
    LookandFeel_TransparentButton transparentButtonLookAndFeel;
    LookandFeel_toggleButton toggleButtonLookAndFeel;
    LookandFeel_pushButton pushButtonLookAndFeel;
    int ampIndex = 0;

private:
    // Sets the active channel's model and puts its seven knobs back to the middle.
    void selectAmp(int newIndex);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpSelectPanel)
};
