/*
 * Builds the single output-level knob of the NoAmp model, with its tooltip and rotary look, paints
 * the panel picture through the base class and places the knob.
 */
#include "editor/NoAmpPanel.h"

#include "editor/Bitmaps.h"

const juce::String NoAmpPanel::slidersTooltipString[NoAmpPanel::numKnobs] = {
    "Adjust the output level\n---\nUse this control to keep\nthe output VU meter out of the red"
};

NoAmpPanel::NoAmpPanel()
{
    for (int i = 0; i < getNbSliders(); ++i)
    {
        sliders[i] = makeKnob(slidersTooltipString[i], rotaryKnobLook);
        addAndMakeVisible(*sliders[i]);
    }
}

NoAmpPanel::~NoAmpPanel()
{
    // Detaches the look first: rotaryKnobLook is declared after sliders, so it is destroyed before
    // them.
    for (int i = 0; i < getNbSliders(); ++i)
        sliders[i]->setLookAndFeel(nullptr);
}

void NoAmpPanel::paint(juce::Graphics& g)
{
    paintBackground(g, resource_Bitmap_TorlinNoAmpPanel_png, resource_Bitmap_TorlinNoAmpPanel_pngSize);
}

void NoAmpPanel::resized()
{
    for (int i = 0; i < getNbSliders(); ++i)
        sliders[i]->setBounds(306, 40, 60, 60);
}
