// The oversampler's inner products run over straight histories and several outputs per vector. These
// tests hold every instruction-set path against the plain ring-buffer filters, written here from the
// description of the algorithm, over a long signal in blocks of awkward lengths.

#include "dsp/vantrel/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

namespace
{
using Buffer = vantrel::compat::AudioBuffer<float>;
using Oversampler = vantrel::Oversampler<float>;
using vantrel::VectorPath;

constexpr int numChannels = 2;
constexpr int maxBlock = 512;

// Thousands of filter lengths, crossing every chunk and block boundary many times.
constexpr int signalLength = 40000;

// Lengths around the vector widths, the four-vector groups and the oversampler's chunk, and 0.
const std::vector<int> blockLengths = {512, 1, 7, 0, 127, 128, 129, 33, 300, 64, 255, 2, 511};

/** The straightforward interpolator and decimator: rings of samples, one output at a time, every sum
    from tap 0 upwards.
*/
class StraightforwardPair
{
public:
    StraightforwardPair(const std::vector<double>& prototype, int rateFactor)
        : factor(rateFactor)
        , numTaps(static_cast<int>(prototype.size()))
        , phaseLength((numTaps + rateFactor - 1) / rateFactor)
        , phases(static_cast<std::size_t>(rateFactor),
                 std::vector<float>(static_cast<std::size_t>(phaseLength)))
        , coefficients(prototype.begin(), prototype.end())
    {
        for (int k = 0; k < factor; ++k)
            for (int l = 0; l < phaseLength; ++l)
                if (k + l * factor < numTaps)
                    phases[k][l] =
                        static_cast<float>(factor * prototype[static_cast<std::size_t>(k + l * factor)]);

        for (int c = 0; c < numChannels; ++c)
        {
            history[c].assign(static_cast<std::size_t>(phaseLength), 0.0f);
            delayLine[c].assign(static_cast<std::size_t>(numTaps), 0.0f);
        }
    }

    void upsample(int c, const float* x, int n, float* out)
    {
        for (int j = 0; j < n; ++j)
        {
            history[c][position[c]] = x[j];
            position[c] = position[c] == 0 ? phaseLength - 1 : position[c] - 1;

            for (int k = 0; k < factor; ++k)
            {
                float acc = 0.0f;
                int idx = position[c];

                for (int l = 0; l < phaseLength; ++l)
                {
                    acc += phases[k][l] * history[c][idx];
                    idx = idx + 1 == phaseLength ? 0 : idx + 1;
                }

                out[j * factor + k] = acc;
            }
        }
    }

    void downsample(int c, const float* u, int n, float* y)
    {
        int m = 0;

        for (int i = 0; i < factor * n && m < n; ++i)
        {
            delayLine[c][writePosition[c]] = u[i];
            writePosition[c] = writePosition[c] + 1 == numTaps ? 0 : writePosition[c] + 1;

            if (++count[c] % factor != 0)
                continue;

            float acc = 0.0f;
            int idx = writePosition[c];

            for (int t = 0; t < numTaps; ++t)
            {
                idx = idx == 0 ? numTaps - 1 : idx - 1;
                acc += coefficients[t] * delayLine[c][idx];
            }

            y[m++] = acc;
        }
    }

private:
    int factor, numTaps, phaseLength;
    std::vector<std::vector<float>> phases;
    std::vector<float> coefficients;
    std::vector<float> history[numChannels], delayLine[numChannels];
    int position[numChannels] = {}, writePosition[numChannels] = {}, count[numChannels] = {};
};

std::vector<float> testSignal(int channel)
{
    // Noise for every frequency, a sine near the band edge and a step: what the filters find hardest.
    std::mt19937 rng(1234u + static_cast<unsigned>(channel));
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> x(static_cast<std::size_t>(signalLength));

    for (int i = 0; i < signalLength; ++i)
        x[static_cast<std::size_t>(i)] =
            noise(rng) + 0.4f * std::sin(2.9f * static_cast<float>(i)) + (i % 5000 < 2500 ? 0.3f : -0.3f);

    return x;
}

struct PathCase
{
    int factor;
    VectorPath path;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    const char* names[] = {"scalar", "SSE2", "AVX2", "AVX-512"};
    *os << "factor " << c.factor << ", " << names[static_cast<int>(c.path)];
}

class OversamplerPathTest : public testing::TestWithParam<PathCase>
{
protected:
    void SetUp() override
    {
        if (vantrel::simd::supportedPath(GetParam().path) != GetParam().path)
            GTEST_SKIP() << "this processor does not run the instruction set";

        os.prepare(maxBlock, GetParam().factor);
        os.reset();
        os.setVectorPath(GetParam().path);
    }

    Oversampler os;
};

TEST_P(OversamplerPathTest, MatchesTheStraightforwardFiltersOnALongSignal)
{
    const int factor = GetParam().factor;
    ASSERT_EQ(os.getVectorPath(), GetParam().path);

    StraightforwardPair reference(os.getPrototype(), factor);
    const std::vector<float> input[numChannels] = {testSignal(0), testSignal(1)};

    Buffer block;
    block.setSize(maxBlock, numChannels);
    std::vector<float> raised(static_cast<std::size_t>(factor * maxBlock));
    std::vector<float> expected[numChannels] = {std::vector<float>(maxBlock), std::vector<float>(maxBlock)};
    double largestDeviation = 0.0;
    std::size_t next = 0;

    for (int start = 0; start < signalLength;)
    {
        const int n = std::min(blockLengths[next++ % blockLengths.size()], signalLength - start);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n(input[c].data() + start, n, block.getWritePointer(c));

        os.upsample(block, n);

        for (int c = 0; c < numChannels; ++c)
        {
            float* up = os.getOversampledBuffer().getWritePointer(c);
            reference.upsample(c, input[c].data() + start, n, raised.data());

            for (int i = 0; i < factor * n; ++i)
            {
                largestDeviation = std::max(largestDeviation, std::abs(double(up[i]) - double(raised[i])));
                ASSERT_EQ(up[i], raised[i]) << "channel " << c << ", raised sample " << factor * start + i;

                // A clipper-like curve in between, as in the chain.
                up[i] = std::tanh(2.0f * up[i]);
                raised[i] = up[i];
            }

            reference.downsample(c, raised.data(), n, expected[c].data());
        }

        os.downsample(block, n);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float y = block.getReadPointer(c)[i];
                largestDeviation = std::max(largestDeviation, std::abs(double(y) - double(expected[c][i])));
                ASSERT_EQ(y, expected[c][i]) << "channel " << c << ", host sample " << start + i;
            }

        start += n;
    }

    // Each lane keeps the order of the plain sum, so the paths agree exactly; far inside the 1e-6 that a
    // reordered sum would be allowed.
    EXPECT_LE(largestDeviation, 1.0e-6);
}

TEST_P(OversamplerPathTest, ChangingPathMidStreamContinuesSeamlessly)
{
    Oversampler steady;
    steady.prepare(maxBlock, GetParam().factor);
    steady.reset();

    const auto input = testSignal(0);
    Buffer a, b;
    a.setSize(maxBlock, numChannels);
    b.setSize(maxBlock, numChannels);
    const VectorPath others[] = {VectorPath::scalar, GetParam().path, vantrel::simd::bestVectorPath()};

    for (int block = 0; block < 24; ++block)
    {
        os.setVectorPath(others[block % 3]);
        const int n = blockLengths[static_cast<std::size_t>(block) % blockLengths.size()];

        for (int c = 0; c < numChannels; ++c)
        {
            std::copy_n(input.data() + block * maxBlock, n, a.getWritePointer(c));
            std::copy_n(input.data() + block * maxBlock, n, b.getWritePointer(c));
        }

        os.upsample(a, n);
        os.downsample(a, n);
        steady.upsample(b, n);
        steady.downsample(b, n);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(a.getReadPointer(c)[i], b.getReadPointer(c)[i])
                    << "block " << block << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, OversamplerPathTest,
                         testing::Values(PathCase{2, VectorPath::scalar}, PathCase{2, VectorPath::sse2},
                                         PathCase{2, VectorPath::avx2}, PathCase{2, VectorPath::avx512},
                                         PathCase{4, VectorPath::scalar}, PathCase{4, VectorPath::sse2},
                                         PathCase{4, VectorPath::avx2}, PathCase{4, VectorPath::avx512}));

TEST(OversamplerPathSelection, StartsOnTheWidestPathAndNeverExceedsIt)
{
    Oversampler os;
    const auto best = vantrel::simd::bestVectorPath();
    EXPECT_EQ(os.getVectorPath(), best);

    for (const auto wanted : {VectorPath::scalar, VectorPath::sse2, VectorPath::avx2, VectorPath::avx512})
    {
        os.setVectorPath(wanted);
        EXPECT_EQ(os.getVectorPath(), std::min(wanted, best));
    }
}
} // namespace
