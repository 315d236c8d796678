#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// Product-wide constants, the model ids, the per-user folders and the interface tooltip texts.
namespace Trubaxon
{
extern const juce::String productName;
extern const juce::String productVersion;
extern const juce::String fileSuffix;

extern const juce::Colour DarkWood;
extern const juce::Colour LightWood;
extern const juce::Colour DirectoryColour;
extern const juce::Colour FileColour;

// Indexed by the amplifier-model index 0..3 and the cabinet index 0..1.
extern const juce::Identifier ampIds[4];
extern const juce::Identifier cabIds[2];

extern const juce::String IRDefaultFileName;
extern const juce::String TrubaxonURL;
extern const juce::String SorvaneURL;
extern const juce::String SorvaneSupportURL;

extern const juce::String inputSliderTooltipString;
extern const juce::String inputVuMeterTooltipString;
extern const juce::String muteTooltipString;
extern const juce::String outputVuMeterTooltipString;
extern const juce::String ampDisplayTooltipString;
extern const juce::String ampSelectUpTooltipString;
extern const juce::String ampSelectDownTooltipString;
extern const juce::String infoTooltipString;
extern const juce::String channelSelectString[3];
extern const juce::String presetsTooltipString;
extern const juce::String tooltipTooltipString;
extern const juce::String visitSorvaneTooltipString;
extern const juce::String closeInfoTooltipString;
extern const juce::String copyrightText;

// Folder paths are computed once, on first use. None of these creates a folder.
const juce::String& getDefaultPresetsDirFullPath();
const juce::String& getIRUserDirName();        // ends with "/"
const juce::String& getIRSharedDirName();      // ends with "/"
const juce::String& getIRUserDefaultFileFullPathName();

bool isValidIRFileFullPathName(const juce::String& path);

// Longest impulse-response path kept, in UTF-8 bytes: the longest path the file system opens
// (PATH_MAX less its terminating zero).
constexpr int maxIRPathBytes = 4095;
// True when the state document can carry the path and read it back byte for byte: its bytes are
// well-formed UTF-8 (JUCE keeps a file name's bytes as they are and decodes malformed ones into
// other characters or into values above U+10FFFF, which no text can carry) and at most
// maxIRPathBytes long. Says nothing about the path's form.
bool isStorableIRPath(const juce::String& path);
// True when a path handed to a cabinet means "no file": storable (see above; JUCE's trim reads
// malformed UTF-8 as characters it is not, and can read past its end) and white space only. The
// cabinet and the processor both clear the file for it; any other path is tested as a file's.
bool isBlankIRPath(const juce::String& path);
} // namespace Trubaxon
