// Feeds arbitrary bytes to setStateInformation, the way a host restores a damaged project.
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;
    auto& p = FuzzSupport::processor();
    p.setStateInformation(size > 0 ? data : nullptr, static_cast<int>(size));
    FuzzSupport::checkProcessorStillSound(p);
    return 0;
}
