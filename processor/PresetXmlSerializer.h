#pragma once

#include "processor/NonParamState.h"
#include "processor/ParameterIds.h"
#include "processor/PresetFileStatus.h"
#include "processor/PresetLoadResult.h"
#include "processor/SafeFileIO.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>

// Writer and reader of the state document: the root "TrubaxonState" with "format" and
// "version", the parameter state as "Parameters" and the impulse-response paths and codes as
// "NonParams". The reader also takes the older layouts that carry a "Preset" tree.
//
// The same document is stored in the host's project (one line, inside the state chunk) and in
// preset files. Both arrive from outside, so text is checked before JUCE's parser sees it.
class PresetXmlSerializer
{
public:
    using LoadResult = PresetLoadResult;

    static const juce::Identifier rootNodeId;       // "TrubaxonState"
    static const juce::Identifier parametersNodeId; // "Parameters"
    static const juce::Identifier nonParamsNodeId;  // "NonParams"
    static const juce::Identifier cabFileNodeId;    // "CabFile"
    static const juce::Identifier formatPropId;     // "format"
    static const juce::Identifier versionPropId;    // "version"
    static const juce::Identifier channelPropId;    // "channel"
    static const juce::Identifier fileIndexPropId;  // "file"
    static const juce::Identifier fileNamePropId;   // "name"
    static const juce::Identifier fileErrorPropId;  // "error"

    static constexpr int currentFormat = 2;

    // Limits for text from outside. A real state is a few kilobytes and three levels deep.
    static constexpr size_t maxDocumentBytes = 1u << 20;
    static constexpr int maxElementDepth = 32;

    // The state document of the current parameters and impulse-response paths; never null.
    std::unique_ptr<juce::XmlElement> createPluginStateXml(juce::AudioProcessorValueTreeState& parameterState,
                                                           const ParameterIds& parameterIds,
                                                           const NonParamState& nonParamState) const;

    // Applies a document of any known layout; changes the parameter state and NonParamState
    // only. The caller suppresses the processor's parameter notifications meanwhile and then
    // hands the result to TorlinAudioProcessor::applyPresetLoadResult.
    LoadResult loadRoutedXml(const juce::XmlElement& document, juce::AudioProcessorValueTreeState& parameterState,
                             const ParameterIds& parameterIds, NonParamState& nonParamState) const;

    // The state chunk: "VC2!", the little-endian 32-bit byte length N of the text, the document
    // as one line of UTF-8 text, a zero byte (JUCE's copyXmlToBinary layout).
    static void writeStateChunk(const juce::XmlElement& document, juce::MemoryBlock& destData);
    // The document of a chunk, or null for a short chunk, another magic, N <= 0 or unusable text.
    // Never reads beyond sizeInBytes. `why`, when given, receives the cause of a null result.
    static std::unique_ptr<juce::XmlElement> parseStateChunk(const void* data, int sizeInBytes,
                                                             PresetFileStatus* why = nullptr);

    // The document element of untrusted UTF-8 text (ending at numBytes or at a zero byte), or null
    // when the text is too long, not UTF-8, holds a DTD, an entity JUCE's parser mishandles, or
    // elements nested deeper than maxElementDepth, or does not parse.
    // `why`, when given, receives the cause of a null result.
    static std::unique_ptr<juce::XmlElement> parseXmlText(const char* text, size_t numBytes,
                                                          PresetFileStatus* why = nullptr);
    // As parseXmlText for the bytes of a file: a UTF-8 or UTF-16 byte-order mark is honoured.
    static std::unique_ptr<juce::XmlElement> parseXmlBytes(const void* data, size_t numBytes,
                                                           PresetFileStatus* why = nullptr);
    // The document element of a preset file, or null (no such file, not a regular file, not
    // readable, too large, not XML), with the cause in `why` when given. A pipe or a device is
    // refused without being waited for.
    static std::unique_ptr<juce::XmlElement> parseXmlFile(const juce::File& file, PresetFileStatus* why = nullptr);
    // The largest preset file read: the largest document in UTF-16 with its byte-order mark.
    static constexpr size_t maxFileBytes = 2 * maxDocumentBytes + 2;

    // A preset file's text: XML declaration, lines wrapped at 60 columns, CR LF line ends.
    static void writeXmlText(const juce::XmlElement& document, juce::OutputStream& out);
    // Writes the text through a temporary file that replaces the target only once every byte is
    // on the disk, so a failed save (a full disk, say) leaves the previous file as it was. The
    // result's message says what failed. `calls` lets a test make the file system fail.
    static juce::Result writeXmlFile(const juce::XmlElement& document, const juce::File& file,
                                     SafeFileIO::FileSystemCalls& calls = SafeFileIO::FileSystemCalls::system());
};
