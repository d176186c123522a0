#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The X server's own view of windows, through a display connection of the test's own: what a window
// manager sees and does, without one running.
namespace xwindows
{
// Size of the window as the server holds it; empty when there is no such window.
juce::Rectangle<int> sizeOf(unsigned long window);

// Windows below the given one that have no windows below them: an embedded plug-in editor's own window.
std::vector<unsigned long> leavesBelow(unsigned long window);

// Top-level windows on show that the given process marked as its own (_NET_WM_PID).
std::vector<unsigned long> windowsOfProcess(int pid);

// Makes the names that a window manager would have made on the display, so that a program started afterwards
// takes part in its protocols (closing by request) as it would under one.
void nameWindowManagerProtocols();

// What the screen shows of the window's area (its own and its embedded windows' pixels); null when the window
// is not there.
juce::Image capture(unsigned long window, juce::Rectangle<int> area);

// As a window manager or a user's tool resizing the window; the size it had right after, before its owner
// could answer.
juce::Rectangle<int> resize(unsigned long window, int width, int height);

// As a click on the window manager's close button.
void askToClose(unsigned long window);
} // namespace xwindows
