#include "editor/SvSlider.h"

// The knobs take no keyboard focus either (see SvToggleButton): keys belong to the window.
SvSlider::SvSlider()
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

SvSlider::~SvSlider() = default;
