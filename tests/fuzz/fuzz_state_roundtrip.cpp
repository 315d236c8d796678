// Drives a fresh processor through its own operations (parameter values as a host sets them,
// channel switches, impulse-response paths of any bytes, code points and length) and checks that
// the state it ends in saves, as the host's state chunk and as a preset file, and loads back
// identical into a fresh processor.
#include "tests/StateRoundTrip.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The bytes up to the first zero byte, kept as they are. (JUCE 7.0.5's String(CharPointer_UTF8)
// sizes its copy by the decoded characters and then copies the bytes: malformed UTF-8 overruns
// it. fromUTF8 with a length copies the bytes.)
juce::String rawBytes(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.c_str(), static_cast<int>(std::strlen(bytes.c_str())));
}

juce::String fuzzedPath(FuzzedDataProvider& in)
{
    const bool absolute = in.ConsumeBool();
    juce::String path = absolute ? "/" : "";
    switch (in.ConsumeIntegralInRange<int>(0, 2))
    {
        case 0:
        {
            // Bytes as a file system hands them over, held by JUCE without checking.
            const auto bytes = in.ConsumeRandomLengthString(8192);
            return path + rawBytes(bytes);
        }
        case 1:
        {
            // Any 32-bit values as characters: controls, surrogates, values above U+10FFFF.
            std::vector<juce::juce_wchar> characters;
            const int count = in.ConsumeIntegralInRange<int>(0, 64);
            for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
            {
                const auto c = static_cast<juce::juce_wchar>(in.ConsumeIntegral<std::uint32_t>());
                if (c != 0)
                    characters.push_back(c);
            }
            characters.push_back(0);
            return path + juce::String(juce::CharPointer_UTF32(characters.data()));
        }
        default:
        {
            // Long names around the longest path kept.
            const auto piece = in.ConsumeRandomLengthString(8);
            const int times = in.ConsumeIntegralInRange<int>(0, 6000);
            std::string bytes;
            for (int i = 0; i < times && bytes.size() < 20000; ++i)
                bytes += piece;
            return path + rawBytes(bytes);
        }
    }
}

const juce::File& presetFile()
{
    static const juce::TemporaryFile file { ".sorv" };
    return file.getFile();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    auto p = StateRoundTrip::makeProcessor();
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 3))
        {
            case 0:
            {
                const int index = in.ConsumeIntegral<std::uint8_t>();
                // A host sends normalised values; some send values outside 0..1.
                const float value = in.ConsumeBool() ? in.ConsumeProbability<float>()
                                                     : in.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f);
                StateRoundTrip::setParameter(*p, index, value);
                break;
            }
            case 1:
                StateRoundTrip::selectChannel(*p, in.ConsumeIntegralInRange<int>(0, 2));
                break;
            default:
            {
                const int channel = in.ConsumeIntegralInRange<int>(0, 2);
                p->setCabFileName(channel, fuzzedPath(in));
                break;
            }
        }
    }
    const auto failure = StateRoundTrip::check(*p, presetFile());
    if (failure.isNotEmpty())
    {
        std::fprintf(stderr, "round trip failed: %s\n", failure.toRawUTF8());
        std::abort();
    }
    return 0;
}
