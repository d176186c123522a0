#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

// A failure that ends the program with one line on stderr and a non-zero status.
class RenderError : public std::runtime_error
{
public:
    // Exit statuses: a wrong command line, a failed job, a job stopped by the user.
    static constexpr int usageStatus = 2;
    static constexpr int failureStatus = 1;
    static constexpr int interruptedStatus = 130;

    explicit RenderError(const juce::String& message, int status = usageStatus)
        : std::runtime_error(message.toStdString())
        , exitStatus(status)
    {
    }

    int getExitStatus() const noexcept { return exitStatus; }

private:
    int exitStatus;
};
