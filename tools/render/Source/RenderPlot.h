#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

// The picture a player wants after a render: input and output waveforms over a short loud stretch,
// and their magnitude spectra on a log frequency axis, with the settings in the title.
class RenderPlot
{
public:
    struct Content
    {
        const juce::AudioBuffer<float>* input = nullptr;
        const juce::AudioBuffer<float>* output = nullptr; // none when the input was bypassed
        int channels = 1;                                 // channels shown: those of the input
        double sampleRate = 48000.0;
        juce::String title;
        juce::String settings;
        juce::String details;
    };

    static constexpr int width = 1280;
    static constexpr int height = 880;
    static constexpr double windowSeconds = 0.03;
    static constexpr int fftOrder = 13;

    static juce::Image draw(const Content& content);
    static juce::MemoryBlock encodePng(const juce::Image& image);

    // Tick spacing of 1, 2 or 5 times a power of ten giving about the wanted number of ticks.
    static double niceStep(double span, int wantedTicks);

private:
    static void drawWaveforms(juce::Graphics& g, juce::Rectangle<float> area, const Content& content);
    static void drawSpectra(juce::Graphics& g, juce::Rectangle<float> area, const Content& content);
};
