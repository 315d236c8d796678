#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/SvFontOptions.h"
#include "editor/SvSlider.h"
#include "editor/SvToggleButton.h"

// The editor's drawing styles. The strip looks draw SvSlider / SvToggleButton controls
// from the image strip the control carries: frames stacked vertically, each exactly the
// control's size, copied 1:1. A control without usable picture data draws nothing.
// None of the looks keeps state beyond the colour table of its juce::LookAndFeel base.

// Draws nothing at all: carries tooltips over areas the panel paints itself.
class LookandFeel_TransparentButton : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override {}
    void changeToggleButtonWidthToFitText (juce::ToggleButton&) override {}
    void drawTickBox (juce::Graphics&, juce::Component&, float, float, float, float, bool, bool, bool, bool) override {}
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool, bool) override {}
};

// Two-frame switch: frame 0 off, frame 1 on. Hover and press do not change the picture.
class LookandFeel_toggleButton : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void changeToggleButtonWidthToFitText (juce::ToggleButton&) override {}
    void drawTickBox (juce::Graphics&, juce::Component&, float, float, float, float, bool, bool, bool, bool) override {}
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool, bool) override {}
};

// Push button: groups of two frames (normal, down); group stripIndex.
class LookandFeel_pushButton : public LookandFeel_toggleButton
{
public:
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// Push button with hover: groups of three frames (normal, down, over); group stripIndex.
// A disabled one shows its normal frame at reduced opacity.
class LookandFeel_pushOverButton : public LookandFeel_toggleButton
{
public:
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// Film-strip knob: square frames from the lowest to the highest position.
class LookAndFeel_RotaryKnob : public juce::LookAndFeel_V4
{
public:
    void drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float, float,
                                     const juce::Slider::SliderStyle, juce::Slider&) override {}
    void drawLinearSliderThumb (juce::Graphics&, int, int, int, int, float, float, float,
                                const juce::Slider::SliderStyle, juce::Slider&) override {}
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

// Tooltips on a light-wood plate, opening away from the nearer edges of the editor.
class LookandFeel_ToolTip : public juce::LookAndFeel_V4
{
public:
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
};

// The preset browser: a bare list with triangle expanders, coloured names and a bitmap
// behind the selected row.
class LookandFeel_FileBrowser : public juce::LookAndFeel_V4
{
public:
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height,
                             const juce::File& file, const juce::String& filename, juce::Image* icon,
                             const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                             bool isDirectory, bool isItemSelected, int itemIndex,
                             juce::DirectoryContentsDisplayComponent&) override;
    void layoutFileBrowserComponent (juce::FileBrowserComponent&,
                                     juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*,
                                     juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox,
                                     juce::Button* goUpButton) override;
};

// Read-only text drawn straight onto the panel's bitmap, in dark wood.
class LookAndFeel_TransparentTextEditor : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_TransparentTextEditor();
};
