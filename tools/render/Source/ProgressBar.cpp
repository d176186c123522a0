/*
 * Draws a text progress bar on stderr and redraws it in place with a carriage return. update does
 * nothing while the bar is disabled or until a second has passed since construction, then redraws
 * at most every 100 ms. finish erases a drawn bar and disables later updates. The destructor calls
 * finish, so the line is cleared however the owning scope is left.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace
{
constexpr double delayBeforeShowingMs = 1000.0;
constexpr double redrawIntervalMs = 100.0;
constexpr int barWidth = 40;
} // namespace

ProgressBar::ProgressBar(bool shouldShow)
    : enabled(shouldShow)
    , startedMs(juce::Time::getMillisecondCounterHiRes())
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

bool ProgressBar::stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

void ProgressBar::update(double fraction)
{
    if (!enabled)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now - startedMs < delayBeforeShowingMs || (shown && now - lastDrawnMs < redrawIntervalMs))
        return;

    fraction = juce::jlimit(0.0, 1.0, fraction);
    const auto filled = static_cast<int>(fraction * barWidth);
    const auto elapsedSeconds = (now - startedMs) / 1000.0;
    // The time left is extrapolated from the rate so far: at 0.25 after 4 s, it is 4 × 0.75 / 0.25
    // = 12 s.
    const auto remaining = fraction > 0.0 ? elapsedSeconds * (1.0 - fraction) / fraction : 0.0;

    std::fprintf(stderr, "\r[%s%s] %3d%%  %.0f s left ",
                 juce::String::repeatedString("#", filled).toRawUTF8(),
                 juce::String::repeatedString(".", barWidth - filled).toRawUTF8(),
                 static_cast<int>(fraction * 100.0), remaining);
    std::fflush(stderr);
    shown = true;
    lastDrawnMs = now;
}

void ProgressBar::finish()
{
    if (shown)
    {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown = false;
    }
    enabled = false;
}
