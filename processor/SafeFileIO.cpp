#include "processor/SafeFileIO.h"
#include "processor/SorvaneUtils.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileIO
{
namespace
{
std::string nativePath(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

// A new or renamed entry reaches the disk with its folder.
void syncFolderOf(const juce::File& file)
{
    const int folder = ::open(nativePath(file.getParentDirectory()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
}

ReadStatus statusForErrno(int e)
{
    switch (e)
    {
    case ENOENT:
    case ENOTDIR:
        return ReadStatus::notFound;
    case EACCES:
    case EPERM:
        return ReadStatus::permissionDenied;
    default:
        return ReadStatus::readError;
    }
}

void setErrno(int* errorNumber, int e)
{
    if (errorNumber != nullptr)
        *errorNumber = e;
}

// Whether the folder holds an entry whose name is not UTF-8 and that JUCE reads as `name`. A
// folder that cannot be listed holds none as far as we can tell.
bool folderHasLossyTwin(const std::string& folder, const juce::String& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
    {
        const char* entryName = entry->d_name;
        const size_t length = std::strlen(entryName);
        // The way juce::DirectoryIterator turns the entry into a juce::String.
        if (!SorvaneUtils::isValidUtf8(entryName, length) && juce::String::fromUTF8(entryName, static_cast<int>(length)) == name)
        {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

juce::String randomSuffix()
{
    static std::atomic<unsigned> counter { 0 };
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::mt19937 generator(device() ^ (counter.fetch_add(1) * 2654435761u));
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
    juce::String suffix;
    for (int i = 0; i < 6; ++i)
        suffix += juce::String::charToString(static_cast<juce::juce_wchar>(alphabet[pick(generator)]));
    return suffix;
}
} // namespace

bool nameIsFaithful(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (!path.startsWithChar('/'))
        return true;
    std::string folder = "/";
    for (const auto& component : juce::StringArray::fromTokens(path.substring(1), "/", ""))
    {
        if (component.isEmpty())
            continue;
        if (folderHasLossyTwin(folder, component))
            return false;
        if (folder.back() != '/')
            folder += '/';
        folder += component.toStdString();
    }
    return true;
}

ReadStatus checkRegularFile(const juce::File& file, int* errorNumber)
{
    const auto path = nativePath(file);
    if (path.empty())
        return ReadStatus::notFound;
    if (!nameIsFaithful(file))
        return ReadStatus::nameNotUtf8;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
    {
        setErrno(errorNumber, errno);
        return statusForErrno(errno);
    }
    return S_ISREG(info.st_mode) ? ReadStatus::ok : ReadStatus::notRegularFile;
}

ReadStatus readRegularFile(const juce::File& file, size_t maxBytes, juce::MemoryBlock& data, int* errorNumber)
{
    data.reset();
    // Checked before opening: opening a pipe for reading waits for a writer, and opening a
    // device may do anything.
    if (const auto status = checkRegularFile(file, errorNumber); status != ReadStatus::ok)
        return status;

    const auto path = nativePath(file);
    // Non-blocking in case the path was swapped for a pipe since the check; checked again below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        setErrno(errorNumber, errno);
        return statusForErrno(errno);
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat info {};
    if (::fstat(fd, &info) != 0)
    {
        setErrno(errorNumber, errno);
        return ReadStatus::readError;
    }
    if (!S_ISREG(info.st_mode))
        return ReadStatus::notRegularFile;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes)
        return ReadStatus::tooLarge;

    // The size may change while we read: read at most one byte more than allowed to notice.
    std::vector<char> buffer(static_cast<size_t>(info.st_size) + 1);
    size_t total = 0;
    for (;;)
    {
        if (total == buffer.size())
        {
            if (buffer.size() > maxBytes)
                return ReadStatus::tooLarge;
            buffer.resize(std::min(maxBytes + 1, buffer.size() * 2));
        }
        const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            setErrno(errorNumber, errno);
            return ReadStatus::readError;
        }
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
        if (total > maxBytes)
            return ReadStatus::tooLarge;
    }
    data.replaceAll(buffer.data(), total);
    return ReadStatus::ok;
}

//==============================================================================
ssize_t FileSystemCalls::write(int fd, const void* data, size_t numBytes)
{
    return ::write(fd, data, numBytes);
}

int FileSystemCalls::fsync(int fd)
{
    return ::fsync(fd);
}

int FileSystemCalls::close(int fd)
{
    return ::close(fd);
}

int FileSystemCalls::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

int FileSystemCalls::renameNoReplace(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    juce::ignoreUnused(from, to);
    errno = ENOSYS;
    return -1;
#endif
}

int FileSystemCalls::link(const char* from, const char* to)
{
    return ::link(from, to);
}

int FileSystemCalls::unlink(const char* path)
{
    return ::unlink(path);
}

int FileSystemCalls::mkdir(const char* path, mode_t mode)
{
    return ::mkdir(path, mode);
}

int FileSystemCalls::rmdir(const char* path)
{
    return ::rmdir(path);
}

FileSystemCalls& FileSystemCalls::system()
{
    static FileSystemCalls calls;
    return calls;
}

//==============================================================================
// A buffered stream on the temporary file's descriptor that remembers its first error.
class AtomicFileWriter::FdStream : public juce::OutputStream
{
public:
    FdStream(int descriptor, FileSystemCalls& systemCalls) : fd(descriptor), calls(systemCalls) {}

    void flush() override { flushBuffer(); }

    bool setPosition(juce::int64 newPosition) override
    {
        if (!flushBuffer())
            return false;
        if (::lseek(fd, static_cast<off_t>(newPosition), SEEK_SET) < 0)
        {
            remember(errno);
            return false;
        }
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write(const void* data, size_t numBytes) override
    {
        if (errorNumber != 0)
            return false;
        const auto* bytes = static_cast<const char*>(data);
        if (buffer.size() + numBytes > capacity)
        {
            if (!flushBuffer())
                return false;
            if (numBytes >= capacity)
            {
                if (!writeAll(bytes, numBytes))
                    return false;
                position += static_cast<juce::int64>(numBytes);
                return true;
            }
        }
        buffer.insert(buffer.end(), bytes, bytes + numBytes);
        position += static_cast<juce::int64>(numBytes);
        return true;
    }

    bool flushBuffer()
    {
        if (errorNumber != 0)
            return false;
        const bool ok = writeAll(buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    int error() const { return errorNumber; }

private:
    static constexpr size_t capacity = 65536;

    void remember(int e)
    {
        if (errorNumber == 0)
            errorNumber = e != 0 ? e : EIO;
    }

    bool writeAll(const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const ssize_t n = calls.write(fd, data, numBytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                // A write that takes nothing without an error means no room either.
                remember(n == 0 ? ENOSPC : errno);
                return false;
            }
            data += n;
            numBytes -= static_cast<size_t>(n);
        }
        return true;
    }

    int fd;
    FileSystemCalls& calls;
    std::vector<char> buffer;
    juce::int64 position = 0;
    int errorNumber = 0;
};

namespace
{
// Forwards everything to another stream, which stays with its owner.
class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream(juce::OutputStream& destination) : out(destination) {}
    void flush() override { out.flush(); }
    bool setPosition(juce::int64 newPosition) override { return out.setPosition(newPosition); }
    juce::int64 getPosition() override { return out.getPosition(); }
    bool write(const void* data, size_t numBytes) override { return out.write(data, numBytes); }

private:
    juce::OutputStream& out;
};
} // namespace

AtomicFileWriter::AtomicFileWriter(const juce::File& targetFile, FileSystemCalls& systemCalls)
    : requested(targetFile), target(targetFile), calls(systemCalls)
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

juce::Result AtomicFileWriter::open()
{
    if (target.getFullPathName().isEmpty())
        return juce::Result::fail("no file given");
    // A symbolic link stays a link: its target gets the new content, written beside the target
    // (a file moved over the link would take the link's place and leave its target stale).
    if (const auto linked = followLinks(target); linked.failed())
        return linked;
    if (!nameIsFaithful(target))
        return juce::Result::fail("the name " + quoted(target)
                                  + " is not valid UTF-8 and cannot be written as it stands");
    if (target.isDirectory())
        return juce::Result::fail(quoted(target) + " is a folder");
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
        return juce::Result::fail("the folder " + quoted(folder) + " does not exist");

    struct stat existing {};
    const bool replacing = ::stat(nativePath(target).c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode))
        return juce::Result::fail(quoted(target) + " is not a regular file");
    // A write-protected file is the user's word that it stays as it is. Renaming over it would
    // replace it all the same (the folder is what the rename needs), so the file's own
    // permission is asked first: by its mode bits, which bind root too, and by access().
    if (replacing && ((existing.st_mode & 0222) == 0 || ::access(nativePath(target).c_str(), W_OK) != 0))
        return juce::Result::fail(quoted(target) + " is write-protected");

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = folder.getChildFile(".trbx-" + randomSuffix());
        const int descriptor = ::open(nativePath(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0)
        {
            if (errno == EEXIST)
                continue;
            const int e = errno;
            return juce::Result::fail("cannot create a file in " + quoted(folder) + ": " + juce::String(std::strerror(e)));
        }
        fd = descriptor;
        temporary = candidate;
        if (replacing)
            ::fchmod(fd, existing.st_mode & 07777); // a replaced file keeps its permissions
        fdStream = std::make_unique<FdStream>(fd, calls);
        return juce::Result::ok();
    }
    return juce::Result::fail("cannot create a file in " + quoted(folder));
}

juce::Result AtomicFileWriter::followLinks(const juce::File& path)
{
    requested = path;
    auto current = path;
    // As many links as the system itself follows on the way to a file.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};
        if (::lstat(nativePath(current).c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        {
            target = current;
            return juce::Result::ok();
        }
        std::vector<char> buffer(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const auto length = ::readlink(nativePath(current).c_str(), buffer.data(), buffer.size());
        if (length < 0 || static_cast<size_t>(length) >= buffer.size())
            return juce::Result::fail("cannot read the link " + quoted(current));
        const auto to = juce::String::fromUTF8(buffer.data(), static_cast<int>(length));
        current = to.startsWithChar('/') ? juce::File(to) : current.getParentDirectory().getChildFile(to);
    }
    return juce::Result::fail("too many links on the way to " + quoted(path));
}

juce::OutputStream& AtomicFileWriter::stream()
{
    jassert(fdStream != nullptr);
    return *fdStream;
}

std::unique_ptr<juce::OutputStream> AtomicFileWriter::createForwardingStream()
{
    return std::make_unique<ForwardingStream>(stream());
}

juce::Result AtomicFileWriter::fail(const juce::String& what, int errorNumber)
{
    discard();
    return juce::Result::fail(what + ": " + juce::String(std::strerror(errorNumber != 0 ? errorNumber : EIO)));
}

void AtomicFileWriter::discard()
{
    fdStream.reset();
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
    if (temporary != juce::File())
    {
        ::unlink(nativePath(temporary).c_str());
        temporary = juce::File();
    }
}

juce::Result AtomicFileWriter::finish()
{
    if (finished)
        return juce::Result::ok();
    if (fd < 0 || fdStream == nullptr)
        return juce::Result::fail("cannot write " + quoted(target) + ": it was never opened");

    fdStream->flushBuffer();
    if (const int e = fdStream->error(); e != 0)
        return fail("cannot write " + quoted(target), e);
    if (calls.fsync(fd) != 0)
    {
        const int e = errno;
        return fail("cannot write " + quoted(target) + " to the disk", e);
    }

    fdStream.reset();
    const int descriptor = fd;
    fd = -1;
    if (calls.close(descriptor) != 0)
    {
        const int e = errno;
        return fail("cannot write " + quoted(target), e);
    }
    finished = true;
    return juce::Result::ok();
}

juce::Result AtomicFileWriter::commit()
{
    if (const auto written = finish(); written.failed())
        return written;

    if (calls.rename(nativePath(temporary).c_str(), nativePath(target).c_str()) != 0)
    {
        const int e = errno;
        return fail("cannot put the new file in the place of " + quoted(target), e);
    }
    temporary = juce::File();
    syncFolderOf(target);
    return juce::Result::ok();
}

juce::Result AtomicFileWriter::commitAsNewFile()
{
    // A link under the name (even one that leads nowhere) is an entry there already.
    if (target != requested)
        return fail(quoted(requested) + " exists already", EEXIST);
    if (const auto written = finish(); written.failed())
        return written;

    if (::link(nativePath(temporary).c_str(), nativePath(target).c_str()) != 0)
    {
        const int e = errno;
        // A file system without hard links: move it instead, still only onto a free name.
        if (e == EEXIST || target.exists())
            return fail(quoted(target) + " exists already", EEXIST);
        if (calls.rename(nativePath(temporary).c_str(), nativePath(target).c_str()) != 0)
        {
            const int renameError = errno;
            return fail("cannot create " + quoted(target), renameError);
        }
        temporary = juce::File();
    }
    discard(); // the temporary name, when the file was linked under the target's
    syncFolderOf(target);
    return juce::Result::ok();
}

int renameWithoutReplacing(const juce::File& fromFile, const juce::File& toFile, FileSystemCalls& calls)
{
    const auto from = nativePath(fromFile);
    const auto to = nativePath(toFile);
    if (calls.renameNoReplace(from.c_str(), to.c_str()) == 0)
    {
        syncFolderOf(toFile);
        syncFolderOf(fromFile);
        return 0;
    }
    const int e = errno;
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP)
        return e;

    // EINVAL also means a folder moved into itself: that stays refused.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
    {
        if (toFile.isAChildOf(fromFile))
            return EINVAL;
        // mkdir takes the name or fails; rename then replaces only that folder, while it is
        // empty (anything put into it meanwhile makes the rename fail with ENOTEMPTY).
        if (calls.mkdir(to.c_str(), 0700) != 0)
            return errno;
        if (calls.rename(from.c_str(), to.c_str()) != 0)
        {
            const int renameError = errno;
            calls.rmdir(to.c_str());
            return renameError;
        }
    }
    else
    {
        // A second name first (link never replaces), then the old one goes.
        if (calls.link(from.c_str(), to.c_str()) != 0)
            return errno;
        if (calls.unlink(from.c_str()) != 0)
        {
            const int unlinkError = errno;
            calls.unlink(to.c_str());
            return unlinkError;
        }
    }
    syncFolderOf(toFile);
    syncFolderOf(fromFile);
    return 0;
}

juce::Result replaceFileAtomically(const juce::File& target, const void* data, size_t numBytes, FileSystemCalls& calls)
{
    AtomicFileWriter writer(target, calls);
    if (const auto opened = writer.open(); opened.failed())
        return opened;
    writer.stream().write(data, numBytes);
    return writer.commit();
}

juce::Result writeNewFileAtomically(const juce::File& target, const void* data, size_t numBytes)
{
    AtomicFileWriter writer(target);
    if (const auto opened = writer.open(); opened.failed())
        return opened;
    writer.stream().write(data, numBytes);
    return writer.commitAsNewFile();
}
} // namespace SafeFileIO
