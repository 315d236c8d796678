#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <sys/types.h>

// Reading and writing the files a user hands us (preset files, state chunks, rendered audio)
// without hanging, without reading or writing a different file than the one named, and without
// ever leaving a half-written file in the place of a good one.
namespace SafeFileIO
{
// juce::File keeps paths as juce::String, which decodes a name that is not UTF-8 into other
// characters (so "caf\xe9.wav" becomes a different name). True when every component of the path
// names what it says: no folder on the way holds an entry whose bytes are not UTF-8 and that
// decodes to the same text. Reads the folders on the path; a folder that cannot be listed counts
// as faithful.
bool nameIsFaithful(const juce::File& file);

//==============================================================================
enum class ReadStatus
{
    ok,
    notFound,
    notRegularFile,   // a folder, a device, a pipe or a socket
    permissionDenied,
    tooLarge,
    nameNotUtf8,
    readError
};

// Reads a whole regular file of at most maxBytes. The file is checked before it is opened and
// opened so that it cannot block (a pipe or a device is refused, never waited for), and the
// opened descriptor is checked again. errorNumber, when given, receives errno of a failed call.
ReadStatus readRegularFile(const juce::File& file, size_t maxBytes, juce::MemoryBlock& data, int* errorNumber = nullptr);

// As readRegularFile's checks without reading: ok when the path names an existing regular file.
ReadStatus checkRegularFile(const juce::File& file, int* errorNumber = nullptr);

//==============================================================================
// The system calls the writer uses, so that a test can make any of them fail (a full disk, a
// failing flush) without a small file system at hand.
class FileSystemCalls
{
public:
    virtual ~FileSystemCalls() = default;
    virtual ssize_t write(int fd, const void* data, size_t numBytes);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    // renameat2 with RENAME_NOREPLACE: fails with EEXIST, never replaces what is at `to`; fails
    // with EINVAL or ENOSYS where the kernel or the file system cannot do it.
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int link(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int mkdir(const char* path, mode_t mode);
    virtual int rmdir(const char* path);

    // The real calls, used unless a test hands in others.
    static FileSystemCalls& system();
};

// A file written beside its target under a short hidden name of its own (".trbx-" and six
// random characters, so it fits any folder that can hold the target) and moved into the target's
// place by commit() once every byte is written and on the disk. Until then the target is
// untouched; a writer that is not committed removes its temporary file.
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const juce::File& target, FileSystemCalls& calls = FileSystemCalls::system());
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file. A target that is a symbolic link is followed (through any
    // chain of links): the file it leads to is the one replaced, the link stays. Fails for a
    // target that is a folder or no regular file, that is write-protected (no write permission
    // in its mode, or none for this user), whose folder does not exist, or whose name is not
    // faithful (see nameIsFaithful).
    juce::Result open();

    // The stream to write through (buffered); valid after a successful open(). A failed write is
    // remembered and makes commit() fail.
    juce::OutputStream& stream();
    // A stream for an owner that deletes what it is given (juce::AudioFormatWriter): it writes
    // through stream() and may be deleted before commit().
    std::unique_ptr<juce::OutputStream> createForwardingStream();

    // Flushes, forces the data to the disk and closes the temporary file; no more writes. On
    // failure the temporary file is removed and the message says what failed.
    juce::Result finish();
    // Finishes (when not done yet) and renames the temporary file over the target, then forces
    // the folder entry to the disk. On any failure the temporary file is removed, the target is
    // left as it was, and the message says what failed.
    juce::Result commit();
    // As commit(), but the file is only ever created: it is linked under the target's name, and
    // an entry that appeared under that name meanwhile (another instance, the user) is never
    // replaced (the result then fails and the target is left as it is).
    juce::Result commitAsNewFile();

    // The file written: the target given, or where its links lead.
    const juce::File& getTargetFile() const { return target; }
    // The temporary file while it exists (for reading it back before commit()).
    const juce::File& getTemporaryFile() const { return temporary; }

private:
    class FdStream;

    juce::Result fail(const juce::String& what, int errorNumber);
    // Sets `target` to the file the path leads to through its links (the path when it is none).
    juce::Result followLinks(const juce::File& path);
    void discard();

    juce::File requested;
    juce::File target;
    juce::File temporary;
    FileSystemCalls& calls;
    int fd = -1;
    bool finished = false;
    std::unique_ptr<FdStream> fdStream;
};

// Gives the entry (a file or a folder) the new path, never replacing an entry that is there,
// also one that appears at the same moment: the check and the move are one system call. Where
// the file system cannot rename that way, a file is linked under the new name and unlinked
// under the old one, and a folder is moved onto an empty folder this call has just made for it.
// Answers 0, or the errno of the failure (EEXIST when the new path is taken); on failure the
// entry is where it was.
int renameWithoutReplacing(const juce::File& from, const juce::File& to, FileSystemCalls& calls = FileSystemCalls::system());

// Replaces (or creates) the file with the given bytes through an AtomicFileWriter.
juce::Result replaceFileAtomically(const juce::File& target, const void* data, size_t numBytes,
                                   FileSystemCalls& calls = FileSystemCalls::system());
// Creates the file with the given bytes through an AtomicFileWriter; never replaces one.
juce::Result writeNewFileAtomically(const juce::File& target, const void* data, size_t numBytes);
} // namespace SafeFileIO
