#include "StagedFile.h"

#include "RenderError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::String systemError()
{
    return std::strerror(errno);
}
} // namespace

StagedFile::StagedFile(const juce::File& targetFile)
    : target(targetFile)
    , temporary(targetFile.getSiblingFile("." + targetFile.getFileName() + ".partial-" +
                                          juce::String(static_cast<int>(::getpid()))))
{
}

StagedFile::~StagedFile()
{
    if (staged && !committed)
        ::unlink(temporary.getFullPathName().toRawUTF8());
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
    if (::access(folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        throw RenderError("cannot write " + role + " " + path + ": " + systemError(),
                          RenderError::failureStatus);
}

void StagedFile::stage(const void* data, size_t size)
{
    const auto fail = [this](const juce::String& reason)
    {
        ::unlink(temporary.getFullPathName().toRawUTF8());
        staged = false;
        throw RenderError("cannot write " + target.getFullPathName() + ": " + reason,
                          RenderError::failureStatus);
    };

    const auto descriptor =
        ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        throw RenderError("cannot write " + target.getFullPathName() + ": " + systemError(),
                          RenderError::failureStatus);
    staged = true;

    auto* bytes = static_cast<const char*>(data);
    auto remaining = size;
    while (remaining > 0)
    {
        const auto written = ::write(descriptor, bytes, remaining);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            const auto reason = systemError();
            ::close(descriptor);
            fail(reason);
        }
        bytes += written;
        remaining -= static_cast<size_t>(written);
    }

    // A rename is only as good as the data behind it.
    if (::fsync(descriptor) != 0)
    {
        const auto reason = systemError();
        ::close(descriptor);
        fail(reason);
    }
    if (::close(descriptor) != 0)
        fail(systemError());
}

void StagedFile::commit()
{
    jassert(staged && !committed);
    if (std::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        throw RenderError("cannot write " + target.getFullPathName() + ": " + systemError(),
                          RenderError::failureStatus);
    committed = true;
}
