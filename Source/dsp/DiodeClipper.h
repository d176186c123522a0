#pragma once

#include "dsp/StereoView.h"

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

    /** The block entry: every channel of the view in place, exactly as processWithParams() on each
        sample in turn, with what stays the same within a block worked out once. Two channels run side
        by side (each keeps its own arithmetic step for step) where the target holds pairs.
    */
    void processBlock(StereoView audio, float drive, DiodeType type, float temperatureC) noexcept;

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

    /** What one sample's processing reads besides the channel's state. */
    struct Constants
    {
        double hpCoefficient;
        double samplePeriod;
        double junctionTimeConstant; // series resistance times junction capacitance
        double kneeSharpness;
        double seriesResistance;
        double recoveryStart;
        double driveGain;
        double threshold;
        double negativeThreshold;
        double compensation;
    };

    /** The state one sample reads and writes. */
    struct ChannelState
    {
        double hpInput;
        double hpOutput;
        double junction;
        double recovery;
        float previousOutput;
    };

    /** The constants for a drive, temperature and type, kept until one of them changes. */
    const Constants& constantsFor(float drive, DiodeType type, float temperatureC) noexcept;
    void updateConstants(float drive, DiodeType type, float temperatureC) noexcept;

    static float processSample(const Constants& c, ChannelState& state, double x, bool highPass) noexcept;
    void processChannel(int channel, float* samples, int numSamples, float drive, DiodeType type,
                        float temperatureC) noexcept;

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

    // The three values a block's drive, temperature and type are kept under, and the constants they give.
    float cachedDrive = 0.0f;
    float cachedTemperature = 0.0f;
    std::size_t cachedType = 0;
    bool cacheValid = false;
    Constants cached{};
};
