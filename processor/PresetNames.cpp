/*
 * Checks names typed in the presets browser, turns them into files inside the presets folder, and
 * renames entries or creates folders there, turning each failure's errno into a message for the
 * user. After a failure, existing and obstacleMessage look at the disk again to say what stands at
 * the target or on its way, and shownName writes each entry as its path below the presets folder.
 */
#include "processor/PresetNames.h"

#include "processor/Trubaxon.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace PresetNames
{
juce::String checkName(const juce::String& name)
{
    if (name.isEmpty())
        return "Type a name first";
    if (name.startsWithChar('/'))
        return "A name may not start with \"/\"";
    for (const auto& part : juce::StringArray::fromTokens(name, "/", ""))
    {
        if (part.isEmpty())
            return "A name may not hold empty parts (\"//\" or a \"/\" at its end)";
        if (part == "." || part == "..")
            return "A name may not hold \".\" or \"..\" parts";
        // The browser, like most file lists, hides such names: the entry would vanish from sight.
        if (part.startsWithChar('.'))
            return "A name may not begin with \".\": the browser would hide it";
        // The limit counts UTF-8 bytes, not characters: 128 "é" make 256 bytes and are refused.
        if (part.getNumBytesAsUTF8() > 255)
            return "A name may not be longer than 255 bytes";
    }
    return {};
}

juce::File fileInFolder(const juce::File& presetsRoot, const juce::String& folder, const juce::String& name,
                        const juce::String& suffix, juce::String& problem)
{
    problem = checkName(name);
    if (problem.isNotEmpty())
        return {};
    const juce::File folderFile(folder);
    // The name cannot climb out, since it has no ".." part and no leading "/", so only the folder
    // it is typed in needs this check.
    if (folderFile != presetsRoot && !folderFile.isAChildOf(presetsRoot))
    {
        problem = "Presets are kept in the presets folder only";
        return {};
    }
    // The suffix joins only the last part, so that part is measured again with it: a 251-byte last
    // part plus a 5-byte suffix makes 256 and is refused.
    if ((name + suffix).fromLastOccurrenceOf("/", false, false).getNumBytesAsUTF8() > 255)
    {
        problem = "A name may not be longer than 255 bytes";
        return {};
    }
    return juce::File(folder + "/" + name + suffix);
}

juce::String shownName(const juce::File& presetsRoot, const juce::File& entry)
{
    if (entry == presetsRoot)
        return "the presets folder";
    auto name = entry.isAChildOf(presetsRoot) ? entry.getRelativePathFrom(presetsRoot) : entry.getFileName();
    // A folder keeps its full name, while a preset's suffix is matched ignoring case, so it is
    // dropped in any letter case.
    if (!entry.isDirectory() && name.endsWithIgnoreCase(Trubaxon::fileSuffix))
        name = name.dropLastCharacters(Trubaxon::fileSuffix.length());
    return name;
}

juce::String withShortPaths(const juce::File& presetsRoot, const juce::String& message)
{
    const auto root = presetsRoot.getFullPathName();
    // The first replacement shortens a quoted path below the presets folder to its relative path;
    // the second names the quoted folder itself, quotes and all.
    return message.replace("'" + root + "/", "'").replace("'" + root + "'", "the presets folder");
}

namespace
{
juce::String quoted(const juce::String& name)
{
    return "\"" + name + "\"";
}

// What stands at a path the user wanted for something else.
juce::String existing(const juce::File& presetsRoot, const juce::File& entry)
{
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder is named a file; a failing
    // lstat also counts as no folder.
    const bool isFolder = ::lstat(entry.getFullPathName().toRawUTF8(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool isPreset = !isFolder && entry.getFileExtension().equalsIgnoreCase(Trubaxon::fileSuffix);
    const juce::String kind = isFolder ? "a folder" : (isPreset ? "a preset" : "a file");
    return kind + " named " + quoted(shownName(presetsRoot, entry)) + " exists";
}

// The first entry on the way to `entry` that is missing or is no folder.
juce::File firstObstacle(const juce::File& entry)
{
    auto reached = entry.getParentDirectory();
    auto below = reached;
    // Climbs from the parent while entries are missing, stopping at the filesystem root, whose
    // parent is itself. For /r/A/B/x with only /r present, reached ends at /r and below at /r/A,
    // the highest missing folder; if reached is no folder, reached itself is returned.
    while (!reached.exists() && reached.getParentDirectory() != reached)
    {
        below = reached;
        reached = reached.getParentDirectory();
    }
    return reached.isDirectory() ? below : reached;
}

juce::String obstacleMessage(const juce::File& presetsRoot, const juce::File& entry)
{
    const auto obstacle = firstObstacle(entry);
    if (obstacle.exists())
        return quoted(shownName(presetsRoot, obstacle)) + " is not a folder";
    return "the folder " + quoted(shownName(presetsRoot, obstacle)) + " does not exist";
}

int makeFolderAndParents(const juce::File& folder, bool mustBeNew, SafeFileIO::FileSystemCalls& calls)
{
    const auto path = folder.getFullPathName().toStdString();
    if (calls.mkdir(path.c_str(), 0777) == 0)
        return 0;
    // errno is saved at once, because the recursive calls and isDirectory below may overwrite it.
    int e = errno;
    if (e == ENOENT && folder.getParentDirectory() != folder)
    {
        // Parents are made with mustBeNew false, so an existing parent folder counts as success;
        // then the folder itself is tried again.
        if (const int p = makeFolderAndParents(folder.getParentDirectory(), false, calls); p != 0)
            return p;
        if (calls.mkdir(path.c_str(), 0777) == 0)
            return 0;
        e = errno;
    }
    if (e == EEXIST && !mustBeNew && folder.isDirectory())
        return 0;
    return e;
}
} // namespace

juce::String renameEntry(const juce::File& presetsRoot, const juce::File& entry, const juce::File& target,
                         SafeFileIO::FileSystemCalls& calls)
{
    const juce::String failed = "Not renamed: ";
    if (target == entry)
        return {};
    if (entry.getFullPathName().isEmpty() || !entry.exists())
        return failed + "it no longer exists";
    switch (const int e = SafeFileIO::renameWithoutReplacing(entry, target, calls))
    {
    case 0:
        return {};
    case EEXIST:
    case ENOTEMPTY:
        return failed + existing(presetsRoot, target);
    case ENOENT:
        // ENOENT means either that the entry vanished meanwhile or that a folder on the target's
        // way is missing; checking the entry again tells which.
        if (!entry.exists())
            return failed + "it no longer exists";
        return failed + obstacleMessage(presetsRoot, target);
    case ENOTDIR:
        return failed + obstacleMessage(presetsRoot, target);
    case EINVAL:
        return failed + "a folder cannot be moved into itself";
    default:
        return failed + juce::String(std::strerror(e));
    }
}

juce::String createFolder(const juce::File& presetsRoot, const juce::File& folder, SafeFileIO::FileSystemCalls& calls)
{
    const juce::String failed = "Not created: ";
    switch (const int e = makeFolderAndParents(folder, true, calls))
    {
    case 0:
        return {};
    // createFolder passes mustBeNew as true, so any existing entry at the path, folder or not,
    // lands here.
    case EEXIST:
        return failed + existing(presetsRoot, folder);
    case ENOTDIR:
        return failed + obstacleMessage(presetsRoot, folder);
    default:
        return failed + juce::String(std::strerror(e));
    }
}
} // namespace PresetNames
