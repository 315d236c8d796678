#include "processor/ModelFactory.h"

#include "dsp/NoAmpProcessor.h"
#include "dsp/NoCabProcessor.h"

std::unique_ptr<AmpProcessor> createAmpProcessor(int modelIndex)
{
    switch (modelIndex)
    {
        case 1: return std::make_unique<NoAmpProcessor>(); // Zumet
        case 2: return std::make_unique<NoAmpProcessor>(); // Kelvo
        case 3: return std::make_unique<NoAmpProcessor>(); // Ostra
        default: return std::make_unique<NoAmpProcessor>();
    }
}

std::unique_ptr<CabProcessor> createCabProcessor(int cabIndex)
{
    switch (cabIndex)
    {
        case 1: return std::make_unique<NoCabProcessor>(); // impulse-response cabinet
        default: return std::make_unique<NoCabProcessor>();
    }
}
