/*
 * Builds and lays out the ZumetAmp panel: one rotary knob per tooltip string, all drawn with the
 * panel's shared knob look, over the Zumet background image.
 */
#include "editor/ZumetPanel.h"

#include "editor/Bitmaps.h"

const juce::String ZumetPanel::slidersTooltipString[ZumetPanel::numKnobs] = {
    "Adjust Zumet volume",
    "Adjust Zumet bass",
    "Adjust Zumet mids",
    "Adjust Zumet treble",
    "Adjust Zumet output level\n---\nUse this control to keep\nthe output VU meter out of the red"
};

ZumetPanel::ZumetPanel()
{
    for (int i = 0; i < getNbSliders(); ++i)
    {
        sliders[i] = makeKnob(slidersTooltipString[i], rotaryKnobLook);
        addAndMakeVisible(*sliders[i]);
    }
}

// Detaches the shared look first, because rotaryKnobLook is destroyed before the sliders are.
ZumetPanel::~ZumetPanel()
{
    for (int i = 0; i < getNbSliders(); ++i)
        sliders[i]->setLookAndFeel(nullptr);
}

void ZumetPanel::paint(juce::Graphics& g)
{
    paintBackground(g, resource_Bitmap_TorlinZumetPanel_png, resource_Bitmap_TorlinZumetPanel_pngSize);
}

void ZumetPanel::resized()
{
    // The knobs sit in one row 85 pixels apart: knob 0 at x 136, knob 4 at x 476.
    for (int i = 0; i < getNbSliders(); ++i)
        sliders[i]->setBounds(136 + 85 * i, 40, 60, 60);
}
