#pragma once

#include <juce_core/juce_core.h>

// Moving presets and preset folders to the user's trash.
//
// On Linux JUCE's File::moveToTrash only moves into ~/.local/share/Trash/files when that
// folder already exists (not so on a fresh account) and writes no .trashinfo, so desktops
// cannot restore the entry. Here the home trash follows the freedesktop.org Trash layout:
// $XDG_DATA_HOME/Trash (else ~/.local/share/Trash) with its "files" and "info" folders,
// created when missing; one "<name>.trashinfo" per entry records its original path and the
// time of deletion; a name already in the trash gets a number added.
namespace PresetTrash
{
// The home trash folder ($XDG_DATA_HOME/Trash, or ~/.local/share/Trash).
juce::File homeTrash();

// Moves the entry (a folder with its contents) to the trash. Returns an empty string on
// success, else a short sentence for the user saying why it could not be done.
juce::String moveToTrash(const juce::File& entry);

// The "Path=" value of a .trashinfo file: the absolute path with every byte outside the
// URL-safe set (and "/") written as %XX.
juce::String escapePath(const juce::String& absolutePath);
} // namespace PresetTrash
