#pragma once

#include "editor/LookAndFeelClasses.h"
#include "processor/ParameterIds.h"
#include "processor/ProcessorActions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InfoPanel;
class PresetsPanel;
class AmpPanel;
class CabPanel;
class InputPanel;
class OutputPanel;
class ChannelSelectPanel;
class AmpSelectPanel;
class CabSelectPanel;

// The dimming layer behind an open overlay; it swallows the clicks meant for the controls behind.
// A click on it leaves the keyboard with the overlay, so that Escape still closes it.
class FadePanel : public juce::Component
{
public:
    FadePanel();
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent&) override;
};

// The root of the editor: draws the background, owns every panel, the dimming layer, the
// tooltip window slot and the attachments of the active channel's amplifier and cabinet
// controls. The editor and the child panels reach its members directly.
class MainPanel : public juce::Component
{
public:
    MainPanel(juce::AudioProcessorValueTreeState& state, const ParameterIds& ids, ProcessorActions actions);
    ~MainPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shows an overlay in front of the dimming layer and gives it the keyboard focus; the button
    // that opens it is lit.
    void openOverlay(juce::Component& overlay);
    // Hides an overlay and the dimming layer; the root panel holds the focus again, so that no
    // control behind the overlay receives the next key.
    void closeOverlay(juce::Component& overlay);

    juce::AudioProcessorValueTreeState& valueTreeState;
    const ParameterIds& parameterIds;
    ProcessorActions processorActions;

    std::unique_ptr<FadePanel> fadePanel;
    std::unique_ptr<InfoPanel> infoPanel;
    std::unique_ptr<PresetsPanel> presetsPanel;
    std::unique_ptr<AmpPanel> ampPanel;
    std::unique_ptr<CabPanel> cabPanel;
    std::unique_ptr<InputPanel> inputPanel;
    std::unique_ptr<OutputPanel> outputPanel;
    std::unique_ptr<ChannelSelectPanel> channelSelectPanel;
    std::unique_ptr<AmpSelectPanel> ampSelectPanel;
    std::unique_ptr<CabSelectPanel> cabSelectPanel;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> ampSliderAttachments[ParameterIds::numAmpSliders];
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> cabSliderAttachments[1];
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> cabButtonAttachments[ParameterIds::numCabButtons];

    LookandFeel_ToolTip tooltipLookAndFeel;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    double shownSampleRate = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainPanel)
};
