#pragma once

// The plug-in processor as the formats build it (the model factory's amplifier and cabinet models),
// for the benchmarks and the allocation tests that drive it whole.

#include "dsp/IRCabProcessor.h"
#include "processor/ModelFactory.h"
#include "processor/PluginProcessor.h"

#include <memory>
#include <vector>

// irCabs receives every impulse-response cabinet the processor creates (it must outlive the processor).
inline std::unique_ptr<TorlinAudioProcessor> makeFactoryProcessor(std::vector<IRCabProcessor*>& irCabs)
{
    return std::make_unique<TorlinAudioProcessor>(
        [](int m) { return createAmpProcessor(m); },
        [&irCabs](int m) {
            auto cab = createCabProcessor(m);
            if (auto* ir = dynamic_cast<IRCabProcessor*>(cab.get()))
                irCabs.push_back(ir);
            return cab;
        });
}
