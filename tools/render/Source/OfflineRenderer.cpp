/*
 * Runs a processor offline over a whole buffer. It sets a stereo-in, stereo-out layout and
 * prepares at the given rate and block size. It then feeds fixed-size blocks in order, applying
 * the sorted scheduled changes at block starts. With latency compensation the loop runs latency
 * samples past the input, feeding silence, and drops the first latency samples it gets back, so
 * the result lines up with the input and is exactly as long. The two static helpers turn times
 * into sample indices for building that schedule.
 */
#include "OfflineRenderer.h"

#include "RenderError.h"

#include <algorithm>
#include <cmath>

OfflineRenderer::OfflineRenderer(juce::AudioProcessor& processorToRun, Settings renderSettings)
    : processor(processorToRun)
    , settings(renderSettings)
{
    jassert(settings.blockSize >= 1);
}

// A negative time gives a negative index here; boundaryAtOrAfter clamps it to 0.
juce::int64 OfflineRenderer::firstSampleAtOrAfter(double seconds, double sampleRate)
{
    // Times typed in decimal rarely land exactly on a sample: a millionth of a sample is still that sample.
    return static_cast<juce::int64>(std::ceil(seconds * sampleRate - 1.0e-6));
}

juce::int64 OfflineRenderer::boundaryAtOrAfter(double seconds, double sampleRate, int blockSize)
{
    const auto sample = juce::jmax<juce::int64>(0, firstSampleAtOrAfter(seconds, sampleRate));
    const auto block = static_cast<juce::int64>(blockSize);
    // Rounds up to a multiple of the block size: sample 1000 with blocks of 512 gives
    // (1000+511)/512*512 = 1024, while 0 and 512 stay as they are.
    return (sample + block - 1) / block * block;
}

OfflineRenderer::Result OfflineRenderer::render(const juce::AudioBuffer<float>& input, double sampleRate,
                                                std::vector<ScheduledChange> changes,
                                                const ProgressCallback& progress)
{
    const auto inputChannels = input.getNumChannels();
    const auto inputLength = input.getNumSamples();
    const auto blockSize = settings.blockSize;

    // A mono file plays as a mono clip on a stereo track does in a DAW: the same signal on both inputs.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!processor.setBusesLayout(layout))
        throw RenderError("the plug-in refuses " + juce::String(inputChannels) +
                              " input channels with stereo output",
                          RenderError::failureStatus);

    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.setNonRealtime(true);
    processor.prepareToPlay(sampleRate, blockSize);

    Result result;
    result.latency = processor.getLatencySamples();

    const auto skip = settings.compensateLatency ? result.latency : 0;
    // With 48000 input samples and a latency of 128, 48128 samples are processed; the last 128 are
    // silence, pushed in to flush the tail.
    const auto total = static_cast<juce::int64>(inputLength) + skip;

    result.output.setSize(outputChannels, inputLength);
    result.output.clear();

    // The stable sort keeps the given order among changes due at the same sample, so the later of
    // two such changes is applied last and wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ScheduledChange& a, const ScheduledChange& b) { return a.sample < b.sample; });
    auto nextChange = changes.begin();

    juce::AudioBuffer<float> block(outputChannels, blockSize);
    juce::MidiBuffer midi;

    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        const auto length = static_cast<int>(juce::jmin<juce::int64>(blockSize, total - start));

        // Automation lands on block boundaries, as in a host that does not split blocks.
        for (; nextChange != changes.end() && nextChange->sample <= start; ++nextChange)
        {
            nextChange->change.apply();
            ++result.changesApplied;
        }

        // Only the last block can be shorter; keeping the allocation avoids reallocating on that
        // resize.
        block.setSize(block.getNumChannels(), length, false, false, true);
        block.clear();
        for (auto channel = 0; channel < outputChannels; ++channel)
        {
            if (start < inputLength)
            {
                const auto available = static_cast<int>(juce::jmin<juce::int64>(length, inputLength - start));
                // Clamping the source channel repeats a mono input on both channels; past the end
                // of the input the block stays cleared.
                block.copyFrom(channel, 0, input, juce::jmin(channel, inputChannels - 1),
                               static_cast<int>(start), available);
            }
        }

        {
            const juce::ScopedLock lock(processor.getCallbackLock());
            processor.processBlock(block, midi);
        }
        midi.clear();
        // Once set, the flag stays set even if the latency later returns to its first value.
        result.latencyChanged = result.latencyChanged || processor.getLatencySamples() != result.latency;

        // Keep what falls inside [skip, skip + inputLength) of the processed stream.
        const auto keepFrom = juce::jmax<juce::int64>(start, skip);
        const auto keepTo = juce::jmin<juce::int64>(start + length, skip + inputLength);
        // Example with skip 128 and blocks of 512: the first block keeps its samples 128 to 511 as
        // output 0 to 383, and the next block's samples land from output 384 on.
        if (keepTo > keepFrom)
            for (auto channel = 0; channel < outputChannels; ++channel)
                result.output.copyFrom(channel, static_cast<int>(keepFrom - skip), block, channel,
                                       static_cast<int>(keepFrom - start),
                                       static_cast<int>(keepTo - keepFrom));

        // The fraction reaches exactly 1 after the last block.
        if (progress)
            progress(static_cast<double>(start + length) / static_cast<double>(total));
    }

    result.processingSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    result.finalLatency = processor.getLatencySamples();
    processor.releaseResources();
    return result;
}
