/*
 * Accepts any other NoCabProcessor as a copy source and refuses every other cabinet model.
 */
#include "dsp/NoCabProcessor.h"

bool NoCabProcessor::copyStateFrom(const CabProcessor& other)
{
    return dynamic_cast<const NoCabProcessor*>(&other) != nullptr;
}
