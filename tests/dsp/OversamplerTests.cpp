/*
 * Checks the oversampler's filter design, its interpolating and decimating stages and its edge
 * cases against references computed here, for factors 2 and 4. Each parameterised test gets a
 * stereo oversampler prepared for blocks of 128 and reset. Helpers build noise or constant
 * buffers. runInBlocks drives upsample, an optional tanh shaper on the raised-rate buffer, and
 * downsample, in the order a processor calls them. Many comparisons are exact, because the
 * references sum taps in the same order as the code under test; the design checks allow small
 * tolerances. Plain tests cover pass-through and an oversampler that was never prepared.
 */
#include "dsp/vantrel/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{

using Buffer = vantrel::compat::AudioBuffer<float>;
using Oversampler = vantrel::Oversampler<float>;

// One row per factor with the sizes the design must give. At factor 2, 124 phases of 2 taps cover
// 248 slots for 247 taps; at factor 4, 123 phases of 4 cover 492 for 491. So in both cases one
// branch is a tap short.
struct FactorCase
{
    int factor;
    int numTaps;     // Kaiser length estimate, made odd
    int phaseLength; // smallest P with P * factor >= numTaps
    int peakSamples; // equal largest samples of the impulse response through the pair
};

void PrintTo(const FactorCase& param, std::ostream* os)
{
    *os << "factor " << param.factor;
}

const FactorCase factorCases[] = {{2, 247, 124, 2}, {4, 491, 123, 1}};

// An impulse comes out 121 host samples later at factor 4, and as two equal peaks at 121 and 122 at
// factor 2: the pair's delay rounded to the earlier sample.
constexpr int pairLatency = 121;

// With phaseLength at 123 or 124, one block of 128 inputs is enough to fill the interpolator's
// history. The raised buffer holds factor * 128 samples.
constexpr int maxBlock = 128;

// Channels draw from one generator in turn, so channel 1 continues channel 0's sequence and the
// two differ. The same seed always gives the same buffer.
Buffer makeNoise(int numChannels, int numSamples, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Buffer buffer;
    buffer.setSize(numSamples, numChannels);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.getWritePointer(c)[i] = dist(rng);

    return buffer;
}

Buffer makeConstant(int numChannels, int numSamples, float value)
{
    Buffer buffer;
    buffer.setSize(numSamples, numChannels);

    // Said outright: GCC for arm64 otherwise warns of a fill of negative length.
    const auto length = static_cast<size_t>(std::max(numSamples, 0));
    for (int c = 0; c < numChannels; ++c)
        std::fill_n(buffer.getWritePointer(c), length, value);

    return buffer;
}

// Copies a channel's first numSamples so whole vectors can be compared. A null channel pointer or
// a count of 0 or below gives an empty vector instead of a read.
std::vector<float> channelOf(const Buffer& buffer, int channel, int numSamples)
{
    const float* data = buffer.getReadPointer(channel);
    if (data == nullptr || numSamples <= 0)
        return {};
    return std::vector<float>(data, data + numSamples);
}

/** Feeds the input through upsample, an optional raised-rate waveshaper and downsample, in blocks
    whose lengths cycle through blockLengths, as a processor would.
*/
Buffer runInBlocks(Oversampler& os, const Buffer& input, const std::vector<int>& blockLengths,
                   bool shape = false)
{
    const int numChannels = input.getNumChannels();
    const int total = input.getNumSamples();
    Buffer block;
    // Sized to the largest length so every block fits. Callers here prepare the oversampler for at
    // least that length too.
    block.setSize(*std::max_element(blockLengths.begin(), blockLengths.end()), numChannels);
    Buffer output;
    output.setSize(total, numChannels);

    std::size_t next = 0;

    for (int start = 0; start < total;)
    {
        // The last block is cut to what remains. A 0 in the list still calls both stages with n =
        // 0 while start stays put, so the list needs a positive length for the loop to end.
        const int n = std::min(blockLengths[next++ % blockLengths.size()], total - start);

        for (int c = 0; c < numChannels; ++c)
            std::copy(input.getReadPointer(c) + start, input.getReadPointer(c) + start + n,
                      block.getWritePointer(c));

        os.upsample(block, n);

        // The shaper bends only the getFactor() * n raised samples this block wrote (512 at factor
        // 4 for a full block), so the decimator sees more than the interpolator's output.
        if (shape)
        {
            auto& raised = os.getOversampledBuffer();

            for (int c = 0; c < raised.getNumChannels(); ++c)
                for (int i = 0; i < os.getFactor() * n; ++i)
                    raised.getWritePointer(c)[i] = std::tanh(3.0f * raised.getWritePointer(c)[i]);
        }

        // downsample writes the block back in place, so the copy-out must follow it and come
        // before the next block's input overwrites the block.
        os.downsample(block, n);

        for (int c = 0; c < numChannels; ++c)
            std::copy(block.getReadPointer(c), block.getReadPointer(c) + n,
                      output.getWritePointer(c) + start);

        start += n;
    }

    return output;
}

// Exact float equality, channel by channel. ASSERT stops at the first differing sample, so a
// broken run reports one place rather than thousands.
void expectSameSamples(const Buffer& actual, const Buffer& expected)
{
    ASSERT_EQ(actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ(actual.getNumSamples(), expected.getNumSamples());

    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ(actual.getReadPointer(c)[i], expected.getReadPointer(c)[i])
                << "channel " << c << " sample " << i;
}

//==============================================================================
class OversamplerFactorTest : public testing::TestWithParam<FactorCase>
{
protected:
    void SetUp() override
    {
        os.prepare(maxBlock, GetParam().factor);
        os.reset();
    }

    Oversampler os;
};

INSTANTIATE_TEST_SUITE_P(Factors, OversamplerFactorTest, testing::ValuesIn(factorCases),
                         [](const testing::TestParamInfo<FactorCase>& info)
                         { return "x" + std::to_string(info.param.factor); });

TEST_P(OversamplerFactorTest, PrepareSizesEverythingForTheFactor)
{
    const auto& param = GetParam();
    EXPECT_EQ(os.getFactor(), param.factor);
    // The channel count of 2 comes from prepare alone, since none is passed.
    EXPECT_EQ(os.getNumChannels(), 2);
    EXPECT_EQ(static_cast<int>(os.getPrototype().size()), param.numTaps);
    EXPECT_EQ(os.getLatency(), pairLatency);

    auto& raised = os.getOversampledBuffer();
    ASSERT_EQ(raised.getNumChannels(), 2);
    // The raised buffer holds factor times the block, 256 or 512 samples, and the reset in SetUp
    // leaves it all zero.
    ASSERT_EQ(raised.getNumSamples(), param.factor * maxBlock);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < raised.getNumSamples(); ++i)
            ASSERT_EQ(raised.getWritePointer(c)[i], 0.0f);

    // The enumerations take no part in the design.
    Oversampler other;
    other.prepare(maxBlock, param.factor, vantrel::OversamplingFactor::x4, vantrel::FilterQuality::high);
    EXPECT_EQ(other.getPrototype(), os.getPrototype());
}

TEST_P(OversamplerFactorTest, PrototypeIsSymmetricWithUnityDcGain)
{
    const auto& h = os.getPrototype();
    double sum = 0.0;

    for (std::size_t i = 0; i < h.size(); ++i)
    {
        sum += h[i];
        EXPECT_DOUBLE_EQ(h[i], h[h.size() - 1 - i]) << "tap " << i;
    }

    // The sum of the taps is the filter's gain at DC.
    EXPECT_NEAR(sum, 1.0, 2e-6);
}

TEST_P(OversamplerFactorTest, PrototypeMatchesIndependentKaiserDesign)
{
    // Reference with the library Bessel function; the polynomial approximations are good to about
    // 2e-7 relative, so taps agree to well within 1e-6 of their size.
    const auto& param = GetParam();
    const double pi = std::acos(-1.0);
    // Kaiser's beta for a stopband attenuation A above 50 dB is 0.1102 * (A - 8.7). Here A = 96,
    // so beta is about 9.62.
    const double beta = 0.1102 * (96.0 - 8.7);
    const int centre = (param.numTaps - 1) / 2;
    // Cutoff as a fraction of the raised rate: 0.24 at factor 2 and 0.12 at factor 4, just under
    // the host's band edge of 0.5 / factor.
    const double cutoff = 0.48 / param.factor;

    std::vector<double> reference(static_cast<std::size_t>(param.numTaps));
    double sum = 0.0;

    for (int i = 0; i < param.numTaps; ++i)
    {
        const double t = 2.0 * cutoff * (i - centre);
        const double sinc = (i == centre) ? 1.0 : std::sin(pi * t) / (pi * t);
        // r runs from -1 at the first tap to 1 at the last, so the window is 1 at the centre and 1
        // / I0(beta) at both ends. At factor 2 the centre is tap 123.
        const double r = static_cast<double>(i - centre) / centre;
        const double window =
            std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
        reference[static_cast<std::size_t>(i)] = sinc * window;
        sum += sinc * window;
    }

    const auto& h = os.getPrototype();
    ASSERT_EQ(h.size(), reference.size());

    for (std::size_t i = 0; i < h.size(); ++i)
    {
        // The reference is normalised by its own sum, as the prototype's unity DC gain needs. The
        // 1e-12 term keeps taps at or near zero from demanding an exact match.
        const double expected = reference[i] / sum;
        EXPECT_NEAR(h[i], expected, 1e-6 * std::abs(expected) + 1e-12) << "tap " << i;
    }
}

TEST_P(OversamplerFactorTest, EachInterpolationBranchSumsToOne)
{
    // Once the history holds only ones, output k of each frame is the sum of branch k.
    const auto& param = GetParam();
    const Buffer ones = makeConstant(2, maxBlock, 1.0f);
    os.upsample(ones, maxBlock);

    // With only 128 inputs, frames 123 to 127 are checked at factor 2 (P = 124) and frames 122 to
    // 127 at factor 4 (P = 123).
    for (int c = 0; c < 2; ++c)
        for (int j = param.phaseLength - 1; j < maxBlock; ++j)
            for (int k = 0; k < param.factor; ++k)
                ASSERT_NEAR(os.getOversampledBuffer().getWritePointer(c)[j * param.factor + k], 1.0f, 2e-6)
                    << "channel " << c << " input " << j << " branch " << k;
}

TEST_P(OversamplerFactorTest, InterpolatorRemembersExactlyPhaseLengthInputs)
{
    const auto& param = GetParam();
    Buffer impulse = makeConstant(2, maxBlock, 0.0f);
    impulse.getWritePointer(0)[0] = 1.0f;
    impulse.getWritePointer(1)[0] = 1.0f;
    // The impulse is the only non-zero input, so the last frame showing it tells how long an input
    // stays in the history. That is frame 123 at factor 2 and frame 122 at factor 4: phaseLength
    // frames, counting frame 0.
    os.upsample(impulse, maxBlock);

    int lastNonZeroFrame = -1;
    const float* raised = os.getOversampledBuffer().getWritePointer(0);

    for (int j = 0; j < maxBlock; ++j)
        for (int k = 0; k < param.factor; ++k)
            if (raised[j * param.factor + k] != 0.0f)
                lastNonZeroFrame = j;

    EXPECT_EQ(lastNonZeroFrame, param.phaseLength - 1);
}

TEST_P(OversamplerFactorTest, InterpolatorMatchesZeroStuffedConvolution)
{
    // Direct-form reference over the zero-stuffed input with taps factor * h. Taps factor .. N-1
    // weight the input one host sample later than the textbook alignment; the first factor taps
    // weight the oldest input held, P - 1 samples back. Same summation order, so results are exact.
    const auto& param = GetParam();
    const int F = param.factor;
    const int P = param.phaseLength;
    // Three blocks, so the history carries across two block boundaries. Noise gives every tap a
    // non-zero input to weight.
    const int numInputs = 3 * maxBlock;
    const Buffer input = makeNoise(2, numInputs, 11u);

    std::vector<float> scaledTaps;

    for (const double tap : os.getPrototype())
        scaledTaps.push_back(static_cast<float>(F * tap));

    std::vector<std::vector<float>> actual(2);
    Buffer block;
    block.setSize(maxBlock, 2);

    for (int start = 0; start < numInputs; start += maxBlock)
    {
        for (int c = 0; c < 2; ++c)
            std::copy(input.getReadPointer(c) + start, input.getReadPointer(c) + start + maxBlock,
                      block.getWritePointer(c));

        os.upsample(block, maxBlock);

        for (int c = 0; c < 2; ++c)
        {
            const float* raised = os.getOversampledBuffer().getWritePointer(c);
            actual[static_cast<std::size_t>(c)].insert(actual[static_cast<std::size_t>(c)].end(), raised,
                                                       raised + F * maxBlock);
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        std::vector<float> stuffed(static_cast<std::size_t>(F * numInputs), 0.0f);

        for (int j = 0; j < numInputs; ++j)
            stuffed[static_cast<std::size_t>(j * F)] = input.getReadPointer(c)[j];

        for (int n = 0; n < F * numInputs; ++n)
        {
            float acc = 0.0f;

            for (int i = 0; i < param.numTaps; ++i)
            {
                // At factor 2 with P = 124: raised sample 0 gets only tap 2 times input 0, because
                // s = 2 - i is 0 only for i = 2 and taps 0 and 1 give s below 0. Raised sample
                // 246, the first of frame 123, gets tap 0 times input 0, since s = 246 + 2 - 0 -
                // 248 = 0. An odd s falls between stuffed inputs and adds zero.
                const int s = (i < F) ? n + F - i - P * F : n + F - i;
                const float v = (s >= 0) ? stuffed[static_cast<std::size_t>(s)] : 0.0f;
                acc += scaledTaps[static_cast<std::size_t>(i)] * v;
            }

            ASSERT_EQ(actual[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)], acc)
                << "channel " << c << " raised sample " << n;
        }
    }
}

TEST_P(OversamplerFactorTest, DecimatorMatchesStraightforwardReference)
{
    // Reference: full-rate FIR over the whole stream with a 64-bit sample index, keeping the output
    // at the last sample of each group of factor samples.
    const auto& param = GetParam();
    const int F = param.factor;
    // Includes 0, 1 and odd lengths. Each call writes F * n raised samples, so the stream grows by
    // uneven amounts, and a zero-length call must leave the history as it was.
    const std::vector<int> blockLengths = {maxBlock, 1, 17, 0, 33, 5, maxBlock, 64, 2, 99};

    std::vector<float> taps;

    for (const double tap : os.getPrototype())
        taps.push_back(static_cast<float>(tap));

    std::mt19937 rng(5u);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<std::vector<float>> raisedStream(2), actual(2);
    Buffer block;
    block.setSize(maxBlock, 2);

    for (const int n : blockLengths)
    {
        auto& raised = os.getOversampledBuffer();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < F * n; ++i)
            {
                // Random raised samples go straight into the oversampled buffer, bypassing
                // upsample, so only the decimator is under test. Each one is also appended to the
                // stream the reference filters.
                raised.getWritePointer(c)[i] = dist(rng);
                raisedStream[static_cast<std::size_t>(c)].push_back(raised.getWritePointer(c)[i]);
            }

        os.downsample(block, n);

        for (int c = 0; c < 2; ++c)
            actual[static_cast<std::size_t>(c)].insert(actual[static_cast<std::size_t>(c)].end(),
                                                       block.getReadPointer(c), block.getReadPointer(c) + n);
    }

    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& u = raisedStream[c];
        std::vector<float> expected;

        for (std::int64_t n = 0; n < static_cast<std::int64_t>(u.size()); ++n)
        {
            // Keeps n = F - 1, 2F - 1 and so on. At factor 4 the outputs sit at raised samples 3,
            // 7 and 11, so host output m uses raised samples up to 4m + 3.
            if ((n + 1) % F != 0)
                continue;

            float acc = 0.0f;

            for (std::int64_t t = 0; t < param.numTaps; ++t)
                acc += taps[static_cast<std::size_t>(t)] *
                       (n - t >= 0 ? u[static_cast<std::size_t>(n - t)] : 0.0f);

            expected.push_back(acc);
        }

        // Vector equality also checks the length: one output per host sample, 477 per channel over
        // these calls.
        EXPECT_EQ(actual[c], expected) << "channel " << c;
    }
}

TEST_P(OversamplerFactorTest, ImpulsePeaksAtReportedLatency)
{
    const auto& param = GetParam();
    const int latency = os.getLatency();
    ASSERT_EQ(latency, pairLatency);

    Buffer impulse = makeConstant(2, 3 * maxBlock, 0.0f);
    impulse.getWritePointer(0)[0] = 1.0f;
    impulse.getWritePointer(1)[0] = 1.0f;
    // 384 host samples leave room after the peak at 121 to check that no later sample comes close
    // to it.
    const Buffer output = runInBlocks(os, impulse, {maxBlock});

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        const std::vector<float> y = channelOf(output, c, output.getNumSamples());
        const float peak = y[static_cast<std::size_t>(latency)];

        const int peakSamples = param.peakSamples;

        if (peakSamples == 2)
        {
            EXPECT_NEAR(y[static_cast<std::size_t>(latency + 1)], peak, 1e-5f * peak);
        }

        for (int i = 0; i < static_cast<int>(y.size()); ++i)
        {
            // Every sample outside the one or two peaks must stay below 90 percent of the peak, so
            // a response shifted by even one sample fails.
            if (i < latency || i >= latency + peakSamples)
            {
                EXPECT_LT(std::abs(y[static_cast<std::size_t>(i)]), 0.9f * peak) << "sample " << i;
            }
        }
    }
}

TEST_P(OversamplerFactorTest, ConstantPassesAtUnityGainOnceFilled)
{
    const auto& param = GetParam();
    const Buffer ones = makeConstant(2, 5 * maxBlock, 1.0f);
    const Buffer output = runInBlocks(os, ones, {maxBlock});
    // Settling time: the interpolator needs phaseLength inputs, and the decimator needs numTaps
    // raised samples, that is numTaps / factor host samples. That gives 124 + 123 = 247 at factor
    // 2 and 123 + 122 = 245 at factor 4.
    const int filled = param.phaseLength + param.numTaps / param.factor;

    for (int c = 0; c < 2; ++c)
        for (int i = filled; i < output.getNumSamples(); ++i)
            ASSERT_NEAR(output.getReadPointer(c)[i], 1.0f, 3e-7f) << "channel " << c << " sample " << i;
}

TEST_P(OversamplerFactorTest, SilenceAfterResetIsExactlySilent)
{
    // Shaped noise fills the histories and the raised buffer with non-zero values before reset is
    // tried.
    runInBlocks(os, makeNoise(2, 3 * maxBlock, 3u), {maxBlock}, true);
    os.reset();

    const Buffer silence = makeConstant(2, 5 * maxBlock, 0.0f);
    expectSameSamples(os.getOversampledBuffer(), makeConstant(2, os.getFactor() * maxBlock, 0.0f));
    // Exact zeros, not merely small ones: any value left in a history would show in the outputs
    // that follow.
    expectSameSamples(runInBlocks(os, silence, {maxBlock}), silence);
}

TEST_P(OversamplerFactorTest, VaryingBlockLengthsContinueSeamlessly)
{
    const int total = 1200;
    const Buffer input = makeNoise(2, total, 7u);

    Oversampler single;
    // The reference takes all 1200 samples in one call, so it has no block boundaries at all.
    single.prepare(total, GetParam().factor);
    single.reset();
    const Buffer expected = runInBlocks(single, input, {total}, true);

    // The lengths sum to 365 and cycle over the 1200 samples, crossing calls of 0, 1 and 127.
    expectSameSamples(runInBlocks(os, input, {1, maxBlock, 7, 0, 64, 3, maxBlock - 1, 33, 2}, true),
                      expected);
}

TEST_P(OversamplerFactorTest, NonPositiveCountChangesNothing)
{
    const Buffer input = makeNoise(2, 4 * maxBlock, 9u);
    Oversampler twin;
    twin.prepare(maxBlock, GetParam().factor);
    twin.reset();
    runInBlocks(twin, input, {maxBlock});
    // Both take the same input first, so twin holds the state os should still be in after the
    // calls with counts 0 and -3.
    runInBlocks(os, input, {maxBlock});

    for (const int count : {0, -3})
    {
        SCOPED_TRACE(count);
        const Buffer markers = makeNoise(2, maxBlock, 13u);
        const Buffer raisedMarkers = makeNoise(2, os.getFactor() * maxBlock, 17u);
        // Markers in the raised buffer and the output show whether either stage writes anything
        // for a count of 0 or below.
        os.getOversampledBuffer() = raisedMarkers;
        Buffer output = markers;

        os.upsample(input, count);
        os.downsample(output, count);

        expectSameSamples(os.getOversampledBuffer(), raisedMarkers);
        expectSameSamples(output, markers);
    }

    // No stage moved: the run continues exactly as one without those calls.
    const Buffer more = makeNoise(2, 2 * maxBlock, 19u);
    // The markers left in os's raised buffer do no harm: each upsample of 128 overwrites all
    // factor * 128 of them before downsample reads them.
    expectSameSamples(runInBlocks(os, more, {maxBlock}), runInBlocks(twin, more, {maxBlock}));
}

TEST_P(OversamplerFactorTest, MissingChannelsAreSkipped)
{
    const Buffer stereo = makeNoise(2, maxBlock, 21u);
    Oversampler twin;
    twin.prepare(maxBlock, GetParam().factor);
    twin.reset();
    twin.upsample(stereo, maxBlock);

    Buffer mono;
    mono.setSize(maxBlock, 1);
    std::copy(stereo.getReadPointer(0), stereo.getReadPointer(0) + maxBlock, mono.getWritePointer(0));

    // No channel at all on the input side: the raised-rate buffer keeps what it held.
    const Buffer raisedMarkers = makeNoise(2, os.getFactor() * maxBlock, 23u);
    os.getOversampledBuffer() = raisedMarkers;
    // A default Buffer has no channels. Channel 0 later matching twin also shows that this call
    // left its history alone.
    os.upsample(Buffer(), maxBlock);
    expectSameSamples(os.getOversampledBuffer(), raisedMarkers);

    // Mono input: channel 0 as in stereo, channel 1 untouched.
    const int raisedLength = os.getFactor() * maxBlock;
    os.upsample(mono, maxBlock);
    EXPECT_EQ(channelOf(os.getOversampledBuffer(), 0, raisedLength),
              channelOf(twin.getOversampledBuffer(), 0, raisedLength));
    EXPECT_EQ(channelOf(os.getOversampledBuffer(), 1, raisedLength),
              channelOf(raisedMarkers, 1, raisedLength));

    // Mono output: channel 0 as in stereo.
    Buffer stereoOut;
    stereoOut.setSize(maxBlock, 2);
    twin.downsample(stereoOut, maxBlock);
    // Neither os's decimators nor twin's have seen input yet, so given the same raised samples,
    // channel 0 must come out the same.
    os.getOversampledBuffer() = twin.getOversampledBuffer();
    os.downsample(mono, maxBlock);
    EXPECT_EQ(channelOf(mono, 0, maxBlock), channelOf(stereoOut, 0, maxBlock));
}

TEST_P(OversamplerFactorTest, RepreparingMatchesAFreshOversampler)
{
    // The other factor, so the second prepare must replace the design, the raised buffer's size
    // and every history.
    const int otherFactor = GetParam().factor == 2 ? 4 : 2;
    Oversampler reused;
    reused.prepare(maxBlock / 2, otherFactor);
    reused.reset();
    // 300 samples in blocks of 64 with shaping leave the state far from fresh before the second
    // prepare.
    runInBlocks(reused, makeNoise(2, 300, 25u), {maxBlock / 2}, true);

    reused.prepare(maxBlock, GetParam().factor);
    reused.reset();

    const Buffer input = makeNoise(2, 3 * maxBlock, 27u);
    EXPECT_EQ(reused.getLatency(), os.getLatency());
    EXPECT_EQ(reused.getPrototype(), os.getPrototype());
    expectSameSamples(runInBlocks(reused, input, {maxBlock}, true), runInBlocks(os, input, {maxBlock}, true));
}

//==============================================================================
TEST(OversamplerTest, PassThroughReportsNoLatencyAndLeavesBuffersAlone)
{
    Oversampler os;
    os.prepare(maxBlock, 4);
    os.reset();
    os.setPassThrough(64);
    os.reset();

    EXPECT_EQ(os.getFactor(), 1);
    EXPECT_EQ(os.getNumChannels(), 2);
    EXPECT_EQ(os.getLatency(), 0);
    // The factor-4 design stays, even though factor 1 and latency 0 are reported.
    EXPECT_EQ(static_cast<int>(os.getPrototype().size()), 491);

    const Buffer input = makeNoise(2, 64, 29u);
    Buffer output = makeNoise(2, 64, 31u);
    const Buffer before = output;
    const Buffer raisedBefore = os.getOversampledBuffer();
    os.upsample(input, 64);
    os.downsample(output, 64);
    expectSameSamples(os.getOversampledBuffer(), raisedBefore);
    // Neither stage writes anything: output keeps its own noise rather than the input's, so in
    // pass-through the host block stays as the host gave it.
    expectSameSamples(output, before);

    os.prepare(maxBlock, 2);
    // A new prepare alone, without reset, brings back the oversampled latency.
    EXPECT_EQ(os.getLatency(), pairLatency);
}

TEST(OversamplerTest, UnpreparedOversamplerDoesNothing)
{
    struct Case
    {
        const char* name;
        bool passThrough;
        int numChannels;
    };

    // A new oversampler reports no channels, and one that only had setPassThrough reports two.
    // Neither has a prototype or a raised buffer.
    const Case cases[] = {{"new", false, 0}, {"pass-through only", true, 2}};

    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        Oversampler os;

        if (test.passThrough)
            os.setPassThrough(64);

        os.reset();

        EXPECT_EQ(os.getFactor(), 1);
        EXPECT_EQ(os.getNumChannels(), test.numChannels);
        EXPECT_EQ(os.getLatency(), 0);
        EXPECT_TRUE(os.getPrototype().empty());
        EXPECT_EQ(os.getOversampledBuffer().getNumChannels(), 0);

        Buffer output = makeNoise(2, 64, 33u);
        const Buffer before = output;
        os.upsample(makeNoise(2, 64, 35u), 64);
        os.downsample(output, 64);
        // With no raised buffer to fill, neither stage may touch output.
        expectSameSamples(output, before);
    }
}

} // namespace
