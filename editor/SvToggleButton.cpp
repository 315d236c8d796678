#include "editor/SvToggleButton.h"

// Neither drawing nor a click gives the button the keyboard focus: a focused juce::Button
// clicks on Return, and the focus would land on the first switch of the window (the mute
// switch) whenever an overlay closed or the host focused the window.
SvToggleButton::SvToggleButton()
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

SvToggleButton::~SvToggleButton() = default;
