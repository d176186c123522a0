// The oversampler's inner products run over straight histories and several outputs per vector. These
// tests hold the kernels of every instruction set this processor runs against the plain ring-buffer
// filters, written here from the description of the algorithm, over a long signal in blocks of awkward
// lengths.

#include "dsp/vantrel/Oversampler.h"
#include "simd/SimdTargets.h"
#include "support/StraightforwardOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using oracle::StraightforwardPair;
using Buffer = vantrel::compat::AudioBuffer<float>;
using Oversampler = vantrel::Oversampler<float>;
using simd::ScopedTarget;
using simd::Target;

constexpr int numChannels = 2;
constexpr int maxBlock = 512;

// Thousands of filter lengths, crossing every chunk and block boundary many times.
constexpr int signalLength = 40000;

// Lengths around the vector widths, the four-vector groups and the oversampler's chunk, and 0.
const std::vector<int> blockLengths = {512, 1, 7, 0, 127, 128, 129, 33, 300, 64, 255, 2, 511};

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

// Every target, taken before any test narrows the choice: under a ScopedTarget, only its own is available.
const std::vector<Target> everyTarget = simd::availableTargets();

struct PathCase
{
    int factor;
    Target target;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << "factor " << c.factor << ", " << c.target.name;
}

std::vector<PathCase> everyPath()
{
    std::vector<PathCase> cases;

    for (const int factor : {2, 4})
        for (const auto& target : everyTarget)
            cases.push_back({factor, target});

    return cases;
}

std::string pathName(const testing::TestParamInfo<PathCase>& info)
{
    return "Factor" + std::to_string(info.param.factor) + "_" + info.param.target.name;
}

class OversamplerPathTest : public testing::TestWithParam<PathCase>
{
protected:
    void SetUp() override
    {
        os.prepare(maxBlock, GetParam().factor);
        os.reset();
    }

    ScopedTarget onTarget{GetParam().target};
    Oversampler os;
};

TEST_P(OversamplerPathTest, MatchesTheStraightforwardFiltersOnALongSignal)
{
    const int factor = GetParam().factor;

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

TEST_P(OversamplerPathTest, ChangingTargetMidStreamContinuesSeamlessly)
{
    Oversampler steady;
    steady.prepare(maxBlock, GetParam().factor);
    steady.reset();

    const auto input = testSignal(0);
    Buffer a, b;
    a.setSize(maxBlock, numChannels);
    b.setSize(maxBlock, numChannels);

    for (int block = 0; block < 24; ++block)
    {
        const int n = blockLengths[static_cast<std::size_t>(block) % blockLengths.size()];

        for (int c = 0; c < numChannels; ++c)
        {
            std::copy_n(input.data() + block * maxBlock, n, a.getWritePointer(c));
            std::copy_n(input.data() + block * maxBlock, n, b.getWritePointer(c));
        }

        {
            // Each block on another target; the reference on the one under test throughout.
            ScopedTarget blockTarget(everyTarget[static_cast<std::size_t>(block) % everyTarget.size()]);
            os.upsample(a, n);
            os.downsample(a, n);
        }

        {
            // The block's own scope ended by restoring every target, not the one under test.
            ScopedTarget steadyTarget(GetParam().target);
            steady.upsample(b, n);
            steady.downsample(b, n);
        }

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(a.getReadPointer(c)[i], b.getReadPointer(c)[i])
                    << "block " << block << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, OversamplerPathTest, testing::ValuesIn(everyPath()), pathName);

TEST(OversamplerTargets, TheProcessorRunsAtLeastOneVectorTarget)
{
    const auto targets = simd::availableTargets();
    ASSERT_FALSE(targets.empty());
#if defined(__x86_64__) || defined(__aarch64__)
    // Both architectures have 128-bit vectors at least; the scalar fallback must not be the best.
    EXPECT_NE(targets.front().name, "SCALAR");
    EXPECT_NE(targets.front().name, "EMU128");
#endif
}
} // namespace
