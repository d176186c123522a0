#pragma once

#include "dsp/StereoView.h"

#include <cstddef>
#include <vector>

/** Constants of one supply: how the load current follows the signal and how the supply answers it. */
struct SupplyProfile
{
    float sagDepth;
    double attackMs;
    double releaseMs;
    double idleCurrentMa;
    double peakCurrentMa;
    double sourceResistance;
    double reservoirCapacitance;
    float rippleDepth;

    static constexpr SupplyProfile nineVolt() noexcept
    {
        return {1.5f, 1.0, 60.0, 30.0, 100.0, 61.2, 2.0e-5, 0.0015f};
    }

    static constexpr SupplyProfile eighteenVolt() noexcept
    {
        return {0.35f, 2.0, 100.0, 80.0, 250.0, 25.5, 5.0e-5, 0.0003f};
    }

    /** The adjustable supply at the given voltage (held within 3 to 18 V): the 9 V and 18 V profiles
        exactly at those points, a supply between them that sags less as the voltage rises, and below 9 V
        a starved supply that sags more as the voltage falls.
    */
    static SupplyProfile atVoltage(double volts) noexcept;

    static constexpr double lowestVolts = 3.0;
    static constexpr double highestVolts = 18.0;
};

/** Supply that drops under load: a level follower drives the current drawn through the source resistance, and
    the supply settles with the time constant of that resistance and the reservoir capacitor.
*/
class PowerSupplySag
{
public:
    PowerSupplySag() = default;

    void prepare(double newSampleRate, int numChannels);

    /** Returns the supply scale, 0.2 to 1, for the signal magnitude given. */
    float process(int channel, double level, const SupplyProfile& profile);

    /** The block entry: scales[c][i] = process (c, |audio[c][i]|, profile) for each sample in turn, the
        view's samples left as they are. Two channels run side by side (their recursions overlap), each
        exactly as its own per-sample calls; a channel without a slot of its own shares the last one, as
        the per-sample call does.
    */
    void processBlock(StereoView audio, float* const* scales, const SupplyProfile& profile) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return static_cast<int>(envelope.size()); }
    double getEnvelope(int channel) const { return envelope.at(static_cast<std::size_t>(channel)); }
    double getSagLevel(int channel) const { return sagLevel.at(static_cast<std::size_t>(channel)); }

    static constexpr float minimumScale = 0.2f;

private:
    /** Per-sample factors that depend only on the profile's times and the rate. */
    struct ProfileFactors
    {
        double attackMs = 0.0, releaseMs = 0.0, sourceResistance = 0.0, reservoirCapacitance = 0.0;
        double attackFactor = 0.0, releaseFactor = 0.0, settlingRate = 1.0;
        bool valid = false;

        bool matches(const SupplyProfile& profile) const noexcept
        {
            return valid && profile.attackMs == attackMs && profile.releaseMs == releaseMs &&
                   profile.sourceResistance == sourceResistance &&
                   profile.reservoirCapacitance == reservoirCapacitance;
        }
    };

    void updateFactors(const SupplyProfile& profile) noexcept;
    void processChannel(int channel, const float* samples, float* scales, int numSamples,
                        const SupplyProfile& profile) noexcept;

    // One step of one channel's envelope and supply level; shared by the single-sample and block calls.
    float step(double& envelopeState, double& sagState, double level,
               const SupplyProfile& profile) const noexcept;

    double sampleRate = 44100.0;
    std::vector<double> envelope;
    std::vector<double> sagLevel;

    // Mains ripple is modelled but held still: with the phase at 0 its term adds nothing.
    double ripplePhase = 0.0;

    // The profile arrives with every sample but changes at most once per block: its exponentials are
    // worked out once and reused while it stays the same.
    ProfileFactors factors;
    double rippleSine = 0.0;
};
