#pragma once

#include "editor/LookAndFeelClasses.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The knob panel of one amplifier model. A panel only builds, places and paints its knobs;
// the editor's UI sync binds knob i to the active channel's amplifier-knob parameter i.
class AmpPanel : public juce::Component
{
public:
    virtual juce::Identifier getAmpId() const = 0;
    virtual int getNbSliders() const = 0;
    // Knob index, for 0 <= index < getNbSliders(); not range-checked.
    virtual SvSlider* getSlider(int index) const = 0;

protected:
    // A film-strip knob at the middle position, continuous 0..1, with its tooltip and look.
    static std::unique_ptr<SvSlider> makeKnob(const juce::String& tooltip, juce::LookAndFeel& look);
    // Draws one of the panel backgrounds 1:1.
    void paintBackground(juce::Graphics& g, const char* data, int size);
};
