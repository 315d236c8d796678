#pragma once

#include "processor/SafeFileIO.h"

#include <juce_core/juce_core.h>

// Names typed in the presets browser. A name may lead into existing sub-folders ("Live/Lead"),
// but never out of the folder it is typed in: absolute names, "." and ".." parts and empty parts
// are refused, and so are parts that begin with a dot, which the browser would never show.
namespace PresetNames
{
// Empty when the name can be used, else a short message for the user.
juce::String checkName(const juce::String& name);

// The file `name` + `suffix` in `folder`, or the empty file with `problem` set when the name is
// refused or the folder does not lie in (or is not) `presetsRoot`.
juce::File fileInFolder(const juce::File& presetsRoot, const juce::String& folder, const juce::String& name,
                        const juce::String& suffix, juce::String& problem);

// How the browser's messages name an entry: its path below the presets folder ("Live/Lead"),
// a preset without its suffix; the presets folder itself is "the presets folder". An entry
// outside it is named by its own name.
juce::String shownName(const juce::File& presetsRoot, const juce::File& entry);

// The message with every quoted full path below the presets folder ('/home/…/Live/x.sorv')
// written as the path below it ('Live/x.sorv'), so that a message names what the user sees.
juce::String withShortPaths(const juce::File& presetsRoot, const juce::String& message);

// Gives the entry (preset or folder) the new path, never replacing anything there. Empty on
// success (and when the path is the entry's own), else the message for the user
// ("Not renamed: a preset named "Lead" exists").
juce::String renameEntry(const juce::File& presetsRoot, const juce::File& entry, const juce::File& target,
                         SafeFileIO::FileSystemCalls& calls = SafeFileIO::FileSystemCalls::system());

// Creates the folder, with any missing folders on its way; an existing entry of that name is
// refused. Empty on success, else the message for the user.
juce::String createFolder(const juce::File& presetsRoot, const juce::File& folder,
                          SafeFileIO::FileSystemCalls& calls = SafeFileIO::FileSystemCalls::system());
} // namespace PresetNames
