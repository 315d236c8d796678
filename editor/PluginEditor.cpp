/*
 * Builds the root panel and hands it processor actions that forward to ProcessorActionOps. A 100
 * ms timer drains the peak levels into meter frames, runs the UI sync and refreshes the info text
 * when the sample rate changes. The sync reads the selected channel and its amp model, rebuilds or
 * rebinds the amp and cabinet panels when needed, then pushes that channel's impulse-response path
 * and status into the cabinet panel.
 */
#include "editor/PluginEditor.h"

#include "editor/AmpPanel.h"
#include "editor/AmpSelectPanel.h"
#include "editor/CabPanel.h"
#include "editor/CabSelectPanel.h"
#include "editor/ChannelSelectPanel.h"
#include "editor/IRCabPanel.h"
#include "editor/InfoPanel.h"
#include "editor/InputPanel.h"
#include "editor/KelvoPanel.h"
#include "editor/NoAmpPanel.h"
#include "editor/NoCabPanel.h"
#include "editor/OstraPanel.h"
#include "editor/OutputPanel.h"
#include "editor/PresetsPanel.h"
#include "editor/ZumetPanel.h"
#include "processor/Trubaxon.h"

#include <algorithm>
#include <cmath>

namespace
{
// Linear search; -1 when the id is absent, so callers can fall back or clamp.
int indexOf(const juce::Identifier* ids, int count, const juce::Identifier& id)
{
    for (int i = 0; i < count; ++i)
        if (ids[i] == id)
            return i;
    return -1;
}

// ampIds[1..3] give Zumet, Kelvo and Ostra; any other id, ampIds[0] included, gives the NoAmp
// panel. Each panel's getAmpId must match this mapping, or the sync would replace it on every
// rebuild.
std::unique_ptr<AmpPanel> makeAmpPanel(const juce::Identifier& id)
{
    if (id == Trubaxon::ampIds[1])
        return std::make_unique<ZumetPanel>();
    if (id == Trubaxon::ampIds[2])
        return std::make_unique<KelvoPanel>();
    if (id == Trubaxon::ampIds[3])
        return std::make_unique<OstraPanel>();
    return std::make_unique<NoAmpPanel>();
}
} // namespace

TorlinAudioProcessorEditor::TorlinAudioProcessorEditor(TorlinAudioProcessor& p)
    : juce::AudioProcessorEditor(p),
      processor(p),
      valueTreeState(p.parameterState),
      parameterIds(p.parameterIds),
      nonParamState(p.nonParamState)
{
    // The lambdas capture this; the panels holding them belong to mainPanel, which the destructor
    // releases first.
    ProcessorActions actions;
    actions.savePresetToFile = [this](const juce::File& f) { return ProcessorActionOps::savePresetToFile(processor, f); };
    actions.loadPresetFromFile = [this](const juce::File& f) { return ProcessorActionOps::loadPresetFromFile(processor, f); };
    actions.setCabFile = [this](int slot, const juce::String& path) {
        return ProcessorActionOps::setCabFile(processor, slot, path);
    };
    actions.savePresetToFileWithResult = [this](const juce::File& f) {
        return ProcessorActionOps::savePresetToFileWithResult(processor, f);
    };
    actions.loadPresetFromFileWithStatus = [this](const juce::File& f) {
        return ProcessorActionOps::loadPresetFromFileWithStatus(processor, f);
    };

    mainPanel = std::make_unique<MainPanel>(valueTreeState, parameterIds, std::move(actions));
    addAndMakeVisible(*mainPanel);
    // Forced, so the panels are built and bound before the first tick or paint.
    syncMainPanelFromParameters(true);
    startTimer(100);
    setSize(editorWidth, editorHeight);
}

TorlinAudioProcessorEditor::~TorlinAudioProcessorEditor()
{
    // Stopped before mainPanel goes, since timerCallback dereferences it.
    stopTimer();
    mainPanel.reset();
}

void TorlinAudioProcessorEditor::resized()
{
    if (mainPanel != nullptr)
        mainPanel->setBounds(0, 0, getWidth(), getHeight());
}

int TorlinAudioProcessorEditor::meterFrameForLevel(float level)
{
    // Worked example: a level of 0.5 scales to 11 (frame 11) and 1.0 to 22 (frame 22); frames 23
    // and 24 are reached only above full scale, from about 1.045 up. NaN fails the test below and
    // gives frame 0.
    const float scaled = level * 22.0f;
    if (!(scaled > 0.0f)) // zero, negative or not-a-number
        return 0;
    if (scaled >= (float)(meterFrames - 1))
        return meterFrames - 1;
    return (int)std::trunc(scaled);
}

void TorlinAudioProcessorEditor::timerCallback()
{
    // exchange resets each peak, so every tick shows the highest level since the previous tick.
    const float inL = processor.inputPeakLevels[0].exchange(0.0f);
    const float inR = processor.inputPeakLevels[1].exchange(0.0f);
    const float outL = processor.outputPeakLevels[0].exchange(0.0f);
    const float outR = processor.outputPeakLevels[1].exchange(0.0f);

    auto& in = *mainPanel->inputPanel;
    auto& out = *mainPanel->outputPanel;
    in.vuFrameLeft = meterFrameForLevel(inL);
    in.vuFrameRight = meterFrameForLevel(inR);
    out.vuFrameLeft = meterFrameForLevel(outL);
    out.vuFrameRight = meterFrameForLevel(outR);
    in.repaint();
    out.repaint();

    // Consumes the flag; without it the sync still runs and only rebuilds on a change of channel,
    // amp or cabinet.
    syncMainPanelFromParameters(nonParamState.needsUiSync.exchange(false));

    const double rate = processor.getSampleRate();
    // shownSampleRate starts at 0.0, so the first tick with a real rate fills in the info text.
    if (rate != mainPanel->shownSampleRate)
    {
        mainPanel->shownSampleRate = rate;
        mainPanel->infoPanel->refreshInfoText();
    }
}

void TorlinAudioProcessorEditor::syncMainPanelFromParameters(bool force)
{
    auto& root = *mainPanel;
    const int c = AmpSelectPanel::readIndexParam(valueTreeState, ParameterIds::selectedChannelPropStr,
                                                 ParameterIds::numChannels - 1);
    const int ampModel = AmpSelectPanel::readIndexParam(valueTreeState, parameterIds.selectedAmpIds[c], 3);
    juce::Identifier wantedAmp = Trubaxon::ampIds[ampModel];
    juce::Identifier wantedCab = Trubaxon::cabIds[1]; // every channel uses the impulse-response cabinet

    auto& channels = *root.channelSelectPanel;
    const int shownChannel = channels.currentChannel;
    // Clamped so that an out-of-range index still names an id to compare.
    const juce::Identifier shownAmp = Trubaxon::ampIds[std::clamp(root.ampSelectPanel->ampIndex, 0, 3)];
    const bool cabDiffers = Trubaxon::cabIds[std::clamp(root.cabSelectPanel->cabIndex, 0, 1)] != wantedCab;

    channels.currentChannel = c;
    // No notification, so the button's own handlers do not run for a change that came from the
    // parameters.
    channels.channelButtons[c].setToggleState(true, juce::dontSendNotification);
    const bool trigger = shownChannel != c || force;

    if (trigger || shownAmp != wantedAmp)
    {
        if (indexOf(Trubaxon::ampIds, 4, wantedAmp) < 0)
            wantedAmp = Trubaxon::ampIds[0];
        // Reset before the panel may be replaced, so no attachment outlives its slider; also done
        // when the panel is kept, so its knobs are rebound to channel c.
        for (auto& a : root.ampSliderAttachments)
            a.reset();
        if (root.ampPanel == nullptr || root.ampPanel->getAmpId() != wantedAmp)
        {
            if (root.ampPanel != nullptr)
                root.removeChildComponent(root.ampPanel.get());
            root.ampPanel = makeAmpPanel(wantedAmp);
            // Added hidden; it is shown only once its knobs are bound.
            root.addChildComponent(*root.ampPanel);
        }
        auto& panel = *root.ampPanel;
        // Knob i of channel c binds ampSliderIds[c][i]; with Ostra's seven knobs these are ids
        // 0..6.
        for (int i = 0; i < panel.getNbSliders(); ++i)
            root.ampSliderAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                root.valueTreeState, root.parameterIds.ampSliderIds[c][std::min(i, ParameterIds::numAmpSliders - 1)],
                *panel.getSlider(i));
        // Records the shown model for the comparison on the next sync.
        root.ampSelectPanel->ampIndex = std::max(0, indexOf(Trubaxon::ampIds, 4, wantedAmp));
        root.ampSelectPanel->repaint();
        panel.setVisible(true);
        if (root.presetsPanel != nullptr)
            panel.toBehind(root.presetsPanel.get());
        // Gives a newly created panel its bounds.
        root.resized();
    }

    if (trigger || cabDiffers)
    {
        if (indexOf(Trubaxon::cabIds, 2, wantedCab) < 0)
            wantedCab = Trubaxon::cabIds[1];
        for (auto& a : root.cabSliderAttachments)
            a.reset();
        for (auto& a : root.cabButtonAttachments)
            a.reset();
        if (root.cabPanel == nullptr || root.cabPanel->getCabId() != wantedCab)
        {
            if (root.cabPanel != nullptr)
                root.removeChildComponent(root.cabPanel.get());
            if (wantedCab == Trubaxon::cabIds[0])
                root.cabPanel = std::make_unique<NoCabPanel>();
            else
                root.cabPanel = std::make_unique<IRCabPanel>(root.processorActions);
            root.addChildComponent(*root.cabPanel);
        }
        auto& panel = *root.cabPanel;
        // cabSliderAttachments has one slot, so at most one cabinet slider is bound.
        for (int i = 0; i < std::min(panel.getNbSliders(), 1); ++i)
            root.cabSliderAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                root.valueTreeState, root.parameterIds.cabSliderIds[c], *panel.getCabSlider(i));
        for (int i = 0; i < std::min(panel.getNbButtons(), ParameterIds::numCabButtons); ++i)
            root.cabButtonAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
                root.valueTreeState, root.parameterIds.cabButtonIds[c][i == 0 ? 0 : 1], *panel.getpCabButton(i));
        root.cabSelectPanel->cabIndex = std::max(0, indexOf(Trubaxon::cabIds, 2, wantedCab));
        panel.setVisible(true);
        if (root.presetsPanel != nullptr)
            panel.toBehind(root.presetsPanel.get());
        root.resized();
    }

    // Runs on every tick, whether or not a panel was rebuilt; each slot reads the entry for
    // channel c.
    if (root.cabPanel != nullptr)
    {
        auto& panel = *root.cabPanel;
        for (int slot = 0; slot < panel.getNbFiles(); ++slot)
        {
            const auto shown = panel.getCabFileFullPathName(slot);
            // Path and status read together: a hand-over between two reads would pair this path
            // with the next one's status.
            juce::String path;
            int status = 0;
            {
                const juce::ScopedLock lock(nonParamState.cabFileLock);
                path = nonParamState.cabFileNames[c];
                status = nonParamState.cabFileErrors[c];
            }
            // After a load the same path may come with another status (its file went away).
            if (force || path != shown)
                panel.setCabFileFullPathName(slot, path, status);
        }
    }
}
