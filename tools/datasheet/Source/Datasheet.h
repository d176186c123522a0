#pragma once

#include "Measurements.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// Every figure of the datasheet, measured from the processor; then drawn and tabulated.
namespace datasheet
{
using Curve = std::vector<juce::Point<double>>;

// The settings the measurements are taken at.
namespace setups
{
// Linear: no gain, no drive, no boost, nothing near the clipper's knee.
Settings clean();
// Oversampling switches for a factor of 1, 2 or 4.
Settings oversampling(int factor);
// The two settings the aliasing is measured at.
Settings aliasingClean();
Settings aliasingHard();
// The pick attack's envelope: the line input and the boost load the supply while the clipper stays near
// its knee, so that the supply's bloom shows; Power Volt off. The Voltage comes on top.
Settings envelopeSetting();
} // namespace setups

constexpr double attackPeak = 0.1; // the strum's peak: -20 dBFS

constexpr double responseLevel = 0.0316; // -30 dBFS: every stage linear

//==============================================================================
// The knobs' own corners: the gain at a knob position against the gain at the knob's most open
// position, everything else unchanged, which cancels every other stage of the chain.
double toneCorner(float tone);      // against tone 1, where the gain falls 3 dB
double highPassCorner(float hertz); // against HighPass 20 Hz, where the gain rises to -3 dB

// Where the whole pedal is within 3 dB of its peak at the clean setting with both knobs open.
struct Band
{
    double lowHz = 0.0, highHz = 0.0, peakDb = 0.0;
};
Band openBand(bool lineInput);

struct LatencyRow
{
    double sampleRate = 0.0;
    int factor = 1;
    int reported = 0;      // samples
    double measured = 0.0; // samples: the delay of the output against factor 1's, from their correlation
};
std::vector<LatencyRow> measureLatency();

//==============================================================================
struct Results
{
    // Output level against input level (dBFS) per drive, for the instrument and the line input.
    std::vector<float> transferDrives;
    std::vector<Curve> transferInst, transferLine;

    // Harmonics 1 to 10 in dBFS per drive.
    std::vector<float> harmonicDrives;
    std::vector<std::vector<double>> harmonicLevels;

    // Gain (dB) against frequency, and against the knob's open position, with the corners.
    std::vector<float> toneValues;
    std::vector<Curve> toneGain, toneRelative;
    std::vector<double> toneCorners; // none for the reference position
    std::vector<float> highPassValues;
    std::vector<Curve> highPassGain, highPassRelative;
    std::vector<double> highPassCorners;
    Band instBand, lineBand;

    // Non-harmonic energy (dB of the output) against frequency, per factor 1, 2, 4.
    std::vector<Curve> aliasingClean, aliasingHard;
    std::vector<double> aliasingTableHz; // the frequencies tabulated, within both curves

    // Supply: its fall under a loud chord (% of its level at rest) against the Voltage knob, and the
    // envelope of a pick attack (RMS dBFS against ms) at three voltages, with the input's.
    Curve sagFall;
    std::vector<float> envelopeVolts;
    std::vector<Curve> envelopes;
    Curve inputEnvelope;

    std::vector<LatencyRow> latency;

    // Realtime factors per oversampling factor at the defaults and driven, and the machine.
    std::vector<double> cpuDefaults, cpuDriven;
    juce::String cpuName;
    int cpuCores = 0;
};

using Progress = std::function<void(const juce::String&)>;

Results measureEverything(const Progress& progress = {});

// Writes the PNG plots and datasheet.md into an existing folder; returns the names written.
juce::StringArray writeDatasheet(const Results& results, const juce::File& folder);

// The processor's name as /proc/cpuinfo gives it, else as the framework reads it.
juce::String processorName();

// Numbers as the table prints them: "1.21 kHz", "406 Hz".
juce::String formatHertz(double hz);
} // namespace datasheet
