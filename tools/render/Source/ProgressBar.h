#pragma once

#include <juce_core/juce_core.h>

// A bar on stderr, shown only on a terminal and only once a job has run for a second.
class ProgressBar
{
public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar();

    void update(double fraction);
    void finish(); // erases the bar, if it was shown

    static bool stderrIsTerminal();

private:
    bool enabled;
    bool shown = false;
    double startedMs;
    double lastDrawnMs = 0.0;
};
