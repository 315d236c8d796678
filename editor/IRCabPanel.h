#pragma once

#include "dsp/ModelIds.h"
#include "editor/CabPanel.h"
#include "processor/ProcessorActions.h"

#include <memory>

// A one-line label that shortens a text too wide for it in the middle ("Greg's jangly Twe…day.wav"),
// so that both the start of a file name and its extension stay in sight. A message around a
// file name ("File too large: "…"") is kept whole: only the name is shortened. getText() keeps
// the whole text.
class MiddleElidedLabel : public juce::Label
{
public:
    // The text, or as much of its start and end as fits `width` with an ellipsis between them.
    static juce::String elideMiddle(const juce::Font& font, const juce::String& text, float width);
    // before + name + after, the name alone shortened in the middle, its extension kept, so that
    // the whole fits `width`. Where even the shortest such name does not fit, the whole text is
    // shortened instead.
    static juce::String elideMiddle(const juce::Font& font, const juce::String& before, const juce::String& name,
                                    const juce::String& after, float width);
    // Shows before + name + after; a shortened text cuts only the name.
    void setTextAroundName(const juce::String& before, const juce::String& name, const juce::String& after);
    // What the label draws: its text shortened to the width inside its border.
    juce::String getDisplayedText() const;
    void paint(juce::Graphics& g) override;

private:
    // The parts given to setTextAroundName; they apply while the label still shows their text.
    juce::String textBefore, textName, textAfter;
};

// The impulse-response cabinet: impulse-response and hi-cut switches, the load button with its
// file dialog, the chosen file's name (or why it was refused) and the hi-cut knob.
class IRCabPanel : public CabPanel, public IRCab
{
public:
    static constexpr int numFiles = 1;
    static const juce::String cabButtonTooltipString[2];
    static const juce::String irCabFileTooltipString;
    static const juce::String irFileNameLabelTooltipString;
    // The name window drawn in the panel's artwork, in the panel's coordinates: the file-name
    // label fills it.
    static inline const juce::Rectangle<int> fileNameField { 212, 11, 310, 23 };
    static const juce::String slidersTooltipString[1];

    explicit IRCabPanel(ProcessorActions actions);
    ~IRCabPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Identifier getCabId() const override { return Trubaxon::cabIds[1]; }
    int getNbSliders() const override { return 1; }
    int getNbButtons() const override { return 2; }
    int getNbFiles() const override { return numFiles; }
    SvToggleButton* getpCabButton(int index) const override { return cabButtons[index].get(); }
    juce::String getCabFileFullPathName(int slot) const override { return cabFileFullPathNames[slot]; }
    void setCabFileFullPathName(int slot, const juce::String& path, int status) override;
    void setLastSelectedFileName(const juce::String& path) override { lastSelectedFileName = path; }
    juce::String getLastSelectedFileName() const override { return lastSelectedFileName; }
    SvSlider* getCabSlider(int) const override { return cabSlider.get(); }

    // Opens the impulse-response file dialog for a file slot.
    void openIRChooser(int slot);
    // Where the dialog starts: the last accepted file's folder, else the user IR folder.
    juce::File getChooserStartFolder() const;
    // What the dialog's completion does with the chosen file (empty when cancelled).
    void fileChosen(int slot, const juce::File& file);

    MiddleElidedLabel& getFileNameLabel(int slot) { return fileNameLabels[slot]; }
    SvToggleButton& getLoadButton(int slot) { return loadButtons[slot]; }

private:
    ProcessorActions processorActions;
    juce::String cabFileFullPathNames[numFiles];
    juce::String lastSelectedFileName;
    std::unique_ptr<SvToggleButton> cabButtons[2];
    std::unique_ptr<SvSlider> cabSlider;
    std::unique_ptr<juce::FileChooser> fileChooser;
    SvToggleButton loadButtons[numFiles];
    MiddleElidedLabel fileNameLabels[numFiles];
    LookandFeel_toggleButton toggleButtonLook;
    LookAndFeel_RotaryKnob rotaryKnobLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IRCabPanel)
};
