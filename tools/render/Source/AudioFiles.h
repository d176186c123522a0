#pragma once

#include "CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

// The input formats of this build: the Windows build leaves FLAC and Ogg Vorbis out.
#if JUCE_USE_FLAC && JUCE_USE_OGGVORBIS
#define DRAVENHOLD_READABLE_FORMATS "WAV, AIFF, FLAC or Ogg Vorbis"
#else
#define DRAVENHOLD_READABLE_FORMATS "WAV or AIFF"
#endif

// Audio as read from a file or synthesised, at its own rate.
struct InputAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    juce::String name; // for titles and the summary
};

class AudioFiles
{
public:
    static constexpr int maxChannels = 2;

    // Any format the framework's basic set reads; throws RenderError with the reason it cannot.
    static InputAudio load(const juce::File& file);

    // A complete WAV file in memory, so that nothing reaches the disk before it is whole.
    static juce::MemoryBlock encodeWav(const juce::AudioBuffer<float>& samples, double sampleRate,
                                       SampleFormat format);

    static int bitsPerSample(SampleFormat format);
    static juce::String describe(SampleFormat format);
};
