#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The state that is no host parameter: each channel's impulse-response path and its status code,
// and the flag that asks the editor to rebuild its panels from the processor's state.
class NonParamState
{
public:
    static constexpr int numChannels = 3;

    // Raised after a load that carried non-parameter state; the editor takes it with one exchange.
    std::atomic<bool> needsUiSync { false };
    // Guarded by cabFileLock (re-entrant); never taken by the audio thread.
    juce::String cabFileNames[numChannels];
    int cabFileErrors[numChannels] { 0, 0, 0 };
    juce::CriticalSection cabFileLock;
};
