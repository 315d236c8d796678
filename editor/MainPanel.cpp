#include "editor/MainPanel.h"

#include "editor/AmpPanel.h"
#include "editor/AmpSelectPanel.h"
#include "editor/Bitmaps.h"
#include "editor/CabPanel.h"
#include "editor/CabSelectPanel.h"
#include "editor/ChannelSelectPanel.h"
#include "editor/InfoPanel.h"
#include "editor/InputPanel.h"
#include "editor/OutputPanel.h"
#include "editor/PresetsPanel.h"
#include "processor/Trubaxon.h"

FadePanel::FadePanel()
{
    // JUCE would hand the focus of a click on a component that takes none to its parent: the root
    // panel or the browser, whose key handling is not the overlay's.
    setMouseClickGrabsKeyboardFocus(false);
}

void FadePanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0x50000000));
}

void FadePanel::mouseDown(const juce::MouseEvent&)
{
    // The open overlay is the frontmost of the siblings in front of the dimming layer (the root
    // panel's overlays, the browser's dialog); knob panels the UI sync adds meanwhile lie between,
    // hidden under it. It keeps the focus where it already holds it, in its text field say.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    for (int i = parent->getNumChildComponents(); --i > parent->getIndexOfChildComponent(this);)
    {
        auto* overlay = parent->getChildComponent(i);
        if (!overlay->isVisible())
            continue;
        if (!overlay->hasKeyboardFocus(true))
            overlay->grabKeyboardFocus();
        return;
    }
}

MainPanel::MainPanel(juce::AudioProcessorValueTreeState& state, const ParameterIds& ids, ProcessorActions actions)
    : valueTreeState(state), parameterIds(ids), processorActions(std::move(actions))
{
    tooltipLookAndFeel.setColour(juce::TooltipWindow::textColourId, Trubaxon::DarkWood);
    // The root panel is where the keyboard focus rests: when the host focuses the window and
    // when an overlay closes. It uses no key itself; a click on it does not take the focus from
    // the host.
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);

    fadePanel = std::make_unique<FadePanel>();
    infoPanel = std::make_unique<InfoPanel>(*this);
    presetsPanel = std::make_unique<PresetsPanel>(*this, processorActions);
    inputPanel = std::make_unique<InputPanel>(valueTreeState);
    outputPanel = std::make_unique<OutputPanel>(valueTreeState);
    ampSelectPanel = std::make_unique<AmpSelectPanel>(*this, valueTreeState, parameterIds);
    channelSelectPanel = std::make_unique<ChannelSelectPanel>(*this, valueTreeState, parameterIds);
    cabSelectPanel = std::make_unique<CabSelectPanel>();

    addAndMakeVisible(*inputPanel);
    addAndMakeVisible(*outputPanel);
    addAndMakeVisible(*channelSelectPanel);
    addAndMakeVisible(*ampSelectPanel);
    for (juce::Component* hidden : { (juce::Component*)infoPanel.get(), (juce::Component*)presetsPanel.get(),
                                     (juce::Component*)fadePanel.get() })
    {
        hidden->setAlwaysOnTop(false);
        addChildComponent(*hidden);
    }
}

MainPanel::~MainPanel()
{
    if (tooltipWindow != nullptr)
    {
        tooltipWindow->setLookAndFeel(nullptr);
        tooltipWindow.reset();
    }
    // The attachments go before the panels whose controls they bind.
    for (auto& a : cabButtonAttachments)
        a.reset();
    for (auto& a : cabSliderAttachments)
        a.reset();
    for (auto& a : ampSliderAttachments)
        a.reset();
}

void MainPanel::paint(juce::Graphics& g)
{
    auto image = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinBackground_png,
                                                 resource_Bitmap_TorlinBackground_pngSize);
    g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}

void MainPanel::resized()
{
    inputPanel->setBounds(49, 54, 319, 81);
    outputPanel->setBounds(706, 54, 229, 82);
    ampSelectPanel->setBounds(49, 144, 98, 264);
    channelSelectPanel->setBounds(836, 144, 99, 264);
    if (ampPanel != nullptr)
        ampPanel->setBounds(156, 208, 672, 128);
    if (cabPanel != nullptr)
        cabPanel->setBounds(156, 348, 672, 46);
    presetsPanel->setBounds(152 - getX(), 16 - getY(), 679, 429);
    infoPanel->setBounds(152 - getX(), 16 - getY(), 679, 429);
    fadePanel->setBounds(0, 0, getWidth(), getHeight());
}

void MainPanel::closeOverlay(juce::Component& overlay)
{
    overlay.setVisible(false);
    if (fadePanel != nullptr)
        fadePanel->setVisible(false);
    // No control takes the focus by being drawn: the panel keeps it, so Return cannot reach the
    // mute switch.
    if (isShowing())
        grabKeyboardFocus();
}

void MainPanel::openOverlay(juce::Component& overlay)
{
    // The opening button's light shows the overlay open, whatever it was left at: a double click
    // switches the button on and off again but still opens the overlay (each click schedules one
    // opening).
    if (&overlay == presetsPanel.get() && channelSelectPanel != nullptr)
        channelSelectPanel->presetsButton.setToggleState(true, juce::dontSendNotification);
    if (&overlay == infoPanel.get() && ampSelectPanel != nullptr)
        ampSelectPanel->infoButton.setToggleState(true, juce::dontSendNotification);
    fadePanel->toFront(true);
    fadePanel->setVisible(true);
    overlay.toFront(true);
    overlay.setVisible(true);
    if (overlay.isShowing())
        overlay.grabKeyboardFocus();
}
