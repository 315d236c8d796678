#include "editor/SvToggleButton.h"

SvToggleButton::~SvToggleButton() = default;
