#pragma once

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

    /** The block call on two sections side by side, exactly as each section's own block call: running
        both in one loop lets their recursions overlap.
    */
    static void processStereo(RcFilter& left, RcFilter& right, float* leftSamples, float* rightSamples,
                              int numSamples) noexcept;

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
