#pragma once

#include "dsp/vantrel/AudioBuffer.h"
#include "dsp/vantrel/OversamplerKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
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

/** The oversampler's reference arithmetic, and the vector kernels (OversamplerKernels.cpp) combined with
    it: the kernels compute what fills whole vectors, the reference code the rest.
*/
namespace oversamplerKernels
{
/** Interpolation of numInputs inputs, one output at a time: the reference order that the vector kernels
    keep lane by lane. taps holds branch k's phaseLength taps at k * phaseLength; window holds the last
    phaseLength - 1 inputs and then the new ones.
*/
template <typename Sample>
inline void interpolateScalar(const Sample* window, const Sample* taps, int factor, int phaseLength,
                              int first, int numInputs, Sample* output) noexcept
{
    const int newest = phaseLength - 1;

    for (int j = first; j < numInputs; ++j)
    {
        for (int k = 0; k < factor; ++k)
        {
            // Tap 0 weights the oldest input in the window, tap l >= 1 the input l - 1 back.
            const Sample* tap = taps + k * phaseLength;
            Sample acc = 0;
            acc += tap[0] * window[j];

            for (int l = 1; l < phaseLength; ++l)
                acc += tap[l] * window[j + newest + 1 - l];

            output[j * factor + k] = acc;
        }
    }
}

/** Decimation of numOutputs outputs one at a time, in the reference order: tap 0 weights the newest
    sample. streams holds the raised-rate signal split by phase, stream s at s * stride, with the
    last reach samples of each stream's history before index reach.
*/
template <typename Sample>
inline void decimateScalar(const Sample* streams, int stride, int reach, const Sample* coefficients,
                           int numTaps, int factor, int first, int numOutputs, Sample* output) noexcept
{
    for (int m = first; m < numOutputs; ++m)
    {
        // Tap t = q * factor + (factor - 1 - s) weights stream s, q samples back.
        const Sample* base = streams + reach + m;
        Sample acc = 0;
        int t = 0;

        for (int q = 0; t < numTaps; ++q)
            for (int stream = factor - 1; stream >= 0 && t < numTaps; --stream, ++t)
                acc += coefficients[t] * base[stream * stride - q];

        output[m] = acc;
    }
}

/** Interpolation of numInputs inputs: the vector kernel for float, the scalar code for the rest. */
template <typename Sample>
inline void interpolate(const Sample* window, const Sample* taps, int factor, int phaseLength, int numInputs,
                        Sample* output) noexcept
{
    int first = 0;

    if constexpr (std::is_same_v<Sample, float>)
        first = interpolateVectors(window, taps, factor, phaseLength, numInputs, output);

    interpolateScalar(window, taps, factor, phaseLength, first, numInputs, output);
}

/** Decimation of numOutputs outputs: the vector kernel for float, the scalar code for the rest. */
template <typename Sample>
inline void decimate(const Sample* streams, int stride, int reach, const Sample* coefficients, int numTaps,
                     int factor, int numOutputs, Sample* output) noexcept
{
    int first = 0;

    if constexpr (std::is_same_v<Sample, float>)
        first = decimateVectors(streams, stride, reach, coefficients, numTaps, factor, numOutputs, output);

    decimateScalar(streams, stride, reach, coefficients, numTaps, factor, first, numOutputs, output);
}
} // namespace oversamplerKernels

/** Raises a two-channel signal to 2 or 4 times its rate and brings it back down.

    One linear-phase Kaiser-windowed sinc low-pass is designed in double precision and used twice:
    scaled by the factor and split into polyphase branches for interpolation, and as a plain FIR
    of which only every factor-th output is computed for decimation. Tables, histories and all
    per-sample arithmetic are in the sample type. upsample(), downsample() and reset() allocate
    nothing.

    The histories are kept as straight runs of samples rather than rings, so that every product of
    an inner sum reads contiguous memory and consecutive outputs can be computed side by side in the
    lanes of a vector, each lane keeping the stated order of its sum.
*/
template <typename Sample>
class Oversampler
{
public:
    /** Inputs, or outputs, handled per pass; a history of this many samples more than the filter
        needs is shifted down once per pass.
    */
    static constexpr int chunkSize = 128;

    /** The interpolator of one channel. */
    struct UpStage
    {
        int factor = 1;
        int phaseLength = 0;

        /** phases[k][l]: tap l of branch k, as designed. */
        std::vector<std::vector<Sample>> phases;

        /** The same taps in one run, branch after branch: tap l of branch k at k * phaseLength + l. */
        std::vector<Sample> branchTaps;

        /** The last phaseLength - 1 inputs, oldest first, then room for a chunk. */
        std::vector<Sample> history;

        bool isPrepared() const noexcept { return factor >= 2 && phaseLength > 0; }

        void allocate(int rateFactor, int numPhaseTaps)
        {
            factor = rateFactor;
            phaseLength = numPhaseTaps;
            phases.assign(static_cast<std::size_t>(factor),
                          std::vector<Sample>(static_cast<std::size_t>(phaseLength), Sample()));
            branchTaps.assign(static_cast<std::size_t>(factor * phaseLength), Sample());
            history.assign(static_cast<std::size_t>(phaseLength - 1 + chunkSize), Sample());
        }

        /** Fills branchTaps from phases. */
        void layOutBranches() noexcept
        {
            for (int k = 0; k < factor; ++k)
                std::copy(phases[static_cast<std::size_t>(k)].begin(),
                          phases[static_cast<std::size_t>(k)].end(), branchTaps.begin() + k * phaseLength);
        }

        void reset() noexcept { std::fill(history.begin(), history.end(), Sample()); }

        void process(const Sample* input, Sample* output, int numSamples) noexcept
        {
            const int kept = phaseLength - 1;

            for (int start = 0; start < numSamples; start += chunkSize)
            {
                const int count = std::min(chunkSize, numSamples - start);
                std::copy_n(input + start, count, history.data() + kept);

                oversamplerKernels::interpolate(history.data(), branchTaps.data(), factor, phaseLength, count,
                                                output + start * factor);

                // The newest inputs become the history of the next chunk.
                std::memmove(history.data(), history.data() + count,
                             static_cast<std::size_t>(kept) * sizeof(Sample));
            }
        }
    };

    /** The decimator of one channel. */
    struct DownStage
    {
        int factor = 1;
        int numTaps = 0;

        /** Raised-rate samples a tap reaches back, in samples of one phase stream. */
        int reach = 0;

        /** Length of each phase stream: reach samples of history, then room for a chunk. */
        int streamLength = 0;

        /** coefficients[t] weights the raised-rate sample t back from the newest. */
        std::vector<Sample> coefficients;

        /** The raised-rate signal split by phase within each group of factor samples: sample i of the
            signal lives in stream i % factor, so the samples one output apart sit side by side.
        */
        std::vector<Sample> streams;

        bool isPrepared() const noexcept { return factor >= 2 && numTaps > 0; }

        void allocate(int rateFactor, int filterLength)
        {
            factor = rateFactor;
            numTaps = filterLength;
            reach = (numTaps - 1) / factor;
            streamLength = reach + chunkSize;
            coefficients.assign(static_cast<std::size_t>(numTaps), Sample());
            streams.assign(static_cast<std::size_t>(factor * streamLength), Sample());
        }

        void reset() noexcept { std::fill(streams.begin(), streams.end(), Sample()); }

        template <int rateFactor>
        void split(const Sample* group, int count) noexcept
        {
            Sample* targets[rateFactor];

            for (int s = 0; s < rateFactor; ++s)
                targets[s] = streams.data() + s * streamLength + reach;

            for (int g = 0; g < count; ++g)
                for (int s = 0; s < rateFactor; ++s)
                    targets[s][g] = group[g * rateFactor + s];
        }

        /** Takes factor * numSamples raised-rate samples and writes numSamples outputs: only every
            factor-th filter output, at the last sample of each group, is computed.
        */
        void process(const Sample* input, Sample* output, int numSamples) noexcept
        {
            for (int start = 0; start < numSamples; start += chunkSize)
            {
                const int count = std::min(chunkSize, numSamples - start);
                const Sample* group = input + start * factor;

                // A fixed factor lets the compiler turn the copies into vector shuffles.
                if (factor == 2)
                    split<2>(group, count);
                else if (factor == 4)
                    split<4>(group, count);
                else
                    for (int g = 0; g < count; ++g)
                        for (int s = 0; s < factor; ++s)
                            streams[static_cast<std::size_t>(s * streamLength + reach + g)] =
                                group[g * factor + s];

                oversamplerKernels::decimate(streams.data(), streamLength, reach, coefficients.data(),
                                             numTaps, factor, count, output + start);

                for (int s = 0; s < factor; ++s)
                {
                    Sample* stream = streams.data() + s * streamLength;
                    std::memmove(stream, stream + count, static_cast<std::size_t>(reach) * sizeof(Sample));
                }
            }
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

        // Asking twice for the factor not designed now leaves both designs: one current, one spare.
        for (int pass = 0; pass < 2; ++pass)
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

    /** Clears every history and the oversampled buffer; tables stay. */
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
            up.allocate(rateFactor, phaseLength);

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

            up.layOutBranches();
        }

        for (auto& down : downStages)
        {
            down.allocate(rateFactor, numTaps);

            for (int t = 0; t < numTaps; ++t)
                down.coefficients[static_cast<std::size_t>(t)] =
                    static_cast<Sample>(prototype[static_cast<std::size_t>(t)]);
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
