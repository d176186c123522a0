#pragma once

#include "ParameterSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// A parameter change due at a sample of the input.
struct ScheduledChange
{
    juce::int64 sample = 0;
    ParameterChange change;
};

// Runs a processor over a whole buffer as a host would: bus layout, prepareToPlay, then processBlock
// block by block under the callback lock, stereo out.
class OfflineRenderer
{
public:
    struct Settings
    {
        int blockSize = 512;
        bool compensateLatency = true; // drop the first latency samples and flush the tail
    };

    struct Result
    {
        juce::AudioBuffer<float> output; // stereo, as long as the input
        int latency = 0;                 // reported after prepareToPlay
        int finalLatency = 0;            // reported after the last block
        bool latencyChanged = false;     // at any block, even if it came back
        int changesApplied = 0;
        double processingSeconds = 0.0;
    };

    // Given the fraction done; may throw to abandon the render.
    using ProgressCallback = std::function<void(double)>;

    OfflineRenderer(juce::AudioProcessor& processor, Settings settings);

    Result render(const juce::AudioBuffer<float>& input, double sampleRate,
                  std::vector<ScheduledChange> changes, const ProgressCallback& progress = {});

    // The first block boundary at or after a time, in samples.
    static juce::int64 boundaryAtOrAfter(double seconds, double sampleRate, int blockSize);
    static juce::int64 firstSampleAtOrAfter(double seconds, double sampleRate);

    static constexpr int outputChannels = 2;

private:
    juce::AudioProcessor& processor;
    Settings settings;
};
