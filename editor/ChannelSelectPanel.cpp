/*
 * Builds the channel buttons A, B and C as one radio group, plus the presets button. A channel
 * button that turns on writes its index to the selected-channel parameter. The presets button
 * opens the presets overlay after a 100 ms delay.
 */
#include "editor/ChannelSelectPanel.h"

#include "editor/Bitmaps.h"
#include "editor/MainPanel.h"
#include "editor/PresetsPanel.h"
#include "processor/SorvaneUtils.h"
#include "processor/Trubaxon.h"

ChannelSelectPanel::ChannelSelectPanel(MainPanel& owner, juce::AudioProcessorValueTreeState& state, const ParameterIds&)
    : valueTreeState(state), mainPanel(&owner)
{
    // Indexed by channel. Both arrays hold three entries, so numChannels must not exceed three.
    const char* strips[] = { resource_Bitmap_TorlinButtonChannelA_png, resource_Bitmap_TorlinButtonChannelB_png,
                             resource_Bitmap_TorlinButtonChannelC_png };
    const int sizes[] = { resource_Bitmap_TorlinButtonChannelA_pngSize, resource_Bitmap_TorlinButtonChannelB_pngSize,
                          resource_Bitmap_TorlinButtonChannelC_pngSize };
    for (int i = 0; i < ParameterIds::numChannels; ++i)
    {
        auto& b = channelButtons[i];
        b.imageData = strips[i];
        b.imageDataSize = sizes[i];
        b.stripIndex = 0;
        b.setLookAndFeel(&toggleButtonLookAndFeel);
        b.setTooltip(Trubaxon::channelSelectString[i]);
        b.setClickingTogglesState(true);
        b.setRadioGroupId(channelRadioGroup);
        b.setTriggeredOnMouseDown(true);
        b.onClick = [this, i] {
            // Only a button that is now on writes the parameter. A button being switched off, by
            // the radio group or otherwise, leaves the parameter alone.
            if (channelButtons[i].getToggleState())
                SorvaneUtils::setParamIntValue(valueTreeState, ParameterIds::selectedChannelPropStr, i, 2);
        };
        addAndMakeVisible(b);
    }

    presetsButton.imageData = resource_Bitmap_TorlinButtonPresets_png;
    presetsButton.imageDataSize = resource_Bitmap_TorlinButtonPresets_pngSize;
    presetsButton.stripIndex = 0;
    presetsButton.setLookAndFeel(&toggleButtonLookAndFeel);
    presetsButton.setTooltip(Trubaxon::presetsTooltipString);
    presetsButton.setClickingTogglesState(true);
    presetsButton.setTriggeredOnMouseDown(true);
    presetsButton.onClick = [this] {
        juce::Component::SafePointer<ChannelSelectPanel> self(this);
        auto root = mainPanel;
        // The call runs 100 ms later and does nothing unless this panel and the main panel both
        // still exist and the presets panel has been created.
        juce::Timer::callAfterDelay(100, [self, root] {
            if (self == nullptr || root == nullptr || root->presetsPanel == nullptr)
                return;
            root->openOverlay(*root->presetsPanel);
        });
    };
    addAndMakeVisible(presetsButton);
}

ChannelSelectPanel::~ChannelSelectPanel()
{
    // The look member is declared after the buttons and is destroyed before them, so each button
    // drops its pointer to it here first.
    for (auto& b : channelButtons)
        b.setLookAndFeel(nullptr);
    presetsButton.setLookAndFeel(nullptr);
}

void ChannelSelectPanel::resized()
{
    // The positions are in the parent's coordinates, shifted by this panel's origin. The three
    // channel buttons stack in one column at x 850.
    const int x0 = getX();
    const int y0 = getY();
    channelButtons[0].setBounds(850 - x0, 175 - y0, 72, 32);
    channelButtons[1].setBounds(850 - x0, 221 - y0, 72, 32);
    channelButtons[2].setBounds(850 - x0, 266 - y0, 72, 32);
    presetsButton.setBounds(850 - x0, 340 - y0, 72, 42);
}
