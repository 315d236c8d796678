/*
 * Shows the input-level knob, attached to the input-level parameter of the shared value tree. It
 * paints the two input meter strips at whatever frames were last stored in vuFrameLeft and
 * vuFrameRight. A disabled, transparent button lying over the meters carries their tooltip.
 */
#include "editor/InputPanel.h"

#include "editor/Bitmaps.h"
#include "processor/ParameterIds.h"
#include "processor/Trubaxon.h"

InputPanel::InputPanel(juce::AudioProcessorValueTreeState& state) : valueTreeState(state)
{
    inputSlider = std::make_unique<SvSlider>();
    inputSlider->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    inputSlider->setRange(0.0, 1.0, 0.0);
    inputSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 90, 0);
    inputSlider->setTooltip(Trubaxon::inputSliderTooltipString);
    inputSlider->imageData = resource_Bitmap_KnobWood_png;
    inputSlider->imageDataSize = resource_Bitmap_KnobWood_pngSize;
    inputSlider->setLookAndFeel(&rotaryKnobLookAndFeel);
    addAndMakeVisible(*inputSlider);

    // The attachment is made once the slider exists and from then on keeps the knob and the
    // parameter in step.
    inputSliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        valueTreeState, ParameterIds::inputLevelPropStr, *inputSlider);

    vuMeterTooltipButton.setLookAndFeel(&transparentButtonLookAndFeel);
    // Disabled and unfocusable, this button takes no clicks or keys; its bounds cover both meter
    // strips.
    vuMeterTooltipButton.setEnabled(false);
    vuMeterTooltipButton.setWantsKeyboardFocus(false);
    vuMeterTooltipButton.setTooltip(Trubaxon::inputVuMeterTooltipString);
    addAndMakeVisible(vuMeterTooltipButton);
}

InputPanel::~InputPanel()
{
    inputSlider->setLookAndFeel(nullptr);
    vuMeterTooltipButton.setLookAndFeel(nullptr);
}

void InputPanel::paint(juce::Graphics& g)
{
    auto left = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinVuInL_png, resource_Bitmap_TorlinVuInL_pngSize);
    auto right = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinVuInR_png, resource_Bitmap_TorlinVuInR_pngSize);
    // Frames are stacked 15 pixels apart in each strip, so frame 10 is read from y 150. The left
    // strip is drawn at y 14 and the right at y 41.
    g.drawImage(left, 26, 14, 106, 15, 0, 15 * vuFrameLeft, 106, 15);
    g.drawImage(right, 26, 41, 106, 15, 0, 15 * vuFrameRight, 106, 15);
}

void InputPanel::resized()
{
    inputSlider->setBounds(162, 23, 36, 36);
    vuMeterTooltipButton.setBounds(21, 11, 114, 47);
}
