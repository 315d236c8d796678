#pragma once

#include "editor/MainPanel.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-in window (984 x 461, not scaled). A 100 ms timer moves the level meters, brings the
// panels in line with the parameters (the UI sync) and refreshes the shown sample rate.
class TorlinAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int editorWidth = 984;
    static constexpr int editorHeight = 461;
    static constexpr int meterFrames = 25;

    explicit TorlinAudioProcessorEditor(TorlinAudioProcessor& p);
    ~TorlinAudioProcessorEditor() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void timerCallback() override;

    // Brings channel buttons, the amplifier-knob and cabinet panels, their bindings and the shown
    // impulse-response file in line with the parameters. force rebinds both panels.
    void syncMainPanelFromParameters(bool force);

    // Meter frame 0..24 of a linear peak level (1.0 = full scale).
    static int meterFrameForLevel(float level);

    MainPanel& getMainPanel() { return *mainPanel; }

private:
    TorlinAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    const ParameterIds& parameterIds;
    NonParamState& nonParamState;
    std::unique_ptr<MainPanel> mainPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TorlinAudioProcessorEditor)
};
