#include "processor/PresetXmlSerializer.h"

#include "processor/LegacyTrubaxonPresetReader.h"
#include "processor/SorvaneUtils.h"
#include "processor/Trubaxon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>

const juce::Identifier PresetXmlSerializer::rootNodeId { "TrubaxonState" };
const juce::Identifier PresetXmlSerializer::parametersNodeId { "Parameters" };
const juce::Identifier PresetXmlSerializer::nonParamsNodeId { "NonParams" };
const juce::Identifier PresetXmlSerializer::cabFileNodeId { "CabFile" };
const juce::Identifier PresetXmlSerializer::formatPropId { "format" };
const juce::Identifier PresetXmlSerializer::versionPropId { "version" };
const juce::Identifier PresetXmlSerializer::channelPropId { "channel" };
const juce::Identifier PresetXmlSerializer::fileIndexPropId { "file" };
const juce::Identifier PresetXmlSerializer::fileNamePropId { "name" };
const juce::Identifier PresetXmlSerializer::fileErrorPropId { "error" };

namespace
{
constexpr int numChannels = NonParamState::numChannels;
constexpr juce::uint32 stateChunkMagic = 0x21324356; // "VC2!" read as a little-endian integer
const juce::Identifier paramNodeId { "PARAM" };      // JUCE's parameter-state child type
const juce::Identifier paramIdPropId { "id" };
const juce::Identifier paramValuePropId { "value" };

//==============================================================================
// Checks on untrusted text before JUCE's XmlDocument sees it. JUCE 7.0.5's parser recurses once
// per nesting level with no limit, expands DTD entities without a limit (and may read files named
// by an external DTD), turns an unknown entity whose name starts with '<' into parsed elements,
// steps past the end of the text on a "&#x" cut off by the end of input, and loops forever on a
// processing instruction followed by text inside an element. Our own writer never produces any
// of this, so such text is refused whole.
//
// A character reference is another matter: JUCE writes every character outside printable ASCII
// as one, so a path holding a character no text can carry (a file-name byte sequence JUCE
// decoded to a value above U+10FFFF) comes back as such a reference. Only the attribute that
// holds it is refused, later, not the document.

struct TextView
{
    const char* s;
    size_t n;

    char at(size_t i) const { return i < n ? s[i] : '\0'; }

    bool startsWithAt(size_t i, const char* literal) const
    {
        const size_t length = std::strlen(literal);
        return i <= n && n - i >= length && std::memcmp(s + i, literal, length) == 0;
    }

    // Position of literal at or after i, or n when it does not occur.
    size_t find(size_t i, const char* literal) const
    {
        for (; i < n; ++i)
            if (startsWithAt(i, literal))
                return i;
        return n;
    }
};

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == ':' || c == '.';
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Code point that stands for a character reference JUCE's parser would not read back faithfully:
// one to 0 (dropped), one beyond 32 bits or with more digits than the parser takes (cut), one
// above U+10FFFF. It lies outside Unicode, so the attribute that holds it is refused as a whole.
constexpr juce::uint32 refusedCharacter = 0x110000;

// The text with every complete numeric character reference rewritten as "&#N;", N decimal: the
// referenced character when it is 1 to U+10FFFF, refusedCharacter otherwise. Everything else is
// copied unchanged.
std::string withCanonicalCharacterReferences(const char* text, size_t length)
{
    std::string out;
    out.reserve(length);
    size_t i = 0;
    while (i < length)
    {
        const char c = text[i];
        if (c != '&' || i + 1 >= length || text[i + 1] != '#')
        {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t j = i + 2;
        const bool hex = j < length && (text[j] == 'x' || text[j] == 'X');
        if (hex)
            ++j;
        juce::uint64 value = 0;
        size_t digits = 0;
        for (; j < length; ++j, ++digits)
        {
            const int d = hex ? hexDigitValue(text[j]) : ((text[j] >= '0' && text[j] <= '9') ? text[j] - '0' : -1);
            if (d < 0)
                break;
            value = std::min<juce::uint64>(value * (hex ? 16u : 10u) + static_cast<juce::uint64>(d), 0xFFFFFFFFFFull);
        }
        if (digits == 0 || j >= length || text[j] != ';')
        {
            out.push_back(c); // not a complete reference: the structure check decides
            ++i;
            continue;
        }
        const auto character = (value >= 1 && value <= 0x10FFFF) ? value : juce::uint64 { refusedCharacter };
        out += "&#" + std::to_string(character) + ";";
        i = j + 1;
    }
    return out;
}

// An '&' at i starts one of the five predefined entities or a complete character reference to a
// character other than 0 (refusedCharacter included).
bool isCompleteEntityAt(const TextView& t, size_t i)
{
    static const char* const named[] { "amp;", "lt;", "gt;", "quot;", "apos;" };
    // Letter case is ignored, as JUCE's parser does for these.
    auto matchesIgnoringCase = [&t](size_t from, const char* name) {
        for (size_t k = 0; name[k] != 0; ++k)
        {
            char c = t.at(from + k);
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != name[k])
                return false;
        }
        return true;
    };
    for (const char* name : named)
        if (matchesIgnoringCase(i + 1, name))
            return true;

    size_t j = i + 1;
    if (t.at(j) != '#')
        return false;
    ++j;
    const bool hex = t.at(j) == 'x' || t.at(j) == 'X';
    if (hex)
        ++j;
    const size_t maxDigits = hex ? 8 : 12;
    juce::uint64 value = 0;
    size_t digits = 0;
    for (;; ++j, ++digits)
    {
        const char c = t.at(j);
        const int d = hex ? hexDigitValue(c) : ((c >= '0' && c <= '9') ? c - '0' : -1);
        if (d < 0)
            break;
        if (digits == maxDigits)
            return false;
        value = value * (hex ? 16u : 10u) + static_cast<juce::uint64>(d);
    }
    return digits > 0 && t.at(j) == ';' && value >= 1 && value <= refusedCharacter;
}

// Follows the text the way JUCE's parser walks it, with a strict tag grammar, and answers whether
// the parser will meet only complete constructs and nest no deeper than maxDepth.
bool hasSafeXmlStructure(const TextView& t, int maxDepth)
{
    for (size_t i = 0; i < t.n; ++i)
    {
        if (t.s[i] == '&' && !isCompleteEntityAt(t, i))
            return false;
        if (t.s[i] == '<' && t.at(i + 1) == '!' && !t.startsWithAt(i, "<!--") && !t.startsWithAt(i, "<![CDATA["))
            return false; // a DTD or another declaration
    }

    int depth = 0;
    size_t i = 0;
    while (i < t.n)
    {
        if (t.s[i] != '<')
        {
            ++i;
            continue;
        }

        auto skipPast = [&](size_t from, const char* terminator) {
            const size_t end = t.find(from, terminator);
            if (end == t.n)
                return false;
            i = end + std::strlen(terminator);
            return true;
        };

        if (t.startsWithAt(i, "<!--"))
        {
            if (!skipPast(i + 4, "-->"))
                return false;
            continue;
        }
        if (t.startsWithAt(i, "<![CDATA["))
        {
            if (!skipPast(i + 9, "]]>"))
                return false;
            continue;
        }
        if (t.startsWithAt(i, "<?"))
        {
            // Inside an element the parser skips a processing instruction, finds text, steps
            // back in front of the instruction to read the text and meets it again: it never
            // returns. Only the declaration before the root is taken.
            if (depth > 0 || !skipPast(i + 2, "?>"))
                return false;
            continue;
        }
        if (t.startsWithAt(i, "</"))
        {
            if (!skipPast(i + 2, ">"))
                return false;
            if (depth > 0 && --depth == 0)
                return true; // the root has ended; the parser reads no further
            continue;
        }

        // An opening tag: a name, attributes of the form name="value" or name='value', then
        // "/>" or ">".
        size_t j = i + 1;
        if (!isNameChar(t.at(j)))
            return false;
        while (isNameChar(t.at(j)))
            ++j;
        for (;;)
        {
            while (isXmlSpace(t.at(j)))
                ++j;
            const char c = t.at(j);
            if (c == '/' && t.at(j + 1) == '>')
            {
                i = j + 2;
                if (depth == 0)
                    return true; // an empty root
                break;
            }
            if (c == '>')
            {
                i = j + 1;
                if (++depth > maxDepth)
                    return false;
                break;
            }
            if (!isNameChar(c))
                return false;
            while (isNameChar(t.at(j)))
                ++j;
            while (isXmlSpace(t.at(j)))
                ++j;
            if (t.at(j) != '=')
                return false;
            ++j;
            while (isXmlSpace(t.at(j)))
                ++j;
            const char quote = t.at(j);
            if (quote != '"' && quote != '\'')
                return false;
            ++j;
            while (j < t.n && t.s[j] != quote)
                ++j;
            if (j >= t.n)
                return false;
            ++j;
        }
    }
    return false; // no root, or the root never ends
}

//==============================================================================
// Integer attributes are read as atoi does, without its overflow.
int readIntAttribute(const juce::XmlElement& element, const juce::Identifier& name)
{
    return LegacyTrubaxonPresetReader::readInteger(element.getStringAttribute(name.toString()));
}

// An attribute holding a character no text can carry counts as missing.
bool hasExactAttribute(const juce::XmlElement& element, const juce::Identifier& name)
{
    return element.hasAttribute(name.toString())
        && SorvaneUtils::isValidUtf8(element.getStringAttribute(name.toString()));
}

// A path the state document could not carry back unchanged is replaced by the empty path with
// code 1, as setCabFileName stores a path it refuses.
void dropUnstorablePaths(NonParamState::CabFiles& files)
{
    for (auto& file : files)
        if (!Trubaxon::isStorableIRPath(file.name))
            file = { {}, 1 };
}

// The parameter tree handed to JUCE, cleaned: only "PARAM" children naming one of our parameters,
// the first of several for the same id (as JUCE itself takes it), and none whose value is no
// finite number (JUCE would hand a NaN straight to the parameter) or holds a character no text
// can carry. JUCE resets a parameter that has no child to its default, so every parameter the
// document leaves out, or whose value was refused, gets a child with its current value and
// keeps it.
juce::ValueTree cleanParameterTree(const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterState)
{
    // An invalid tree marks an id whose first child was refused.
    std::map<juce::String, juce::ValueTree> fromDocument;
    for (const auto& child : tree)
    {
        if (child.getType() != paramNodeId || !child.hasProperty(paramIdPropId))
            continue;
        const auto id = child.getProperty(paramIdPropId).toString();
        if (parameterState.getParameter(id) == nullptr || fromDocument.count(id) != 0)
            continue;
        if (child.hasProperty(paramValuePropId))
        {
            const auto& property = child.getProperty(paramValuePropId);
            const double value = static_cast<double>(property);
            if (!std::isfinite(value) || std::abs(value) > 1.0e30 || !SorvaneUtils::isValidUtf8(property.toString()))
            {
                fromDocument.emplace(id, juce::ValueTree());
                continue;
            }
        }
        juce::ValueTree clean { paramNodeId };
        clean.setProperty(paramIdPropId, id, nullptr);
        if (child.hasProperty(paramValuePropId))
            clean.setProperty(paramValuePropId, child.getProperty(paramValuePropId), nullptr);
        fromDocument.emplace(id, clean);
    }

    juce::ValueTree result { PresetXmlSerializer::parametersNodeId };
    for (const auto& current : parameterState.copyState())
    {
        const auto id = current.getProperty(paramIdPropId).toString();
        const auto found = fromDocument.find(id);
        if (found != fromDocument.end() && found->second.isValid())
        {
            result.appendChild(found->second, nullptr);
        }
        else if (parameterState.getParameter(id) != nullptr)
        {
            juce::ValueTree keep { paramNodeId };
            keep.setProperty(paramIdPropId, id, nullptr);
            keep.setProperty(paramValuePropId, parameterState.getRawParameterValue(id)->load(), nullptr);
            result.appendChild(keep, nullptr);
        }
    }
    return result;
}

// Step 1.1 and 2.1 of the reader: the "Parameters" child replaces the parameter state when its
// tree has exactly that type.
bool loadParametersChild(const juce::XmlElement& root, juce::AudioProcessorValueTreeState& parameterState)
{
    const auto* child = root.getChildByName(PresetXmlSerializer::parametersNodeId.toString());
    if (child == nullptr)
        return false;
    const auto tree = juce::ValueTree::fromXml(*child);
    if (tree.getType() != PresetXmlSerializer::parametersNodeId)
        return false;
    parameterState.replaceState(cleanParameterTree(tree, parameterState));
    return true;
}

bool loadNonParamsChild(const juce::XmlElement& root, NonParamState& nonParamState)
{
    const auto* nonParams = root.getChildByName(PresetXmlSerializer::nonParamsNodeId.toString());
    if (nonParams == nullptr)
        return false;

    // The three channels are built here from empty paths and code 0, and replace the stored ones
    // in one step: a state saved meanwhile on another thread holds the old set or the new one.
    NonParamState::CabFiles files;

    for (const auto* cabFile : nonParams->getChildIterator())
    {
        if (!cabFile->hasTagName(PresetXmlSerializer::cabFileNodeId.toString()))
            continue;
        const int channel = hasExactAttribute(*cabFile, PresetXmlSerializer::channelPropId)
                              ? readIntAttribute(*cabFile, PresetXmlSerializer::channelPropId)
                              : -1;
        // A missing or negative channel is skipped along with the ones above 2.
        if (!hasExactAttribute(*cabFile, PresetXmlSerializer::fileIndexPropId) || static_cast<unsigned>(channel) > 2u
            || readIntAttribute(*cabFile, PresetXmlSerializer::fileIndexPropId) != 0)
            continue;

        auto& file = files[static_cast<size_t>(channel)];
        file.name = cabFile->getStringAttribute(PresetXmlSerializer::fileNamePropId.toString());
        int code = hasExactAttribute(*cabFile, PresetXmlSerializer::fileErrorPropId)
                     ? readIntAttribute(*cabFile, PresetXmlSerializer::fileErrorPropId)
                     : 0;
        if (code < 0 || code > 3)
            code = 4;
        file.error = code;
    }
    // A path this document cannot carry back (too long, or holding a character no text can
    // carry) is refused alone; the rest of the document still loads.
    dropUnstorablePaths(files);
    nonParamState.setCabFiles(files);
    return true;
}

// The older routes: the legacy reader fills a scratch state, which then replaces the stored
// paths and codes in one step.
bool loadLegacyNonParams(NonParamState& nonParamState, const std::function<bool(NonParamState&)>& load)
{
    NonParamState incoming;
    if (!load(incoming))
        return false;
    auto files = incoming.getCabFiles();
    dropUnstorablePaths(files);
    nonParamState.setCabFiles(files);
    return true;
}

//==============================================================================
// Causes of refused input, for messages.

std::unique_ptr<juce::XmlElement> refuse(PresetFileStatus* why, PresetFileStatus status)
{
    if (why != nullptr)
        *why = status;
    return nullptr;
}

// Bytes handed over as a state chunk that do not begin with its magic.
PresetFileStatus classifyNonChunk(const char* bytes, size_t numBytes)
{
    if (numBytes >= 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(bytes)))
        return PresetFileStatus::chunkIsUtf16Text;
    size_t i = numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark(bytes) ? 3 : 0;
    while (i < numBytes && isXmlSpace(bytes[i]))
        ++i;
    if (i < numBytes && bytes[i] == '<')
        return PresetFileStatus::chunkIsXmlText;
    return PresetFileStatus::notAStateChunk;
}

// Why a text that ends at its very first byte was refused: it is empty when nothing but zero
// bytes fill it; anything else there (UTF-32 text, whose first character's high bytes are zero,
// or binary data) is no text of ours.
PresetFileStatus classifyTextEndingAtOnce(const char* bytes, size_t numBytes)
{
    const bool onlyZeros = std::all_of(bytes, bytes + numBytes, [](char b) { return b == 0; });
    return onlyZeros ? PresetFileStatus::empty : PresetFileStatus::notAPreset;
}

// Why hasSafeXmlStructure refused a text: a declaration (a DTD), nesting alone, or anything else.
PresetFileStatus classifyUnsafeXml(const TextView& t)
{
    for (size_t i = 0; i < t.n; ++i)
        if (t.s[i] == '<' && t.at(i + 1) == '!' && !t.startsWithAt(i, "<!--") && !t.startsWithAt(i, "<![CDATA["))
            return PresetFileStatus::xmlHasDtd;
    if (hasSafeXmlStructure(t, std::numeric_limits<int>::max()))
        return PresetFileStatus::xmlTooDeep;
    return PresetFileStatus::notXml;
}
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> PresetXmlSerializer::createPluginStateXml(
    juce::AudioProcessorValueTreeState& parameterState, const ParameterIds&, const NonParamState& nonParamState) const
{
    auto root = std::make_unique<juce::XmlElement>(rootNodeId);
    root->setAttribute(formatPropId, currentFormat);
    root->setAttribute(versionPropId, Trubaxon::productVersion);

    if (auto parameters = parameterState.copyState().createXml())
        root->addChildElement(parameters.release());

    // The three channels as one consistent set. A path the reader would refuse is written as the
    // reader would keep it: empty, with code 1.
    auto files = nonParamState.getCabFiles();
    dropUnstorablePaths(files);
    auto* nonParams = new juce::XmlElement(nonParamsNodeId);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& file = files[static_cast<size_t>(c)];
        auto* cabFile = new juce::XmlElement(cabFileNodeId);
        cabFile->setAttribute(channelPropId, c);
        cabFile->setAttribute(fileIndexPropId, 0);
        cabFile->setAttribute(fileNamePropId, file.name);
        cabFile->setAttribute(fileErrorPropId, file.error);
        nonParams->addChildElement(cabFile);
    }
    root->addChildElement(nonParams);
    return root;
}

PresetXmlSerializer::LoadResult PresetXmlSerializer::loadRoutedXml(const juce::XmlElement& document,
                                                                   juce::AudioProcessorValueTreeState& parameterState,
                                                                   const ParameterIds& parameterIds,
                                                                   NonParamState& nonParamState) const
{
    LoadResult result;
    const LegacyTrubaxonPresetReader legacyReader;

    if (document.hasTagName(rootNodeId.toString()))
    {
        const bool currentLayout =
            hasExactAttribute(document, formatPropId) && readIntAttribute(document, formatPropId) >= currentFormat;

        result.parametersLoaded = loadParametersChild(document, parameterState);

        if (currentLayout)
        {
            result.nonParamsLoaded = loadNonParamsChild(document, nonParamState);
            return result;
        }

        // An older document that still carries the "Preset" tree.
        const auto* presetElement = document.getChildByName(LegacyTrubaxonPresetReader::presetsNodeId.toString());
        if (presetElement == nullptr)
            return result;
        auto presetTree = juce::ValueTree::fromXml(*presetElement);
        if (presetTree.getType() != LegacyTrubaxonPresetReader::presetsNodeId)
            return result;

        legacyReader.updateOldVersionsParameters(presetTree);
        if (result.parametersLoaded)
        {
            result.nonParamsLoaded = loadLegacyNonParams(nonParamState, [&](NonParamState& incoming) {
                return legacyReader.loadNonParamStateFromPresetTree(presetTree, incoming);
            });
        }
        else
        {
            const bool loaded = loadLegacyNonParams(nonParamState, [&](NonParamState& incoming) {
                return legacyReader.applyPresetTreeToParametersAndNonParamState(presetTree, parameterState,
                                                                              parameterIds, incoming);
            });
            result.parametersLoaded = result.nonParamsLoaded = loaded;
        }
        return result;
    }

    if (document.hasTagName(LegacyTrubaxonPresetReader::presetsNodeId.toString()))
    {
        const auto presetTree = juce::ValueTree::fromXml(document);
        if (presetTree.getType() == LegacyTrubaxonPresetReader::presetsNodeId)
        {
            const bool loaded = loadLegacyNonParams(nonParamState, [&](NonParamState& incoming) {
                return legacyReader.applyPresetTreeToParametersAndNonParamState(presetTree, parameterState,
                                                                              parameterIds, incoming);
            });
            result.parametersLoaded = result.nonParamsLoaded = loaded;
        }
    }
    return result;
}

//==============================================================================
void PresetXmlSerializer::writeStateChunk(const juce::XmlElement& document, juce::MemoryBlock& destData)
{
    juce::AudioProcessor::copyXmlToBinary(document, destData);
}

std::unique_ptr<juce::XmlElement> PresetXmlSerializer::parseStateChunk(const void* data, int sizeInBytes,
                                                                       PresetFileStatus* why)
{
    if (data == nullptr || sizeInBytes <= 0)
        return refuse(why, PresetFileStatus::empty);
    const auto* bytes = static_cast<const char*>(data);
    if (sizeInBytes < 4 || juce::ByteOrder::littleEndianInt(bytes) != stateChunkMagic)
        return refuse(why, classifyNonChunk(bytes, static_cast<size_t>(sizeInBytes)));
    if (sizeInBytes < 9)
        return refuse(why, PresetFileStatus::chunkTooShort);
    // N of 2^31 or more reads as negative and is refused like 0.
    const auto declaredLength = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (declaredLength <= 0)
        return refuse(why, PresetFileStatus::chunkBadLength);
    // An N larger than the data is cut to the data.
    const size_t available = static_cast<size_t>(sizeInBytes) - 8;
    auto document = parseXmlText(bytes + 8, std::min(static_cast<size_t>(declaredLength), available), why);
    if (document == nullptr && static_cast<size_t>(declaredLength) > available && why != nullptr
        && *why != PresetFileStatus::tooLarge)
        *why = PresetFileStatus::chunkTruncated;
    return document;
}

std::unique_ptr<juce::XmlElement> PresetXmlSerializer::parseXmlText(const char* text, size_t numBytes,
                                                                    PresetFileStatus* why)
{
    if (text == nullptr)
        return refuse(why, PresetFileStatus::empty);
    // The text ends early at a zero byte.
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, numBytes));
    const size_t length = zero != nullptr ? static_cast<size_t>(zero - text) : numBytes;
    if (length == 0)
        return refuse(why, classifyTextEndingAtOnce(text, numBytes));
    if (length > maxDocumentBytes)
        return refuse(why, PresetFileStatus::tooLarge);

    if (!SorvaneUtils::isValidUtf8(text, length))
        return refuse(why, PresetFileStatus::textNotUtf8);
    // A zero-terminated copy (the parser and the string conversion stop at its end) in which
    // every character reference reads back as what it names, or as a character that makes its
    // attribute refused.
    const std::string copy = withCanonicalCharacterReferences(text, length);
    if (!hasSafeXmlStructure(TextView { copy.data(), copy.size() }, maxElementDepth))
        return refuse(why, classifyUnsafeXml(TextView { copy.data(), copy.size() }));

    juce::XmlDocument parser { juce::String(juce::CharPointer_UTF8(copy.c_str())) };
    auto document = parser.getDocumentElement();
    if (document == nullptr)
        return refuse(why, PresetFileStatus::notXml);
    return document;
}

std::unique_ptr<juce::XmlElement> PresetXmlSerializer::parseXmlBytes(const void* data, size_t numBytes,
                                                                     PresetFileStatus* why)
{
    if (data == nullptr || numBytes == 0)
        return refuse(why, PresetFileStatus::empty);
    const auto* bytes = static_cast<const char*>(data);

    if (numBytes >= 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(bytes)))
    {
        if (numBytes > 2 * maxDocumentBytes + 2)
            return refuse(why, PresetFileStatus::tooLarge);
        // Zero padding behind the data keeps the decoder inside the copy.
        juce::MemoryBlock padded(numBytes + 4, true);
        padded.copyFrom(data, 0, numBytes);
        const auto text = juce::String::createStringFromData(padded.getData(), static_cast<int>(numBytes));
        // UTF-32 little-endian text begins with what reads as a UTF-16 mark and a zero character.
        if (text.isEmpty())
            return refuse(why, classifyTextEndingAtOnce(bytes + 2, numBytes - 2));
        const auto* utf8 = text.toRawUTF8();
        return parseXmlText(utf8, std::strlen(utf8), why);
    }

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark(bytes))
        return parseXmlText(bytes + 3, numBytes - 3, why);
    return parseXmlText(bytes, numBytes, why);
}

std::unique_ptr<juce::XmlElement> PresetXmlSerializer::parseXmlFile(const juce::File& file, PresetFileStatus* why)
{
    // Only a regular file is opened, and in a way that cannot block; anything larger than the
    // largest document is refused without being read.
    juce::MemoryBlock data;
    switch (SafeFileIO::readRegularFile(file, maxFileBytes, data))
    {
    case SafeFileIO::ReadStatus::ok: break;
    case SafeFileIO::ReadStatus::notFound: return refuse(why, PresetFileStatus::notFound);
    case SafeFileIO::ReadStatus::notRegularFile: return refuse(why, PresetFileStatus::notRegularFile);
    case SafeFileIO::ReadStatus::permissionDenied: return refuse(why, PresetFileStatus::permissionDenied);
    case SafeFileIO::ReadStatus::tooLarge: return refuse(why, PresetFileStatus::tooLarge);
    case SafeFileIO::ReadStatus::nameNotUtf8: return refuse(why, PresetFileStatus::nameNotUtf8);
    case SafeFileIO::ReadStatus::readError: return refuse(why, PresetFileStatus::readError);
    }
    return parseXmlBytes(data.getData(), data.getSize(), why);
}

void PresetXmlSerializer::writeXmlText(const juce::XmlElement& document, juce::OutputStream& out)
{
    document.writeTo(out, juce::XmlElement::TextFormat());
}

juce::Result PresetXmlSerializer::writeXmlFile(const juce::XmlElement& document, const juce::File& file,
                                               SafeFileIO::FileSystemCalls& calls)
{
    SafeFileIO::AtomicFileWriter writer { file, calls };
    if (const auto opened = writer.open(); opened.failed())
        return opened;
    writeXmlText(document, writer.stream());
    return writer.commit();
}
