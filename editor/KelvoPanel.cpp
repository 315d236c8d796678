/*
 * Builds the model's knobs through makeKnob, each with its tooltip from the table below, and
 * places them in one row over the panel's bitmap.
 */
#include "editor/KelvoPanel.h"

#include "editor/Bitmaps.h"

// The entries follow the knob order, so entry i is the tooltip of slider i.
const juce::String KelvoPanel::slidersTooltipString[KelvoPanel::numKnobs] = {
    "Adjust Kelvo preamp volume",
    "Adjust Kelvo master volume",
    "Adjust Kelvo bass",
    "Adjust Kelvo mids",
    "Adjust Kelvo treble",
    "Adjust Kelvo presence",
    "Adjust Kelvo output level\n---\nUse this control to keep\nthe output VU meter out of the red"
};

KelvoPanel::KelvoPanel()
{
    for (int i = 0; i < getNbSliders(); ++i)
    {
        sliders[i] = makeKnob(slidersTooltipString[i], rotaryKnobLook);
        addAndMakeVisible(*sliders[i]);
    }
}

KelvoPanel::~KelvoPanel()
{
    for (int i = 0; i < getNbSliders(); ++i)
        sliders[i]->setLookAndFeel(nullptr);
}

void KelvoPanel::paint(juce::Graphics& g)
{
    paintBackground(g, resource_Bitmap_TorlinKelvoPanel_png, resource_Bitmap_TorlinKelvoPanel_pngSize);
}

void KelvoPanel::resized()
{
    // Knob i sits 85 pixels to the right of the one before, starting from x 51, so the last, index
    // 6, is at x 561; each knob is 60 by 60.
    for (int i = 0; i < getNbSliders(); ++i)
        sliders[i]->setBounds(51 + 85 * i, 40, 60, 60);
}
