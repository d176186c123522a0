#pragma once

#include "dsp/vantrel/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vantrel
{

/** Kept for the library's interface: the filter design follows the integer factor alone. */
enum class OversamplingFactor
{
    x2,
    x4
};

/** Kept for the library's interface: there is one filter design. */
enum class FilterQuality
{
    standard,
    high
};

/** Raises a two-channel signal to 2 or 4 times its rate and brings it back down.

    One linear-phase Kaiser-windowed sinc low-pass is designed in double precision and used twice:
    scaled by the factor and split into polyphase branches for interpolation, and as a plain FIR
    of which only every factor-th output is computed for decimation. Tables, histories and all
    per-sample arithmetic are in the sample type. upsample(), downsample() and reset() allocate
    nothing.
*/
template <typename Sample>
class Oversampler
{
public:
    /** The interpolator of one channel. */
    struct UpStage
    {
        int factor = 1;
        int phaseLength = 0;
        std::vector<std::vector<Sample>> phases;
        std::vector<Sample> history;
        int position = 0;

        bool isPrepared() const noexcept { return factor >= 2 && phaseLength > 0; }

        void reset() noexcept
        {
            std::fill(history.begin(), history.end(), Sample());
            position = 0;
        }

        void process(const Sample* input, Sample* output, int numSamples) noexcept
        {
            int pos = position;

            for (int j = 0; j < numSamples; ++j)
            {
                history[static_cast<std::size_t>(pos)] = input[j];
                pos = (pos == 0) ? phaseLength - 1 : pos - 1;

                // Each branch reads from the oldest slot upwards: tap 0 weights the sample about to
                // be overwritten, tap l >= 1 the sample l - 1 inputs back.
                for (int k = 0; k < factor; ++k)
                {
                    const Sample* taps = phases[static_cast<std::size_t>(k)].data();
                    Sample acc = 0;
                    int idx = pos;

                    for (int l = 0; l < phaseLength; ++l)
                    {
                        acc += taps[l] * history[static_cast<std::size_t>(idx)];

                        if (++idx == phaseLength)
                            idx = 0;
                    }

                    output[j * factor + k] = acc;
                }
            }

            position = pos;
        }
    };

    /** The decimator of one channel. */
    struct DownStage
    {
        int factor = 1;
        int numTaps = 0;
        int writePosition = 0;
        int phaseCounter = 0;
        std::vector<Sample> coefficients;
        std::vector<Sample> delayLine;

        bool isPrepared() const noexcept { return factor >= 2 && numTaps > 0; }

        void reset() noexcept
        {
            std::fill(delayLine.begin(), delayLine.end(), Sample());
            writePosition = 0;
            phaseCounter = 0;
        }

        void process(const Sample* input, Sample* output, int numSamples) noexcept
        {
            int w = writePosition;
            int count = phaseCounter;
            int m = 0;
            const int numInputs = factor * numSamples;

            for (int i = 0; i < numInputs && m < numSamples; ++i)
            {
                delayLine[static_cast<std::size_t>(w)] = input[i];

                if (++w == numTaps)
                    w = 0;

                // Only the phase of the count matters; holding it below the factor keeps long runs
                // from overflowing.
                if (++count < factor)
                    continue;

                count = 0;
                Sample acc = 0;
                int idx = w;

                for (int t = 0; t < numTaps; ++t)
                {
                    idx = (idx == 0) ? numTaps - 1 : idx - 1;
                    acc +=
                        coefficients[static_cast<std::size_t>(t)] * delayLine[static_cast<std::size_t>(idx)];
                }

                output[m++] = acc;
            }

            writePosition = w;
            phaseCounter = count;
        }
    };

    Oversampler() = default;

    /** Designs the filters for the given factor (2 or 4) and sizes both stages of both channels and
        the oversampled buffer. A factor below 2 leaves the oversampler passing through. Allocates,
        unless preallocate() has already made room for this factor and block size.
    */
    void prepare(int maxBlockSizeToUse, int factorToUse, OversamplingFactor = OversamplingFactor::x2,
                 FilterQuality = FilterQuality::standard)
    {
        if (factorToUse < 2)
        {
            setPassThrough(maxBlockSizeToUse);
            return;
        }

        factor = factorToUse;
        numChannels = 2;
        maxBlockSize = maxBlockSizeToUse;

        if (designedFactor != factor)
        {
            // Keep the current design as the spare: switching back needs no new tables.
            if (spare.factor == factor)
                swapWithSpare();
            else
            {
                if (designedFactor >= 2)
                    swapWithSpare();
                design(factor);
            }
        }

        for (auto& up : upStages)
            up.reset();
        for (auto& down : downStages)
            down.reset();

        latency = computePairLatency(static_cast<int>(prototype.size()), factor);
        oversampledBuffer.setSize(factor * maxBlockSize, 2);
    }

    /** Designs both factors and makes room for four times the given block size, so that a later
        prepare() with either factor and at most this block size allocates nothing. Allocates.
    */
    void preallocate(int maxBlockSizeToUse)
    {
        const int keptFactor = factor;
        const int keptBlockSize = maxBlockSize;
        const int keptLatency = latency;

        prepare(maxBlockSizeToUse, designedFactor == 4 ? 2 : 4);
        prepare(maxBlockSizeToUse, designedFactor == 4 ? 2 : 4);
        oversampledBuffer.setSize(4 * std::max(maxBlockSizeToUse, 1), 2);

        factor = keptFactor;
        maxBlockSize = keptBlockSize;
        latency = keptLatency;
    }

    /** Used instead of prepare() while oversampling is off: tables, stages and buffer stay. */
    void setPassThrough(int maxBlockSizeToUse) noexcept
    {
        factor = 1;
        numChannels = 2;
        maxBlockSize = maxBlockSizeToUse;
        latency = 0;
    }

    /** Clears every history, delay line and phase and the oversampled buffer; tables stay. */
    void reset() noexcept
    {
        for (auto& up : upStages)
            up.reset();

        for (auto& down : downStages)
            down.reset();

        oversampledBuffer.clear();
    }

    /** Fills the first factor * numSamples samples of each oversampled channel. A channel missing on
        either side is skipped; nothing happens while passing through or before prepare().
    */
    void upsample(const compat::AudioBuffer<Sample>& input, int numSamples) noexcept
    {
        if (factor < 2)
            return;

        // Never read or write past either buffer, whatever the caller asks for.
        const int n =
            std::min({numSamples, input.getNumSamples(), oversampledBuffer.getNumSamples() / factor});

        if (n <= 0)
            return;

        for (int c = 0; c < numChannels && c < static_cast<int>(upStages.size()); ++c)
        {
            const Sample* in = input.getReadPointer(c);
            Sample* out = oversampledBuffer.getWritePointer(c);
            auto& up = upStages[static_cast<std::size_t>(c)];

            if (in == nullptr || out == nullptr || !up.isPrepared())
                continue;

            up.process(in, out, n);
        }
    }

    /** Writes numSamples samples per channel from the oversampled buffer. A channel missing on either
        side is skipped; nothing happens while passing through or before prepare().
    */
    void downsample(compat::AudioBuffer<Sample>& output, int numSamples) noexcept
    {
        if (factor < 2)
            return;

        const int n =
            std::min({numSamples, output.getNumSamples(), oversampledBuffer.getNumSamples() / factor});

        if (n <= 0)
            return;

        for (int c = 0; c < numChannels && c < static_cast<int>(downStages.size()); ++c)
        {
            const Sample* in = oversampledBuffer.getReadPointer(c);
            Sample* out = output.getWritePointer(c);
            auto& down = downStages[static_cast<std::size_t>(c)];

            if (in == nullptr || out == nullptr || !down.isPrepared())
                continue;

            down.process(in, out, n);
        }
    }

    compat::AudioBuffer<Sample>& getOversampledBuffer() noexcept { return oversampledBuffer; }
    const compat::AudioBuffer<Sample>& getOversampledBuffer() const noexcept { return oversampledBuffer; }

    int getFactor() const noexcept { return factor; }
    int getNumChannels() const noexcept { return numChannels; }

    /** Host-rate samples from an input to its output through upsample() and downsample(). */
    int getLatency() const noexcept { return latency; }

    /** The designed low-pass taps, before scaling and splitting. */
    const std::vector<double>& getPrototype() const noexcept { return prototype; }

private:
    /** Builds the tables and fresh stages of both channels for a factor into the current design. */
    void design(int rateFactor)
    {
        prototype = designPrototype(rateFactor);
        const int numTaps = static_cast<int>(prototype.size());
        const int phaseLength = (numTaps + rateFactor - 1) / rateFactor;

        upStages.assign(2, UpStage());
        downStages.assign(2, DownStage());

        for (auto& up : upStages)
        {
            up.factor = rateFactor;
            up.phaseLength = phaseLength;
            up.phases.assign(static_cast<std::size_t>(rateFactor),
                             std::vector<Sample>(static_cast<std::size_t>(phaseLength), Sample()));

            for (int k = 0; k < rateFactor; ++k)
            {
                for (int l = 0; l < phaseLength; ++l)
                {
                    const int tap = k + l * rateFactor;

                    if (tap < numTaps)
                        up.phases[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)] =
                            static_cast<Sample>(rateFactor * prototype[static_cast<std::size_t>(tap)]);
                }
            }

            up.history.assign(static_cast<std::size_t>(phaseLength), Sample());
        }

        for (auto& down : downStages)
        {
            down.factor = rateFactor;
            down.numTaps = numTaps;
            down.coefficients.resize(static_cast<std::size_t>(numTaps));

            for (int t = 0; t < numTaps; ++t)
                down.coefficients[static_cast<std::size_t>(t)] =
                    static_cast<Sample>(prototype[static_cast<std::size_t>(t)]);

            down.delayLine.assign(static_cast<std::size_t>(numTaps), Sample());
        }

        designedFactor = rateFactor;
    }

    /** Exchanges the current design with the spare one; moves storage only, never allocates. */
    void swapWithSpare() noexcept
    {
        std::swap(prototype, spare.prototype);
        std::swap(upStages, spare.upStages);
        std::swap(downStages, spare.downStages);
        std::swap(designedFactor, spare.factor);
    }

    /** Modified Bessel function of order zero, Abramowitz and Stegun 9.8.1 and 9.8.2. */
    static double besselI0(double x) noexcept
    {
        const double ax = std::abs(x);

        if (ax < 3.75)
        {
            const double y = (x / 3.75) * (x / 3.75);
            return 1.0 + y * (3.5156229 +
                              y * (3.0899424 +
                                   y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
        }

        const double y = 3.75 / ax;
        const double poly =
            0.39894228 +
            y * (0.01328592 +
                 y * (0.00225319 +
                      y * (-0.00157565 +
                           y * (0.00916281 +
                                y * (-0.02057706 + y * (0.02635537 + y * (-0.01647633 + y * 0.00392377)))))));
        return poly * std::exp(ax) / std::sqrt(ax);
    }

    /** Kaiser-windowed sinc for 96 dB stop-band attenuation, cut-off 0.48 / factor of the raised
        rate and a transition width of 0.05 / factor, normalised to unity gain at DC.
    */
    static std::vector<double> designPrototype(int rateFactor)
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double beta = 9.62046;                  // 0.1102 * (96 - 8.7)
        constexpr double windowNorm = 1965.1668588576072; // besselI0 (beta)

        const double transition = 0.05 / rateFactor;
        int numTaps = static_cast<int>(std::ceil(88.0 / (transition * 14.357078426905355)));
        numTaps |= 1;

        if (numTaps <= 15)
            numTaps = 15;

        const int centre = (numTaps - 1) / 2;
        const double cutoff = 0.48 / rateFactor;
        std::vector<double> taps(static_cast<std::size_t>(numTaps));

        for (int i = 0; i < numTaps; ++i)
        {
            const double t = 2.0 * cutoff * static_cast<double>(i - centre);
            const double sinc = std::abs(t) < 1e-10 ? 1.0 : std::sin(pi * t) / (pi * t);
            const double r = static_cast<double>(i - centre) / static_cast<double>(centre);
            const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / windowNorm;
            taps[static_cast<std::size_t>(i)] = sinc * window;
        }

        double sum = 0.0;

        for (const double tap : taps)
            sum += tap;

        if (sum != 0.0)
            for (auto& tap : taps)
                tap /= sum;

        return taps;
    }

    /** The delay of the interpolator and decimator together, rounded to the nearest host sample
        (the earlier one on a tie), derived from the filter length and the stages' conventions.
    */
    static int computePairLatency(int numTaps, int rateFactor) noexcept
    {
        const int centre = (numTaps - 1) / 2;

        // Branch tap l weights the input l - 1 samples back rather than l, which puts the
        // interpolator a whole input sample (rateFactor raised-rate samples) ahead of the centre.
        const int upDelay = centre - rateFactor;

        // The decimator's outputs are the last of each group of rateFactor raised-rate samples, so an
        // output already stands rateFactor - 1 samples later than the input sample of the same index.
        const int pairDelay = upDelay + centre - (rateFactor - 1);

        // ceil (pairDelay / rateFactor - 1/2): 121.5 -> 121 at factor 2, 120.75 -> 121 at factor 4.
        return (2 * pairDelay + rateFactor - 1) / (2 * rateFactor);
    }

    int factor = 1;
    int numChannels = 0;
    int maxBlockSize = 0;
    int latency = 0;
    std::vector<double> prototype;
    std::vector<UpStage> upStages;
    std::vector<DownStage> downStages;
    compat::AudioBuffer<Sample> oversampledBuffer;

    // The factor the tables above are designed for (0: none), and the design of the other factor.
    int designedFactor = 0;
    struct
    {
        int factor = 0;
        std::vector<double> prototype;
        std::vector<UpStage> upStages;
        std::vector<DownStage> downStages;
    } spare;
};

} // namespace vantrel
