// Arbitrary bytes as an impulse-response file: the cabinet checks the file, its loader thread
// reads it and builds the convolution, and the audio path plays it. Every input must settle
// (loaded, refused or failed) in bounded time and memory, give finite output, and let the
// cabinet close at once.
//
// The first byte picks the file's extension (WAV, AIFF, FLAC, Ogg: the reader is chosen by it);
// the rest is the file.

#include "dsp/IRCabProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Never destroyed, so the exit handler that removes it still finds it.
const juce::File& folder()
{
    static const juce::File* dir = [] {
        auto pattern = (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName()
                        + "/trubaxon-fuzz-ir-XXXXXX")
                           .toStdString();
        if (mkdtemp(pattern.data()) == nullptr)
            fail("cannot create a temporary folder");
        return new juce::File(pattern);
    }();
    static const bool removeAtExit = [] { return std::atexit([] { dir->deleteRecursively(); }) == 0; }();
    (void) removeAtExit;
    return *dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const extensions[] { ".wav", ".aiff", ".flac", ".ogg" };
    const auto file = folder().getChildFile(juce::String("ir") + extensions[data[0] % 4]);
    if (!file.replaceWithData(data + 1, size - 1))
        fail("cannot write the input file");

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    std::vector<std::vector<float>> workStore(5, std::vector<float>(block));
    float* work[5];
    for (int i = 0; i < 5; ++i)
        work[i] = workStore[static_cast<size_t>(i)].data();
    float knob = 0.5f;
    bool switches[2] { true, true };

    IRCabProcessor cab;
    cab.prepareToPlay(rate, block, &knob, work);
    const int status = cab.setFileName(0, file.getFullPathName());
    if (status < 0 || status > 4)
        fail("status code outside 0..4");

    std::vector<float> buffer(block);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int n = 0;; ++n)
    {
        for (int i = 0; i < block; ++i)
            buffer[static_cast<size_t>(i)] = i == 0 && n % 8 == 0 ? 1.0f : 0.0f;
        cab.processBlock(buffer.data(), rate, block, switches, &knob, work);
        for (float x : buffer)
            if (!std::isfinite(x))
                fail("output not finite");
        if (status != 0 || cab.isIRLoaded() || cab.hasIRLoadFailed())
            break;
        if (std::chrono::steady_clock::now() > deadline)
            fail("the load did not settle within 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (cab.getLoadedResponseLength() > IRCabProcessor::maxResponseLength)
        fail("response longer than the bound");
    return 0;
}
