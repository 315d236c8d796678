#pragma once

#include "dsp/AmpProcessor.h"
#include "dsp/CabProcessor.h"

#include <memory>

// The one place that knows which model class sits in which slot.
// Amplifier-model index: 0 no amplifier, 1 Zumet, 2 Kelvo, 3 Ostra. Cabinet index: 0 none, 1 impulse response.
std::unique_ptr<AmpProcessor> createAmpProcessor(int modelIndex);
std::unique_ptr<CabProcessor> createCabProcessor(int cabIndex);
