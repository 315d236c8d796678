// Sample formats JUCE's readers cannot decode, and compressed files that hold less than they
// declare: every file gives its exact samples or is refused, to the readers' callers (the
// headless host, the impulse-response cabinet) alike. The files are written byte by byte here, so
// the expected samples are known without any reader.

#include "dsp/AudioSampleFormat.h"
#include "tests/IRCabTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace IRCabTestSupport;

namespace
{
// Whole numbers k in -128..127 standing for k / 128: exact at every depth.
std::vector<int> testValues(int n)
{
    std::vector<int> k;
    for (int i = 0; i < n; ++i)
        k.push_back(std::clamp(static_cast<int>(std::lround(127.0 * std::sin(0.3 * i))) - (i % 5 == 0 ? 1 : 0), -128, 127));
    return k;
}

void appendBE(juce::MemoryBlock& m, juce::uint64 v, int bytes)
{
    for (int i = bytes; --i >= 0;)
    {
        const char c = static_cast<char>(i < 8 ? (v >> (8 * i)) & 0xff : 0);
        m.append(&c, 1);
    }
}

enum class Container
{
    wav,
    aiff
};

struct Format
{
    bool floatingPoint;
    int bits;
};

// One sample of value k / 128 in `bytes` bytes: an integer in the top bits (8-bit WAV unsigned),
// a float as 32 or 64-bit IEEE cut or widened to size.
juce::uint64 encode(Container c, Format f, int k, int bytes)
{
    if (f.floatingPoint)
    {
        if (f.bits == 64)
        {
            const double d = k / 128.0;
            juce::uint64 v;
            std::memcpy(&v, &d, 8);
            return v;
        }
        const float x = static_cast<float>(k) / 128.0f;
        juce::uint32 v;
        std::memcpy(&v, &x, 4);
        return c == Container::wav ? v : static_cast<juce::uint64>(v) >> (8 * (4 - std::min(bytes, 4)));
    }
    if (c == Container::wav && bytes == 1)
        return static_cast<juce::uint64>(k + 128);
    return static_cast<juce::uint64>(static_cast<juce::int64>(k) * (juce::int64 { 1 } << (8 * bytes - 8)));
}

// A file of the interleaved values with `channels` channels at 48 kHz.
juce::File writeAudio(const juce::File& file, Container c, Format f, int channels, const std::vector<int>& values)
{
    const int bytes = (f.bits + 7) / 8;
    juce::MemoryBlock data;
    for (int k : values)
    {
        const auto v = encode(c, f, k, bytes);
        if (c == Container::wav)
        {
            appendLE(data, static_cast<juce::uint32>(v), std::min(bytes, 4));
            appendLE(data, static_cast<juce::uint32>(v >> 32), bytes - std::min(bytes, 4));
        }
        else
            appendBE(data, v, bytes);
    }
    const auto frames = static_cast<juce::uint32>(values.size()) / static_cast<juce::uint32>(channels);
    const auto size = static_cast<juce::uint32>(data.getSize());

    juce::MemoryBlock m;
    if (c == Container::wav)
    {
        m.append("RIFF", 4);
        appendLE(m, 36 + size, 4);
        m.append("WAVEfmt ", 8);
        appendLE(m, 16, 4);
        appendLE(m, f.floatingPoint ? wavFormatFloat : wavFormatPcm, 2);
        appendLE(m, static_cast<juce::uint32>(channels), 2);
        appendLE(m, 48000, 4);
        appendLE(m, 48000u * static_cast<juce::uint32>(bytes * channels), 4);
        appendLE(m, static_cast<juce::uint32>(bytes * channels), 2);
        appendLE(m, static_cast<juce::uint32>(f.bits), 2);
        m.append("data", 4);
        appendLE(m, size, 4);
    }
    else
    {
        // AIFF for integers, AIFF-C with "fl32"/"fl64" for floats.
        const juce::uint32 commBytes = f.floatingPoint ? 24 : 18;
        m.append("FORM", 4);
        appendBE(m, 4 + 8 + commBytes + 16 + size, 4);
        m.append(f.floatingPoint ? "AIFC" : "AIFF", 4);
        m.append("COMM", 4);
        appendBE(m, commBytes, 4);
        appendBE(m, static_cast<juce::uint64>(channels), 2);
        appendBE(m, frames, 4);
        appendBE(m, static_cast<juce::uint64>(f.bits), 2);
        appendBE(m, 0x400e, 2);                           // 48000 as an 80-bit float: 2^15 ...
        appendBE(m, juce::uint64 { 0xbb80 } << 48, 8);    // ... times 48000 / 2^15
        if (f.floatingPoint)
        {
            m.append(f.bits == 64 ? "fl64" : "fl32", 4);
            appendBE(m, 0, 2); // an empty name, padded
        }
        m.append("SSND", 4);
        appendBE(m, 8 + size, 4);
        appendBE(m, 0, 8); // offset, block size
    }
    m.append(data.getData(), data.getSize());
    if (!file.replaceWithData(m.getData(), m.getSize()))
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
    return file;
}

// The formats tried: every integer depth from 8 to 32 bits, and floats of 16, 24, 32 and 64 bits.
std::vector<Format> formatsTried()
{
    std::vector<Format> formats;
    for (int bits = 8; bits <= 32; ++bits)
        formats.push_back({ false, bits });
    for (int bits : { 16, 24, 32, 64 })
        formats.push_back({ true, bits });
    return formats;
}

bool decodable(Format f)
{
    return f.floatingPoint ? f.bits == 32 : f.bits % 8 == 0;
}

std::string name(Container c, Format f)
{
    return std::string(c == Container::wav ? "WAV " : "AIFF ") + std::to_string(f.bits)
           + (f.floatingPoint ? "-bit float" : "-bit integer");
}

std::unique_ptr<juce::AudioFormatReader> readerFor(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

// A FLAC file of 42 bytes: STREAMINFO alone, declaring `frames` frames of 16-bit audio.
juce::File writeForgedFlac(const juce::File& file, juce::uint64 frames, int channels)
{
    juce::MemoryBlock m;
    m.append("fLaC", 4);
    appendBE(m, 0x80000022, 4);      // the last metadata block: STREAMINFO, 34 bytes
    appendBE(m, 0x10001000, 4);      // block sizes 4096 to 4096
    appendBE(m, 0, 6);               // frame sizes unknown
    appendBE(m, (juce::uint64 { 48000 } << 44) | (static_cast<juce::uint64>(channels - 1) << 41) | (juce::uint64 { 15 } << 36)
                    | frames, 8);
    appendBE(m, 0, 16);              // MD5 unknown
    if (!file.replaceWithData(m.getData(), m.getSize()))
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
    return file;
}
} // namespace

TEST(SampleFormat, ReadersGiveEveryDepthExactlyOrRefuseIt)
{
    TempDir tmp("trubaxon-sample-format-test");
    const auto values = testValues(600);
    for (auto container : { Container::wav, Container::aiff })
        for (const auto format : formatsTried())
        {
            SCOPED_TRACE(name(container, format));
            const auto file = writeAudio(tmp.file(container == Container::wav ? "in.wav" : "in.aif"), container, format, 2, values);

            const auto declared = AudioSampleFormat::ofFile(file);
            EXPECT_EQ(declared.isDecodable(), decodable(format));
            EXPECT_EQ(declared.describe(), juce::String(format.bits) + (format.floatingPoint ? "-bit floating point" : "-bit integer PCM"));

            const auto reader = readerFor(file);
            if (!decodable(format))
            {
                EXPECT_EQ(reader, nullptr);
                continue;
            }
            ASSERT_NE(reader, nullptr);
            ASSERT_EQ(reader->lengthInSamples, 300);
            // Filled with a marker first: a reader that leaves the buffer alone shows.
            juce::AudioBuffer<float> audio(2, 300);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(audio.getWritePointer(c), 7.0f, 300);
            ASSERT_TRUE(reader->read(&audio, 0, 300, 0, true, true));
            for (int i = 0; i < 300; ++i)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(audio.getSample(c, i), static_cast<float>(values[static_cast<size_t>(2 * i + c)]) / 128.0f)
                        << "frame " << i << ", channel " << c;
        }
}

TEST(SampleFormat, CabinetRefusesEveryDepthItCannotDecodeWhenChosenAndWhenLoaded)
{
    TempDir tmp("trubaxon-sample-format-test");
    // Two taps, at 0 and 3: the cabinet's output of an impulse is them, times the cabinet's gain.
    std::vector<int> taps(64, 0);
    taps[0] = 64;
    taps[3] = -32;
    std::vector<float> h;
    for (int k : taps)
        h.push_back(static_cast<float>(k) / 128.0f);
    const double gain = cabinetGain(h);

    for (auto container : { Container::wav, Container::aiff })
        for (const auto format : formatsTried())
        {
            SCOPED_TRACE(name(container, format));
            const auto file = writeAudio(tmp.file(juce::String("ir-") + juce::String(format.bits) + (format.floatingPoint ? "f" : "i")
                                                  + (container == Container::wav ? ".wav" : ".aif")),
                                         container, format, 1, taps);
            Rig rig;
            rig.prepare(48000.0, 128);
            if (!decodable(format))
            {
                EXPECT_EQ(rig.cab.setFileName(0, file.getFullPathName()), IRCabProcessor::statusNoAudio);
                continue;
            }
            ASSERT_EQ(rig.cab.setFileName(0, file.getFullPathName()), IRCabProcessor::statusOk);
            ASSERT_TRUE(rig.waitUntilLoaded());
            std::vector<float> block(128, 0.0f);
            block[0] = 1.0f;
            const auto out = rig.process(block);
            EXPECT_NEAR(out[0], gain * h[0], 1e-6);
            EXPECT_NEAR(out[3], gain * h[3], 1e-6);
            EXPECT_NEAR(out[1], 0.0, 1e-6);
        }

    // Accepted as 16-bit, then replaced by the same taps at 20 bits before the load: the loader
    // refuses it too, and the cabinet does not play it (as silence or otherwise).
    const auto swapped = writeAudio(tmp.file("swapped.wav"), Container::wav, { false, 16 }, 1, taps);
    Rig rig;
    rig.prepare(48000.0, 128);
    ASSERT_EQ(rig.cab.setFileName(0, swapped.getFullPathName()), IRCabProcessor::statusOk);
    writeAudio(swapped, Container::wav, { false, 20 }, 1, taps);
    EXPECT_TRUE(rig.waitUntilLoadFailed());
    EXPECT_FALSE(rig.cab.isIRLoaded());
}

// A FLAC file that declares more frames than it holds: the reader fails the read that meets the
// stream's end and tells how many frames there were; the cabinet's loader refuses the file
// instead of playing the zeros the reader would put in its place.
TEST(SampleFormat, CompressedFileShorterThanDeclaredIsNeverReadAsSilence)
{
    TempDir tmp("trubaxon-sample-format-test");
    for (int channels : { 1, 2 })
        for (juce::uint64 frames : { juce::uint64 { 100000 }, juce::uint64 { 1 } << 30 })
        {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
            const auto file = writeForgedFlac(tmp.file("forged.flac"), frames, channels);
            const auto reader = readerFor(file);
            ASSERT_NE(reader, nullptr);
            ASSERT_EQ(reader->lengthInSamples, static_cast<juce::int64>(frames));
            juce::AudioBuffer<float> audio(channels, 4096);
            EXPECT_FALSE(reader->read(&audio, 0, 4096, 0, true, true));
            EXPECT_EQ(reader->lengthInSamples, 0);
        }

    // A real file, written by JUCE's FLAC writer and cut inside its second block.
    const auto whole = tmp.file("whole.flac");
    const auto values = testValues(6000);
    {
        juce::AudioBuffer<float> audio(1, 6000);
        for (int i = 0; i < 6000; ++i)
            audio.setSample(0, i, static_cast<float>(values[static_cast<size_t>(i)]) / 128.0f);
        auto stream = whole.createOutputStream();
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::FlacAudioFormat().createWriterFor(stream.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, 6000));
    }
    juce::AudioBuffer<float> wholeAudio(1, 6000);
    {
        const auto reader = readerFor(whole);
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(reader->read(&wholeAudio, 0, 6000, 0, true, true));
        EXPECT_EQ(reader->lengthInSamples, 6000);
        // The writer scales by 32767: the values come back within a step of 16 bits.
        for (int i = 0; i < 6000; ++i)
            ASSERT_NEAR(wholeAudio.getSample(0, i), static_cast<float>(values[static_cast<size_t>(i)]) / 128.0f, 1.0 / 32768) << i;
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    const auto cut = tmp.file("cut.flac");
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() - 200));
    {
        const auto reader = readerFor(cut);
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> audio(1, 6000);
        EXPECT_FALSE(reader->read(&audio, 0, 6000, 0, true, true));
        EXPECT_EQ(reader->lengthInSamples, 4096);
        // What it held reads as the whole file's start.
        ASSERT_TRUE(reader->read(&audio, 0, 4096, 0, true, true));
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(audio.getSample(0, i), wholeAudio.getSample(0, i)) << i;
    }

    // As an impulse response: accepted by its header, refused by the loader.
    const auto forged = writeForgedFlac(tmp.file("forged-ir.flac"), juce::uint64 { 1 } << 30, 1);
    Rig rig;
    rig.prepare(48000.0, 128);
    ASSERT_EQ(rig.cab.setFileName(0, forged.getFullPathName()), IRCabProcessor::statusOk);
    EXPECT_TRUE(rig.waitUntilLoadFailed());
    EXPECT_FALSE(rig.cab.isIRLoaded());
}
