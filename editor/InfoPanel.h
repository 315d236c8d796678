#pragma once

#include "editor/LookAndFeelClasses.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MainPanel;

// The information overlay: product and version, platform, plug-in format and sample rate, web
// links, the Tooltip switch and the Close button. Escape closes it too.
class InfoPanel : public juce::Component, public juce::KeyListener
{
public:
    explicit InfoPanel(MainPanel& owner);
    ~InfoPanel() override;

    void refreshVersionText();
    void refreshInfoText();
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Hides the overlay and the dimming layer and switches the info button off.
    void close();
    // Creates or removes the editor's tooltip window after the Tooltip switch changed.
    void tooltipSwitched();

    // The format's name as shown in the information text; empty for formats without one.
    static juce::String formatName(juce::AudioProcessor::WrapperType type);

    MainPanel& mainPanel;
    SvToggleButton visitButton;
    SvToggleButton tooltipButton;
    SvToggleButton closeButton;
    juce::TextEditor versionTextEditor;
    juce::TextEditor infoTextEditor;
    juce::TextEditor noticeTextEditor;
    juce::HyperlinkButton supportLink;
    juce::HyperlinkButton productLink;
    juce::HyperlinkButton makerLink;
    LookandFeel_pushButton pushButtonLookAndFeel;
    LookandFeel_toggleButton toggleButtonLookAndFeel;
    LookAndFeel_TransparentTextEditor textEditorLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InfoPanel)
};
