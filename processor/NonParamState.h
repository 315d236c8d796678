#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstring>

// The state that is no host parameter: each channel's impulse-response path and its status code,
// and the flag that asks the editor to rebuild its panels from the processor's state.
class NonParamState
{
public:
    static constexpr int numChannels = 3;

    // One channel's path and status code.
    struct CabFile
    {
        juce::String name;
        int error = 0;

        // Paths compare byte for byte (juce::String compares decoded characters, and malformed
        // bytes decode alike).
        bool operator==(const CabFile& other) const
        {
            return std::strcmp(name.toRawUTF8(), other.name.toRawUTF8()) == 0 && error == other.error;
        }
        bool operator!=(const CabFile& other) const { return !(*this == other); }
    };
    using CabFiles = std::array<CabFile, numChannels>;

    // Raised after a load that carried non-parameter state; the editor takes it with one exchange.
    std::atomic<bool> needsUiSync { false };
    // Guarded by cabFileLock (re-entrant). The audio thread takes it only when the host renders
    // offline, in the block that hands a switched channel's file over; never in real time.
    juce::String cabFileNames[numChannels];
    int cabFileErrors[numChannels] { 0, 0, 0 };
    juce::CriticalSection cabFileLock;

    // All three channels as one consistent copy, under one hold of the lock.
    CabFiles getCabFiles() const
    {
        CabFiles files;
        const juce::ScopedLock lock(cabFileLock);
        for (int c = 0; c < numChannels; ++c)
            files[static_cast<size_t>(c)] = { cabFileNames[c], cabFileErrors[c] };
        return files;
    }

    // Replaces all three channels under one hold of the lock, so that nobody reading them meanwhile
    // sees a half-loaded set.
    void setCabFiles(const CabFiles& files)
    {
        const juce::ScopedLock lock(cabFileLock);
        for (int c = 0; c < numChannels; ++c)
        {
            cabFileNames[c] = files[static_cast<size_t>(c)].name;
            cabFileErrors[c] = files[static_cast<size_t>(c)].error;
        }
    }
};
