/*
 * Defines the product-wide constants the header declares and computes the per-user and shared
 * folder paths. Each path is built once, on its first call, into a function-local static that
 * every later call returns by reference. The impulse-response folder getters end in '/', so a file
 * name can be appended directly, as the default cabinet path does. Three predicates grade an
 * impulse-response path from weakest to strictest: storable (bounded, well-formed bytes), blank
 * (storable and white space only), and valid (storable, not blank, no control characters, and
 * starting with '/' or '~').
 */
#include "processor/Trubaxon.h"

#include "processor/SorvaneUtils.h"

namespace Trubaxon
{
const juce::String productName { "Trubaxon" };
const juce::String productVersion { "1.3.1" };
const juce::String fileSuffix { ".sorv" };

const juce::Colour DarkWood { 0xFF45190C };
const juce::Colour LightWood { 0xFFAC8E52 };
const juce::Colour DirectoryColour { 0xFFFAD978 };
const juce::Colour FileColour { 0xFFA9D4DF };

const juce::Identifier ampIds[4] { "NoAmp", "Zumet", "Kelvo", "Ostra" };
const juce::Identifier cabIds[2] { "noCab", "irCab" };

const juce::String IRDefaultFileName { "Trubaxon Default Cab.wav" };
const juce::String TrubaxonURL { "https://sorvane.example/trubaxon" };
const juce::String SorvaneURL { "https://sorvane.example" };
const juce::String SorvaneSupportURL { "https://sorvane.example/support" };

const juce::String inputSliderTooltipString { "Input level: the gain in front of the amplifier" };
const juce::String inputVuMeterTooltipString { "Input level meter, after the input gain" };
const juce::String muteTooltipString { "Mute the output" };
const juce::String outputVuMeterTooltipString { "Output level meter" };
const juce::String ampDisplayTooltipString { "The amplifier model of the active channel" };
const juce::String ampSelectUpTooltipString { "Next amplifier model" };
const juce::String ampSelectDownTooltipString { "Previous amplifier model" };
const juce::String infoTooltipString { "About Trubaxon" };
const juce::String channelSelectString[3] { "Channel A", "Channel B", "Channel C" };
const juce::String presetsTooltipString { "Browse, load and save presets" };
const juce::String tooltipTooltipString { "Show tooltips" };
const juce::String visitSorvaneTooltipString { "Visit the Sorvane web site" };
const juce::String closeInfoTooltipString { "Close" };
const juce::String copyrightText { "Copyright (c) Sorvane. All rights reserved." };

namespace
{
// Fixed names of our own sub-folders.
const char* const presetsSubFolderName = "User Presets";
const char* const documentsSubFolderName = "Trubaxon";

juce::File getUserProductDir()
{
    // Only names the folder: getChildFile creates nothing, so this chain of sub-folders may not
    // exist on disk.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Audio")
        .getChildFile("Presets")
        .getChildFile("Sorvane")
        .getChildFile("Trubaxon");
}

juce::String getDirectoryPathWithTrailingSeparator(const juce::File& dir)
{
    // The separator is added without checking, which lets getIRUserDefaultFileFullPathName append
    // a bare file name to the result.
    return dir.getFullPathName() + "/";
}
} // namespace

const juce::String& getDefaultPresetsDirFullPath()
{
    // A static local is initialised once, on the first call, and C++11 makes that initialisation
    // thread-safe; a later change to the user's folders is not seen for the rest of the process.
    static const juce::String path = getUserProductDir().getChildFile(presetsSubFolderName).getFullPathName();
    return path;
}

const juce::String& getIRUserDirName()
{
    static const juce::String path = getDirectoryPathWithTrailingSeparator(
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
            .getChildFile(documentsSubFolderName)
            .getChildFile("IR"));
    return path;
}

const juce::String& getIRSharedDirName()
{
    static const juce::String path = getDirectoryPathWithTrailingSeparator(
        juce::File::getSpecialLocation(juce::File::commonDocumentsDirectory).getChildFile("Sorvane").getChildFile("IR"));
    return path;
}

const juce::String& getIRUserDefaultFileFullPathName()
{
    static const juce::String path = getIRUserDirName() + IRDefaultFileName;
    return path;
}

bool isStorableIRPath(const juce::String& path)
{
    // Both limits must hold: a well-formed path of 4096 bytes fails on length, and a short
    // malformed one fails on encoding.
    return path.getNumBytesAsUTF8() <= static_cast<size_t>(maxIRPathBytes) && SorvaneUtils::isValidUtf8(path);
}

bool isBlankIRPath(const juce::String& path)
{
    // An empty string is blank. A malformed string is never blank, even when it would read as
    // spaces, because trim is never reached for it.
    return isStorableIRPath(path) && path.trim().isEmpty();
}

bool isValidIRFileFullPathName(const juce::String& path)
{
    // Well-formed first: JUCE's character walks (trim among them) can read past the end of
    // malformed UTF-8.
    if (!isStorableIRPath(path) || path.trim().isEmpty())
        return false;
    // Any code point below 32, such as a tab or a newline, rejects the path; the walk ends at the
    // terminator.
    for (auto p = path.getCharPointer(); !p.isEmpty(); ++p)
        if (static_cast<juce::uint32>(*p) < 32)
            return false;
    // path[0] always exists here because blank paths were refused above. For example,
    // "/home/u/cab.wav" and "~/IR/cab.wav" pass, while "IR/cab.wav" fails.
    return path[0] == '/' || path[0] == '~';
}
} // namespace Trubaxon
