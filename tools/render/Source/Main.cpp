/*
 * Connects the process to the renderer. SIGINT and SIGTERM only set a lock-free atomic flag, which
 * RenderApp is given by reference; the arguments become UTF-8 strings; the value that run returns
 * becomes the exit status.
 */
#include "RenderApp.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> interruptRequested{false};

void requestInterrupt(int)
{
    interruptRequested.store(true);
}
} // namespace

int main(int argc, char** argv)
{
    static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
    std::signal(SIGINT, requestInterrupt);
    std::signal(SIGTERM, requestInterrupt);

    // The processor's parameter tree expects the framework's message manager, as inside a host.
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    // Starts at 1 so the program's own name is not passed as an argument.
    for (auto i = 1; i < argc; ++i)
        args.add(juce::String(juce::CharPointer_UTF8(argv[i])));

    RenderApp app(interruptRequested);
    return app.run(args, juce::File::getCurrentWorkingDirectory());
}
