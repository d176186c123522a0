#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// About ten seconds of a clean electric guitar DI, synthesised by plucked strings: single notes,
// a power-chord riff, a sustained chord and some silence. Mono and the same on every call.
class DemoPhrase
{
public:
    static constexpr double lengthSeconds = 10.0;
    // Peak of the phrase: a hot single-coil DI.
    static constexpr double peakLevel = 0.5;

    struct Note
    {
        double start = 0.0; // seconds
        int midiNote = 0;
        double stop = 0.0; // seconds: the string is damped from here
        double velocity = 1.0;
        bool palmMuted = false;
    };

    static std::vector<Note> score();
    static juce::AudioBuffer<float> synthesise(double sampleRate);
    static double frequencyOf(int midiNote);

private:
    class PluckedString;
};
