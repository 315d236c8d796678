#pragma once

// The editor test fixtures: an editor on a processor whose models are stand-ins, and the presets
// browser on a folder of its own. Each test file defines its own suites on top of these.

#include "StateTestSupport.h"

#include "editor/AmpSelectPanel.h"
#include "editor/CabSelectPanel.h"
#include "editor/ChannelSelectPanel.h"
#include "editor/IRCabPanel.h"
#include "editor/InfoPanel.h"
#include "editor/InputPanel.h"
#include "editor/KelvoPanel.h"
#include "editor/MainPanel.h"
#include "editor/OstraPanel.h"
#include "editor/OutputPanel.h"
#include "editor/PresetsPanel.h"
#include "editor/PluginEditor.h"
#include "editor/ZumetPanel.h"
#include "processor/ProcessorActions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>


using namespace StateTestSupport;

namespace
{
// The tree item showing the file, among the items shown so far.
inline juce::TreeViewItem* shownItem(juce::TreeViewItem* item, const juce::File& f)
{
    for (int i = 0; item != nullptr && i < item->getNumSubItems(); ++i)
    {
        auto* sub = item->getSubItem(i);
        if (juce::File(sub->getUniqueName()) == f)
            return sub;
        if (auto* found = shownItem(sub, f))
            return found;
    }
    return nullptr;
}
} // namespace

namespace
{
// Runs without a display: the editor is never put on the desktop.
class Editor : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { gui.reset(); }

    void SetUp() override
    {
        processor = makeProcessor();
        editor.reset(dynamic_cast<TorlinAudioProcessorEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    MainPanel& root() { return editor->getMainPanel(); }
    IRCabPanel& irPanel()
    {
        auto* p = dynamic_cast<IRCabPanel*>(root().cabPanel.get());
        EXPECT_NE(p, nullptr);
        return *p;
    }
    juce::String labelText() { return irPanel().getFileNameLabel(0).getText(); }
    float normalised(const juce::String& id) { return processor->parameterState.getParameter(id)->getValue(); }
    const ParameterIds& ids() { return processor->parameterIds; }
    void tick() { editor->timerCallback(); }
    // Lets the message loop run, so delayed callbacks fire.
    static void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
    // Lets the message loop run until `done` holds, for at most `maxMs` (a loaded machine or a
    // sanitizer build can delay a 100 ms timer well beyond it); answers done().
    template <typename Done>
    static bool pumpUntil(Done&& done, int maxMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)maxMs;
        while (!done() && juce::Time::getMillisecondCounter() < end)
            pump(10);
        return done();
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<TorlinAudioProcessor> processor;
    std::unique_ptr<TorlinAudioProcessorEditor> editor;
};
} // namespace

namespace
{
inline juce::FileTreeComponent& treeOf(PresetsPanel& p)
{
    return *dynamic_cast<juce::FileTreeComponent*>(p.browser->getDisplayComponent());
}

// The presets browser on a fresh presets folder.
class PresetsBrowser : public Editor
{
protected:
    void SetUp() override
    {
        // ctest runs tests in parallel processes on one home: each test browses its own folder.
        presetsRoot = juce::File(Trubaxon::getDefaultPresetsDirFullPath());
        presetsDir = presetsRoot.getChildFile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        presetsDir.deleteRecursively();
        ASSERT_TRUE(presetsDir.createDirectory());
        Editor::SetUp();
        presets().browser->setRoot(presetsDir);
    }
    void TearDown() override
    {
        Editor::TearDown();
        presetsDir.deleteRecursively();
    }
    PresetsPanel& presets() { return *root().presetsPanel; }
    // Highlights the entry in the browser's tree as a click would, once its folder is scanned.
    bool highlight(const juce::File& f)
    {
        presets().browser->refresh();
        for (int i = 0; i < 100 && presets().getHighlightedFile() != f; ++i)
        {
            pump(20);
            if (auto* tree = dynamic_cast<juce::FileTreeComponent*>(presets().browser->getDisplayComponent()))
                tree->setSelectedFile(f);
        }
        return presets().getHighlightedFile() == f;
    }
    juce::File preset(const juce::String& name) { return presetsDir.getChildFile(name + Trubaxon::fileSuffix); }
    juce::File savePreset(const juce::String& name)
    {
        const auto f = preset(name);
        EXPECT_TRUE(ProcessorActionOps::savePresetToFile(*processor, f));
        return f;
    }

    juce::File presetsRoot;
    juce::File presetsDir;
};
} // namespace
