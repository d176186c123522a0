#pragma once

#include "dsp/vantrel/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define VANTREL_X86_VECTORS 1
#else
#define VANTREL_X86_VECTORS 0
#endif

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

/** The instruction set the oversampler's inner products run on. Every path computes each output as
    the same sequence of single multiplications and additions, tap by tap in the stated order, so all
    of them give the same samples bit for bit; the wider ones compute more outputs at once.
*/
enum class VectorPath
{
    scalar,
    sse2,
    avx2,
    avx512
};

namespace simd
{
/** The widest path this processor runs. */
inline VectorPath bestVectorPath() noexcept
{
#if VANTREL_X86_VECTORS
    static const VectorPath best = __builtin_cpu_supports("avx512f") ? VectorPath::avx512
                                   : __builtin_cpu_supports("avx2")  ? VectorPath::avx2
                                                                     : VectorPath::sse2;
    return best;
#else
    return VectorPath::scalar;
#endif
}

/** A path no wider than the processor supports. */
inline VectorPath supportedPath(VectorPath wanted) noexcept
{
    return std::min(wanted, bestVectorPath());
}

/** Largest number of float lanes a path uses: rows of taps laid out per lane are at least this long. */
constexpr int maxLanes = 16;

/** Interpolation of numInputs inputs for one branch layout, one output at a time: the reference order
    that the vector kernels keep lane by lane. taps holds row l (rowLength columns, column k for branch
    k) for each of phaseLength taps; window holds the last phaseLength - 1 inputs and then the new ones,
    each repeated factor times.
*/
template <typename Sample>
inline void interpolateScalar(const Sample* window, const Sample* taps, int rowLength, int factor,
                              int phaseLength, int first, int numInputs, Sample* output) noexcept
{
    const int newest = phaseLength - 1;

    for (int j = first; j < numInputs; ++j)
    {
        for (int k = 0; k < factor; ++k)
        {
            // Tap 0 weights the oldest input in the window, tap l >= 1 the input l - 1 back.
            const Sample* x = window + (newest + j) * factor + k;
            const Sample* tap = taps + k;
            Sample acc = 0;
            acc += tap[0] * window[j * factor + k];

            for (int l = 1; l < phaseLength; ++l)
                acc += tap[l * rowLength] * x[(1 - l) * factor];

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

#if VANTREL_X86_VECTORS
#define VANTREL_ALWAYS_INLINE __attribute__((always_inline)) inline

// Vector widths of floats. Vectors are copied in and out of memory through references and never passed
// by value, so code built without AVX can name the wide types; memcpy compiles to one unaligned load or
// store.
struct Width4
{
    typedef float Vector __attribute__((vector_size(16)));
};

struct Width8
{
    typedef float Vector __attribute__((vector_size(32)));
};

struct Width16
{
    typedef float Vector __attribute__((vector_size(64)));
};

template <typename Vector>
VANTREL_ALWAYS_INLINE void load(Vector& destination, const float* source) noexcept
{
    std::memcpy(&destination, source, sizeof(Vector));
}

template <typename Vector>
VANTREL_ALWAYS_INLINE void store(float* destination, const Vector& source) noexcept
{
    std::memcpy(destination, &source, sizeof(Vector));
}

/** Interpolation with the lanes of a vector holding consecutive outputs: factor branches of
    lanes / factor inputs, four vectors at a time. Each lane adds its products in the scalar order.
*/
template <typename Width, int factor>
VANTREL_ALWAYS_INLINE void interpolateVectors(const float* window, const float* taps, int rowLength,
                                              int phaseLength, int numInputs, float* output) noexcept
{
    using Vector = typename Width::Vector;
    constexpr int lanes = static_cast<int>(sizeof(Vector) / sizeof(float));
    constexpr int inputsPerVector = lanes / factor;
    const int newest = phaseLength - 1;
    int j = 0;

    for (; j + 4 * inputsPerVector <= numInputs; j += 4 * inputsPerVector)
    {
        Vector t, x0, x1, x2, x3;
        load(t, taps);
        const float* oldest = window + j * factor;
        load(x0, oldest);
        load(x1, oldest + lanes);
        load(x2, oldest + 2 * lanes);
        load(x3, oldest + 3 * lanes);
        Vector a0 = Vector{} + t * x0;
        Vector a1 = Vector{} + t * x1;
        Vector a2 = Vector{} + t * x2;
        Vector a3 = Vector{} + t * x3;

        for (int l = 1; l < phaseLength; ++l)
        {
            load(t, taps + l * rowLength);
            const float* x = window + (newest + j - l + 1) * factor;
            load(x0, x);
            load(x1, x + lanes);
            load(x2, x + 2 * lanes);
            load(x3, x + 3 * lanes);
            a0 = a0 + t * x0;
            a1 = a1 + t * x1;
            a2 = a2 + t * x2;
            a3 = a3 + t * x3;
        }

        float* out = output + j * factor;
        store(out, a0);
        store(out + lanes, a1);
        store(out + 2 * lanes, a2);
        store(out + 3 * lanes, a3);
    }

    for (; j + inputsPerVector <= numInputs; j += inputsPerVector)
    {
        Vector t, x;
        load(t, taps);
        load(x, window + j * factor);
        Vector a = Vector{} + t * x;

        for (int l = 1; l < phaseLength; ++l)
        {
            load(t, taps + l * rowLength);
            load(x, window + (newest + j - l + 1) * factor);
            a = a + t * x;
        }

        store(output + j * factor, a);
    }

    interpolateScalar(window, taps, rowLength, factor, phaseLength, j, numInputs, output);
}

/** Decimation with the lanes of a vector holding consecutive outputs, four vectors at a time. Outputs
    one apart read each phase stream one sample apart, so every tap is one contiguous load per vector.
*/
template <typename Width, int factor>
VANTREL_ALWAYS_INLINE void decimateVectors(const float* streams, int stride, int reach,
                                           const float* coefficients, int numTaps, int numOutputs,
                                           float* output) noexcept
{
    using Vector = typename Width::Vector;
    constexpr int lanes = static_cast<int>(sizeof(Vector) / sizeof(float));
    int m = 0;

    for (; m + 4 * lanes <= numOutputs; m += 4 * lanes)
    {
        Vector a0{}, a1{}, a2{}, a3{}, x0, x1, x2, x3;
        const float* base = streams + reach + m;

        // Tap t = q * factor + r weights stream factor - 1 - r, q samples back.
        const auto accumulate = [&](int t, const float* x)
        {
            const Vector c = Vector{} + coefficients[t];
            load(x0, x);
            load(x1, x + lanes);
            load(x2, x + 2 * lanes);
            load(x3, x + 3 * lanes);
            a0 = a0 + c * x0;
            a1 = a1 + c * x1;
            a2 = a2 + c * x2;
            a3 = a3 + c * x3;
        };

        int t = 0;

        for (int q = 0; t + factor <= numTaps; ++q)
            for (int r = 0; r < factor; ++r, ++t)
                accumulate(t, base + (factor - 1 - r) * stride - q);

        for (; t < numTaps; ++t)
            accumulate(t, base + (factor - 1 - t % factor) * stride - t / factor);

        store(output + m, a0);
        store(output + m + lanes, a1);
        store(output + m + 2 * lanes, a2);
        store(output + m + 3 * lanes, a3);
    }

    for (; m + lanes <= numOutputs; m += lanes)
    {
        Vector a{}, x;
        const float* base = streams + reach + m;

        for (int t = 0; t < numTaps; ++t)
        {
            load(x, base + (factor - 1 - t % factor) * stride - t / factor);
            a = a + (Vector{} + coefficients[t]) * x;
        }

        store(output + m, a);
    }

    decimateScalar(streams, stride, reach, coefficients, numTaps, factor, m, numOutputs, output);
}

template <int factor>
inline void interpolateSse2(const float* window, const float* taps, int rowLength, int phaseLength,
                            int numInputs, float* output) noexcept
{
    interpolateVectors<Width4, factor>(window, taps, rowLength, phaseLength, numInputs, output);
}

template <int factor>
__attribute__((target("avx2"))) inline void interpolateAvx2(const float* window, const float* taps,
                                                            int rowLength, int phaseLength, int numInputs,
                                                            float* output) noexcept
{
    interpolateVectors<Width8, factor>(window, taps, rowLength, phaseLength, numInputs, output);
}

template <int factor>
__attribute__((target("avx512f"))) inline void interpolateAvx512(const float* window, const float* taps,
                                                                 int rowLength, int phaseLength,
                                                                 int numInputs, float* output) noexcept
{
    interpolateVectors<Width16, factor>(window, taps, rowLength, phaseLength, numInputs, output);
}

template <int factor>
inline void decimateSse2(const float* streams, int stride, int reach, const float* coefficients, int numTaps,
                         int numOutputs, float* output) noexcept
{
    decimateVectors<Width4, factor>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
}

template <int factor>
__attribute__((target("avx2"))) inline void decimateAvx2(const float* streams, int stride, int reach,
                                                         const float* coefficients, int numTaps,
                                                         int numOutputs, float* output) noexcept
{
    decimateVectors<Width8, factor>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
}

template <int factor>
__attribute__((target("avx512f"))) inline void decimateAvx512(const float* streams, int stride, int reach,
                                                              const float* coefficients, int numTaps,
                                                              int numOutputs, float* output) noexcept
{
    decimateVectors<Width16, factor>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
}
#endif

/** Interpolation on the chosen path; other sample types and factors take the scalar one. */
template <typename Sample>
inline void interpolate(VectorPath path, const Sample* window, const Sample* taps, int rowLength, int factor,
                        int phaseLength, int numInputs, Sample* output) noexcept
{
    if constexpr (std::is_same_v<Sample, float> && VANTREL_X86_VECTORS)
    {
#if VANTREL_X86_VECTORS
        if (path == VectorPath::avx512 && factor == 2)
            return interpolateAvx512<2>(window, taps, rowLength, phaseLength, numInputs, output);
        if (path == VectorPath::avx512 && factor == 4)
            return interpolateAvx512<4>(window, taps, rowLength, phaseLength, numInputs, output);
        if (path == VectorPath::avx2 && factor == 2)
            return interpolateAvx2<2>(window, taps, rowLength, phaseLength, numInputs, output);
        if (path == VectorPath::avx2 && factor == 4)
            return interpolateAvx2<4>(window, taps, rowLength, phaseLength, numInputs, output);
        if (path == VectorPath::sse2 && factor == 2)
            return interpolateSse2<2>(window, taps, rowLength, phaseLength, numInputs, output);
        if (path == VectorPath::sse2 && factor == 4)
            return interpolateSse2<4>(window, taps, rowLength, phaseLength, numInputs, output);
#endif
    }

    (void)path;
    interpolateScalar(window, taps, rowLength, factor, phaseLength, 0, numInputs, output);
}

/** Decimation on the chosen path; other sample types and factors take the scalar one. */
template <typename Sample>
inline void decimate(VectorPath path, const Sample* streams, int stride, int reach,
                     const Sample* coefficients, int numTaps, int factor, int numOutputs,
                     Sample* output) noexcept
{
    if constexpr (std::is_same_v<Sample, float> && VANTREL_X86_VECTORS)
    {
#if VANTREL_X86_VECTORS
        if (path == VectorPath::avx512 && factor == 2)
            return decimateAvx512<2>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
        if (path == VectorPath::avx512 && factor == 4)
            return decimateAvx512<4>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
        if (path == VectorPath::avx2 && factor == 2)
            return decimateAvx2<2>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
        if (path == VectorPath::avx2 && factor == 4)
            return decimateAvx2<4>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
        if (path == VectorPath::sse2 && factor == 2)
            return decimateSse2<2>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
        if (path == VectorPath::sse2 && factor == 4)
            return decimateSse2<4>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
#endif
    }

    (void)path;
    decimateScalar(streams, stride, reach, coefficients, numTaps, factor, 0, numOutputs, output);
}
} // namespace simd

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

        /** The same taps by row: tap l of branch k at l * rowLength + k, repeated along the row so that
            a row fills a vector of consecutive outputs.
        */
        std::vector<Sample> tapRows;
        int rowLength = simd::maxLanes;

        /** The last phaseLength - 1 inputs, oldest first, then room for a chunk; each input repeated
            factor times, once per branch.
        */
        std::vector<Sample> history;

        bool isPrepared() const noexcept { return factor >= 2 && phaseLength > 0; }

        void allocate(int rateFactor, int numPhaseTaps)
        {
            factor = rateFactor;
            phaseLength = numPhaseTaps;
            phases.assign(static_cast<std::size_t>(factor),
                          std::vector<Sample>(static_cast<std::size_t>(phaseLength), Sample()));
            rowLength = std::max(simd::maxLanes, factor);
            tapRows.assign(static_cast<std::size_t>(phaseLength * rowLength), Sample());
            history.assign(static_cast<std::size_t>((phaseLength - 1 + chunkSize) * factor), Sample());
        }

        /** Fills tapRows from phases. */
        void layOutRows() noexcept
        {
            for (int l = 0; l < phaseLength; ++l)
                for (int lane = 0; lane < rowLength; ++lane)
                    tapRows[static_cast<std::size_t>(l * rowLength + lane)] =
                        phases[static_cast<std::size_t>(lane % factor)][static_cast<std::size_t>(l)];
        }

        void reset() noexcept { std::fill(history.begin(), history.end(), Sample()); }

        void process(const Sample* input, Sample* output, int numSamples,
                     VectorPath path = simd::bestVectorPath()) noexcept
        {
            const int kept = phaseLength - 1;

            for (int start = 0; start < numSamples; start += chunkSize)
            {
                const int count = std::min(chunkSize, numSamples - start);
                Sample* incoming = history.data() + kept * factor;

                for (int j = 0; j < count; ++j)
                    for (int k = 0; k < factor; ++k)
                        incoming[j * factor + k] = input[start + j];

                simd::interpolate(path, history.data(), tapRows.data(), rowLength, factor, phaseLength, count,
                                  output + start * factor);

                // The newest inputs become the history of the next chunk.
                std::memmove(history.data(), history.data() + count * factor,
                             static_cast<std::size_t>(kept * factor) * sizeof(Sample));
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

        /** Takes factor * numSamples raised-rate samples and writes numSamples outputs: only every
            factor-th filter output, at the last sample of each group, is computed.
        */
        void process(const Sample* input, Sample* output, int numSamples,
                     VectorPath path = simd::bestVectorPath()) noexcept
        {
            for (int start = 0; start < numSamples; start += chunkSize)
            {
                const int count = std::min(chunkSize, numSamples - start);
                const Sample* group = input + start * factor;

                for (int g = 0; g < count; ++g)
                    for (int s = 0; s < factor; ++s)
                        streams[static_cast<std::size_t>(s * streamLength + reach + g)] =
                            group[g * factor + s];

                simd::decimate(path, streams.data(), streamLength, reach, coefficients.data(), numTaps,
                               factor, count, output + start);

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

            up.process(in, out, n, vectorPath);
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

            down.process(in, out, n, vectorPath);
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

    /** Chooses the instruction set of the inner products, at most the widest this processor runs; all
        give the same output. The widest is chosen at construction.
    */
    void setVectorPath(VectorPath path) noexcept { vectorPath = simd::supportedPath(path); }
    VectorPath getVectorPath() const noexcept { return vectorPath; }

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

            up.layOutRows();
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
    VectorPath vectorPath = simd::bestVectorPath();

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
