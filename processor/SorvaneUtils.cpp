#include "processor/SorvaneUtils.h"
#include <cstring>

#include <algorithm>
#include <cstdlib>

namespace SorvaneUtils
{
namespace
{
std::vector<int> splitVersion(const juce::String& version)
{
    std::vector<int> parts;
    if (version.isEmpty())
        return parts;
    juce::StringArray tokens;
    tokens.addTokens(version, ".", "");
    for (const auto& token : tokens)
        parts.push_back(std::atoi(token.toRawUTF8()));
    return parts;
}

void setNormalised(juce::AudioProcessorValueTreeState& state, const juce::String& id, float normalised)
{
    if (auto* parameter = state.getParameter(id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(normalised);
        parameter->endChangeGesture();
    }
}
} // namespace

int compareVersions(const juce::String& a, const juce::String& b)
{
    const auto partsA = splitVersion(a);
    const auto partsB = splitVersion(b);
    const auto count = std::max(partsA.size(), partsB.size());
    for (size_t i = 0; i < count; ++i)
    {
        const int x = i < partsA.size() ? partsA[i] : 0;
        const int y = i < partsB.size() ? partsB[i] : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

void setParamValue(juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    setNormalised(state, id, std::clamp(value, 0.0f, 1.0f));
}

void setParamIntValue(juce::AudioProcessorValueTreeState& state, const juce::String& id, int value, int maxValue)
{
    if (maxValue < 1)
        return; // no integer range to map onto
    const int clamped = std::clamp(value, 0, maxValue);
    setNormalised(state, id, std::clamp(static_cast<float>(clamped) / static_cast<float>(maxValue), 0.0f, 1.0f));
}

void setParamState(juce::AudioProcessorValueTreeState& state, const juce::String& id, bool on)
{
    setNormalised(state, id, on ? 1.0f : 0.0f);
}

int getLastDigitsFromString(const juce::String& s)
{
    const int length = s.length();
    int start = length;
    while (start > 0)
    {
        const auto ch = s[start - 1];
        if (ch < '0' || ch > '9')
            break;
        --start;
    }
    if (start == length)
        return 0;
    // Read in place: the parameter ids' roles are parsed with this once, into a table, but an id
    // that is not in the table is parsed when parameterChanged gets it, which may be on the audio
    // thread, where a substring's copy would allocate.
    return std::atoi((s.getCharPointer() + start).getAddress());
}

bool isValidUtf8(const void* data, size_t n)
{
    const auto* s = static_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < n)
    {
        const unsigned char c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        juce::uint32 cp = 0;
        if (c >= 0xC2 && c <= 0xDF)
        {
            extra = 1;
            cp = c & 0x1Fu;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            cp = c & 0x0Fu;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            cp = c & 0x07u;
        }
        else
        {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned char next = s[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (overlong || surrogate || cp > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

bool isValidUtf8(const juce::String& text)
{
    // The raw bytes up to the terminator: JUCE's own byte count decodes, and stops early at a
    // malformed sequence that decodes to 0 (an overlong NUL).
    const char* raw = text.toRawUTF8();
    return isValidUtf8(raw, std::strlen(raw));
}
} // namespace SorvaneUtils
