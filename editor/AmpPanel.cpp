/*
 * Shared helpers for amplifier panels: makeKnob builds a rotary film-strip knob on the shared knob
 * strip with the caller's look, and paintBackground draws a panel picture unscaled from the
 * top-left corner.
 */
#include "editor/AmpPanel.h"

#include "editor/Bitmaps.h"

std::unique_ptr<SvSlider> AmpPanel::makeKnob(const juce::String& tooltip, juce::LookAndFeel& look)
{
    auto knob = std::make_unique<SvSlider>();
    knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob->setRange(0.0, 1.0, 0.0);
    knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 90, 0);
    knob->setValue(0.5, juce::sendNotificationAsync);
    knob->setTooltip(tooltip);
    knob->imageData = resource_Bitmap_Knob1510_png;
    knob->imageDataSize = resource_Bitmap_Knob1510_pngSize;
    // The look is held only by pointer, so it must outlive the knob or be cleared from it before
    // it is destroyed.
    knob->setLookAndFeel(&look);
    return knob;
}

void AmpPanel::paintBackground(juce::Graphics& g, const char* data, int size)
{
    auto image = juce::ImageCache::getFromMemory(data, size);
    // Source and destination rectangles are the same size, so the picture is never scaled.
    g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}
