/*
 * Sets up the mute switch, bound to the mute parameter, and a disabled, invisible button that
 * carries the meter tooltip; paint draws one frame of each meter strip, chosen by the frame
 * numbers the editor's timer writes.
 */
#include "editor/OutputPanel.h"

#include "editor/Bitmaps.h"
#include "processor/ParameterIds.h"
#include "processor/Trubaxon.h"

OutputPanel::OutputPanel(juce::AudioProcessorValueTreeState& state) : valueTreeState(state)
{
    muteButton = std::make_unique<SvToggleButton>();
    // Each click flips the state itself, and the attachment passes the new state on to the
    // parameter.
    muteButton->setClickingTogglesState(true);
    muteButton->setTooltip(Trubaxon::muteTooltipString);
    muteButton->imageData = resource_Bitmap_TorlinButtonMute_png;
    muteButton->imageDataSize = resource_Bitmap_TorlinButtonMute_pngSize;
    muteButton->stripIndex = 0;
    muteButton->setLookAndFeel(&toggleButtonLookAndFeel);
    addAndMakeVisible(*muteButton);

    muteButtonAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        valueTreeState, ParameterIds::mutePropStr, *muteButton);

    // Draws nothing; it only covers the meter area, from 95,11 to 209,58, to carry the tooltip.
    vuMeterTooltipButton.setLookAndFeel(&transparentButtonLookAndFeel);
    vuMeterTooltipButton.setEnabled(false);
    vuMeterTooltipButton.setWantsKeyboardFocus(false);
    vuMeterTooltipButton.setTooltip(Trubaxon::outputVuMeterTooltipString);
    addAndMakeVisible(vuMeterTooltipButton);
}

OutputPanel::~OutputPanel()
{
    muteButton->setLookAndFeel(nullptr);
    vuMeterTooltipButton.setLookAndFeel(nullptr);
}

void OutputPanel::paint(juce::Graphics& g)
{
    auto left = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinVuOutL_png, resource_Bitmap_TorlinVuOutL_pngSize);
    auto right = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinVuOutR_png, resource_Bitmap_TorlinVuOutR_pngSize);
    // Source row 15 * frame: each frame is 15 px tall, so frame 24 starts at y 360.
    g.drawImage(left, 99, 14, 106, 15, 0, 15 * vuFrameLeft, 106, 15);
    g.drawImage(right, 99, 41, 106, 15, 0, 15 * vuFrameRight, 106, 15);
}

void OutputPanel::resized()
{
    muteButton->setBounds(23, 28, 48, 25);
    vuMeterTooltipButton.setBounds(95, 11, 114, 47);
}
