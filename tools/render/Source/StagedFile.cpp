/*
 * Writes data to a hidden sibling file, syncs it, and renames it over the target only when
 * committed. Calls go in order: construct, optionally checkWritable before any work, stage, then
 * commit; the destructor deletes the temporary when stage created it and commit did not succeed.
 * The platform helpers in the anonymous namespace hide the differences between Windows and POSIX
 * calls. Every failure is thrown as a RenderError with failureStatus.
 */
#include "StagedFile.h"

#include "RenderError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace
{
// Reads errno at the moment of the call, so callers must take it before any other call that may
// change errno.
juce::String systemError()
{
    return std::strerror(errno);
}

// The few file operations that differ on Windows: wide-character paths, binary mode, and a rename
// that must be told to replace an existing target.
#ifdef _WIN32
int processId()
{
    return ::_getpid();
}

int openForWriting(const juce::File& file)
{
    return ::_wopen(file.getFullPathName().toWideCharPointer(),
                    _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long long writeSome(int descriptor, const char* bytes, size_t size)
{
    // Caps one call at 1 GiB because _write takes an unsigned count; stage loops for the rest.
    return ::_write(descriptor, bytes, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}

int syncToDisk(int descriptor)
{
    return ::_commit(descriptor);
}

void removeFile(const juce::File& file)
{
    ::_wunlink(file.getFullPathName().toWideCharPointer());
}

bool folderIsWritable(const juce::File& folder)
{
    // Mode 2 asks for write permission.
    return ::_waccess(folder.getFullPathName().toWideCharPointer(), 2) == 0;
}

juce::String replaceFile(const juce::File& from, const juce::File& to)
{
    // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target, and MOVEFILE_WRITE_THROUGH
    // returns only once the move has been flushed to disk.
    if (::MoveFileExW(from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return "Windows error " + juce::String(static_cast<int>(::GetLastError()));
}
#else
int processId()
{
    return static_cast<int>(::getpid());
}

int openForWriting(const juce::File& file)
{
    // O_CLOEXEC keeps the descriptor out of child processes; 0666 is further narrowed by the
    // umask.
    return ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

long long writeSome(int descriptor, const char* bytes, size_t size)
{
    return ::write(descriptor, bytes, size);
}

int syncToDisk(int descriptor)
{
    return ::fsync(descriptor);
}

void removeFile(const juce::File& file)
{
    ::unlink(file.getFullPathName().toRawUTF8());
}

bool folderIsWritable(const juce::File& folder)
{
    // Creating a file in a folder needs both write and search permission on it.
    return ::access(folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}

juce::String replaceFile(const juce::File& from, const juce::File& to)
{
    // POSIX rename replaces an existing target; the temporary is a sibling, so both names are in
    // the same folder.
    if (std::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return {};
    return systemError();
}
#endif
} // namespace

// For "out.png" from process 1234 the temporary is ".out.png.partial-1234"; the process id keeps
// runs in separate processes from sharing a temporary.
StagedFile::StagedFile(const juce::File& targetFile)
    : target(targetFile)
    , temporary(
          targetFile.getSiblingFile("." + targetFile.getFileName() + ".partial-" + juce::String(processId())))
{
}

StagedFile::~StagedFile()
{
    // A failed stage has already removed its file and cleared staged, so nothing is removed twice.
    if (staged && !committed)
        removeFile(temporary);
}

void StagedFile::checkWritable(const juce::File& target, const juce::String& role)
{
    const auto path = target.getFullPathName();
    const auto folder = target.getParentDirectory();

    if (target.isDirectory())
        throw RenderError("cannot write " + role + " " + path + ": it is a folder",
                          RenderError::failureStatus);
    if (!folder.isDirectory())
        throw RenderError("cannot write " + role + " " + path + ": the folder " + folder.getFullPathName() +
                              " does not exist",
                          RenderError::failureStatus);
    // errno here is the one left by the failed access check.
    if (!folderIsWritable(folder))
        throw RenderError("cannot write " + role + " " + path + ": " + systemError(),
                          RenderError::failureStatus);
}

void StagedFile::stage(const void* data, size_t size)
{
    // Removes the partial temporary and clears staged so the destructor does not repeat it;
    // callers close the descriptor before calling.
    const auto fail = [this](const juce::String& reason)
    {
        removeFile(temporary);
        staged = false;
        throw RenderError("cannot write " + target.getFullPathName() + ": " + reason,
                          RenderError::failureStatus);
    };

    const auto descriptor = openForWriting(temporary);
    // A failed open leaves staged false, as there is no file to remove.
    if (descriptor < 0)
        throw RenderError("cannot write " + target.getFullPathName() + ": " + systemError(),
                          RenderError::failureStatus);
    // Set as soon as the file exists, so the destructor removes it if the object goes away before
    // commit.
    staged = true;

    auto* bytes = static_cast<const char*>(data);
    auto remaining = size;
    while (remaining > 0)
    {
        const auto written = writeSome(descriptor, bytes, remaining);
        // A write interrupted by a signal is retried.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written also counts as failure, so the loop cannot spin without progress.
        if (written <= 0)
        {
            // The reason is taken before close, which may overwrite errno.
            const auto reason = systemError();
            ::close(descriptor);
            fail(reason);
        }
        bytes += written;
        remaining -= static_cast<size_t>(written);
    }

    // A rename is only as good as the data behind it.
    if (syncToDisk(descriptor) != 0)
    {
        const auto reason = systemError();
        ::close(descriptor);
        fail(reason);
    }
    // Failures that surface only at close are reported like write failures.
    if (::close(descriptor) != 0)
        fail(systemError());
}

void StagedFile::commit()
{
    jassert(staged && !committed);
    if (const auto failure = replaceFile(temporary, target); failure.isNotEmpty())
        throw RenderError("cannot write " + target.getFullPathName() + ": " + failure,
                          RenderError::failureStatus);
    // Set only after a successful rename; if the rename throws, the existing target is left as it
    // was and the destructor deletes the temporary.
    committed = true;
}
