#pragma once

#include "editor/LookAndFeelClasses.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The panel of one cabinet model. The editor's UI sync binds its knob and switches to the
// active channel's parameters and pushes the channel's impulse-response path and status in.
class CabPanel : public juce::Component
{
public:
    virtual juce::Identifier getCabId() const = 0;
    virtual int getNbSliders() const = 0;
    virtual int getNbButtons() const = 0;
    virtual int getNbFiles() const = 0;
    virtual SvToggleButton* getpCabButton(int) const { return nullptr; }
    virtual bool getCabButtonState(int) const { return false; }
    virtual void setCabButtonState(int, bool, juce::NotificationType) {}
    virtual void initButtonsStates(bool, juce::NotificationType) {}
    virtual juce::String getCabFileFullPathName(int) const { return {}; }
    virtual void setCabFileFullPathName(int, const juce::String&, int) {}
    virtual void setLastSelectedFileName(const juce::String&) {}
    virtual juce::String getLastSelectedFileName() const { return {}; }
    virtual SvSlider* getCabSlider(int) const { return nullptr; }
};
