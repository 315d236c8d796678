/*
 * Turns each PresetFileStatus into the phrase that follows a file's name in a message, so a file
 * "Lead" with notFound reads "Lead does not exist".
 */
#include "processor/PresetFileStatus.h"

juce::String describePresetFileStatus(PresetFileStatus status)
{
    // There is no default case, so every enumerator returns from inside the switch, and a
    // compiler's switch warning can flag a new enumerator that has no phrase yet.
    switch (status)
    {
    // loaded has a phrase too, so a success message uses the same sentence frame as a failure.
    case PresetFileStatus::loaded: return "was loaded";
    case PresetFileStatus::notFound: return "does not exist";
    case PresetFileStatus::notRegularFile: return "is not a regular file (a folder, a device or a pipe)";
    case PresetFileStatus::permissionDenied: return "cannot be read: permission denied";
    case PresetFileStatus::tooLarge: return "is too large to be a preset or a state";
    case PresetFileStatus::nameNotUtf8: return "has a name that is not valid UTF-8, so it cannot be opened by that name";
    case PresetFileStatus::readError: return "could not be read";
    case PresetFileStatus::notAStateChunk: return "is not a state chunk (it does not begin with \"VC2!\")";
    case PresetFileStatus::chunkIsXmlText: return "holds XML text, not a state chunk";
    case PresetFileStatus::chunkIsUtf16Text: return "holds UTF-16 text, not a state chunk";
    case PresetFileStatus::chunkTooShort: return "is too short to be a state chunk";
    case PresetFileStatus::chunkBadLength: return "is a state chunk that declares no text";
    case PresetFileStatus::chunkTruncated: return "is a state chunk that is cut short (it holds less than it declares)";
    case PresetFileStatus::empty: return "is empty";
    case PresetFileStatus::textNotUtf8: return "holds text that is not UTF-8";
    case PresetFileStatus::xmlHasDtd: return "holds a document type declaration (DTD), which is refused";
    case PresetFileStatus::xmlTooDeep: return "holds XML nested deeper than 32 levels, which is refused";
    case PresetFileStatus::notXml: return "holds no well-formed XML";
    case PresetFileStatus::notAPreset: return "is not a Trubaxon preset or state";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to
    // PresetFileStatus.
    return "could not be loaded";
}
