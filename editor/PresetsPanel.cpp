#include "editor/PresetsPanel.h"

#include "editor/Bitmaps.h"
#include "editor/ChannelSelectPanel.h"
#include "editor/MainPanel.h"

PresetsPanel::PresetsPanel(MainPanel& owner, ProcessorActions actions)
    : mainPanel(owner), processorActions(std::move(actions))
{
    addKeyListener(this);
}

PresetsPanel::~PresetsPanel()
{
    removeKeyListener(this);
}

void PresetsPanel::paint(juce::Graphics& g)
{
    auto image = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinPresetsBackground_png,
                                                 resource_Bitmap_TorlinPresetsBackground_pngSize);
    g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}

bool PresetsPanel::keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent)
{
    const auto mods = key.getModifiers();
    if (originatingComponent == this && key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown()
        && !mods.isCtrlDown() && !mods.isAltDown() && !mods.isCommandDown())
    {
        close();
        return true;
    }
    return false;
}

void PresetsPanel::close()
{
    setVisible(false);
    if (mainPanel.fadePanel != nullptr)
        mainPanel.fadePanel->setVisible(false);
    if (mainPanel.channelSelectPanel != nullptr)
        mainPanel.channelSelectPanel->presetsButton.setToggleState(false, juce::dontSendNotification);
}
