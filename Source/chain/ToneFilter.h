#pragma once

#include "dsp/StereoView.h"

#include <cstddef>
#include <vector>

/** Tone low-pass after the clipper: one biquad section per channel, its corner blending a linear sweep with
   the sweep of an RC tone network.
*/
class ToneFilter
{
public:
    /** Coefficients normalised so that a0 = 1, then the last two inputs and outputs. */
    struct Biquad
    {
        float b0 = 0.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
        float x1 = 0.0f;
        float x2 = 0.0f;
        float y1 = 0.0f;
        float y2 = 0.0f;
    };

    ToneFilter() = default;

    void prepare(double newSampleRate);

    /** tone in 0..1; does nothing until prepared with a rate above 1. */
    void setTone(float tone);

    void processChannel(int section, float* samples, int numSamples) noexcept;

    /** The block entry: channel c of the view through section c, exactly as processChannel() on each
        (two channels run side by side in one register where the target holds pairs).
    */
    void processBlock(StereoView audio) noexcept;

    /** Corner frequency in Hz that a tone setting gives. */
    static float cornerFrequencyFor(float tone) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumSections() const noexcept { return static_cast<int>(sections.size()); }
    const Biquad& getSection(int index) const { return sections.at(static_cast<std::size_t>(index)); }

    static constexpr int numSections = 2;

private:
    void setLowPassCoefficients(double w) noexcept;

    double sampleRate = 0.0;
    std::vector<Biquad> sections;
};
