#pragma once

// What a state or preset load managed to apply.
struct PresetLoadResult
{
    bool parametersLoaded = false;
    bool nonParamsLoaded = false;
};
