#pragma once

#include "CommandLine.h"

#include <atomic>

// The whole job of dravenhold-render: options in, files out, one summary line; errors as one line.
// With --benchmark: options in, timings out, nothing written.
class RenderApp
{
public:
    // The flag is raised by the signal handler to abandon the render without writing anything.
    explicit RenderApp(const std::atomic<bool>& interruptRequested);

    // Returns the exit status.
    int run(const juce::StringArray& args, const juce::File& workingDirectory);

    static juce::String helpText();
    static juce::String versionText();

private:
    void render(const RenderOptions& options);
    void benchmark(const RenderOptions& options);

    const std::atomic<bool>& interrupted;
};
