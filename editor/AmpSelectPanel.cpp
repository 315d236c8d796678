/*
 * Builds the amplifier selector: up and down buttons that write a new model index for the active
 * channel, an info button that opens the information overlay after a delay, and a disabled display
 * button. Model changes go only through the parameter state: selectAmp reads the selected channel,
 * writes that channel's amp parameter and resets its knob parameters, while ampIndex is left for
 * the UI sync to update. paint draws the LED strip frame that matches ampIndex.
 */
#include "editor/AmpSelectPanel.h"

#include "editor/Bitmaps.h"
#include "editor/InfoPanel.h"
#include "editor/MainPanel.h"
#include "processor/SorvaneUtils.h"
#include "processor/Trubaxon.h"

#include <algorithm>

namespace
{
// Points a strip button at its picture and starts it on the first frame.
void setStrip(SvToggleButton& b, const char* data, int size)
{
    b.imageData = data;
    b.imageDataSize = size;
    b.stripIndex = 0;
}
} // namespace

AmpSelectPanel::AmpSelectPanel(MainPanel& owner, juce::AudioProcessorValueTreeState& state, const ParameterIds& ids)
    : valueTreeState(state), parameterIds(ids), mainPanel(&owner)
{
    setStrip(upButton, resource_Bitmap_TorlinButtonAmpUp_png, resource_Bitmap_TorlinButtonAmpUp_pngSize);
    upButton.setLookAndFeel(&pushButtonLookAndFeel);
    upButton.setTooltip(Trubaxon::ampSelectUpTooltipString);
    upButton.setClickingTogglesState(false);
    upButton.onClick = [this] {
        // Stops at model 3, the last of the four frames. The bound uses the shown ampIndex, which
        // selectAmp does not change, so several clicks before the UI sync catches up each write
        // the same ampIndex + 1.
        if (ampIndex < 3)
            selectAmp(ampIndex + 1);
    };
    addAndMakeVisible(upButton);

    setStrip(downButton, resource_Bitmap_TorlinButtonAmpDown_png, resource_Bitmap_TorlinButtonAmpDown_pngSize);
    downButton.setLookAndFeel(&pushButtonLookAndFeel);
    downButton.setTooltip(Trubaxon::ampSelectDownTooltipString);
    downButton.setClickingTogglesState(false);
    downButton.onClick = [this] {
        // Stops at model 0. As with the up button, repeated clicks before the UI sync write the
        // same value.
        if (ampIndex > 0)
            selectAmp(ampIndex - 1);
    };
    addAndMakeVisible(downButton);

    setStrip(infoButton, resource_Bitmap_TorlinButtonInfo_png, resource_Bitmap_TorlinButtonInfo_pngSize);
    infoButton.setLookAndFeel(&toggleButtonLookAndFeel);
    infoButton.setTooltip(Trubaxon::infoTooltipString);
    infoButton.setClickingTogglesState(true);
    infoButton.setTriggeredOnMouseDown(true);
    infoButton.onClick = [this] {
        // The overlay opens 100 ms after the press. The SafePointers turn the deferred call into
        // nothing if this panel or the main panel has been deleted by then, and the call also
        // checks that the info panel exists.
        juce::Component::SafePointer<AmpSelectPanel> self(this);
        auto root = mainPanel;
        juce::Timer::callAfterDelay(100, [self, root] {
            if (self == nullptr || root == nullptr || root->infoPanel == nullptr)
                return;
            root->openOverlay(*root->infoPanel);
        });
    };
    addAndMakeVisible(infoButton);

    ampDisplayButton.setLookAndFeel(&transparentButtonLookAndFeel);
    // Disabled and without keyboard focus, so clicks and keys do nothing to it.
    ampDisplayButton.setEnabled(false);
    ampDisplayButton.setWantsKeyboardFocus(false);
    ampDisplayButton.setTooltip(Trubaxon::ampDisplayTooltipString);
    addAndMakeVisible(ampDisplayButton);
}

AmpSelectPanel::~AmpSelectPanel()
{
    // The look members are declared after the buttons and are therefore destroyed first. Each
    // button drops its pointer here so that it never touches a look that is already gone.
    upButton.setLookAndFeel(nullptr);
    downButton.setLookAndFeel(nullptr);
    infoButton.setLookAndFeel(nullptr);
    ampDisplayButton.setLookAndFeel(nullptr);
}

int AmpSelectPanel::readIndexParam(juce::AudioProcessorValueTreeState& state, const juce::String& id, int maxValue)
{
    auto* raw = state.getRawParameterValue(id);
    // A missing parameter id reads as index 0.
    if (raw == nullptr)
        return 0;
    const float v = raw->load();
    if (!(v > 0.0f)) // also not-a-number
        return 0;
    // Example with maxValue 3: 2.7 gives 2, and 3.0 or more gives 3. The value is compared as a
    // float before the int conversion, so huge values never reach the cast.
    return std::clamp(v >= (float)maxValue ? maxValue : (int)v, 0, maxValue);
}

void AmpSelectPanel::selectAmp(int newIndex)
{
    // The channel comes from the parameter rather than from the buttons, and it is clamped to the
    // last channel so it stays a valid index into selectedAmpIds.
    const int c = readIndexParam(valueTreeState, ParameterIds::selectedChannelPropStr, ParameterIds::numChannels - 1);
    SorvaneUtils::setParamIntValue(valueTreeState, parameterIds.selectedAmpIds[c], newIndex, 3);
    // Every knob parameter of that channel returns to 0.5, the middle of its 0..1 range.
    for (int k = 0; k < ParameterIds::numAmpSliders; ++k)
        SorvaneUtils::setParamValue(valueTreeState, parameterIds.ampSliderIds[c][k], 0.5f);
}

void AmpSelectPanel::paint(juce::Graphics& g)
{
    auto leds = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinSelectLED_png, resource_Bitmap_TorlinSelectLED_pngSize);
    // The LED strip frames are 19 pixels high. For example, ampIndex 2 draws source rows 38 to 56.
    g.drawImage(leds, 12, 38, 70, 19, 0, 19 * ampIndex, 70, 19);
}

void AmpSelectPanel::resized()
{
    // The fixed positions are in the parent's coordinates and are shifted by this panel's origin;
    // only the display button is placed in local coordinates.
    const int x0 = getX();
    const int y0 = getY();
    upButton.setBounds(80 - x0, 222 - y0, 36, 32);
    downButton.setBounds(80 - x0, 260 - y0, 36, 32);
    infoButton.setBounds(62 - x0, 340 - y0, 72, 42);
    ampDisplayButton.setBounds(8, 36, 81, 23);
}
