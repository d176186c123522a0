#pragma once

#include "dsp/StereoView.h"

/** One-pole high-pass of a series capacitor into a fixed resistor. */
class RcFilter
{
public:
    RcFilter() = default;

    /** Sets the rate, keeps the present component values and clears the state. */
    void prepare(double newSampleRate);

    void setCutoff(double hz);

    double processHighPass(double x) noexcept;

    /** Filters single-precision samples in place, each widened to double and the result narrowed back. */
    void processHighPass(float* samples, int numSamples) noexcept;

    /** The block entry: channel c of the view through sections[c] (one section per channel, as the
        chain holds them), exactly as each section's own block call; two run in one loop, so that their
        recursions overlap.
    */
    static void processBlock(StereoView audio, RcFilter* sections) noexcept;

    double getHighPassCoefficient() const noexcept { return highPassCoefficient; }
    double getResistance() const noexcept { return resistance; }
    double getCapacitance() const noexcept { return capacitance; }
    double getSampleRate() const noexcept { return sampleRate; }

    static constexpr double maxCoefficient = 0.999999999;

private:
    void updateCoefficient();

    double resistance = 10000.0;
    double capacitance = 3.3e-9;
    double sampleRate = 44100.0;
    double highPassCoefficient = 0.0;
    double previousInput = 0.0;
    double previousOutput = 0.0;
};
