/*
 * Tests the plugin editor and its presets browser through the Editor and PresetsBrowser fixtures,
 * acting as a user or host would: writing parameters, clicking buttons, choosing files and
 * pressing keys. Most checks follow a set order: change the processor or a control, then call
 * tick() or pump the message loop, then read what the editor shows, because model changes, channel
 * rebinding, meters and labels only reach the editor at that point. The Editor tests cover layout,
 * meters, binding each control to the active channel, cabinet labels, overlays and tooltips. The
 * PresetsBrowser tests cover dialogs, file actions and keeping the browser's root inside the
 * presets folder. Tests that create files under the home directory remove them at the end.
 */
#include "EditorTestSupport.h"

#include "processor/PresetNames.h"

#include <unistd.h>


// Runs the same checks twice. Round 0 checks the editor as first opened, on channel index 0. Round
// 1 destroys the editor, puts channel index 2 on model 2 with its slider 3 at 0.8, then builds a
// new editor, so the checks also cover state the editor must read when it is built.
TEST_F(Editor, OpensWithTheActiveChannelsPanelsAndClosesCleanlyTwice)
{
    for (int round = 0; round < 2; ++round)
    {
        if (round == 1)
        {
            editor.reset();
            // setPlain writes a plain, unnormalised value; channel 2.0 is the channel index that c
            // takes in round 1.
            setPlain(*processor, "channel", 2.0f);
            setPlain(*processor, ids().selectedAmpIds[2], 2.0f);
            setPlain(*processor, ids().ampSliderIds[2][3], 0.0f);
            // The last write decides the value: slider 3 ends at normalised 0.8, which is checked
            // after the loop.
            processor->parameterState.getParameter(ids().ampSliderIds[2][3])->setValueNotifyingHost(0.8f);
            // createEditor returns the base editor type; a failed cast would leave editor null and
            // root() unusable.
            editor.reset(dynamic_cast<TorlinAudioProcessorEditor*>(processor->createEditor()));
        }
        const int c = round == 0 ? 0 : 2;
        EXPECT_EQ(editor->getWidth(), 984);
        EXPECT_EQ(editor->getHeight(), 461);
        EXPECT_EQ(root().getBounds(), juce::Rectangle<int>(0, 0, 984, 461));
        ASSERT_NE(root().ampPanel, nullptr);
        ASSERT_NE(root().cabPanel, nullptr);
        EXPECT_TRUE(root().ampPanel->isVisible());
        EXPECT_EQ(root().ampPanel->getBounds(), juce::Rectangle<int>(156, 208, 672, 128));
        EXPECT_EQ(root().cabPanel->getBounds(), juce::Rectangle<int>(156, 348, 672, 46));
        // In both rounds the cabinet panel and its selector show the cabinet at index 1, whatever
        // the channel.
        EXPECT_EQ(root().cabPanel->getCabId(), Trubaxon::cabIds[1]);
        EXPECT_EQ(root().cabSelectPanel->cabIndex, 1);
        EXPECT_EQ(root().channelSelectPanel->currentChannel, c);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(root().channelSelectPanel->channelButtons[i].getToggleState(), i == c) << i;
        // The model index is the raw plain value cast to int, so round 1 gives 2 and round 0 gives
        // whatever channel 0 starts with.
        const int model = (int)rawValue(*processor, ids().selectedAmpIds[c]);
        EXPECT_EQ(root().ampPanel->getAmpId(), Trubaxon::ampIds[model]);
        EXPECT_EQ(root().ampSelectPanel->ampIndex, model);
        // Every slider of the amp panel must show the normalised value of the active channel's
        // parameter with the same index.
        for (int i = 0; i < root().ampPanel->getNbSliders(); ++i)
            EXPECT_FLOAT_EQ((float)root().ampPanel->getSlider(i)->getValue(), normalised(ids().ampSliderIds[c][i])) << i;
        // Overlays, dimming and tooltips start off; the meters at frame 0.
        EXPECT_FALSE(root().infoPanel->isVisible());
        EXPECT_FALSE(root().presetsPanel->isVisible());
        EXPECT_FALSE(root().fadePanel->isVisible());
        EXPECT_EQ(root().tooltipWindow, nullptr);
        // The info panel's two links must carry the URLs defined in the shared constants.
        EXPECT_EQ(root().infoPanel->makerLink.getURL().toString(false), Trubaxon::SorvaneURL);
        EXPECT_EQ(root().infoPanel->supportLink.getURL().toString(false), Trubaxon::SorvaneSupportURL);
        EXPECT_EQ(root().inputPanel->vuFrameLeft, 0);
        EXPECT_EQ(root().outputPanel->vuFrameRight, 0);
    }
    // After round 1 the panel for model 2 must be a KelvoPanel, and slider 3 must show the 0.8
    // written before the editor was rebuilt.
    EXPECT_TRUE(dynamic_cast<KelvoPanel*>(root().ampPanel.get()) != nullptr);
    EXPECT_FLOAT_EQ((float)root().ampPanel->getSlider(3)->getValue(), 0.8f);
}

TEST_F(Editor, MeterFramesFollowTheTakenPeaks)
{
    struct Case
    {
        float level;
        int frame;
    };
    // The level-to-frame mapping: 0.5 gives 11 and 1.0 gives 22; 1.1 and anything larger, 1e30
    // included, stays at 24; negative levels and NaN give 0.
    const Case cases[] = { { 0.0f, 0 }, { 0.5f, 11 }, { 1.0f, 22 }, { 1.1f, 24 }, { 1.2f, 24 }, { 2.0f, 24 },
                           { -0.5f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 }, { 1e30f, 24 } };
    for (const auto& tc : cases)
        EXPECT_EQ(TorlinAudioProcessorEditor::meterFrameForLevel(tc.level), tc.frame) << tc.level;

    // Index 0 feeds the left meter and index 1 the right, as the frame checks after tick() show.
    processor->inputPeakLevels[0] = 0.5f;
    processor->inputPeakLevels[1] = 1.0f;
    processor->outputPeakLevels[0] = 1.2f;
    processor->outputPeakLevels[1] = 0.0f;
    tick();
    EXPECT_EQ(root().inputPanel->vuFrameLeft, 11);
    EXPECT_EQ(root().inputPanel->vuFrameRight, 22);
    EXPECT_EQ(root().outputPanel->vuFrameLeft, 24);
    EXPECT_EQ(root().outputPanel->vuFrameRight, 0);
    // A peak is shown once and then cleared.
    EXPECT_EQ(processor->inputPeakLevels[0].load(), 0.0f);
    EXPECT_EQ(processor->outputPeakLevels[0].load(), 0.0f);
    // No new peaks were stored, so the second tick() shows frame 0 on both meters that had a peak.
    tick();
    EXPECT_EQ(root().inputPanel->vuFrameRight, 0);
    EXPECT_EQ(root().outputPanel->vuFrameLeft, 0);
}

TEST_F(Editor, InputKnobAndMuteSwitchFollowTheirParametersBothWays)
{
    auto& knob = *root().inputPanel->inputSlider;
    auto& mute = *root().outputPanel->muteButton;
    // sendNotificationSync pushes the knob change into the parameter before the next line, so no
    // tick() is needed.
    knob.setValue(0.2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(normalised(ParameterIds::inputLevelPropStr), 0.2f);
    // The opposite direction: a host-side write of 0.7 must move the knob at once.
    processor->parameterState.getParameter(ParameterIds::inputLevelPropStr)->setValueNotifyingHost(0.7f);
    EXPECT_FLOAT_EQ((float)knob.getValue(), 0.7f);

    const bool before = mute.getToggleState();
    mute.setToggleState(!before, juce::sendNotificationSync);
    // The mute parameter's raw value above 0.5 counts as on; the toggle must have flipped it.
    EXPECT_EQ(rawValue(*processor, ParameterIds::mutePropStr) > 0.5f, !before);
    // Writing the old state back from the host side must turn the switch back without a tick().
    processor->parameterState.getParameter(ParameterIds::mutePropStr)->setValueNotifyingHost(before ? 1.0f : 0.0f);
    EXPECT_EQ(mute.getToggleState(), before);
    // The meters' tooltip carriers take no clicks.
    EXPECT_FALSE(root().inputPanel->vuMeterTooltipButton.isEnabled());
    EXPECT_FALSE(root().outputPanel->vuMeterTooltipButton.isEnabled());
}

TEST_F(Editor, ModelChangeReplacesOnlyTheAmpPanelAndChannelChangeRebinds)
{
    auto* cab = root().cabPanel.get();
    // A plain write with no control touched; only the tick() below makes the editor swap the
    // panel.
    setPlain(*processor, ids().selectedAmpIds[0], 3.0f); // as host automation would
    tick();
    // Model 3 is shown by an OstraPanel, and the cabinet panel object stays the same.
    ASSERT_NE(dynamic_cast<OstraPanel*>(root().ampPanel.get()), nullptr);
    EXPECT_EQ(root().ampSelectPanel->ampIndex, 3);
    EXPECT_EQ(root().cabPanel.get(), cab);
    // The new amp panel sits right below the presets panel among the children, so the presets
    // overlay still covers it.
    EXPECT_EQ(root().getIndexOfChildComponent(root().ampPanel.get()) + 1,
              root().getIndexOfChildComponent(root().presetsPanel.get()));

    // Channel B on the same model: the same panel object, bound to B's knobs.
    setPlain(*processor, ids().selectedAmpIds[1], 3.0f);
    // Channel B gets the same model and its knob 2 is set to 0.25 before the switch, so a correct
    // rebind shows 0.25 on that slider.
    processor->parameterState.getParameter(ids().ampSliderIds[1][2])->setValueNotifyingHost(0.25f);
    auto* amp = root().ampPanel.get();
    // The channel is written as a plain value; the editor only rebinds at the tick() below.
    setPlain(*processor, "channel", 1.0f);
    tick();
    EXPECT_EQ(root().ampPanel.get(), amp);
    EXPECT_EQ(root().cabPanel.get(), cab);
    EXPECT_EQ(root().channelSelectPanel->currentChannel, 1);
    EXPECT_TRUE(root().channelSelectPanel->channelButtons[1].getToggleState());
    EXPECT_FALSE(root().channelSelectPanel->channelButtons[0].getToggleState());
    EXPECT_FLOAT_EQ((float)amp->getSlider(2)->getValue(), 0.25f);

    // A slider move after the switch must write channel B's parameter and leave channel A's value
    // as it was.
    const float aBefore = normalised(ids().ampSliderIds[0][4]);
    amp->getSlider(4)->setValue(0.9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(normalised(ids().ampSliderIds[1][4]), 0.9f);
    EXPECT_FLOAT_EQ(normalised(ids().ampSliderIds[0][4]), aBefore);

    // Cabinet controls follow the channel too.
    irPanel().getpCabButton(1)->setToggleState(!irPanel().getpCabButton(1)->getToggleState(), juce::sendNotificationSync);
    EXPECT_EQ(rawValue(*processor, ids().cabButtonIds[1][1]) > 0.5f, irPanel().getpCabButton(1)->getToggleState());
    irPanel().getCabSlider(0)->setValue(0.125, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(normalised(ids().cabSliderIds[1]), 0.125f);

    // A forced sync keeps both panels.
    processor->nonParamState.needsUiSync = true;
    tick();
    EXPECT_FALSE(processor->nonParamState.needsUiSync.load());
    EXPECT_EQ(root().ampPanel.get(), amp);
    EXPECT_EQ(root().cabPanel.get(), cab);
}

TEST_F(Editor, SelectorClicksSetParametersAndTheProcessorFollows)
{
    // Up from Zumet on channel B.
    setPlain(*processor, ids().selectedAmpIds[1], 1.0f);
    setPlain(*processor, "channel", 1.0f);
    tick();
    ASSERT_EQ(root().ampSelectPanel->ampIndex, 1);
    // Channel B's seven knobs are set to 0.1 and channel A's to 0.2, so a write to the wrong
    // channel would show below.
    for (int k = 0; k < 7; ++k)
    {
        processor->parameterState.getParameter(ids().ampSliderIds[1][k])->setValueNotifyingHost(0.1f);
        processor->parameterState.getParameter(ids().ampSliderIds[0][k])->setValueNotifyingHost(0.2f);
    }
    const float aModel = normalised(ids().selectedAmpIds[0]);

    auto& sel = *root().ampSelectPanel;
    // The buttons' handlers are called directly, twice before any tick(), and must move only one
    // step: model 1 to 2.
    sel.upButton.onClick();
    sel.upButton.onClick(); // within one tick: still one step
    // Plain 2 reads as 2/3 normalised, so the model range is 0 to 3.
    EXPECT_FLOAT_EQ(normalised(ids().selectedAmpIds[1]), 2.0f / 3.0f);
    // The step resets all seven knobs of channel B to normalised 0.5; channel A's knobs and model
    // stay unchanged.
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_FLOAT_EQ(normalised(ids().ampSliderIds[1][k]), 0.5f) << k;
        EXPECT_FLOAT_EQ(normalised(ids().ampSliderIds[0][k]), 0.2f) << k;
    }
    EXPECT_FLOAT_EQ(normalised(ids().selectedAmpIds[0]), aModel);
    tick();
    EXPECT_NE(dynamic_cast<KelvoPanel*>(root().ampPanel.get()), nullptr);
    EXPECT_FLOAT_EQ((float)root().ampPanel->getSlider(6)->getValue(), 0.5f);

    // The ends of the range write nothing.
    setPlain(*processor, ids().selectedAmpIds[1], 3.0f);
    tick();
    processor->parameterState.getParameter(ids().ampSliderIds[1][0])->setValueNotifyingHost(0.3f);
    sel.upButton.onClick();
    EXPECT_FLOAT_EQ(normalised(ids().selectedAmpIds[1]), 1.0f);
    EXPECT_FLOAT_EQ(normalised(ids().ampSliderIds[1][0]), 0.3f);
    // At model 0 the down button likewise writes nothing.
    setPlain(*processor, ids().selectedAmpIds[1], 0.0f);
    tick();
    sel.downButton.onClick();
    EXPECT_FLOAT_EQ(normalised(ids().selectedAmpIds[1]), 0.0f);
    EXPECT_FLOAT_EQ(normalised(ids().ampSliderIds[1][0]), 0.3f);

    // Channel C's button: the parameter and the processor's active channel follow at once.
    auto& c = root().channelSelectPanel->channelButtons[2];
    // The channel button's click writes channel index 2, which reads as normalised 1.0 on a 0 to 2
    // range, and the processor's selected channel follows without a tick().
    c.setToggleState(true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(normalised("channel"), 1.0f);
    EXPECT_EQ(processor->selectedChannel.load(), 2);
    // The channel buttons act as a group: turning C on turns B off, while the panel's
    // currentChannel only changes at the next tick().
    EXPECT_FALSE(root().channelSelectPanel->channelButtons[1].getToggleState());
    tick();
    EXPECT_EQ(root().channelSelectPanel->currentChannel, 2);
}

TEST_F(Editor, PresetLoadRaisingUiSyncRefreshesTheShownFile)
{
    // Cleared at the start so a folder left by an earlier run cannot affect the test.
    const auto dir = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("trubaxon-editor-test");
    dir.deleteRecursively();
    ASSERT_TRUE(dir.createDirectory());
    const auto preset = dir.getChildFile("p.sorv");

    // A fresh home gets the default cabinet, and the editor opens showing it.
    EXPECT_EQ(labelText(), Trubaxon::IRDefaultFileName);

    // The cabinet paths given here do not exist; the test only needs them stored in the preset and
    // shown.
    processor->setCabFileName(0, "/nowhere/First Cab.wav");
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, preset));
    processor->setCabFileName(0, "/nowhere/Second Cab.wav");
    tick();
    EXPECT_TRUE(labelText().contains("Second Cab.wav")) << labelText();

    // Loading a preset only raises needsUiSync; the label changes at the following tick().
    ASSERT_TRUE(root().processorActions.loadPresetFromFile(preset));
    EXPECT_TRUE(processor->nonParamState.needsUiSync.load());
    tick();
    // The loaded path has no file behind it, so the label shows a notice followed by the quoted
    // name, and the panel still keeps the full path.
    EXPECT_TRUE(labelText().contains("First Cab.wav\"")) << labelText(); // a missing file: notice, name, quote
    EXPECT_EQ(irPanel().getCabFileFullPathName(0), "/nowhere/First Cab.wav");
    dir.deleteRecursively();
}

TEST_F(Editor, CabinetLabelShowsNameOrStatusNotice)
{
    auto& panel = irPanel();
    // Status 0 shows the bare file name, records the path as the last selected file and makes its
    // parent folder the file chooser's starting folder.
    panel.setCabFileFullPathName(0, "/ir/Good One.wav", 0);
    EXPECT_EQ(labelText(), "Good One.wav");
    EXPECT_EQ(panel.getLastSelectedFileName(), "/ir/Good One.wav");
    EXPECT_EQ(panel.getChooserStartFolder().getFullPathName(), "/ir");

    const juce::String previous = panel.getLastSelectedFileName();
    // Every non-zero status tried shows a notice ending in the quoted name, and none of them
    // changes the last selected file.
    for (int status : { 1, 2, 3, 4, 9 })
    {
        panel.setCabFileFullPathName(0, "/big/Huge.wav", status);
        EXPECT_TRUE(labelText().endsWith("Huge.wav\"")) << status << " " << labelText();
        EXPECT_NE(labelText(), "Huge.wav\"");
        EXPECT_EQ(panel.getLastSelectedFileName(), previous);
    }
    // Not an absolute path: stored empty, no-file notice whatever the status.
    panel.setCabFileFullPathName(0, "relative/x.wav", 0);
    EXPECT_EQ(panel.getCabFileFullPathName(0), "");
    EXPECT_FALSE(labelText().contains("x.wav"));
    EXPECT_FALSE(labelText().isEmpty());
}

TEST_F(Editor, ChosenFileGoesToTheActiveChannelAndTheLoadButtonTurnsOff)
{
    const auto file = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("chosen.wav");
    // The file only has to exist; its text content shows that the path is stored without the file
    // being a usable audio file.
    ASSERT_TRUE(file.replaceWithText("not audio"));
    setPlain(*processor, "channel", 1.0f);
    tick();
    auto& panel = irPanel();
    panel.getLoadButton(0).setToggleState(true, juce::dontSendNotification);
    // Slot 0 of the panel writes to the active channel, index 1 here, in the processor and the
    // panel.
    panel.fileChosen(0, file);
    EXPECT_EQ(cabPath(*processor, 1), file.getFullPathName());
    EXPECT_EQ(panel.getCabFileFullPathName(0), file.getFullPathName());
    EXPECT_FALSE(panel.getLoadButton(0).getToggleState());
    // Cancelled: only the button goes off.
    panel.getLoadButton(0).setToggleState(true, juce::dontSendNotification);
    // An empty File means the chooser was cancelled: the load button goes off and the stored path
    // is kept.
    panel.fileChosen(0, juce::File());
    EXPECT_FALSE(panel.getLoadButton(0).getToggleState());
    EXPECT_EQ(cabPath(*processor, 1), file.getFullPathName());
    file.deleteFile();
}

TEST_F(Editor, InfoOverlayOpensAfterTheClickAndClosesWithEscapeOrClose)
{
    auto& info = *root().infoPanel;
    auto& infoButton = root().ampSelectPanel->infoButton;
    // The info button opens the overlay asynchronously, so it is still hidden right after the
    // click.
    infoButton.setToggleState(true, juce::sendNotificationSync);
    EXPECT_FALSE(info.isVisible());
    ASSERT_TRUE(pumpUntil([&info] { return info.isVisible(); }));
    EXPECT_TRUE(root().fadePanel->isVisible());
    // The info overlay must be stacked above the fade panel that dims the editor.
    EXPECT_GT(root().getIndexOfChildComponent(&info), root().getIndexOfChildComponent(root().fadePanel.get()));

    // Escape with Shift is not handled and leaves the overlay open; plain Escape is also ignored
    // when the key comes from another component, here the fade panel.
    EXPECT_FALSE(info.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), &info));
    EXPECT_TRUE(info.isVisible());
    EXPECT_FALSE(info.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey), root().fadePanel.get()));
    // Plain Escape from the overlay itself is handled: overlay and fade panel close and the info
    // button turns off.
    EXPECT_TRUE(info.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey), &info));
    EXPECT_FALSE(info.isVisible());
    EXPECT_FALSE(root().fadePanel->isVisible());
    EXPECT_FALSE(infoButton.getToggleState());

    // Opening the overlay directly; the close button hides it and the fade panel at once.
    root().openOverlay(info);
    info.closeButton.onClick();
    EXPECT_FALSE(info.isVisible());
    EXPECT_FALSE(root().fadePanel->isVisible());
}

TEST_F(Editor, ClosingTheEditorBeforeADelayedOpenIsHarmless)
{
    // Both clicks schedule a delayed opening of an overlay; the editor is destroyed before either
    // runs.
    root().ampSelectPanel->infoButton.setToggleState(true, juce::sendNotificationSync);
    root().channelSelectPanel->presetsButton.setToggleState(true, juce::sendNotificationSync);
    editor.reset();
    // The test passes as long as pumping the loop after the editor is gone does not crash.
    pump(300);
    SUCCEED();
}

TEST_F(Editor, TooltipSwitchCreatesAndRemovesTheOneWindow)
{
    auto& sw = root().infoPanel->tooltipButton;
    // Turning the switch on must create the tooltip window with the editor's own look-and-feel;
    // turning it off deletes it.
    sw.setToggleState(true, juce::sendNotificationSync);
    ASSERT_NE(root().tooltipWindow, nullptr);
    EXPECT_EQ(&root().tooltipWindow->getLookAndFeel(), &root().tooltipLookAndFeel);
    sw.setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(root().tooltipWindow, nullptr);
    // Left on so that the editor is destroyed with a tooltip window alive.
    sw.setToggleState(true, juce::sendNotificationSync);
    EXPECT_NE(root().tooltipWindow, nullptr);
    // Closing the editor with tooltips on leaves nothing behind (the leak detector would tell).
}

TEST_F(Editor, InformationTextFollowsTheSampleRate)
{
    auto& text = root().infoPanel->infoTextEditor;
    // Before prepareToPlay the text must already contain a 0.
    EXPECT_TRUE(text.getText().contains("0")) << text.getText();
    tick();
    const auto before = text.getText();
    // Both the rate details and prepareToPlay get 96000; after tick() the editor's shownSampleRate
    // and the text must both change.
    processor->setRateAndBufferSizeDetails(96000.0, 256);
    processor->prepareToPlay(96000.0, 256);
    tick();
    EXPECT_DOUBLE_EQ(root().shownSampleRate, 96000.0);
    EXPECT_TRUE(text.getText().contains("96000")) << text.getText();
    EXPECT_NE(text.getText(), before);
    // Pairs the prepareToPlay above.
    processor->releaseResources();
}


TEST_F(PresetsBrowser, DialogsOpenWithTheirTitleAndName)
{
    // A preset, a folder and a file that is neither, all in the browser's folder, to serve as
    // highlighted entries.
    const auto tone = savePreset("Tone");
    const auto folder = presetsDir.getChildFile("Live");
    ASSERT_TRUE(folder.createDirectory());
    const auto other = presetsDir.getChildFile("notes.txt");
    ASSERT_TRUE(other.replaceWithText("x"));

    struct Case
    {
        int action;
        juce::File highlighted;
        bool opens;
        int mode;
        const char* title;
        const char* name;
        bool readOnly;
    };
    // Save As always opens, taking the name only from a highlighted preset; Load needs a preset;
    // Delete takes a preset or a folder, with different titles, but not another file; Rename needs
    // an entry; New folder ignores the highlight.
    const Case cases[] = {
        { PresetsPanel::saveAsAction, juce::File(), true, 0, "Save preset as", "", false },
        { PresetsPanel::saveAsAction, tone, true, 0, "Save preset as", "Tone", false },
        { PresetsPanel::saveAsAction, folder, true, 0, "Save preset as", "", false },
        { PresetsPanel::loadAction, tone, true, 1, "Load preset from", "Tone", true },
        { PresetsPanel::loadAction, folder, false, 0, "", "", false },
        { PresetsPanel::deleteAction, folder, true, 2, "Delete folder", "Live", true },
        { PresetsPanel::deleteAction, tone, true, 2, "Delete preset", "Tone", true },
        { PresetsPanel::deleteAction, other, false, 0, "", "", false },
        { PresetsPanel::renameAction, tone, true, 4, "Rename preset", "Tone", false },
        { PresetsPanel::renameAction, juce::File(), false, 0, "", "", false },
        { PresetsPanel::newFolderAction, tone, true, 3, "Create new folder:", "", false },
    };
    for (const auto& tc : cases)
    {
        // Cleared before each case so that a case that opens nothing leaves the dialog null.
        presets().dialog.reset();
        presets().actionButtonClicked(tc.action, tc.highlighted);
        auto* d = presets().dialog.get();
        ASSERT_EQ(d != nullptr, tc.opens) << tc.action << " " << tc.highlighted.getFullPathName();
        if (d == nullptr)
            continue;
        EXPECT_EQ(d->mode, tc.mode);
        EXPECT_EQ(d->titleLabel.getText(), tc.title);
        EXPECT_EQ(d->nameEditor.getText(), tc.name);
        EXPECT_EQ(d->nameEditor.isReadOnly(), tc.readOnly);
        // Every dialog that opens works in the browser's folder, sits directly above the browser's
        // own fade panel and has the same fixed bounds.
        EXPECT_EQ(d->folderPath, presetsDir.getFullPathName());
        EXPECT_TRUE(presets().fadePanel.isVisible());
        EXPECT_EQ(presets().getIndexOfChildComponent(&presets().fadePanel) + 1, presets().getIndexOfChildComponent(d));
        EXPECT_EQ(d->getBounds(), juce::Rectangle<int>(125, 171, 226, 138));
        EXPECT_EQ(d->okButton.getBounds(), juce::Rectangle<int>(134, 98, 59, 25));
    }
}

TEST_F(PresetsBrowser, FileActionsWorkInTheBrowsersFolder)
{
    const auto sub = presetsDir.getChildFile("Sub");
    ASSERT_TRUE(sub.createDirectory());
    const auto inSub = sub.getChildFile("Deep" + Trubaxon::fileSuffix);
    // A preset inside a sub-folder, used below as the highlighted entry for saves.
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, inSub));
    const auto root = presetsDir.getFullPathName();

    // Save lands in the browser's root folder with the suffix, also with a sub-folder's preset highlighted.
    presets().carryOut(PresetsDialogPanel::saveMode, root, "Fresh", inSub);
    EXPECT_TRUE(preset("Fresh").existsAsFile());
    // An empty name saves nothing.
    presets().carryOut(PresetsDialogPanel::saveMode, root, "", inSub);
    EXPECT_FALSE(preset("").existsAsFile());

    // Rename: a preset keeps its suffix and never replaces another; a folder gets none.
    const auto old = savePreset("Old");
    const auto oldBytes = old.loadFileAsString();
    ASSERT_TRUE(preset("Target").replaceWithText("not to be replaced"));
    // A rename onto an existing preset returns a message naming the other preset as shown in the
    // browser, and both files keep their contents.
    EXPECT_EQ(presets().carryOut(PresetsDialogPanel::renameMode, root, "Target", old),
              "Not renamed: a preset named \"" + PresetNames::shownName(presetsRoot, preset("Target")) + "\" exists");
    EXPECT_EQ(old.loadFileAsString(), oldBytes);
    EXPECT_EQ(preset("Target").loadFileAsString(), "not to be replaced");
    // A successful rename returns an empty string and moves the old file's bytes under the new
    // name.
    EXPECT_EQ(presets().carryOut(PresetsDialogPanel::renameMode, root, "New name", old), "");
    EXPECT_FALSE(old.exists());
    EXPECT_EQ(preset("New name").loadFileAsString(), oldBytes);
    // Renaming a folder gives the plain name, with no suffix added.
    presets().carryOut(PresetsDialogPanel::renameMode, root, "Renamed", sub);
    EXPECT_TRUE(presetsDir.getChildFile("Renamed").isDirectory());
    EXPECT_FALSE(sub.exists());

    // New folder with a nested name creates both.
    presets().carryOut(PresetsDialogPanel::newFolderMode, root, "a/b", {});
    EXPECT_TRUE(presetsDir.getChildFile("a").getChildFile("b").isDirectory());

    // Delete moves a folder with its contents to the trash (of the test home).
    const auto trash = juce::File("~/.local/share/Trash/files");
    // The trash folder must exist before the move; the test removes the moved folder and its info
    // entry afterwards.
    ASSERT_TRUE(trash.createDirectory());
    presets().carryOut(PresetsDialogPanel::trashMode, root, "", presetsDir.getChildFile("a"));
    EXPECT_FALSE(presetsDir.getChildFile("a").exists());
    EXPECT_TRUE(trash.getChildFile("a").getChildFile("b").isDirectory());
    trash.getChildFile("a").deleteRecursively();
    trash.getSiblingFile("info").getChildFile("a.trashinfo").deleteFile();
}

// A refresh of the list (after a refused name, or from the browser itself) drops the highlight
// until the entry is read again: OK acts on the entry the dialog was opened for, whatever is
// highlighted by then.
TEST_F(PresetsBrowser, TheDialogActsOnTheEntryItWasOpenedFor)
{
    const auto a = savePreset("A");
    const auto other = savePreset("Other");
    const struct
    {
        int action;
        const char* text;
        juce::File highlightedAtOk;
    } cases[] = {
        { PresetsPanel::renameAction, "Renamed", juce::File() },
        { PresetsPanel::renameAction, "Renamed", other },
        { PresetsPanel::deleteAction, "", juce::File() },
        { PresetsPanel::deleteAction, "", other },
    };
    const auto trash = juce::File("~/.local/share/Trash/files");
    for (const auto& tc : cases)
    {
        // Each case starts with preset A highlighted, opens the dialog on it, then clears the
        // highlight or moves it to Other before pressing OK.
        SCOPED_TRACE(juce::String(tc.action) + " " + tc.highlightedAtOk.getFileName());
        ASSERT_TRUE(highlight(a));
        presets().actionButtonClicked(tc.action, presets().getHighlightedFile());
        auto* d = presets().dialog.get();
        ASSERT_NE(d, nullptr);
        if (tc.highlightedAtOk == juce::File())
            treeOf(presets()).clearSelectedItems();
        else
            ASSERT_TRUE(highlight(tc.highlightedAtOk));
        ASSERT_EQ(presets().getHighlightedFile(), tc.highlightedAtOk);
        // Only rename's field is editable; the delete dialog is read-only and keeps its text.
        if (!d->nameEditor.isReadOnly())
            d->nameEditor.setText(tc.text, true);
        // Calls the dialog's button handler with 1, the OK button, for the dialog's own mode.
        d->presetDialogButtonClicked(d->mode, 1);
        EXPECT_FALSE(d->isVisible()) << d->problemLabel.getText();
        EXPECT_FALSE(a.exists());
        EXPECT_TRUE(other.existsAsFile());
        // Puts preset A back, from its new name or from the trash, so the next case starts from
        // the same files.
        if (tc.action == PresetsPanel::renameAction)
        {
            EXPECT_TRUE(preset(tc.text).existsAsFile());
            ASSERT_TRUE(preset(tc.text).moveFileTo(a));
        }
        else
        {
            EXPECT_TRUE(trash.getChildFile("A" + Trubaxon::fileSuffix).existsAsFile());
            ASSERT_TRUE(trash.getChildFile("A" + Trubaxon::fileSuffix).moveFileTo(a));
            trash.getSiblingFile("info").getChildFile("A" + Trubaxon::fileSuffix + ".trashinfo").deleteFile();
        }
    }
}

TEST_F(PresetsBrowser, LoadClosesTheBrowserOnlyWhenSomethingLoaded)
{
    // The saved preset holds model 2 on channel index 0; the model is then set to 1 so the load
    // must change it back.
    setPlain(*processor, ids().selectedAmpIds[0], 2.0f);
    const auto kelvo = savePreset("Kelvo");
    setPlain(*processor, ids().selectedAmpIds[0], 1.0f);

    // Set without notification so the button only mirrors the overlay opened directly on the next
    // line.
    root().channelSelectPanel->presetsButton.setToggleState(true, juce::dontSendNotification);
    root().openOverlay(presets());
    ASSERT_TRUE(presets().isVisible());

    // Loading a file that does not exist leaves the browser open.
    presets().carryOut(PresetsDialogPanel::loadMode, presetsDir.getFullPathName(), "", presetsDir.getChildFile("none.sorv"));
    EXPECT_TRUE(presets().isVisible());

    // A load that succeeds sets the model at once, closes the browser and the fade panel and turns
    // the presets button off; the panel changes at the next tick().
    presets().carryOut(PresetsDialogPanel::loadMode, presetsDir.getFullPathName(), "", kelvo);
    EXPECT_FLOAT_EQ(rawValue(*processor, ids().selectedAmpIds[0]), 2.0f);
    EXPECT_FALSE(presets().isVisible());
    EXPECT_FALSE(root().fadePanel->isVisible());
    EXPECT_FALSE(root().channelSelectPanel->presetsButton.getToggleState());
    tick();
    EXPECT_NE(dynamic_cast<KelvoPanel*>(root().ampPanel.get()), nullptr);
}

TEST_F(PresetsBrowser, KeysCloseTheDialogOrTheBrowser)
{
    root().openOverlay(presets());
    const auto esc = juce::KeyPress(juce::KeyPress::escapeKey);
    const auto ret = juce::KeyPress(juce::KeyPress::returnKey);

    // The move-to-trash dialog does not handle Return; Escape closes it and its fade panel but
    // leaves the browser open.
    presets().openDialogPanel(PresetsDialogPanel::trashMode, "x", false);
    auto* d = presets().dialog.get();
    EXPECT_FALSE(d->keyPressed(ret, d)); // only OK confirms a move to the trash
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->keyPressed(esc, d));
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(presets().fadePanel.isVisible());
    EXPECT_TRUE(presets().isVisible());

    // Return in an editable dialog carries it out at once.
    presets().openDialogPanel(PresetsDialogPanel::newFolderMode, "", false);
    // The dialog pointer is read again each time, not kept in d, because openDialogPanel may
    // replace it.
    presets().dialog->nameEditor.setText("Made");
    presets().dialog->textEditorReturnKeyPressed(presets().dialog->nameEditor);
    EXPECT_TRUE(presetsDir.getChildFile("Made").isDirectory());
    EXPECT_FALSE(presets().dialog->isVisible());

    // Cancel does nothing but close, after the click's delay.
    presets().openDialogPanel(PresetsDialogPanel::newFolderMode, "", false);
    presets().dialog->nameEditor.setText("NotMade");
    // Cancel hides the dialog after a delay, so the test pumps until it is hidden, and nothing is
    // created.
    presets().dialog->cancelButton.onClick();
    EXPECT_TRUE(pumpUntil([this] { return !presets().dialog->isVisible(); }));
    EXPECT_FALSE(presetsDir.getChildFile("NotMade").exists());

    // Escape with Alt is not handled; plain Escape closes the browser and the editor's fade panel.
    EXPECT_FALSE(presets().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), &presets()));
    EXPECT_TRUE(presets().keyPressed(esc, &presets()));
    EXPECT_FALSE(presets().isVisible());
    EXPECT_FALSE(root().fadePanel->isVisible());
}

TEST_F(PresetsBrowser, UpButtonIsEnabledOnlyBelowThePresetsFolder)
{
    // At the presets root the up button is disabled; one level below it is enabled.
    presets().browser->setRoot(presetsRoot);
    EXPECT_FALSE(presets().upButton.isEnabled());
    presets().browser->setRoot(presetsDir);
    EXPECT_TRUE(presets().upButton.isEnabled());
    // Going up happens asynchronously, so the test waits for the root to change.
    presets().upButton.onClick();
    EXPECT_TRUE(pumpUntil([this] { return presets().browser->getRoot() == presetsRoot; }));
    EXPECT_FALSE(presets().upButton.isEnabled());
    // Back at the presets root, Load is disabled and Save As stays enabled.
    EXPECT_FALSE(presets().actionButtons[PresetsPanel::loadAction].isEnabled());
    EXPECT_TRUE(presets().actionButtons[PresetsPanel::saveAsAction].isEnabled());
}

// The browser shows the presets folder and what lies in it: a root elsewhere (above it, or
// through a link that leads out of it) is sent back to the last folder shown inside it.
TEST_F(PresetsBrowser, TheBrowsersFolderNeverLiesOutsideThePresetsFolder)
{
    const auto outside = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("outside-browser");
    ASSERT_TRUE(outside.createDirectory());
    const auto away = presetsDir.getChildFile("Away");
    // A link inside the presets folder that leads to a folder outside it.
    ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(), away.getFullPathName().toRawUTF8()), 0);
    const auto live = presetsDir.getChildFile("Live");
    ASSERT_TRUE(live.createDirectory());
    auto& browser = *presets().browser;
    browser.setRoot(live);
    // Each target lies outside the presets folder, counting the link by where it leads; every
    // attempt must leave the root at Live with the up button enabled.
    for (const auto& elsewhere : { presetsRoot.getParentDirectory(), juce::File("/"), outside, away })
    {
        SCOPED_TRACE(elsewhere.getFullPathName());
        browser.setRoot(elsewhere);
        EXPECT_EQ(browser.getRoot(), live);
        EXPECT_TRUE(presets().upButton.isEnabled());
    }
    outside.deleteRecursively();
}

// A folder removed from outside while the browser showed it is not listed from memory: at the
// next opening, and at any reading of the list, the browser goes up to the nearest folder that
// still exists inside the presets folder.
TEST_F(PresetsBrowser, ARemovedFolderGivesWayToTheNearestOneThatExists)
{
    const auto live = presetsDir.getChildFile("Live");
    const auto deep = live.getChildFile("Deep");
    ASSERT_TRUE(deep.createDirectory());
    const auto ghost = deep.getChildFile("Ghost.sorv");
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, ghost));
    const auto tone = savePreset("Tone");
    auto& browser = *presets().browser;
    // Waits until the directory list has finished loading and the panel is no longer restoring the
    // list, so root checks do not race the background scan.
    const auto settled = [this] {
        return pumpUntil([this] {
            return !presets().browser->getDisplayComponent()->directoryContentsList.isStillLoading()
                   && !presets().isRestoringList();
        });
    };

    // Removed while the browser was closed: the next opening reads the nearest folder left.
    browser.setRoot(deep);
    ASSERT_TRUE(settled());
    // Deleting Live also removes Deep, the shown root, while the browser is closed.
    ASSERT_TRUE(live.deleteRecursively());
    root().openOverlay(presets());
    ASSERT_TRUE(settled());
    // On reopening, the root must be the nearest folder still there, the browser's folder, listing
    // Tone and not the deleted Ghost.
    EXPECT_EQ(browser.getRoot(), presetsDir);
    EXPECT_TRUE(pumpUntil([&] { return shownItem(treeOf(presets()).getRootItem(), tone) != nullptr; }));
    EXPECT_EQ(shownItem(treeOf(presets()).getRootItem(), ghost), nullptr);
    EXPECT_TRUE(presets().upButton.isEnabled());

    // Removed while it is open: the next reading of the list goes up, as far as it must.
    const auto gig = presetsDir.getChildFile("Gig/Set");
    ASSERT_TRUE(gig.createDirectory());
    browser.setRoot(gig);
    ASSERT_TRUE(settled());
    // Removing the browser's whole folder while the nested Gig/Set is shown; the refresh must
    // climb past both missing levels.
    ASSERT_TRUE(presetsDir.deleteRecursively());
    presets().refreshList();
    ASSERT_TRUE(settled());
    // With nothing left below it, the root is the presets root and the up button is disabled.
    EXPECT_EQ(browser.getRoot(), presetsRoot);
    EXPECT_FALSE(presets().upButton.isEnabled());
}

// After Save As the saved preset is the highlighted one, also in a folder that was closed.
TEST_F(PresetsBrowser, SaveAsHighlightsTheSavedPreset)
{
    ASSERT_TRUE(presetsDir.getChildFile("Live").createDirectory());
    const auto tone = savePreset("Tone");
    root().openOverlay(presets());
    ASSERT_TRUE(highlight(tone));
    // The second name saves into the Live folder, which was never expanded in the list.
    for (const juce::String name : { "Crunch", "Live/Lead" })
    {
        SCOPED_TRACE(name);
        presets().actionButtonClicked(PresetsPanel::saveAsAction, presets().getHighlightedFile());
        presets().dialog->nameEditor.setText(name, false);
        // Presses OK, code 1, in save mode; the saved preset's path is built with the same helper
        // as the name.
        presets().dialog->presetDialogButtonClicked(PresetsDialogPanel::saveMode, 1);
        const auto saved = preset(name);
        ASSERT_TRUE(saved.existsAsFile());
        // The highlight follows asynchronously and must land on the saved preset, which then
        // enables Load.
        EXPECT_TRUE(pumpUntil([&] { return presets().getHighlightedFile() == saved; }))
            << presets().getHighlightedFile().getFullPathName();
        EXPECT_TRUE(presets().actionButtons[PresetsPanel::loadAction].isEnabled());
    }
}

// A load that brings back the path already shown, whose file has gone meanwhile, says so.
TEST_F(Editor, PresetLoadWithTheSamePathShowsItsNewStatus)
{
    const auto dir = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("trubaxon-editor-status");
    dir.deleteRecursively();
    ASSERT_TRUE(dir.createDirectory());
    const auto preset = dir.getChildFile("p.sorv");
    const auto cab = dir.getChildFile("Gone Cab.wav");
    // The cabinet file is a real copy of the default IR file, so setting it gives status 0 and the
    // bare name is shown.
    ASSERT_TRUE(juce::File(Trubaxon::getIRUserDefaultFileFullPathName()).copyFileTo(cab));

    ASSERT_EQ(processor->setCabFileName(0, cab.getFullPathName()), 0);
    tick();
    EXPECT_EQ(labelText(), "Gone Cab.wav");
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, preset));

    // The file is deleted after the preset is saved, so the load brings back the same path but
    // with a new status.
    ASSERT_TRUE(cab.deleteFile());
    ASSERT_TRUE(root().processorActions.loadPresetFromFile(preset));
    tick();
    // The label must change even though the path equals the one shown before, and must then read
    // as the missing-file notice.
    EXPECT_EQ(labelText(), "File missing or not usable: \"Gone Cab.wav\"");
    dir.deleteRecursively();
}
