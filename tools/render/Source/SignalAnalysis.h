#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>
#include <vector>

// Peak and RMS over the first channels of a buffer.
struct SignalLevels
{
    double peak = 0.0;
    double rms = 0.0;

    static SignalLevels measure(const juce::AudioBuffer<float>& buffer, int numChannels);
    // "-6.0 dBFS"; silence reads "-inf dBFS".
    static juce::String toDbfs(double gain);
};

// Average magnitude spectrum (Welch's method, Hann window, half-overlapping frames), averaged over
// channels, in dB relative to full scale: a full-scale sine centred on a bin reads 0 dB.
struct MagnitudeSpectrum
{
    std::vector<double> decibels; // bins 0 to fftSize / 2
    double binWidth = 0.0;        // Hz

    static constexpr double floorDecibels = -240.0;

    static MagnitudeSpectrum analyse(const juce::AudioBuffer<float>& buffer, int numChannels,
                                     double sampleRate, int fftOrder);

    // Mean power of the bins between two frequencies, interpolated where no bin falls inside.
    double decibelsBetween(double lowHz, double highHz) const;

    // In-place radix-2 transform; the size must be a power of two.
    static void fft(std::vector<std::complex<double>>& data);
};

// The start of the loudest stretch of a given length (by RMS), searched in steps of a quarter window.
juce::int64 findLoudestWindow(const juce::AudioBuffer<float>& buffer, int numChannels, int windowLength);
