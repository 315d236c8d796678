// Feeds arbitrary bytes through the preset-file reader and applies the result as a preset load.
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& p = FuzzSupport::processor();
    PresetXmlSerializer::LoadResult result;
    {
        const TorlinAudioProcessor::ScopedIgnoreParameterChanges ignore(p);
        if (const auto document = PresetXmlSerializer::parseXmlBytes(data, size))
        {
            const PresetXmlSerializer serializer;
            result = serializer.loadRoutedXml(*document, p.parameterState, p.parameterIds, p.nonParamState);
        }
    }
    p.applyPresetLoadResult(result);
    FuzzSupport::checkProcessorStillSound(p);
    return 0;
}
