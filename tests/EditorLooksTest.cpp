#include "EditorTestSupport.h"

#include "editor/Bitmaps.h"
#include "editor/PresetTrash.h"
#include "editor/SvFonts.h"

#include <cstdlib>
#include <sys/stat.h>

namespace
{
class EditorLooks : public Editor
{
protected:
    // Where the tests leave their renders for a person to look at (the build tree).
    static juce::File renderFolder()
    {
        auto f = juce::File::getCurrentWorkingDirectory().getChildFile("editor-renders");
        f.createDirectory();
        return f;
    }
    static void writePng(const juce::Image& image, const juce::String& name)
    {
        const auto file = renderFolder().getChildFile(name);
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
    // Rows and columns holding dark text pixels inside `area` of the image.
    static juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area)
    {
        int top = -1, bottom = -1, left = -1, right = -1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt(x, y).getBrightness() < 0.45f)
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                    left = left < 0 ? x : juce::jmin(left, x);
                    right = juce::jmax(right, x);
                }
        return top < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
    }
    // Every line of the editor's text lies inside the part of the editor that is drawn.
    static void expectTextInside(const juce::TextEditor& ed, const juce::String& what)
    {
        const auto visible = ed.getBorder().subtractedFrom(ed.getLocalBounds());
        const auto lines = ed.getTextBounds({ 0, ed.getTotalNumChars() });
        EXPECT_FALSE(lines.isEmpty()) << what;
        for (const auto& r : lines)
            EXPECT_TRUE(visible.contains(r)) << what << ": line " << r.toString() << " outside " << visible.toString()
                                             << " in " << ed.getText();
    }
};

class PresetsDialog : public PresetsBrowser
{
};

// XDG_DATA_HOME pointed at a fresh folder for the test, put back afterwards.
class ScopedDataHome
{
public:
    explicit ScopedDataHome(const juce::File& folder)
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            previous = old;
        hadPrevious = std::getenv("XDG_DATA_HOME") != nullptr;
        setenv("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedDataHome()
    {
        if (hadPrevious)
            setenv("XDG_DATA_HOME", previous.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    std::string previous;
    bool hadPrevious = false;
};

class PresetTrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("trubaxon-trash-" + juce::String(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        base.deleteRecursively();
        ASSERT_TRUE(base.createDirectory());
        dataHome = base.getChildFile("data");
        presets = base.getChildFile("My presets");
        ASSERT_TRUE(presets.createDirectory());
        scoped = std::make_unique<ScopedDataHome>(dataHome);
    }
    void TearDown() override
    {
        scoped.reset();
        base.deleteRecursively();
    }
    juce::File make(const juce::String& name, const juce::String& text = "<TrubaxonState/>")
    {
        auto f = presets.getChildFile(name);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE(f.replaceWithText(text));
        return f;
    }
    juce::File trashFiles() const { return dataHome.getChildFile("Trash/files"); }
    juce::File trashInfo() const { return dataHome.getChildFile("Trash/info"); }

    juce::File base, dataHome, presets;
    std::unique_ptr<ScopedDataHome> scoped;
};
} // namespace

//==============================================================================
TEST_F(EditorLooks, TextsNamedArialUseAFaceWithArialsMetricsInTheirOwnWeight)
{
    const bool systemArial = SvFonts::systemHasFamily("Arial");
    ASSERT_NE(SvFonts::embeddedSans(false), nullptr);
    ASSERT_NE(SvFonts::embeddedSans(true), nullptr);
    EXPECT_EQ(SvFonts::embeddedSans(false)->getName(), "Liberation Sans");
    EXPECT_EQ(SvFonts::embeddedSans(true)->getStyle(), "Bold");

    auto& presets = *root().presetsPanel;
    presets.openDialogPanel(PresetsDialogPanel::saveMode, "Tone", false);
    auto& info = *root().infoPanel;
    struct Case
    {
        const char* what;
        juce::Font font;
        bool bold;
    };
    const Case cases[] = {
        { "file-name label", irPanel().getFileNameLabel(0).getFont(), true },
        { "version line", info.versionTextEditor.getFont(), true },
        { "information text", info.infoTextEditor.getFont(), true },
        { "notice line", info.noticeTextEditor.getFont(), true },
        { "dialog title", presets.dialog->titleLabel.getFont(), true },
        { "dialog name", presets.dialog->nameEditor.getFont(), false },
    };
    for (const auto& tc : cases)
    {
        const auto face = tc.font.getTypefacePtr();
        ASSERT_NE(face, nullptr) << tc.what;
        EXPECT_FLOAT_EQ(tc.font.getHeight(), 15.0f) << tc.what;
        if (systemArial)
        {
            EXPECT_EQ(face->getName(), "Arial") << tc.what;
        }
        else
        {
            // The embedded face itself, not whatever the system substitutes for the name.
            EXPECT_EQ(face.get(), SvFonts::embeddedSans(tc.bold).get()) << tc.what;
            EXPECT_EQ(face->getStyle(), tc.bold ? "Bold" : "Regular") << tc.what;
        }
    }
    // Bold is a heavier face, not the regular one under another name: its strokes cover more.
    auto inkOf = [](const juce::Font& font) {
        juce::Image image(juce::Image::ARGB, 200, 30, true);
        {
            juce::Graphics g(image);
            g.setColour(juce::Colours::black);
            g.setFont(font);
            g.drawText("Sample rate: 44100 Hz", 0, 0, 200, 30, juce::Justification::centredLeft, false);
        }
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt(x, y).getFloatAlpha();
        return sum;
    };
    const auto regular = SvFonts::resolve(juce::FontOptions("Arial", 15.0f, juce::Font::plain));
    const auto bold = SvFonts::resolve(juce::FontOptions("Arial", 15.0f, juce::Font::bold));
    EXPECT_GT(inkOf(bold), 1.3 * inkOf(regular));
    // A name other than Arial is left to the system.
    EXPECT_NE(SvFonts::resolve(juce::FontOptions("Sans", 15.0f, juce::Font::bold)).getTypefacePtr().get(),
              SvFonts::embeddedSans(true).get());
}

TEST_F(EditorLooks, InformationOverlayShowsEveryLineWhole)
{
    auto& info = *root().infoPanel;
    root().openOverlay(info);
    for (double rate : { 44100.0, 192000.0, 0.0 })
    {
        root().shownSampleRate = rate;
        info.refreshInfoText();
        expectTextInside(info.versionTextEditor, "version line");
        expectTextInside(info.infoTextEditor, "information text");
        expectTextInside(info.noticeTextEditor, "notice line");
    }
    root().shownSampleRate = 44100.0;
    info.refreshInfoText();
    EXPECT_TRUE(info.infoTextEditor.getText().contains("Sample rate: 44100 Hz"));

    // The notice line and the sample-rate line, rendered: their ink (descenders too) lies inside
    // the part of their boxes that is drawn, and the last drawn row is not solid text (a line cut
    // off at its descenders would end in a dense row of ink).
    const auto image = info.createComponentSnapshot(info.getLocalBounds(), true, 1.0f);
    writePng(image, "info-overlay.png");
    for (auto* ed : { &info.infoTextEditor, &info.noticeTextEditor })
    {
        const auto drawn = ed->getBorder().subtractedFrom(ed->getBounds());
        const auto ink = inkBounds(image, ed->getBounds().expanded(0, 4));
        ASSERT_FALSE(ink.isEmpty()) << ed->getText();
        EXPECT_TRUE(drawn.contains(ink)) << ed->getText() << " ink " << ink.toString() << " drawn " << drawn.toString();
        int lastCount = 0, baselineCount = 0;
        for (int x = ink.getX(); x < ink.getRight(); ++x)
        {
            lastCount += image.getPixelAt(x, ink.getBottom() - 1).getBrightness() < 0.45f ? 1 : 0;
            baselineCount += image.getPixelAt(x, ink.getBottom() - 4).getBrightness() < 0.45f ? 1 : 0;
        }
        EXPECT_LT(lastCount * 4, baselineCount) << ed->getText();
    }
}

TEST_F(EditorLooks, FileNameLabelSitsInTheArtworksWindowAndElidesLongNames)
{
    auto& panel = irPanel();
    auto& label = panel.getFileNameLabel(0);
    EXPECT_EQ(label.getBounds(), IRCabPanel::fileNameField);
    EXPECT_EQ(label.getMinimumHorizontalScale(), 1.0f);

    // The cream window as the artwork draws it: the rows and columns around the field's centre
    // whose pixels are the window's light colour.
    const auto art = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinCabinetIRPanel_png,
                                                     resource_Bitmap_TorlinCabinetIRPanel_pngSize);
    ASSERT_TRUE(art.isValid());
    auto isCream = [&](int x, int y) { return art.getPixelAt(x, y).getBrightness() > 0.9f; };
    const auto centre = IRCabPanel::fileNameField.getCentre();
    ASSERT_TRUE(isCream(centre.x, centre.y));
    int top = centre.y, bottom = centre.y, left = centre.x, right = centre.x;
    while (isCream(centre.x, top - 1)) --top;
    while (isCream(centre.x, bottom + 1)) ++bottom;
    while (isCream(left - 1, centre.y)) --left;
    while (isCream(right + 1, centre.y)) ++right;
    const juce::Rectangle<int> window(left, top, right - left + 1, bottom - top + 1);
    EXPECT_TRUE(IRCabPanel::fileNameField.contains(window)) << window.toString();

    struct Case
    {
        const char* name;
        bool elided;
    };
    const Case cases[] = { { "Greg jangly pgy.wav", false },
                           { "Greg's jangly Tweed 1x12, ribbon mic at grille edge, long take, second day.wav", true } };
    int shot = 0;
    for (const auto& tc : cases)
    {
        label.setText(tc.name, juce::dontSendNotification);
        const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
        writePng(image, "cabinet-label-" + juce::String(++shot) + ".png");
        const auto ink = inkBounds(image, IRCabPanel::fileNameField.reduced(3, 2));
        ASSERT_FALSE(ink.isEmpty()) << tc.name;
        // Descenders and capitals stay in the light window, centred in it within a pixel.
        EXPECT_TRUE(window.contains(ink)) << tc.name << " ink " << ink.toString() << " window " << window.toString();
        EXPECT_NEAR(ink.getCentreY(), window.getCentreY(), 1) << tc.name;
        EXPECT_NEAR(ink.getCentreX(), window.getCentreX(), 2) << tc.name;
        // A name too long for the window fills it and stops there (not squeezed: the label's
        // horizontal scale may not go below 1), cut in the middle so its start and its
        // extension both show.
        const auto shown = label.getDisplayedText();
        if (tc.elided)
        {
            EXPECT_GT(ink.getWidth(), window.getWidth() - 20) << tc.name;
            EXPECT_TRUE(shown.startsWith("Greg's jangly")) << shown;
            EXPECT_TRUE(shown.endsWith(" day.wav")) << shown;
            EXPECT_TRUE(shown.containsChar(0x2026)) << shown;
            EXPECT_LE(label.getFont().getStringWidthFloat(shown), float(label.getWidth() - 12)) << shown;
        }
        else
        {
            EXPECT_EQ(shown, juce::String(tc.name));
        }
    }
}

TEST_F(EditorLooks, AMessageAboutALongFileNameStaysWholeAndOnlyTheNameIsCut)
{
    auto& panel = irPanel();
    auto& label = panel.getFileNameLabel(0);
    const juce::String name = "Greg's jangly Tweed 1x12 ribbon mic at grille edge, off axis take 3 final.wav";
    const juce::String ellipsis = juce::String::charToString(0x2026);
    const float room = (float)(label.getWidth() - 12);
    struct Case
    {
        int status;
        const char* message;
    };
    const Case cases[] = { { 1, "File missing or not usable: \"" },
                           { 2, "File too large: \"" },
                           { 3, "No readable audio in \"" },
                           { 4, "Could not load \"" },
                           { 0, "" } };
    for (const auto& tc : cases)
    {
        panel.setCabFileFullPathName(0, "/nowhere/" + name, tc.status);
        EXPECT_EQ(label.getText(), juce::String(tc.message) + name + (tc.status == 0 ? "" : "\"")) << tc.status;
        const auto shown = label.getDisplayedText();
        EXPECT_TRUE(shown.startsWith(juce::String(tc.message) + "Greg")) << shown;
        EXPECT_TRUE(shown.endsWith(tc.status == 0 ? ".wav" : ".wav\"")) << shown;
        EXPECT_EQ(shown.indexOf(ellipsis), shown.lastIndexOf(ellipsis)) << shown;
        EXPECT_GT(shown.indexOf(ellipsis), juce::String(tc.message).length()) << shown;
        EXPECT_LE(label.getFont().getStringWidthFloat(shown), room) << shown;
        // Nothing more of the name would fit: the cut is no larger than it has to be.
        EXPECT_GT(label.getFont().getStringWidthFloat(shown) + label.getFont().getStringWidthFloat("Wi"), room) << shown;
    }
    // A name whose extension leaves no room for its start still shows the whole message and the
    // extension.
    panel.setCabFileFullPathName(0, "/nowhere/" + juce::String::repeatedString("W", 60) + ".wav", 1);
    const auto shown = label.getDisplayedText();
    EXPECT_TRUE(shown.startsWith("File missing or not usable: \"W")) << shown;
    EXPECT_TRUE(shown.endsWith(ellipsis + ".wav\"") || shown.endsWith("W.wav\"")) << shown;
    EXPECT_LE(label.getFont().getStringWidthFloat(shown), room) << shown;
    // A message set as a whole may be cut anywhere; it is still kept to the width.
    label.setText(juce::String::repeatedString("No name here ", 10), juce::dontSendNotification);
    EXPECT_LE(label.getFont().getStringWidthFloat(label.getDisplayedText()), room) << label.getDisplayedText();
}

TEST_F(EditorLooks, NamesInOtherScriptsAreDrawnWithAFaceThatHasTheirCharacters)
{
    // Where the system has a font with Japanese characters (scripts/deps.sh installs one).
    bool systemHasCjk = false;
    for (const auto& family : juce::Font::findAllTypefaceNames())
        systemHasCjk = systemHasCjk || family.contains("CJK") || family == "Droid Sans Fallback";
    if (!systemHasCjk)
        GTEST_SKIP() << "no system font with Japanese characters";

    // "ギターの音" (the sound of a guitar); U+FDD0 is mapped by no font, so every face draws its
    // missing-glyph box for it.
    const juce::juce_wchar japanese[] = { 0x30AE, 0x30BF, 0x30FC, 0x306E, 0x97F3 };
    const juce::juce_wchar unmapped = 0xFDD0;
    juce::String name = "Lead ";
    for (auto c : japanese)
        name += juce::String::charToString(c);

    // The faces the texts are drawn in have a glyph of their own for every character.
    const juce::Font fonts[] = { SvFonts::resolve(juce::FontOptions("Arial", 15.0f, juce::Font::plain)),
                                 SvFonts::resolve(juce::FontOptions("Arial", 15.0f, juce::Font::bold)),
                                 SvFonts::withFallback(juce::Font(14.0f)) };
    for (const auto& font : fonts)
        for (auto c : name)
            EXPECT_TRUE(SvFonts::drawsCharacter(*font.getTypefacePtr(), c))
                << font.getTypefaceName() << " " << font.getTypefaceStyle() << " U+" << juce::String::toHexString((int)c);
    EXPECT_FALSE(SvFonts::drawsCharacter(*fonts[0].getTypefacePtr(), unmapped));

    // Drawn by the real components, each character looks like itself: not like the box drawn for
    // a character no font has, and not like another character (missing-glyph boxes would all be
    // alike), in every place a name shows.
    auto& presets = *root().presetsPanel;
    auto& label = irPanel().getFileNameLabel(0);
    auto* list = presets.browser->getDisplayComponent();
    ASSERT_NE(list, nullptr);
    using Render = std::function<juce::Image(const juce::String&)>;
    auto snapshot = [](juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f); };
    struct Case
    {
        const char* where;
        Render render;
    };
    const Case cases[] = {
        { "presets list row",
          [&](const juce::String& text) {
              juce::Image image(juce::Image::ARGB, 300, 20, true);
              juce::Graphics g(image);
              // What the browser's tree asks of its look for each row.
              presets.fileBrowserLookAndFeel.drawFileBrowserRow(g, 300, 20, juce::File("/nowhere/" + text + ".sorv"), {},
                                                                nullptr, {}, {}, false, false, 0, *list);
              return image;
          } },
        { "dialog name field",
          [&](const juce::String& text) {
              presets.openDialogPanel(PresetsDialogPanel::renameMode, text, false);
              return snapshot(presets.dialog->nameEditor);
          } },
        { "dialog message",
          [&](const juce::String& text) {
              presets.openDialogPanel(PresetsDialogPanel::renameMode, "Tone", false);
              presets.dialog->showProblem("A preset named " + text + " exists");
              return snapshot(presets.dialog->problemLabel);
          } },
        { "cabinet file label",
          [&](const juce::String& text) {
              irPanel().setCabFileFullPathName(0, "/nowhere/" + text + ".wav", 1);
              return snapshot(label);
          } },
    };
    auto same = [](const juce::Image& a, const juce::Image& b) {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    for (const auto& tc : cases)
    {
        const auto box = tc.render(juce::String::charToString(unmapped));
        std::vector<juce::Image> drawn;
        for (auto c : japanese)
        {
            drawn.push_back(tc.render(juce::String::charToString(c)));
            EXPECT_FALSE(same(drawn.back(), box)) << tc.where << ": U+" << juce::String::toHexString((int)c);
            for (size_t i = 0; i + 1 < drawn.size(); ++i)
                EXPECT_FALSE(same(drawn.back(), drawn[i])) << tc.where << ": U+" << juce::String::toHexString((int)c);
        }
        writePng(tc.render(name), "other-script-" + juce::String(tc.where).replaceCharacter(' ', '-') + ".png");
    }
}

TEST_F(EditorLooks, DisabledBrowserButtonsAreDrawnDimmed)
{
    auto& presets = *root().presetsPanel;
    auto opacity = [](SvToggleButton& b) {
        const auto image = b.createComponentSnapshot(b.getLocalBounds(), true, 1.0f);
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt(x, y).getFloatAlpha();
        return sum;
    };
    for (auto* b : { &presets.upButton, &presets.actionButtons[PresetsPanel::deleteAction],
                     &presets.actionButtons[PresetsPanel::renameAction], &presets.actionButtons[PresetsPanel::loadAction] })
    {
        ASSERT_FALSE(b->isEnabled());
        // Even under the pointer a disabled button shows its normal frame, dimmed.
        b->setState(juce::Button::buttonOver);
        const double dimmed = opacity(*b);
        b->setEnabled(true);
        b->setState(juce::Button::buttonNormal);
        const double normal = opacity(*b);
        b->setEnabled(false);
        ASSERT_GT(normal, 100.0);
        EXPECT_NEAR(dimmed / normal, 0.4, 0.03) << b->getTooltip();
    }
    const double enabledSave = opacity(presets.actionButtons[PresetsPanel::saveAsAction]);
    EXPECT_GT(enabledSave, 100.0);
}

//==============================================================================
TEST_F(PresetsDialog, NameFieldShowsTheWholeName)
{
    struct Case
    {
        const char* name;
        bool oneLine;
    };
    const Case cases[] = {
        { "Tone", true },
        { "French Lead RenamedIR Test", true },
        { "Glassy pop rhythm (Gig, July)", true },
        { "Singing lead with a long delay tail and a boost for solos", false },
        { "AVeryLongPresetNameWithoutAnySpaceInItAtAllForTheWrapping", false },
    };
    for (int mode : { (int)PresetsDialogPanel::trashMode, (int)PresetsDialogPanel::renameMode })
        for (const auto& tc : cases)
        {
            presets().openDialogPanel(mode, tc.name, false);
            auto& d = *presets().dialog;
            auto& ed = d.nameEditor;
            EXPECT_EQ(ed.getText(), tc.name);
            const auto visible = ed.getBorder().subtractedFrom(ed.getLocalBounds());
            const auto lines = ed.getTextBounds({ 0, ed.getTotalNumChars() });
            ASSERT_FALSE(lines.isEmpty()) << tc.name;
            for (const auto& r : lines)
                EXPECT_TRUE(visible.contains(r)) << tc.name << " " << r.toString() << " in " << visible.toString();
            int distinctRows = 0, lastY = -1000;
            for (const auto& r : lines)
                if (r.getY() != lastY)
                {
                    ++distinctRows;
                    lastY = r.getY();
                }
            if (tc.oneLine)
            {
                EXPECT_EQ(distinctRows, 1) << tc.name;
                EXPECT_EQ(d.getHeight(), 138) << tc.name;
                EXPECT_EQ(ed.getBounds(), juce::Rectangle<int>(27, 47, 170, 28)) << tc.name;
                EXPECT_GE(ed.getFont().getHeight(), 12.0f) << tc.name;
            }
            else
            {
                EXPECT_GT(distinctRows, 1) << tc.name;
                EXPECT_GT(d.getHeight(), 138) << tc.name;
                EXPECT_EQ(d.getHeight() - 138, ed.getHeight() - 28) << tc.name;
            }
            // The buttons move down with the field and the dialog stays inside the browser.
            EXPECT_GE(d.okButton.getY(), ed.getBottom() + 10) << tc.name;
            EXPECT_EQ(d.okButton.getBottom(), d.getHeight() - 15) << tc.name;
            EXPECT_LE(d.getBottom(), presets().getHeight()) << tc.name;
        }
    // A short name keeps the full size.
    presets().openDialogPanel(PresetsDialogPanel::trashMode, "Tone", false);
    EXPECT_FLOAT_EQ(presets().dialog->nameEditor.getFont().getHeight(), 15.0f);
}

TEST_F(PresetsDialog, TypingResizesTheNameAndNoLineBreakGetsIn)
{
    presets().openDialogPanel(PresetsDialogPanel::saveMode, "", false);
    auto& d = *presets().dialog;
    d.nameEditor.insertTextAtCaret("Singing lead with a long delay tail and a boost for solos");
    pump(50);
    EXPECT_GT(d.getHeight(), 138);
    d.nameEditor.setText("Short", true);
    pump(50);
    EXPECT_EQ(d.getHeight(), 138);
    d.nameEditor.insertTextAtCaret("\nline");
    EXPECT_FALSE(d.nameEditor.getText().containsAnyOf("\r\n"));
}

TEST_F(PresetsDialog, OfferedNamesAreSelectedSoTypingReplacesThem)
{
    const auto tone = savePreset("Tone");
    const auto folder = presetsDir.getChildFile("Live");
    ASSERT_TRUE(folder.createDirectory());
    struct Case
    {
        int action;
        juce::File highlighted;
        const char* offered;
    };
    const Case cases[] = { { PresetsPanel::saveAsAction, tone, "Tone" },
                           { PresetsPanel::renameAction, tone, "Tone" },
                           { PresetsPanel::renameAction, folder, "Live" } };
    for (const auto& tc : cases)
    {
        presets().actionButtonClicked(tc.action, tc.highlighted);
        auto& ed = presets().dialog->nameEditor;
        ASSERT_EQ(ed.getText(), tc.offered);
        EXPECT_EQ(ed.getHighlightedRegion(), juce::Range<int>(0, ed.getTotalNumChars())) << tc.offered;
        ed.insertTextAtCaret("Crunch");
        EXPECT_EQ(ed.getText(), "Crunch") << tc.offered;
    }
}

TEST_F(PresetsDialog, AFailedMoveToTheTrashIsReportedInTheDialog)
{
    const auto tone = savePreset("Tone");
    const auto dataHome = presetsDir.getChildFile("data-home");
    ASSERT_TRUE(dataHome.createDirectory());
    ScopedDataHome scoped(dataHome);
    // A file where the trash folder belongs: the trash cannot be made.
    ASSERT_TRUE(dataHome.getChildFile("Trash").replaceWithText("in the way"));

    root().openOverlay(presets());
    ASSERT_TRUE(highlight(tone));
    presets().actionButtonClicked(PresetsPanel::deleteAction, presets().getHighlightedFile());
    auto* d = presets().dialog.get();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->mode, PresetsDialogPanel::trashMode);

    d->presetDialogButtonClicked(d->mode, 1);
    EXPECT_TRUE(tone.existsAsFile());
    // The dialog stays, says why, and has grown to hold the message above its buttons.
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(presets().fadePanel.isVisible());
    EXPECT_TRUE(d->problemLabel.isVisible());
    EXPECT_TRUE(d->problemLabel.getText().startsWith("Not moved to the trash")) << d->problemLabel.getText();
    EXPECT_GT(d->getHeight(), 138);
    EXPECT_GE(d->problemLabel.getY(), d->nameEditor.getBottom());
    EXPECT_GE(d->okButton.getY(), d->problemLabel.getBottom());
    EXPECT_LE(d->getBottom(), presets().getHeight());

    // With the obstacle gone, OK again moves the preset to the trash and closes the dialog.
    ASSERT_TRUE(dataHome.getChildFile("Trash").deleteFile());
    d->presetDialogButtonClicked(d->mode, 1);
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(tone.exists());
    EXPECT_TRUE(dataHome.getChildFile("Trash/files/Tone.sorv").existsAsFile());
    EXPECT_TRUE(dataHome.getChildFile("Trash/info/Tone.sorv.trashinfo").existsAsFile());
}

//==============================================================================
TEST_F(PresetTrashTest, MovesIntoAFreshTrashAndRecordsWhereFrom)
{
    const auto tone = make("Tone.sorv", "tone data");
    const auto live = make("Live/Set one.sorv").getParentDirectory();
    ASSERT_FALSE(dataHome.exists());
    EXPECT_EQ(PresetTrash::homeTrash(), dataHome.getChildFile("Trash"));

    const auto before = juce::Time::getCurrentTime();
    ASSERT_EQ(PresetTrash::moveToTrash(tone), "");
    ASSERT_EQ(PresetTrash::moveToTrash(live), "");
    EXPECT_FALSE(tone.exists());
    EXPECT_FALSE(live.exists());
    EXPECT_EQ(trashFiles().getChildFile("Tone.sorv").loadFileAsString(), "tone data");
    EXPECT_TRUE(trashFiles().getChildFile("Live/Set one.sorv").existsAsFile());

    // The trash folder is private to its owner.
    struct stat st {};
    ASSERT_EQ(::stat(dataHome.getChildFile("Trash").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    struct Case
    {
        const char* infoName;
        juce::File original;
    };
    const Case cases[] = { { "Tone.sorv.trashinfo", tone }, { "Live.trashinfo", live } };
    for (const auto& tc : cases)
    {
        juce::StringArray lines;
        lines.addLines(trashInfo().getChildFile(tc.infoName).loadFileAsString());
        lines.removeEmptyStrings();
        ASSERT_EQ(lines.size(), 3) << tc.infoName;
        EXPECT_EQ(lines[0], "[Trash Info]");
        EXPECT_EQ(lines[1], "Path=" + PresetTrash::escapePath(tc.original.getFullPathName()));
        ASSERT_TRUE(lines[2].startsWith("DeletionDate="));
        // Local time, to the second: YYYY-MM-DDThh:mm:ss.
        const auto date = lines[2].fromFirstOccurrenceOf("=", false, false);
        ASSERT_EQ(date.length(), 19) << date;
        const juce::Time when(date.substring(0, 4).getIntValue(), date.substring(5, 7).getIntValue() - 1,
                              date.substring(8, 10).getIntValue(), date.substring(11, 13).getIntValue(),
                              date.substring(14, 16).getIntValue(), date.substring(17, 19).getIntValue(), 0, true);
        EXPECT_EQ(date[10], 'T');
        EXPECT_LE(std::abs((when - before).inSeconds()), 5.0) << date;
    }
}

TEST_F(PresetTrashTest, NamesAlreadyInTheTrashGetANumber)
{
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(PresetTrash::moveToTrash(make("Tone.sorv", "round " + juce::String(i))), "");
        ASSERT_EQ(PresetTrash::moveToTrash(make("Live/a.sorv").getParentDirectory()), "");
    }
    // An info file without its entry (left by another program) also keeps its name taken.
    ASSERT_TRUE(trashInfo().getChildFile("Tone 4.sorv.trashinfo").replaceWithText("[Trash Info]\n"));
    ASSERT_EQ(PresetTrash::moveToTrash(make("Tone.sorv", "round 3")), "");

    EXPECT_EQ(trashFiles().getChildFile("Tone.sorv").loadFileAsString(), "round 0");
    EXPECT_EQ(trashFiles().getChildFile("Tone 2.sorv").loadFileAsString(), "round 1");
    EXPECT_EQ(trashFiles().getChildFile("Tone 3.sorv").loadFileAsString(), "round 2");
    EXPECT_FALSE(trashFiles().getChildFile("Tone 4.sorv").exists());
    EXPECT_EQ(trashFiles().getChildFile("Tone 5.sorv").loadFileAsString(), "round 3");
    for (auto name : { "Live", "Live 2", "Live 3" })
    {
        EXPECT_TRUE(trashFiles().getChildFile(name).getChildFile("a.sorv").existsAsFile()) << name;
        EXPECT_TRUE(trashInfo().getChildFile(juce::String(name) + ".trashinfo").existsAsFile()) << name;
    }
    for (auto name : { "Tone.sorv", "Tone 2.sorv", "Tone 3.sorv", "Tone 5.sorv" })
        EXPECT_TRUE(trashInfo().getChildFile(juce::String(name) + ".trashinfo").existsAsFile()) << name;
}

TEST_F(PresetTrashTest, PathsAreEscapedAsInURLs)
{
    struct Case
    {
        const char* path;
        const char* escaped;
    };
    const Case cases[] = {
        { "/home/me/Presets/Tone.sorv", "/home/me/Presets/Tone.sorv" },
        { "/home/me/My presets/Crunch #2 (50%).sorv", "/home/me/My%20presets/Crunch%20%232%20(50%25).sorv" },
        { "/home/me/M\xc3\xbcller.sorv", "/home/me/M%C3%BCller.sorv" },
        { "/a-b_c.d!e~f*g'h", "/a-b_c.d!e~f*g'h" },
    };
    for (const auto& tc : cases)
        EXPECT_EQ(PresetTrash::escapePath(juce::String::fromUTF8(tc.path)), tc.escaped) << tc.path;
}

TEST_F(PresetTrashTest, FailuresLeaveTheEntryAndSaySo)
{
    const auto tone = make("Tone.sorv");
    // The trash cannot be created where a file stands in its place.
    ASSERT_TRUE(dataHome.createDirectory());
    ASSERT_TRUE(dataHome.getChildFile("Trash").replaceWithText("in the way"));
    EXPECT_NE(PresetTrash::moveToTrash(tone), "");
    EXPECT_TRUE(tone.existsAsFile());

    // An entry that is gone is reported, not counted as moved.
    ASSERT_TRUE(dataHome.getChildFile("Trash").deleteFile());
    EXPECT_NE(PresetTrash::moveToTrash(presets.getChildFile("Gone.sorv")), "");
    EXPECT_NE(PresetTrash::moveToTrash(juce::File()), "");

    // A relative XDG_DATA_HOME is not used; the home's own data folder is.
    ScopedDataHome restore(dataHome);
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(PresetTrash::homeTrash(), juce::File("~/.local/share/Trash"));
}

// A preset whose name is near the 255-byte limit still goes to the trash: its name there is
// shortened (never inside a character) so that "<name>.trashinfo", and a number on a second
// entry of that name, fit; the info file keeps the whole original path.
TEST_F(PresetTrashTest, LongNamesAreShortenedInTheTrashOnly)
{
    for (int bytes : { 240, 246, 255 })
    {
        SCOPED_TRACE(bytes);
        // Two-byte characters after one ASCII letter, so that some cuts fall inside a character.
        const auto stemBytes = bytes - 5;
        const auto stem = "x" + juce::String::repeatedString(juce::String::fromUTF8("\xc3\xbc"), (stemBytes - 1) / 2)
                          + juce::String::repeatedString("y", (stemBytes - 1) % 2);
        const auto name = stem + ".sorv";
        ASSERT_EQ(name.getNumBytesAsUTF8(), (size_t)bytes);
        trashFiles().deleteRecursively();
        trashInfo().deleteRecursively();

        for (int round = 0; round < 2; ++round)
        {
            // Written in place: replaceWithText's temporary name would be too long.
            const auto original = presets.getChildFile(name);
            {
                juce::FileOutputStream out(original);
                ASSERT_TRUE(out.openedOk());
                out << "round " << round;
            }
            ASSERT_EQ(PresetTrash::moveToTrash(original), "") << round;
            EXPECT_FALSE(original.exists());
        }
        const auto entries = trashFiles().findChildFiles(juce::File::findFiles, false, "*");
        ASSERT_EQ(entries.size(), 2);
        juce::StringArray contents;
        for (const auto& entry : entries)
        {
            const auto trashed = entry.getFileName();
            contents.add(entry.loadFileAsString());
            EXPECT_TRUE(trashed.endsWith(".sorv")) << trashed;
            // A prefix of the original stem, cut between characters, perhaps numbered.
            auto trashedStem = trashed.dropLastCharacters(5);
            if (trashedStem.endsWith(" 2"))
                trashedStem = trashedStem.dropLastCharacters(2);
            EXPECT_TRUE(trashedStem.isNotEmpty() && stem.startsWith(trashedStem)) << trashed;
            const auto infoFile = trashInfo().getChildFile(trashed + ".trashinfo");
            EXPECT_LE(infoFile.getFileName().getNumBytesAsUTF8(), 255u);
            juce::StringArray lines;
            lines.addLines(infoFile.loadFileAsString());
            EXPECT_EQ(lines[1], "Path=" + PresetTrash::escapePath(presets.getChildFile(name).getFullPathName()));
            if (bytes <= 245)
            {
                EXPECT_TRUE(trashed == name || trashed == stem + " 2.sorv") << trashed;
            }
        }
        contents.sort(false);
        EXPECT_EQ(contents.joinIntoString("|"), "round 0|round 1");
        EXPECT_EQ(trashInfo().findChildFiles(juce::File::findFiles, false, "*").size(), 2);
    }
}

// A message that names a path names it below the presets folder and breaks its lines at spaces
// or after a "/", never inside a name; only a single word wider than a line is cut.
TEST_F(PresetsDialog, MessagesNameFilesBelowThePresetsFolderAndBreakBetweenNames)
{
    root().openOverlay(presets());
    presets().openDialogPanel(PresetsDialogPanel::saveMode, {}, false);
    auto& d = *presets().dialog;
    d.nameEditor.setText("Audio takes/Pre sets for the gig/Lead", true);
    d.presetDialogButtonClicked(d.mode, 1);
    ASSERT_TRUE(d.problemLabel.isVisible());
    const auto saveMessage = d.problemLabel.getText();
    EXPECT_EQ(saveMessage, "Not saved: the folder '" + presetsDir.getFileName() + "/Audio takes/Pre sets for the gig' does not exist");
    EXPECT_LE(d.getBottom(), presets().getHeight());

    const auto font = d.problemLabel.getFont();
    const float width = d.problemLabel.lineWidth();
    const juce::String longWord = juce::String::repeatedString("Lead", 20);
    const juce::String messages[] { saveMessage, "Not renamed: the folder \"Gig/Rhythm/Clean/Crunchy/Heavy/Lead/Solo\" does not exist",
                                    "Not renamed: a preset named \"" + longWord + "/x\" exists" };
    for (const auto& message : messages)
    {
        SCOPED_TRACE(message);
        const auto lines = PresetsDialogPanel::breakIntoLines(message, font, width);
        EXPECT_GT(lines.size(), 1);
        int pos = 0;
        for (int i = 0; i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            EXPECT_LE(font.getStringWidthFloat(line), width) << line;
            ASSERT_TRUE(message.substring(pos).startsWith(line)) << line;
            pos += line.length();
            const bool atSpace = message[pos] == ' ';
            while (message[pos] == ' ')
                ++pos;
            if (i + 1 < lines.size() && !atSpace && !line.endsWith("/"))
            {
                // A break inside a name only where that name alone is wider than a line.
                int start = pos, end = pos;
                while (start > 0 && message[start - 1] != ' ' && message[start - 1] != '/')
                    --start;
                while (end < message.length() && message[end] != ' ' && message[end] != '/')
                    ++end;
                EXPECT_GT(font.getStringWidthFloat(message.substring(start, end)), width)
                    << line << " | " << message.substring(pos);
            }
        }
        EXPECT_EQ(pos, message.length());
    }
}

// A refused rename onto a long name (124 characters, 255 bytes): the message shows every line
// inside its area, the name shortened in its middle and the words around it whole, and the
// dialog stays whole inside the browser with both buttons at their full size.
TEST_F(PresetsDialog, AMessageAboutALongNameShowsEveryLineAndBothButtons)
{
    const auto a = savePreset("A");
    const auto live = presetsDir.getChildFile("Live");
    ASSERT_TRUE(live.createDirectory());
    const juce::String name124 = juce::String::repeatedString("Glassy pop rhythm ", 7).substring(0, 123) + "x";
    ASSERT_EQ(name124.length(), 124);
    savePreset(name124);
    const juce::String name250 = juce::String::repeatedString("Clean ", 42).substring(0, 249) + "z";
    savePreset(name250);
    ASSERT_EQ(preset(name250).getFileName().getNumBytesAsUTF8(), 255u);
    const auto folder255 = presetsDir.getChildFile(juce::String::repeatedString(juce::String::fromUTF8("Dé "), 63) + "end");
    ASSERT_EQ(folder255.getFileName().getNumBytesAsUTF8(), 255u);
    ASSERT_TRUE(folder255.createDirectory());

    struct Case
    {
        juce::File entry;
        juce::String text;
    };
    const juce::String ellipsis = juce::String::charToString(0x2026);
    for (const auto& c : { Case { a, name124 }, Case { a, name250 }, Case { live, folder255.getFileName() } })
    {
        SCOPED_TRACE(c.text);
        presets().openDialogPanel(PresetsDialogPanel::renameMode, c.entry.getFileNameWithoutExtension(),
                                  c.entry.isDirectory(), c.entry);
        auto& d = *presets().dialog;
        d.nameEditor.setText(c.text, true);
        pump(50); // the field grows for the long name, as when it is typed
        d.presetDialogButtonClicked(d.mode, 1);
        ASSERT_TRUE(d.isVisible());
        ASSERT_TRUE(d.problemLabel.isVisible());
        EXPECT_TRUE(d.problemLabel.getText().endsWith(c.text + "\" exists")) << d.problemLabel.getText();

        const auto& label = d.problemLabel;
        const auto lines = label.getShownLines();
        const auto area = label.getBorderSize().subtractedFrom(label.getLocalBounds());
        EXPECT_LE(lines.size() * label.lineHeight(), area.getHeight()) << lines.joinIntoString("|");
        for (const auto& line : lines)
            EXPECT_LE(label.getFont().getStringWidthFloat(line), label.lineWidth()) << line;
        const auto shown = lines.joinIntoString(" ");
        EXPECT_TRUE(shown.startsWith("Not renamed: a ")) << shown;
        EXPECT_TRUE(shown.endsWith("\" exists")) << shown;
        EXPECT_TRUE(shown.contains(ellipsis)) << shown;

        // Below the name, above the buttons; the buttons whole; the dialog inside the browser.
        EXPECT_GE(label.getY(), d.nameEditor.getBottom());
        EXPECT_LE(label.getBottom(), d.okButton.getY());
        for (auto* b : { &d.okButton, &d.cancelButton })
        {
            EXPECT_EQ(b->getHeight(), 25);
            EXPECT_LE(b->getBottom(), d.getHeight());
        }
        EXPECT_GE(d.getY(), 0);
        EXPECT_LE(d.getBottom(), presets().getHeight());
    }
}
