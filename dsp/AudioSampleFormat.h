#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

// The sample format a WAV or AIFF header declares, read from the header alone. JUCE's readers
// (as this project builds them) refuse a format they cannot decode without saying why; this names
// it, so that the user hears "20-bit integer PCM" instead of "cannot read".
namespace AudioSampleFormat
{
struct Declared
{
    enum class Kind
    {
        unknown,       // not a WAV or AIFF header, or one cut short before its format
        integer,       // linear PCM
        floatingPoint, // IEEE float
        other          // another encoding (a WAV format tag or an AIFF-C compression type)
    };

    Kind kind = Kind::unknown;
    int bits = 0;
    juce::String encoding; // for `other`: the WAV format tag or the AIFF-C compression type

    // The formats the readers decode: 8, 16, 24 and 32-bit integers and 32-bit floats.
    bool isDecodable() const
    {
        return kind == Kind::integer ? (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                                     : kind == Kind::floatingPoint && bits == 32;
    }

    // "20-bit integer PCM", "64-bit floating point", "WAV format 0x0006".
    juce::String describe() const
    {
        switch (kind)
        {
        case Kind::integer: return juce::String(bits) + "-bit integer PCM";
        case Kind::floatingPoint: return juce::String(bits) + "-bit floating point";
        case Kind::other: return encoding;
        case Kind::unknown: break;
        }
        return "an unknown sample format";
    }
};

// What the decodable formats are called in a message.
inline const char* decodableFormats()
{
    return "8, 16, 24 or 32-bit integer PCM, or 32-bit floating point";
}

namespace detail
{
inline std::uint32_t le(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = n; --i >= 0;)
        v = (v << 8) | p[i];
    return v;
}

inline std::uint32_t be(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline bool is(const std::uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// Four bytes of a header as text, with anything but printable ASCII shown as '?'.
inline juce::String printable(const std::uint8_t* p)
{
    juce::String text;
    for (int i = 0; i < 4; ++i)
        text << juce::String::charToString(p[i] >= 32 && p[i] < 127 ? static_cast<juce::juce_wchar>(p[i]) : '?');
    return text;
}

// Reads exactly n bytes at position, or fails.
inline bool readAt(juce::InputStream& in, juce::int64 position, std::uint8_t* dest, int n)
{
    return in.setPosition(position) && in.read(dest, n) == n;
}
} // namespace detail

// The sample format in the header of the stream (read from its start); unknown when it is no
// WAV (RIFF, RF64) or AIFF (AIFF, AIFF-C) header, or ends before the format.
inline Declared ofStream(juce::InputStream& in)
{
    using Kind = Declared::Kind;
    Declared result;
    std::uint8_t head[12];
    if (!detail::readAt(in, 0, head, 12))
        return result;
    using detail::is;
    const bool isWav = (is(head, "RIFF") || is(head, "RF64")) && is(head + 8, "WAVE");
    const bool isAiff = is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC"));
    if (!isWav && !isAiff)
        return result;

    const juce::int64 total = in.getTotalLength();
    for (juce::int64 pos = 12; pos + 8 <= total;)
    {
        std::uint8_t chunk[8];
        if (!detail::readAt(in, pos, chunk, 8))
            return result;
        const juce::int64 length = isWav ? detail::le(chunk + 4, 4) : detail::be(chunk + 4, 4);
        const juce::int64 body = pos + 8;

        if (isWav && is(chunk, "fmt "))
        {
            std::uint8_t f[40] = {};
            if (length < 16 || !detail::readAt(in, body, f, (int)juce::jmin<juce::int64>(length, 40)))
                return result;
            auto tag = detail::le(f, 2);
            if (tag == 0xfffe && length >= 40)
                tag = detail::le(f + 24, 2); // the sub-format's leading field
            result.bits = (int)detail::le(f + 14, 2);
            result.kind = tag == 1 ? Kind::integer : tag == 3 ? Kind::floatingPoint : Kind::other;
            if (result.kind == Kind::other)
                result.encoding = "WAV format 0x" + juce::String::toHexString((int)tag).paddedLeft('0', 4);
            return result;
        }
        if (isAiff && is(chunk, "COMM"))
        {
            std::uint8_t c[22] = {};
            if (length < 18 || !detail::readAt(in, body, c, (int)juce::jmin<juce::int64>(length, 22)))
                return result;
            result.bits = (int)detail::be(c + 6, 2);
            result.kind = Kind::integer;
            // JUCE reads the compression type of any COMM chunk longer than 18 bytes.
            if (length > 18)
            {
                const auto* type = c + 18;
                if (is(type, "fl32") || is(type, "FL32") || is(type, "fl64") || is(type, "FL64"))
                    result.kind = Kind::floatingPoint;
                else if (!is(type, "NONE") && !is(type, "twos") && !is(type, "sowt"))
                {
                    result.kind = Kind::other;
                    result.encoding = "AIFF-C compression '" + detail::printable(type) + "'";
                }
            }
            return result;
        }
        pos = body + length + (length & 1);
    }
    return result;
}

inline Declared ofFile(const juce::File& file)
{
    const auto in = file.createInputStream();
    return in != nullptr ? ofStream(*in) : Declared {};
}
} // namespace AudioSampleFormat
