#include "EditorTestSupport.h"

#include <cstdlib>
#include <functional>
#include <dlfcn.h>

namespace
{
// A bare X server (no window manager) lacks atoms such as WM_PROTOCOLS that JUCE sets on its
// windows; Xlib's default error handler would end the process over that harmless error. JUCE
// loads the same libX11, so a handler set here covers its connection too.
void tolerateXErrors()
{
    static const bool installed = [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
        if (x11 == nullptr)
            return false;
        using Handler = int (*)(void*, void*);
        using SetHandler = Handler (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
        if (set == nullptr)
            return false;
        set([](void*, void*) { return 0; });
        return true;
    }();
    juce::ignoreUnused(installed);
}

// The editor in a window on a display: keyboard focus and key events exist only there. Under
// ctest these run once more inside a virtual X server (xvfb-run); without a display they skip,
// unless TRUBAXON_REQUIRE_DISPLAY asks them to fail instead.
class EditorOnScreen : public PresetsBrowser
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
        {
            if (std::getenv("TRUBAXON_REQUIRE_DISPLAY") != nullptr)
                FAIL() << "no DISPLAY";
            GTEST_SKIP() << "needs a display";
        }
        tolerateXErrors();
        PresetsBrowser::SetUp();
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        pump(50);
        peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(root().isShowing());
        // The window gets the focus, as when the host shows i
        peer->handleFocusGain();
    }
    void TearDown() override
    {
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
        PresetsBrowser::TearDown();
    }

    bool press(int keyCode) { return peer->handleKeyPress(juce::KeyPress(keyCode)); }
    bool muted() { return rawValue(*processor, ParameterIds::mutePropStr) > 0.5f; }
    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
    static juce::String nameOf(juce::Component* c)
    {
        return c == nullptr ? juce::String("nothing") : juce::String(typeid(*c).name()) + " " + c->getBounds().toString();
    }
    // Return and space reach no control: the output stays as it was.
    void expectKeysLeaveMuteAlone(const juce::String& after)
    {
        const bool before = muted();
        press(juce::KeyPress::returnKey);
        press(juce::KeyPress::spaceKey);
        pump(50);
        EXPECT_EQ(muted(), before) << after;
        EXPECT_FALSE(root().outputPanel->muteButton->hasKeyboardFocus(false)) << after;
    }
    void openInfo()
    {
        root().ampSelectPanel->infoButton.setToggleState(true, juce::sendNotificationSync);
        ASSERT_TRUE(pumpUntil([this] { return root().infoPanel->isVisible(); }));
        ASSERT_EQ(focused(), root().infoPanel.get());
    }
    void openBrowser()
    {
        root().channelSelectPanel->presetsButton.setToggleState(true, juce::sendNotificationSync);
        ASSERT_TRUE(pumpUntil([this] { return presets().isVisible(); }));
        ASSERT_EQ(focused(), &presets());
    }

    // A click of the left mouse button at a point of the window, as the window system delivers it.
    void click(juce::Point<int> inWindow)
    {
        const auto at = inWindow.toFloat();
        const auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time + 40);
        pump(50);
    }
    // A point of the window where the given component is the one hit, outside `notIn`.
    juce::Point<int> pointOn(juce::Component& target, juce::Rectangle<int> notIn = {})
    {
        const auto area = editor->getLocalArea(&target, target.getLocalBounds());
        for (int y = area.getY() + 4; y < area.getBottom(); y += 7)
            for (int x = area.getX() + 4; x < area.getRight(); x += 7)
                if (!notIn.contains(x, y) && editor->getComponentAt(x, y) == &target)
                    return { x, y };
        ADD_FAILURE() << "no point of the window hits " << nameOf(&target);
        return {};
    }
    juce::Rectangle<int> areaOf(juce::Component& c) { return editor->getLocalArea(&c, c.getLocalBounds()); }

    juce::ComponentPeer* peer = nullptr;
};
} // namespace

TEST_F(EditorOnScreen, TheRootPanelHoldsTheFocusWhenTheWindowIsFocused)
{
    EXPECT_EQ(focused(), &root()) << nameOf(focused());
    expectKeysLeaveMuteAlone("window focused");
    // Clicking a control does not hand it the focus either.
    for (juce::Component* c : { (juce::Component*)root().outputPanel->muteButton.get(),
                                (juce::Component*)root().inputPanel->inputSlider.get(),
                                (juce::Component*)root().ampPanel->getSlider(0),
                                (juce::Component*)&root().channelSelectPanel->channelButtons[1] })
    {
        EXPECT_FALSE(c->getWantsKeyboardFocus()) << nameOf(c);
        EXPECT_FALSE(c->getMouseClickGrabsKeyboardFocus()) << nameOf(c);
    }
}

TEST_F(EditorOnScreen, ReturnAfterAnOverlayClosesLeavesTheMuteSwitchAlone)
{
    setPlain(*processor, ids().selectedAmpIds[0], 2.0f);
    const auto kelvo = savePreset("Kelvo");
    setPlain(*processor, ids().selectedAmpIds[0], 1.0f);

    struct Case
    {
        const char* how;
        std::function<void()> open;
        std::function<void()> close;
    };
    const Case cases[] = {
        { "information overlay, Escape", [this] { openInfo(); },
          [this] { EXPECT_TRUE(press(juce::KeyPress::escapeKey)); } },
        { "information overlay, Close", [this] { openInfo(); },
          [this] {
              root().infoPanel->closeButton.triggerClick();
              pump(50);
          } },
        { "presets browser, Close", [this] { openBrowser(); },
          [this] {
              presets().actionButtons[PresetsPanel::closeAction].triggerClick();
              pumpUntil([this] { return !presets().isVisible(); });
          } },
        { "presets browser, Escape", [this] { openBrowser(); },
          [this] { EXPECT_TRUE(press(juce::KeyPress::escapeKey)); } },
        { "presets browser, a preset loaded",
          [this, &kelvo] {
              openBrowser();
              ASSERT_TRUE(highlight(kelvo));
              presets().actionButtonClicked(PresetsPanel::loadAction, presets().getHighlightedFile());
              ASSERT_NE(presets().dialog, nullptr);
          },
          // Return in the load dialog loads; the browser closes with i
          [this] {
              EXPECT_TRUE(press(juce::KeyPress::returnKey));
              pump(50);
          } },
    };
    for (const auto& tc : cases)
    {
        for (bool mutedBefore : { false, true })
        {
            setPlain(*processor, ParameterIds::mutePropStr, mutedBefore ? 1.0f : 0.0f);
            tc.open();
            if (HasFatalFailure())
                return;
            tc.close();
            EXPECT_FALSE(root().infoPanel->isVisible()) << tc.how;
            EXPECT_FALSE(presets().isVisible()) << tc.how;
            EXPECT_FALSE(root().fadePanel->isVisible()) << tc.how;
            EXPECT_EQ(focused(), &root()) << tc.how << ": " << nameOf(focused());
            expectKeysLeaveMuteAlone(tc.how);
        }
    }
    // The load went through.
    EXPECT_FLOAT_EQ(rawValue(*processor, ids().selectedAmpIds[0]), 2.0f);
}

TEST_F(EditorOnScreen, TheBrowserKeepsTheFocusWhenItsDialogCloses)
{
    openBrowser();
    presets().openDialogPanel(PresetsDialogPanel::newFolderMode, "", false);
    ASSERT_TRUE(presets().dialog->nameEditor.hasKeyboardFocus(false));
    EXPECT_TRUE(press(juce::KeyPress::escapeKey));
    pump(50); // the editor tells its listeners through the message queue
    EXPECT_FALSE(presets().dialog->isVisible());
    EXPECT_TRUE(presets().isVisible());
    EXPECT_EQ(focused(), &presets()) << nameOf(focused());
    // So the next Escape closes the browser, and the focus goes back to the root panel.
    EXPECT_TRUE(press(juce::KeyPress::escapeKey));
    EXPECT_FALSE(presets().isVisible());
    EXPECT_EQ(focused(), &root()) << nameOf(focused());
}

TEST_F(EditorOnScreen, SaveAsTypingReplacesTheOfferedName)
{
    const auto tone = savePreset("Tone");
    openBrowser();
    ASSERT_TRUE(highlight(tone));
    presets().actionButtonClicked(PresetsPanel::saveAsAction, presets().getHighlightedFile());
    auto& ed = presets().dialog->nameEditor;
    ASSERT_TRUE(ed.hasKeyboardFocus(false));
    for (auto c : juce::String("Lead"))
        peer->handleKeyPress(juce::KeyPress(c, {}, c));
    EXPECT_EQ(ed.getText(), "Lead");
    EXPECT_TRUE(press(juce::KeyPress::returnKey));
    pump(50);
    EXPECT_TRUE(preset("Lead").existsAsFile());
    EXPECT_TRUE(tone.existsAsFile());
}

TEST_F(EditorOnScreen, EscapeClosesAnOverlayAfterAClickBesideIt)
{
    // The click lands on the dimming layer behind the overlay (the wood beside it): Escape must
    // still reach the overlay in front.
    struct Case
    {
        const char* how;
        std::function<void()> open;
        std::function<juce::Component&()> overlay;
    };
    const Case cases[] = {
        { "information overlay", [this] { openInfo(); }, [this]() -> juce::Component& { return *root().infoPanel; } },
        { "presets browser", [this] { openBrowser(); }, [this]() -> juce::Component& { return presets(); } },
        // The host changes the model while the browser is open: the new knob panel lies between
        // the dimming layer and the browser, hidden under the browser.
        { "presets browser, model changed meanwhile",
          [this] {
              openBrowser();
              setPlain(*processor, ids().selectedAmpIds[0], 3.0f);
              tick();
              ASSERT_NE(dynamic_cast<OstraPanel*>(root().ampPanel.get()), nullptr);
              ASSERT_GT(root().getIndexOfChildComponent(root().ampPanel.get()),
                        root().getIndexOfChildComponent(root().fadePanel.get()));
          },
          [this]() -> juce::Component& { return presets(); } },
    };
    for (const auto& tc : cases)
    {
        tc.open();
        if (HasFatalFailure())
            return;
        for (int clicks = 1; clicks <= 2; ++clicks)
            click(pointOn(*root().fadePanel, areaOf(tc.overlay())));
        EXPECT_TRUE(tc.overlay().isVisible()) << tc.how;
        EXPECT_TRUE(tc.overlay().hasKeyboardFocus(true)) << tc.how << ": " << nameOf(focused());
        EXPECT_TRUE(press(juce::KeyPress::escapeKey)) << tc.how;
        pump(20);
        EXPECT_FALSE(tc.overlay().isVisible()) << tc.how;
        EXPECT_FALSE(root().fadePanel->isVisible()) << tc.how;
        EXPECT_EQ(focused(), &root()) << tc.how << ": " << nameOf(focused());
        expectKeysLeaveMuteAlone(tc.how);
    }
}

TEST_F(EditorOnScreen, EscapeClosesTheBrowsersDialogAfterAClickBesideIt)
{
    // Beside the dialog lies the browser's own dimming layer, and beyond the browser the root
    // panel's: after a click on either, Escape closes the dialog and leaves the browser open.
    for (bool onRootLayer : { false, true })
    {
        const auto how = onRootLayer ? "click beside the browser" : "click beside the dialog";
        openBrowser();
        if (HasFatalFailure())
            return;
        presets().openDialogPanel(PresetsDialogPanel::newFolderMode, "", false);
        ASSERT_TRUE(presets().dialog->nameEditor.hasKeyboardFocus(false));
        if (onRootLayer)
            click(pointOn(*root().fadePanel, areaOf(presets())));
        else
            click(pointOn(presets().fadePanel, areaOf(*presets().dialog)));
        EXPECT_TRUE(presets().dialog->hasKeyboardFocus(true)) << how << ": " << nameOf(focused());
        EXPECT_TRUE(press(juce::KeyPress::escapeKey)) << how;
        pump(50);
        EXPECT_FALSE(presets().dialog->isVisible()) << how;
        EXPECT_TRUE(presets().isVisible()) << how;
        EXPECT_EQ(focused(), &presets()) << how << ": " << nameOf(focused());
        EXPECT_TRUE(press(juce::KeyPress::escapeKey)) << how;
        EXPECT_FALSE(presets().isVisible()) << how;
    }
}

// Each opening of the browser reads its folder again: a preset copied in from outside shows; the
// open folders stay open and the highlight stays where the entries still exist; a highlight whose
// entry went away is dropped, and with it Delete, Rename and Load.
TEST_F(EditorOnScreen, TheListIsReadAgainEachTimeTheBrowserOpens)
{
    const auto deep = presetsDir.getChildFile("Live/Deep.sorv");
    ASSERT_TRUE(deep.getParentDirectory().createDirectory());
    ASSERT_TRUE(ProcessorActionOps::savePresetToFile(*processor, deep));
    savePreset("Tone");
    openBrowser();
    ASSERT_TRUE(highlight(deep));
    const auto close = [this] {
        EXPECT_TRUE(press(juce::KeyPress::escapeKey));
        EXPECT_FALSE(presets().isVisible());
    };
    // Opens the browser and waits (generously: the folders are read on a thread of their own,
    // which a loaded machine delays) until the list shows what it should, and is put back.
    const auto openAndSettle = [this](std::function<bool()> shown) {
        openBrowser();
        EXPECT_TRUE(pumpUntil([&] { return shown() && !presets().isRestoringList(); }, 30000));
    };
    const auto openFolder = [this](const juce::File& f) {
        auto* item = shownItem(treeOf(presets()).getRootItem(), f);
        return item != nullptr && item->isOpen();
    };

    // Copied in while the browser was closed.
    close();
    ASSERT_TRUE(preset("Tone").copyFileTo(preset("Copied in")));
    openAndSettle([&] {
        return shownItem(treeOf(presets()).getRootItem(), preset("Copied in")) != nullptr
               && presets().getHighlightedFile() == deep;
    });
    auto& tree = treeOf(presets());
    EXPECT_NE(shownItem(tree.getRootItem(), preset("Copied in")), nullptr);
    auto* live = shownItem(tree.getRootItem(), deep.getParentDirectory());
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->isOpen());
    EXPECT_EQ(presets().getHighlightedFile(), deep);
    for (auto a : { PresetsPanel::deleteAction, PresetsPanel::renameAction, PresetsPanel::loadAction })
        EXPECT_TRUE(presets().actionButtons[a].isEnabled()) << a;

    // Removed while the browser was closed: nothing is highlighted and nothing to act on.
    close();
    ASSERT_TRUE(deep.deleteFile());
    openAndSettle([&] { return openFolder(deep.getParentDirectory()) && presets().getHighlightedFile() == juce::File(); });
    EXPECT_EQ(presets().getHighlightedFile(), juce::File());
    for (auto a : { PresetsPanel::deleteAction, PresetsPanel::renameAction, PresetsPanel::loadAction })
        EXPECT_FALSE(presets().actionButtons[a].isEnabled()) << a;
    live = shownItem(treeOf(presets()).getRootItem(), deep.getParentDirectory());
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->isOpen());
}

// Rename onto an existing name, typed and confirmed with Return: refused, said in the dialog, both
// presets as they were. The first key of a new name takes the message away.
TEST_F(EditorOnScreen, RenameOntoAnExistingNameIsRefusedAndTheMessageGoesWithTheNextEdit)
{
    setPlain(*processor, ids().selectedAmpIds[0], 2.0f);
    const auto a = savePreset("A");
    setPlain(*processor, ids().selectedAmpIds[0], 3.0f);
    const auto b = savePreset("B");
    const auto aBytes = a.loadFileAsString(), bBytes = b.loadFileAsString();
    ASSERT_NE(aBytes, bBytes);
    openBrowser();
    ASSERT_TRUE(highlight(a));
    presets().actionButtonClicked(PresetsPanel::renameAction, presets().getHighlightedFile());
    auto& d = *presets().dialog;
    ASSERT_TRUE(d.nameEditor.hasKeyboardFocus(false));
    const auto type = [this](const juce::String& text) {
        for (auto c : text)
            peer->handleKeyPress(juce::KeyPress(c, {}, c));
        pump(50);
    };
    type("B");
    EXPECT_TRUE(press(juce::KeyPress::returnKey));
    pump(50);
    EXPECT_EQ(a.loadFileAsString(), aBytes);
    EXPECT_EQ(b.loadFileAsString(), bBytes);
    EXPECT_TRUE(d.isVisible());
    ASSERT_TRUE(d.problemLabel.isVisible());
    EXPECT_TRUE(d.problemLabel.getText().startsWith("Not renamed: a preset named")) << d.problemLabel.getText();
    EXPECT_TRUE(d.problemLabel.getText().endsWith("/B\" exists")) << d.problemLabel.getText();
    EXPECT_GT(d.getHeight(), PresetsDialogPanel::baseHeight);

    type("2");
    EXPECT_FALSE(d.problemLabel.isVisible());
    EXPECT_EQ(d.getHeight(), PresetsDialogPanel::baseHeight);
    EXPECT_TRUE(press(juce::KeyPress::returnKey));
    pump(50);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(a.exists());
    EXPECT_EQ(preset("B2").loadFileAsString(), aBytes);
    EXPECT_EQ(b.loadFileAsString(), bBytes);
}

namespace
{
// Presses of a button delivered one right after the other, before any delayed work they start
// has run (as quick presses on a busy machine arrive); then waits until every such work has run:
// a timer started after them, with a longer delay, has fired.
void pressQueued(juce::ComponentPeer& peer, juce::Point<int> at, int times)
{
    for (int i = 0; i < times; ++i)
    {
        const auto time = juce::Time::currentTimeMillis();
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                              juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                              juce::MouseInputSource::defaultOrientation, time);
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys(),
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 20);
    }
}

bool waitForQueuedWork()
{
    auto fired = std::make_shared<bool>(false);
    juce::Timer::callAfterDelay(400, [fired] { *fired = true; });
    const auto end = juce::Time::getMillisecondCounter() + 30000u;
    while (!*fired && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return *fired;
}
} // namespace

// Quick presses of the up button, each queued before the first has moved: each acts on the
// folder it was made in, so the browser never climbs above the presets folder.
TEST_F(EditorOnScreen, QuickPressesOfTheUpButtonNeverLeaveThePresetsFolder)
{
    const auto live = presetsDir.getChildFile("Live");
    ASSERT_TRUE(live.createDirectory());
    openBrowser();
    auto& browser = *presets().browser;
    browser.setRoot(live);
    ASSERT_TRUE(presets().upButton.isEnabled());
    const auto at = pointOn(presets().upButton);
    // Every folder the browser is rooted at on the way, even for a moment.
    struct RootWatch : juce::FileBrowserListener
    {
        void selectionChanged() override {}
        void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
        void fileDoubleClicked(const juce::File&) override {}
        void browserRootChanged(const juce::File& f) override { roots.add(f); }
        juce::Array<juce::File> roots;
    } watch;
    browser.addListener(&watch);

    pressQueued(*peer, at, 3);
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(browser.getRoot(), presetsDir);
    EXPECT_TRUE(presets().upButton.isEnabled());

    pressQueued(*peer, at, 3);
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(browser.getRoot(), presetsRoot);
    EXPECT_FALSE(presets().upButton.isEnabled());

    // A press that got through as the button was being disabled does nothing either.
    presets().upButton.onClick();
    presets().upButton.onClick();
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(browser.getRoot(), presetsRoot);
    EXPECT_FALSE(presets().upButton.isEnabled());
    browser.removeListener(&watch);
    for (const auto& f : watch.roots)
        EXPECT_TRUE(f == presetsRoot || f.isAChildOf(presetsRoot)) << f.getFullPathName();
}

// A double click of the PRESETS button switches it on and off again, yet opens the browser: its
// light is on while the browser is open, and off once it closes.
TEST_F(EditorOnScreen, ThePresetsButtonIsLitWhileTheBrowserIsOpenAfterADoubleClick)
{
    auto& button = root().channelSelectPanel->presetsButton;
    pressQueued(*peer, pointOn(button), 2);
    ASSERT_TRUE(pumpUntil([this] { return presets().isVisible(); }));
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_TRUE(presets().isVisible());
    EXPECT_TRUE(button.getToggleState());
    EXPECT_TRUE(press(juce::KeyPress::escapeKey));
    EXPECT_FALSE(presets().isVisible());
    EXPECT_FALSE(button.getToggleState());
}
