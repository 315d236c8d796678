#pragma once

#include <juce_core/juce_core.h>

// Names typed in the presets browser. A name may lead into existing sub-folders ("Live/Lead"),
// but never out of the folder it is typed in: absolute names, "." and ".." parts and empty parts
// are refused.
namespace PresetNames
{
// Empty when the name can be used, else a short message for the user.
juce::String checkName(const juce::String& name);

// The file `name` + `suffix` in `folder`, or the empty file with `problem` set when the name is
// refused or the folder does not lie in (or is not) `presetsRoot`.
juce::File fileInFolder(const juce::File& presetsRoot, const juce::String& folder, const juce::String& name,
                        const juce::String& suffix, juce::String& problem);
} // namespace PresetNames
