#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own Linux message dispatch; modal loops are not compiled into the plug-in.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// Delivers every message already posted to the message thread (this thread, in the tests).
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}
