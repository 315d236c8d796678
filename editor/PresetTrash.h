#pragma once

#include "processor/SafeFileIO.h"

#include <juce_core/juce_core.h>

// Moving presets and preset folders to the user's trash.
//
// On Linux JUCE's File::moveToTrash only moves into ~/.local/share/Trash/files when that
// folder already exists (not so on a fresh account) and writes no .trashinfo, so desktops
// cannot restore the entry. Here the home trash follows the freedesktop.org Trash layout:
// $XDG_DATA_HOME/Trash (else ~/.local/share/Trash) with its "files" and "info" folders,
// created when missing; one "<name>.trashinfo" per entry records its original path and the
// time of deletion; a name already in the trash gets a number added, and a name too long to
// take ".trashinfo" (and the number) is shortened in the trash.
namespace PresetTrash
{
// The home trash folder ($XDG_DATA_HOME/Trash, or ~/.local/share/Trash).
juce::File homeTrash();

// Moves the entry (a folder with its contents) to the trash. Returns an empty string on
// success, else the cause for the user, in a few lower-case words, to follow a "Not moved to
// the trash: ". The move itself goes through `calls`, so a test can make it fail.
juce::String moveToTrash(const juce::File& entry, SafeFileIO::FileSystemCalls& calls = SafeFileIO::FileSystemCalls::system());

// The text cut to at most maxBytes of UTF-8, never inside a character.
juce::String shortenedToBytes(const juce::String& text, size_t maxBytes);

// The "Path=" value of a .trashinfo file: the absolute path with every byte outside the
// URL-safe set (and "/") written as %XX.
juce::String escapePath(const juce::String& absolutePath);
} // namespace PresetTrash
