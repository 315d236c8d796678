# Builds JUCE's juce_audio_formats from a copy in the build tree, with two mends of JUCE 7.0.5:
# no audio file may be played as memory its reader never filled, or as a length it does not hold.
#
# 1. The WAV and AIFF readers open integer PCM of any size and floating point of any size up to
#    32 bits (AIFF: of any size at all), but decode only 8, 16, 24 and 32-bit integers and 32-bit
#    floats: a 12, 20 or 28-bit file was read as success with the caller's buffer left as it was
#    (uninitialised memory, or silence), and 16 or 24-bit "floats" were handed out as integers
#    taken for floats. createReaderFor now refuses every sample format the reader cannot decode,
#    as it already refused more than 32 bits, and a frame size that is not its samples' (a
#    WAV header's byte rate can set it apart).
# 2. The FLAC and Ogg Vorbis readers fill with zeros what the stream does not deliver and report
#    success, so a 42-byte FLAC file declaring a billion frames read as a billion frames of
#    silence. A read that meets the stream's end before the length the header declares now fails,
#    and the reader's lengthInSamples is lowered to the frames the stream really delivered, so a
#    caller that reads in pieces learns both that the file ends early and where. (Reads past the
#    declared length still give zeros, as before.)
# Configure stops when a text to change is not found: another JUCE needs a new look at both mends.
#
# Call trubaxon_use_patched_juce_audio_formats() right after find_package(JUCE): every target
# that links juce_audio_formats (the shared code and through it the plug-in formats, tests, tools,
# fuzzers and sanitizer builds) then compiles the copy.

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/PatchJuceModules.cmake)

function(trubaxon_use_patched_juce_audio_formats)
    set(patch cmake/PatchJuceAudioFormats.cmake)
    set(wav codecs/juce_WavAudioFormat.cpp)
    set(aiff codecs/juce_AiffAudioFormat.cpp)
    set(flac codecs/juce_FlacAudioFormat.cpp)
    set(ogg codecs/juce_OggVorbisAudioFormat.cpp)
    _trubaxon_juce_module_copy(${patch} juce_audio_formats original patched ${wav} ${aiff} ${flac} ${ogg})

    # The sample formats both readers' copySampleData fills: 8, 16, 24 and 32-bit integers and
    # 32-bit floats, in frames of exactly their channels' samples.
    set(decodable [=[
// Added at build time by Trubaxon's cmake/PatchJuceAudioFormats.cmake. The only sample formats
// copySampleData fills: any other leaves the caller's buffer as it was and reports success.
static bool @NAME@ (unsigned int bitsPerSample, bool floatingPoint,
                    unsigned int numChannels, int bytesPerFrame) noexcept
{
    const bool decodable = floatingPoint ? bitsPerSample == 32
                                         : (bitsPerSample == 8 || bitsPerSample == 16
                                            || bitsPerSample == 24 || bitsPerSample == 32);
    return decodable && (int64) bytesPerFrame == (int64) numChannels * (int64) bitsPerSample / 8;
}

]=])

    # 1. WAV and AIFF refuse a sample format they cannot decode.
    file(READ "${original}/${wav}" content)
    set(anchor "AudioFormatReader* WavAudioFormat::createReaderFor (InputStream* sourceStream, bool deleteStreamIfOpeningFails)\n")
    string(REPLACE "@NAME@" "wavReaderDecodesSampleFormat" helper "${decodable}")
    _trubaxon_juce_replace(${patch} content ${wav} "${anchor}" "${helper}${anchor}")
    set(anchor "if (r->sampleRate > 0 && r->numChannels > 0 && r->bytesPerFrame > 0 && r->bitsPerSample <= 32)")
    _trubaxon_juce_replace(${patch} content ${wav} "${anchor}" "if (r->sampleRate > 0 && r->numChannels > 0 && r->bytesPerFrame > 0 && r->bitsPerSample <= 32
         && wavReaderDecodesSampleFormat (r->bitsPerSample, r->usesFloatingPointData, r->numChannels, r->bytesPerFrame))")
    _trubaxon_write_if_changed("${patched}/${wav}" "${content}")

    file(READ "${original}/${aiff}" content)
    set(anchor "AudioFormatReader* AiffAudioFormat::createReaderFor (InputStream* sourceStream, bool deleteStreamIfOpeningFails)\n")
    string(REPLACE "@NAME@" "aiffReaderDecodesSampleFormat" helper "${decodable}")
    _trubaxon_juce_replace(${patch} content ${aiff} "${anchor}" "${helper}${anchor}")
    set(anchor "if (w->sampleRate > 0 && w->numChannels > 0)")
    _trubaxon_juce_replace(${patch} content ${aiff} "${anchor}" "if (w->sampleRate > 0 && w->numChannels > 0
         && aiffReaderDecodesSampleFormat (w->bitsPerSample, w->usesFloatingPointData, w->numChannels, w->bytesPerFrame))")
    _trubaxon_write_if_changed("${patched}/${aiff}" "${content}")

    # 2. FLAC and Ogg Vorbis: a read that meets the stream's end inside the declared length fails.
    set(anchor [=[
        if (! remainingSamples.isEmpty())
            for (int i = numDestChannels; --i >= 0;)
                if (destSamples[i] != nullptr)
                    zeromem (destSamples[i] + startOffsetInDestBuffer + (remainingSamples.getStart() - startSampleInFile),
                             (size_t) remainingSamples.getLength() * sizeof (int));

        return true;
]=])
    set(replacement [=[
        if (! remainingSamples.isEmpty())
            for (int i = numDestChannels; --i >= 0;)
                if (destSamples[i] != nullptr)
                    zeromem (destSamples[i] + startOffsetInDestBuffer + (remainingSamples.getStart() - startSampleInFile),
                             (size_t) remainingSamples.getLength() * sizeof (int));

        // Added at build time by Trubaxon's cmake/PatchJuceAudioFormats.cmake. The stream ended
        // before the length its header declares: the zeros above are no audio of the file. The
        // reader's length becomes what the stream delivered, and the read fails.
        if (! remainingSamples.isEmpty() && remainingSamples.getStart() < lengthInSamples)
        {
            lengthInSamples = remainingSamples.getStart();
            return false;
        }

        return true;
]=])
    file(READ "${original}/${flac}" content)
    _trubaxon_juce_replace(${patch} content ${flac} "${anchor}" "${replacement}")
    _trubaxon_write_if_changed("${patched}/${flac}" "${content}")

    file(READ "${original}/${ogg}" content)
    _trubaxon_juce_replace(${patch} content ${ogg} "${anchor}" "${replacement}")
    # Ogg's reservoir counts as filled to its end whatever the decoder delivered: only what it
    # delivered counts now, so that the end of the stream shows above.
    set(anchor [=[
            if (numToRead > 0)
                reservoir.clear (offset, numToRead);
]=])
    _trubaxon_juce_replace(${patch} content ${ogg} "${anchor}" "${anchor}
            // Added at build time by Trubaxon's cmake/PatchJuceAudioFormats.cmake: only the
            // samples the decoder delivered are buffered.
            bufferedRange.setLength (offset);
")
    _trubaxon_write_if_changed("${patched}/${ogg}" "${content}")

    _trubaxon_juce_module_use_copy(${patch} juce_audio_formats "${original}" "${patched}")
endfunction()
