#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

/** Diode clipping stage: coupling high-pass, drive gain, temperature-dependent threshold, level-dependent
    junction smoothing, asymmetric exponential knee, reverse-recovery overshoot and level compensation.
    One sample of one channel at a time; channels are independent.
*/
class DiodeClipper
{
public:
    struct DiodeParams
    {
        double forwardVoltage;
        double tempCoefficient;
        double seriesResistance;
        double kneeSharpness;
        double negativeRatio;
        double junctionCapacitance;
        double recoveryTime;
    };

    /** Selects one of the parameter records, in record order. */
    enum class DiodeType
    {
        silicon,
        germanium,
        schottky
    };

    DiodeClipper() = default;

    void prepare(int numChannels, double newSampleRate);

    /** drive in 0..1, temperature in degrees Celsius. The integer argument has no effect. */
    float processWithParams(int channel, float x, float drive, int /*unused*/, DiodeType type,
                            float temperatureC) noexcept;

    /** Clears the per-channel state, keeping the channel count. */
    void reset() noexcept;

    //==============================================================================
    const DiodeParams& getParams(DiodeType type) const noexcept { return diodeParams[indexOf(type)]; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getHpCoefficient() const noexcept { return hpCoefficient; }
    int getNumChannels() const noexcept { return static_cast<int>(lastOutput.size()); }
    float getLastOutput(int channel) const { return lastOutput.at(static_cast<std::size_t>(channel)); }
    double getJunctionState(int channel) const { return junctionState.at(static_cast<std::size_t>(channel)); }
    double getRecoveryState(int channel) const { return recoveryState.at(static_cast<std::size_t>(channel)); }

    /** Time constant of the coupling high-pass, seconds (corner near 102 Hz). */
    static constexpr double couplingTimeConstant = 0.00156;

private:
    // A value outside the enumeration falls back to the last record rather than reading past the table.
    static constexpr std::size_t indexOf(DiodeType type) noexcept
    {
        return std::min(static_cast<std::size_t>(type), std::size_t{2});
    }

    std::array<DiodeParams, 3> diodeParams{{
        {0.65, -0.002, 1.0, 40.0, 0.97, 4e-12, 4e-9},
        {0.3, -0.001, 10.0, 30.0, 0.99, 2e-11, 5e-10},
        {0.25, -0.002, 50.0, 25.0, 0.93, 2e-12, 1e-8},
    }};

    double sampleRate = 44100.0;
    double hpCoefficient = 1.0;
    std::vector<float> lastOutput;
    std::vector<double> hpInputState;
    std::vector<double> hpOutputState;
    std::vector<double> junctionState;
    std::vector<double> recoveryState;
};
