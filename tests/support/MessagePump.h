#pragma once

#include <juce_events/juce_events.h>

// The framework's own Linux message dispatch; modal loops are not compiled into the plug-in. JUCE 8 moved it
// into its detail namespace.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail
namespace messagepump
{
using juce::detail::dispatchNextMessageOnSystemQueue;
} // namespace messagepump
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
namespace messagepump
{
using juce::dispatchNextMessageOnSystemQueue;
} // namespace messagepump
#endif

// Delivers every message already posted to the message thread (this thread, in the tests).
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && messagepump::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}
