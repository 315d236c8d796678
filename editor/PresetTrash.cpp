#include "editor/PresetTrash.h"

#include <cstring>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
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

juce::String shortenedToBytes(const juce::String& text, size_t maxBytes)
{
    const auto* bytes = text.toRawUTF8();
    size_t n = std::strlen(bytes);
    if (n <= maxBytes)
        return text;
    n = maxBytes;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (n > 0 && ((unsigned char)bytes[n] & 0xc0) == 0x80)
        --n;
    return juce::String::fromUTF8(bytes, (int)n);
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

// The longest file name the trash's info folder takes (255 on the usual file systems).
size_t longestName(const juce::File& folder)
{
    const long n = ::pathconf(folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return n > 0 ? (size_t)n : 255;
}
} // namespace

juce::String moveToTrash(const juce::File& entry, SafeFileIO::FileSystemCalls& calls)
{
    if (entry.getFullPathName().isEmpty() || !entry.exists())
        return "it no longer exists";

    const auto trash = homeTrash();
    const auto files = trash.getChildFile("files");
    const auto info = trash.getChildFile("info");
    trash.getParentDirectory().createDirectory();
    if (!makeFolder(trash) || !makeFolder(files) || !makeFolder(info))
        return failure("the trash folder cannot be made", errno);

    const bool isFolder = entry.isDirectory();
    auto stem = isFolder ? entry.getFileName() : entry.getFileNameWithoutExtension();
    auto extension = isFolder ? juce::String() : entry.getFileExtension();
    const auto contents = "[Trash Info]\nPath=" + escapePath(entry.getFullPathName()) + "\nDeletionDate="
                          + juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S") + "\n";

    // "<name>.trashinfo" must fit the info folder's limit, also with a number added: the name in
    // the trash only has to be unique (the info file keeps the original path), so its stem is
    // shortened there instead.
    static constexpr size_t infoSuffixBytes = 10; // ".trashinfo"
    const size_t nameMax = longestName(info);
    // An extension that leaves no room for a stem and a number is counted as part of the stem.
    if ((size_t)extension.getNumBytesAsUTF8() + infoSuffixBytes + 16 > nameMax)
    {
        stem = entry.getFileName();
        extension = {};
    }

    for (int n = 1; n <= 10000; ++n)
    {
        const auto number = n == 1 ? juce::String() : " " + juce::String(n);
        const size_t room = nameMax - infoSuffixBytes - (size_t)number.getNumBytesAsUTF8() - (size_t)extension.getNumBytesAsUTF8();
        const auto name = shortenedToBytes(stem, room) + number + extension;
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
            return failure("the trash cannot be written", errno);
        }
        const auto* bytes = contents.toRawUTF8();
        const auto size = std::strlen(bytes);
        const bool written = ::write(fd, bytes, size) == (ssize_t)size;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed)
        {
            const int error = errno;
            infoFile.deleteFile();
            return failure("the trash cannot be written", error);
        }

        // Never onto an entry that appeared in the trash meanwhile.
        const int error = SafeFileIO::renameWithoutReplacing(entry, target, calls);
        if (error == 0)
            return {};
        infoFile.deleteFile();
        if (error == EEXIST)
            continue;
        if (error == EXDEV)
            return "the trash is on another drive than the presets";
        return std::strerror(error);
    }
    return "the trash holds too many entries of this name";
}
#else
juce::String moveToTrash(const juce::File& entry, SafeFileIO::FileSystemCalls&)
{
    if (entry.getFullPathName().isEmpty() || !entry.exists())
        return "it no longer exists";
    return entry.moveToTrash() ? juce::String() : juce::String("the system refused it");
}
#endif
} // namespace PresetTrash
