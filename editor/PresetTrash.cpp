#include "editor/PresetTrash.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PresetTrash
{
juce::File homeTrash()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    // A relative XDG_DATA_HOME is invalid and ignored.
    const juce::File base = juce::File::isAbsolutePath(dataHome) ? juce::File(dataHome) : juce::File("~/.local/share");
    return base.getChildFile("Trash");
}

juce::String escapePath(const juce::String& absolutePath)
{
    const char* unreserved = "-_.!~*'()/";
    juce::String out;
    for (const auto* p = absolutePath.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char)*p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(unreserved, c) != nullptr)
            out << (char)c;
        else
            out << "%" << juce::String::toHexString((int)c).toUpperCase().paddedLeft('0', 2);
    }
    return out;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
// mkdir with owner-only rights; an existing folder is fine.
bool makeFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    return ::mkdir(folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
}

juce::String failure(const juce::String& what, int error)
{
    return what + " (" + juce::String(std::strerror(error)) + ")";
}
} // namespace

juce::String moveToTrash(const juce::File& entry)
{
    if (entry.getFullPathName().isEmpty() || !entry.exists())
        return "It no longer exists.";

    const auto trash = homeTrash();
    const auto files = trash.getChildFile("files");
    const auto info = trash.getChildFile("info");
    trash.getParentDirectory().createDirectory();
    if (!makeFolder(trash) || !makeFolder(files) || !makeFolder(info))
        return failure("Cannot create the trash folder", errno);

    const bool isFolder = entry.isDirectory();
    const auto stem = isFolder ? entry.getFileName() : entry.getFileNameWithoutExtension();
    const auto extension = isFolder ? juce::String() : entry.getFileExtension();
    const auto contents = "[Trash Info]\nPath=" + escapePath(entry.getFullPathName()) + "\nDeletionDate="
                          + juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S") + "\n";

    for (int n = 1; n <= 10000; ++n)
    {
        const auto name = n == 1 ? entry.getFileName() : stem + " " + juce::String(n) + extension;
        const auto target = files.getChildFile(name);
        const auto infoFile = info.getChildFile(name + ".trashinfo");
        if (target.exists() || infoFile.exists())
            continue;

        // The .trashinfo is created exclusively first: it reserves the name against other
        // programs trashing at the same moment.
        const int fd = ::open(infoFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return failure("Cannot write to the trash", errno);
        }
        const auto* bytes = contents.toRawUTF8();
        const auto size = std::strlen(bytes);
        const bool written = ::write(fd, bytes, size) == (ssize_t)size;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed)
        {
            const int error = errno;
            infoFile.deleteFile();
            return failure("Cannot write to the trash", error);
        }

        if (::rename(entry.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return {};

        const int error = errno;
        infoFile.deleteFile();
        if (error == EXDEV)
            return "The trash is on another drive than the presets.";
        return failure("Cannot move it to the trash", error);
    }
    return "The trash holds too many entries of this name.";
}
#else
juce::String moveToTrash(const juce::File& entry)
{
    if (entry.getFullPathName().isEmpty() || !entry.exists())
        return "It no longer exists.";
    return entry.moveToTrash() ? juce::String() : juce::String("Cannot move it to the trash.");
}
#endif
} // namespace PresetTrash
