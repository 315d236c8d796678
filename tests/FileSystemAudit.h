#pragma once

// Counts the file-system calls JUCE makes to look at a file (File::exists, isDirectory, getSize,
// ...) on one thread while it is audited: the C library's access, stat, stat64 and lstat64 are
// interposed for the test binary (tests/FileSystemAudit.cpp) and pass every call on.

namespace FileSystemAuditSupport
{
void beginAudit();
void endAudit();
int auditedCalls();
} // namespace FileSystemAuditSupport

// Counts the file-system calls the calling thread makes while alive.
struct FileSystemAudit
{
    FileSystemAudit() { FileSystemAuditSupport::beginAudit(); }
    ~FileSystemAudit() { FileSystemAuditSupport::endAudit(); }
    int calls() const { return FileSystemAuditSupport::auditedCalls(); }
    FileSystemAudit(const FileSystemAudit&) = delete;
    FileSystemAudit& operator=(const FileSystemAudit&) = delete;
};
