/*
 * Builds the seven OstraAmp knobs, one tooltip each in knob order, and lays them out in one row
 * over the panel picture.
 */
#include "editor/OstraPanel.h"

#include "editor/Bitmaps.h"

const juce::String OstraPanel::slidersTooltipString[OstraPanel::numKnobs] = {
    "Adjust Ostra gain",
    "Adjust Ostra master volume",
    "Adjust Ostra bass",
    "Adjust Ostra mids",
    "Adjust Ostra treble",
    "Adjust Ostra presence",
    "Adjust Ostra output level\n---\nUse this control to keep\nthe output VU meter out of the red"
};

OstraPanel::OstraPanel()
{
    for (int i = 0; i < getNbSliders(); ++i)
    {
        sliders[i] = makeKnob(slidersTooltipString[i], rotaryKnobLook);
        addAndMakeVisible(*sliders[i]);
    }
}

OstraPanel::~OstraPanel()
{
    for (int i = 0; i < getNbSliders(); ++i)
        sliders[i]->setLookAndFeel(nullptr);
}

void OstraPanel::paint(juce::Graphics& g)
{
    paintBackground(g, resource_Bitmap_TorlinOstraPanel_png, resource_Bitmap_TorlinOstraPanel_pngSize);
}

void OstraPanel::resized()
{
    for (int i = 0; i < getNbSliders(); ++i)
        sliders[i]->setBounds(51 + 85 * i, 40, 60, 60);
}
