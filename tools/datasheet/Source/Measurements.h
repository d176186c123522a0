#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <vector>

// How the datasheet measures the pedal: always through the plug-in's own processor, driven as a host
// drives it, with parameters set through its parameter tree. Nothing here knows the circuit's constants.
namespace datasheet
{
constexpr double measurementRate = 48000.0;

// Plain parameter values by ID, applied over the defaults in order (a later entry wins).
struct Setting
{
    juce::String id;
    float value = 0.0f;
};
using Settings = std::vector<Setting>;

Settings operator+(Settings first, const Settings& second);

// "gain 18 dB, drive 20, boost on": the values of a setting as a player reads them.
juce::String describe(const Settings& settings);

//==============================================================================
struct PedalRun
{
    std::vector<float> output; // channel 0, as long as the input
    int latency = 0;           // reported after preparation
    double cpuSeconds = 0.0;   // processing thread's time for the whole render
};

// A fresh processor per run, so that its noise and every state start the same; the signal feeds both
// inputs, as a mono clip on a stereo track, in blocks of 512.
PedalRun runPedal(const Settings& settings, const std::vector<float>& input,
                  double sampleRate = measurementRate, bool compensateLatency = true);

// The latency the processor reports after preparation at a rate.
int reportedLatency(const Settings& settings, double sampleRate);

//==============================================================================
// A sine whose phase is exact at every sample (no accumulated rounding).
std::vector<float> sine(double hz, double amplitude, int length, double sampleRate = measurementRate);

// Amplitude of one frequency in a stretch, Hann-weighted so that a stretch of a few periods or more
// reads a lone sine to a part in ten thousand whether or not the periods fit exactly.
double amplitudeAt(const float* samples, int length, double hz, double sampleRate = measurementRate);

double toDecibels(double gain);

// The pedal's gain for a sine, in dB, measured once the response has settled.
double sineGainDb(const Settings& settings, double hz, double amplitude);

// The frequency between lowHz and highHz where a gain (dB, given the frequency) crosses targetDb, found by
// bisection on a log-frequency scale to a thousandth of an octave; the gain must lie on opposite sides of
// the target at the two ends.
double findCrossing(const std::function<double(double)>& gainDb, double targetDb, double lowHz,
                    double highHz);

//==============================================================================
// A periodic signal split into DC, harmonics and everything else, over a stretch of whole periods.
struct HarmonicContent
{
    double meanSquare = 0.0;            // all of it
    double dc = 0.0;                    // mean
    std::vector<double> amplitudes;     // harmonics 1, 2, ... below half the sample rate
    double nonHarmonicMeanSquare = 0.0; // what is left

    double nonHarmonicDb() const { return 10.0 * std::log10(nonHarmonicMeanSquare / meanSquare); }
};

// Exact for a stretch of `length` samples holding `cycles` whole periods of the fundamental: the
// harmonics are then orthogonal to each other and to every other component's whole-period part.
HarmonicContent analyseHarmonics(const float* samples, int length, int cycles);

// A sine at hz and amplitude through the pedal, analysed over whole periods after it settled. hz times
// a whole number of seconds up to 10 must be a whole number of periods.
HarmonicContent measureHarmonics(const Settings& settings, double hz, double amplitude);

// Level of a steady sine in dBFS (a full-scale sine reads 0) from its mean square.
double sineLevelDbfs(double meanSquare);

//==============================================================================
// Where the largest of a run of values peaks between its samples: the vertex of the parabola through it
// and its two neighbours (its own index at either end of the run).
double refinedPeak(const std::vector<double>& values);

// The lag of b against a, in samples, from the peak of their correlation over lags 0 to maxLag.
double delayBetween(const std::vector<float>& a, const std::vector<float>& b, int maxLag);
} // namespace datasheet
