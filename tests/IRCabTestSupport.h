#pragma once

// Fixtures for the tests that drive an impulse-response cabinet alone (the cabinet's unit tests,
// its non-finite tests, the shared-response copy and the FFTW planner stress test): a private
// temporary folder, WAV files written byte by byte, and a rig that runs one cabinet like the
// processor does.

#include "dsp/IRCabProcessor.h"
#include "tests/ConvolutionTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace IRCabTestSupport
{
using namespace ConvolutionTestSupport;

// A fresh folder under the system's temporary folder, removed at the end of the test. ctest runs
// every test in its own process, many at once, and other build trees share the temporary folder:
// mkdtemp picks and creates the name in one step, so no two tests ever share (and delete) a folder.
// (Looking for a free name first and creating it afterwards lets two processes pick the same one.)
struct TempDir
{
    juce::File dir;
    // The folder is named label-XXXXXX, so that one left behind tells which test made it.
    explicit TempDir(const char* label = "trubaxon-ircab-test")
    {
        auto pattern = (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName() + "/"
                        + label + "-XXXXXX")
                           .toStdString();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder from " + pattern);
        dir = juce::File(pattern);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { dir.deleteRecursively(); }
    juce::File file(const juce::String& name) const { return dir.getChildFile(name); }
};

// Appends v as `bytes` little-endian bytes.
inline void appendLE(juce::MemoryBlock& m, juce::uint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        const char c = static_cast<char>((v >> (8 * i)) & 0xff);
        m.append(&c, 1);
    }
}

// Appends value(i) for i in [0, count) as `bytes` little-endian bytes each, in one append: a block
// grown a value at a time is copied whole at each step under AddressSanitizer, minutes for a long
// response.
template <typename Value>
inline void appendAllLE(juce::MemoryBlock& m, size_t count, int bytes, Value&& value)
{
    const auto width = static_cast<size_t>(bytes);
    std::vector<char> data(count * width);
    for (size_t i = 0; i < count; ++i)
    {
        const juce::uint32 v = value(i);
        for (size_t b = 0; b < width; ++b)
            data[i * width + b] = static_cast<char>((v >> (8 * b)) & 0xff);
    }
    m.append(data.data(), data.size());
}

// The "fmt " chunk's format tags.
constexpr juce::uint32 wavFormatPcm = 1;
constexpr juce::uint32 wavFormatFloat = 3;

// The RIFF header, the "fmt " chunk and the "data" chunk's header of a mono WAV whose frames
// take bitsPerSample bits; `trailingBytes` (other chunks) follow the data.
inline void appendMonoWavHeader(juce::MemoryBlock& m, juce::uint32 formatTag, juce::uint32 bitsPerSample, int rate,
                                juce::uint32 dataBytes, juce::uint32 trailingBytes = 0)
{
    const juce::uint32 frameBytes = bitsPerSample / 8;
    m.append("RIFF", 4);
    appendLE(m, 4 + 24 + 8 + dataBytes + trailingBytes, 4);
    m.append("WAVEfmt ", 8);
    appendLE(m, 16, 4);
    appendLE(m, formatTag, 2);
    appendLE(m, 1, 2); // mono
    appendLE(m, static_cast<juce::uint32>(rate), 4);
    appendLE(m, static_cast<juce::uint32>(rate) * frameBytes, 4);
    appendLE(m, frameBytes, 2);
    appendLE(m, bitsPerSample, 2);
    m.append("data", 4);
    appendLE(m, dataBytes, 4);
}

// A mono WAV of 32-bit IEEE floats, written byte by byte: the samples land in the file exactly
// as given, NaN and infinities included.
inline juce::File writeFloatWav(const juce::File& f, const std::vector<float>& samples, int rate)
{
    juce::MemoryBlock m;
    appendMonoWavHeader(m, wavFormatFloat, 32, rate, static_cast<juce::uint32>(samples.size() * 4));
    appendAllLE(m, samples.size(), 4, [&samples](size_t i) {
        juce::uint32 bits;
        std::memcpy(&bits, &samples[i], 4);
        return bits;
    });
    if (!f.replaceWithData(m.getData(), m.getSize()))
        throw std::runtime_error("cannot write " + f.getFullPathName().toStdString());
    return f;
}

// Drives one cabinet like the processor does: block size, lent work buffers, switches and knob.
// prepare sets the rate and the block size; every test names its own.
struct Rig
{
    IRCabProcessor cab;
    double rate = 48000.0;
    int blockSize = 512;
    std::vector<std::vector<float>> workStore;
    float* work[5] {};
    bool switches[2] { true, false };
    float knob = 0.5f;

    void prepare(double sampleRate, int block)
    {
        rate = sampleRate;
        blockSize = block;
        workStore.assign(5, std::vector<float>(static_cast<size_t>(12 * block), 0.0f));
        for (int i = 0; i < 5; ++i)
            work[i] = workStore[static_cast<size_t>(i)].data();
        float k = knob;
        cab.prepareToPlay(rate, blockSize, &k, work);
    }

    void process(float* buffer, int n)
    {
        float k = knob;
        bool sw[2] { switches[0], switches[1] };
        cab.processBlock(buffer, rate, n, sw, &k, work);
    }

    // As one block, whatever its length.
    std::vector<float> process(std::vector<float> block)
    {
        process(block.data(), static_cast<int>(block.size()));
        return block;
    }

    // In blocks of blockSize.
    std::vector<float> run(std::vector<float> x)
    {
        for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t>(blockSize))
            process(x.data() + pos, static_cast<int>(std::min<size_t>(static_cast<size_t>(blockSize), x.size() - pos)));
        return x;
    }

    // Feeds silence until the accepted file's engine runs alone; bounded, so a fault fails
    // instead of hanging.
    bool waitUntilLoaded(std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        return feedSilenceUntil([this] { return cab.isIRLoaded(); }, timeout);
    }

    // Feeds silence until the loader gave up on the latest load (bounded).
    bool waitUntilLoadFailed(std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        return feedSilenceUntil([this] { return cab.hasIRLoadFailed(); }, timeout);
    }

private:
    template <typename Done>
    bool feedSilenceUntil(Done done, std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<float> silence(static_cast<size_t>(blockSize));
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::fill(silence.begin(), silence.end(), 0.0f);
            process(silence.data(), blockSize);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};
} // namespace IRCabTestSupport
