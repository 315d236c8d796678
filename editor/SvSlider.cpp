#include "editor/SvSlider.h"

SvSlider::~SvSlider() = default;
