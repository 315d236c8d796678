// The file-system calls JUCE makes to look at a file, counted on a thread while it is audited and
// passed on to the C library (see FileSystemAudit.h).

#include "tests/FileSystemAudit.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace
{
// Only the thread that called beginAudit has this set, so calls from other threads pass through
// without being counted.
thread_local bool auditedThread = false;
// Shared by every thread, reset by each beginAudit, and read through auditedCalls after or during
// the audit.
std::atomic<int> auditedFileSystemCalls { 0 };

template <typename Function>
Function nextDefinition(const char* name)
{
    // RTLD_NEXT looks up the next definition after this object in the lookup order, here the C
    // library's, so each wrapper forwards to it instead of calling itself.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void noteFileSystemCall()
{
    if (auditedThread)
        auditedFileSystemCalls.fetch_add(1);
}
} // namespace

namespace FileSystemAuditSupport
{
void beginAudit()
{
    // The count is cleared before the flag is raised, so each audit starts from zero.
    auditedFileSystemCalls.store(0);
    auditedThread = true;
}

void endAudit()
{
    auditedThread = false;
}

int auditedCalls()
{
    return auditedFileSystemCalls.load();
}
} // namespace FileSystemAuditSupport

extern "C" int access(const char* path, int mode) noexcept
{
    noteFileSystemCall();
    // The call is counted before forwarding; the static lookup runs only on the first call, and
    // later calls reuse the pointer.
    static const auto real = nextDefinition<int (*)(const char*, int)>("access");
    return real(path, mode);
}

extern "C" int stat(const char* path, struct stat* info) noexcept
{
    noteFileSystemCall();
    static const auto real = nextDefinition<int (*)(const char*, struct stat*)>("stat");
    return real(path, info);
}

extern "C" int stat64(const char* path, struct stat64* info) noexcept
{
    noteFileSystemCall();
    static const auto real = nextDefinition<int (*)(const char*, struct stat64*)>("stat64");
    return real(path, info);
}

extern "C" int lstat64(const char* path, struct stat64* info) noexcept
{
    noteFileSystemCall();
    static const auto real = nextDefinition<int (*)(const char*, struct stat64*)>("lstat64");
    return real(path, info);
}
