#pragma once

#include <juce_core/juce_core.h>

// Why a preset file or a state chunk was, or was not, loaded. Each cause has its own message, so
// that a user who cannot load a file learns what is wrong with it.
enum class PresetFileStatus
{
    loaded,
    // The file itself.
    notFound,
    notRegularFile,   // a folder, a device, a pipe or a socket
    permissionDenied,
    tooLarge,
    nameNotUtf8,
    readError,
    // The state chunk's frame ("VC2!", a length, the text, a zero byte).
    notAStateChunk,
    chunkIsXmlText,
    chunkIsUtf16Text,
    chunkTooShort,
    chunkBadLength,
    chunkTruncated,
    // The text.
    empty,
    textNotUtf8,
    xmlHasDtd,
    xmlTooDeep,
    notXml,
    // A document of another program, or one of ours that holds nothing to load.
    notAPreset
};

// A phrase that follows the file's name, e.g. "does not exist".
juce::String describePresetFileStatus(PresetFileStatus status);
