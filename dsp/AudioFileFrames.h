#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

// What an audio file's size says about its length. JUCE's WAV and AIFF readers believe the length
// a header declares and fill what the file does not hold with zeros, so a header of 60 bytes can
// ask for a billion frames. The impulse-response loader and the headless host both bound a file
// by this one rule before they allocate for it or read it.
namespace AudioFileFrames
{
// The frames a file can hold: the length its header declares, but no more than the bytes after
// the format's smallest possible header hold (WAV: RIFF, fmt and data chunk headers, 44 bytes;
// AIFF: FORM, COMM and SSND, 54). Compressed formats keep their declared length: their size says
// nothing of it, and their readers (as this project builds JUCE) fail a read that meets the
// stream's end before it, so the loader reads no more than maxFileFrames of them and the host
// reads them in pieces as far as they really go. A frame of less than a byte (0 bits, or fewer
// than 8 in all) is no audio the readers can step through: JUCE's readers divide by the frame's
// byte count, so such a file holds none.
inline juce::int64 framesTheSizeHolds(const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    juce::int64 frames = reader.lengthInSamples;
    const auto& format = reader.getFormatName();
    const juce::int64 bytesPerFrame = static_cast<juce::int64>(reader.numChannels) * reader.bitsPerSample / 8;
    const juce::int64 smallestHeader = format == "WAV file" ? 44 : format == "AIFF file" ? 54 : -1;
    if (smallestHeader >= 0)
        frames = bytesPerFrame < 1 ? 0 : std::min(frames, std::max<juce::int64>(fileSize - smallestHeader, 0) / bytesPerFrame);
    return std::max<juce::int64>(frames, 0);
}
} // namespace AudioFileFrames
