/*
 * Maps model indices to newly created processors, each returned in a unique_ptr the caller owns.
 * Any index without its own case, negative or too large included, yields the no-amplifier or
 * no-cabinet processor.
 */
#include "processor/ModelFactory.h"

#include "dsp/IRCabProcessor.h"
#include "dsp/KelvoProcessor.h"
#include "dsp/NoAmpProcessor.h"
#include "dsp/NoCabProcessor.h"
#include "dsp/OstraProcessor.h"
#include "dsp/ZumetProcessor.h"

std::unique_ptr<AmpProcessor> createAmpProcessor(int modelIndex)
{
    switch (modelIndex)
    {
        case 1: return std::make_unique<ZumetProcessor>();
        case 2: return std::make_unique<KelvoProcessor>();
        case 3: return std::make_unique<OstraProcessor>();
        default: return std::make_unique<NoAmpProcessor>();
    }
}

std::unique_ptr<CabProcessor> createCabProcessor(int cabIndex)
{
    switch (cabIndex)
    {
        case 1: return std::make_unique<IRCabProcessor>();
        default: return std::make_unique<NoCabProcessor>();
    }
}
