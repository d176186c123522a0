#include "PluginProcessor.h"
#include "support/ChainSettings.h"
#include "support/SupplyRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using chaintest::apply;
using chaintest::Settings;

void setSwitch(QuenfordAudioProcessor& processor, const char* id, bool on)
{
    processor.getParameterTree().getParameter(id)->setValueNotifyingHost(on ? 1.0f : 0.0f);
}

// An independent model of the block chain at the host rate, built from the stages and written from the
// circuit's description: ramps are computed in closed form, not by accumulating steps, and the supply's
// constants come from its stated rule.
class ReferenceChain
{
public:
    ReferenceChain(double rate, int channels, const Settings& initial)
        : sampleRate(rate)
        , numChannels(channels)
    {
        steps = static_cast<int>(rate * 0.02);
        input.prepare(rate, channels);
        for (auto& h : highPass)
            h.prepare(rate);
        sag.prepare(rate, 2);
        tone.prepare(rate);
        clipper.prepare(2, rate);
        clipper.reset();
        const float values[] = {initial.gain,
                                initial.hp,
                                initial.tone,
                                initial.drive,
                                initial.out,
                                initial.temp,
                                initial.boost ? 10.0f : 1.0f,
                                initial.volt};
        for (int i = 0; i < 8; ++i)
            ramps[i] = Ramp{values[i], values[i], steps, steps};
    }

    void setFactor(int newFactor, int maxBlock)
    {
        factor = newFactor;
        if (factor >= 2)
        {
            oversampler.prepare(maxBlock, factor);
            oversampler.reset();
        }
        work.setSize(maxBlock, 2);
        clipper.prepare(2, sampleRate * factor);
        clipper.reset();
    }

    void process(std::vector<std::vector<float>>& block, const Settings& s)
    {
        const auto n = static_cast<int>(block[0].size());
        const float targets[] = {s.gain, s.hp, s.tone, s.drive, s.out, s.temp, s.boost ? 10.0f : 1.0f,
                                 s.volt};
        for (int i = 0; i < 8; ++i)
            ramps[i].retarget(targets[i]);
        auto& [gainRamp, hpRamp, toneRamp, driveRamp, outRamp, tempRamp, boostRamp, voltRamp] = ramps;

        input.setLineMode(s.instLine);

        const auto temperature = tempRamp.advance(n);
        const auto corner = hpRamp.advance(n);
        for (int c = 0; c < numChannels; ++c)
            highPass[c].setCutoff(std::max(static_cast<double>(corner), 1.0));

        // Power Volt on is the 18 V supply; off, the knob's, which follows a move in steps of 32 samples.
        const auto step = !s.volt300 && voltRamp.done < voltRamp.steps ? 32 : n;
        for (int start = 0; start < n; start += step)
        {
            const auto end = std::min(start + step, n);
            const auto knob = static_cast<double>(voltRamp.advance(end - start));
            const auto supply = s.volt300 ? 18.0 : knob;
            input.setSupplyVoltage(supply);
            const auto profile = supplyrule::profileAt(supply);

            for (int i = start; i < end; ++i)
            {
                const auto g = decibels(gainRamp.advance(1));
                for (int c = 0; c < numChannels; ++c)
                {
                    auto x = input.processSample(c, block[c][i]);
                    x = x * boostRamp.advance(1);
                    const auto scale = sag.process(c, std::fabs(x), profile);
                    x = (g * x) * (1.0f / scale);
                    block[c][i] = static_cast<float>(highPass[c].processHighPass(x));
                }
            }
        }

        const auto drive = std::clamp(driveRamp.advance(n) / 20.0f, 0.0f, 1.0f);
        tone.setTone(toneRamp.advance(n));
        if (factor >= 2)
        {
            for (int c = 0; c < numChannels; ++c)
                std::copy(block[c].begin(), block[c].end(), work.getWritePointer(c));
            oversampler.upsample(work, n);
            auto& raised = oversampler.getOversampledBuffer();
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n * factor; ++i)
                    raised.getWritePointer(c)[i] = clipper.processWithParams(
                        c, raised.getWritePointer(c)[i], drive, 0, DiodeClipper::DiodeType{}, temperature);
            oversampler.downsample(work, n);
            for (int c = 0; c < numChannels; ++c)
                std::copy_n(work.getWritePointer(c), n, block[c].begin());
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                for (auto& y : block[c])
                    y = clipper.processWithParams(c, y, drive, 0, DiodeClipper::DiodeType{}, temperature);
        }
        for (int c = 0; c < numChannels; ++c)
            tone.processChannel(c, block[c].data(), n);

        for (int i = 0; i < n; ++i)
        {
            const auto level = decibels(outRamp.advance(1));
            for (int c = 0; c < numChannels; ++c)
                block[c][i] *= level;
        }
    }

private:
    struct Ramp
    {
        float start, target;
        int steps, done;

        void retarget(float newTarget)
        {
            if (newTarget == target)
                return;
            start = value();
            target = newTarget;
            done = 0;
        }

        float value() const
        {
            if (done >= steps)
                return target;
            return static_cast<float>(start + (static_cast<double>(target) - start) * done / steps);
        }

        // The value after one step; the ramp then moves on by count steps in all.
        float advance(int count)
        {
            done = std::min(done + 1, steps + 1);
            const auto result = value();
            done = std::min(done + count - 1, steps + 1);
            return result;
        }
    };

    static float decibels(float db) { return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f; }

    double sampleRate;
    int numChannels;
    int steps = 0;
    InputBuffer input;
    RcFilter highPass[2];
    PowerSupplySag sag;
    ToneFilter tone;
    DiodeClipper clipper;
    vantrel::Oversampler<float> oversampler;
    vantrel::compat::AudioBuffer<float> work;
    int factor = 1;
    std::array<Ramp, 8> ramps{};
};

std::vector<std::vector<float>> guitarLike(int channels, int numSamples, int offset, double rate)
{
    std::vector<std::vector<float>> block(static_cast<size_t>(channels),
                                          std::vector<float>(static_cast<size_t>(numSamples)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (offset + i) / rate;
            block[c][i] = static_cast<float>(
                0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * (110.0 + 55.0 * c) * t) +
                0.1 * std::sin(2.0 * juce::MathConstants<double>::pi * 1230.0 * t));
        }
    return block;
}

juce::AudioBuffer<float> toBuffer(const std::vector<std::vector<float>>& block, int bufferChannels)
{
    juce::AudioBuffer<float> buffer(bufferChannels, static_cast<int>(block[0].size()));
    buffer.clear();
    for (int c = 0; c < static_cast<int>(block.size()); ++c)
        buffer.copyFrom(c, 0, block[c].data(), static_cast<int>(block[c].size()));
    return buffer;
}

struct Fixture
{
    Fixture(int inputs, int outputs, double rate, int blockSize, const Settings& settings)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(inputs));
        layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(outputs));
        EXPECT_TRUE(processor.setBusesLayout(layout));
        apply(processor, settings);
        processor.prepareToPlay(rate, blockSize);
    }

    juce::AudioBuffer<float> run(juce::AudioBuffer<float> buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        return buffer;
    }

    QuenfordAudioProcessor processor;
};
} // namespace

TEST(Chain, MatchesTheIndependentModelThroughParameterAndOversamplingChanges)
{
    const double rate = 48000.0;
    const int blockSize = 480;

    Settings initial;
    Settings louder = initial;
    louder.gain = 18.0f;
    louder.boost = true;
    louder.out = -6.0f;
    louder.volt = 3.0f; // no effect while Power Volt is on
    Settings switched = louder;
    switched.instLine = true;
    switched.volt300 = false;
    switched.volt = 4.5f;
    switched.hp = 600.0f;
    switched.tone = 0.9f;
    switched.drive = 15.0f;
    switched.temp = 70.0f;

    for (const int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        Fixture fixture(channels, channels, rate, blockSize, initial);
        ReferenceChain reference(rate, channels, initial);

        const Settings* schedule[] = {&initial, &louder,  &louder, &louder, &switched, &switched, &switched,
                                      &initial, &initial, &louder, &louder, &switched, &switched, &initial};
        // The oversampling factor asked for from each block on; the chain switches at the block boundary.
        const int factors[] = {1, 1, 2, 2, 2, 4, 4, 4, 1, 1, 4, 4, 2, 2};
        int offset = 0;
        int activeFactor = 1;
        for (size_t b = 0; b < std::size(schedule); ++b)
        {
            const auto* settings = schedule[b];
            apply(fixture.processor, *settings);
            setSwitch(fixture.processor, "osEnable", factors[b] > 1);
            setSwitch(fixture.processor, "osX4", factors[b] == 4);
            fixture.processor.cancelPendingUpdate(); // the audio thread applies it at the next block
            if (factors[b] != activeFactor)
            {
                reference.setFactor(factors[b], blockSize);
                activeFactor = factors[b];
            }
            auto block = guitarLike(channels, blockSize, offset, rate);
            const auto output = fixture.run(toBuffer(block, channels));
            reference.process(block, *settings);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_NEAR(output.getSample(c, i), block[c][i], 1e-4f)
                        << "factor " << activeFactor << " block at " << offset << " channel " << c
                        << " sample " << i;
            offset += blockSize;
        }
    }
}

TEST(Chain, OutputLevelGlidesLinearlyInDecibelsOver20ms)
{
    const double rate = 48000.0;
    Settings settings;
    Fixture steady(2, 2, rate, 2048, settings);
    Fixture moved(2, 2, rate, 2048, settings);

    settings.out = -12.0f;
    apply(moved.processor, settings);
    const auto input = toBuffer(guitarLike(2, 2048, 0, rate), 2);
    const auto a = steady.run(input);
    const auto b = moved.run(input);

    const int rampSamples = 960;
    for (int i = 0; i < 2048; i += 7)
    {
        if (std::abs(a.getSample(0, i)) < 1e-3f)
            continue;
        const auto db = 20.0f * std::log10(b.getSample(0, i) / a.getSample(0, i));
        const auto expected = i < rampSamples ? -12.0f * static_cast<float>(i + 1) / rampSamples : -12.0f;
        ASSERT_NEAR(db, expected, 1e-3f) << i;
    }
}

TEST(Chain, MonoInputFeedsBothOutputsWithTheMonoChannel)
{
    Fixture monoToStereo(1, 2, 44100.0, 256, {});
    Fixture mono(1, 1, 44100.0, 256, {});
    for (int block = 0; block < 3; ++block)
    {
        const auto input = guitarLike(2, 256, block * 256, 44100.0);
        const auto wide = monoToStereo.run(toBuffer(input, 2)); // the host's second channel holds junk
        const auto narrow = mono.run(toBuffer({input[0]}, 1));
        EXPECT_GT(wide.getMagnitude(1, 0, 256), 0.01f);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ(wide.getSample(0, i), narrow.getSample(0, i)) << i;
            ASSERT_EQ(wide.getSample(1, i), wide.getSample(0, i)) << i;
        }
    }
}

TEST(Chain, ExtraInputChannelsNeverReachTheStereoChain)
{
    Fixture stereo(2, 2, 48000.0, 256, {});
    Fixture wide(3, 2, 48000.0, 256, {});
    for (int block = 0; block < 4; ++block)
    {
        auto input = guitarLike(3, 256, block * 256, 48000.0);
        const auto a = stereo.run(toBuffer({input[0], input[1]}, 2));
        const auto b = wide.run(toBuffer(input, 3));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(a.getSample(c, i), b.getSample(c, i));
    }
}

TEST(Chain, SilenceInGivesAFaintNoiseFloor)
{
    Fixture fixture(2, 2, 48000.0, 512, {});
    float peak = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> silence(2, 512);
        silence.clear();
        const auto output = fixture.run(silence);
        peak = std::max(peak, output.getMagnitude(0, 512));
    }
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 1e-3f);
}

TEST(Chain, AnEmptyBlockChangesNothing)
{
    Settings settings;
    Fixture a(2, 2, 48000.0, 512, settings);
    Fixture b(2, 2, 48000.0, 512, settings);
    settings.gain = 20.0f;
    apply(a.processor, settings);
    apply(b.processor, settings);

    juce::AudioBuffer<float> empty(2, 0);
    a.run(empty);
    for (int block = 0; block < 4; ++block)
    {
        const auto input = toBuffer(guitarLike(2, 512, block * 512, 48000.0), 2);
        const auto x = a.run(input);
        const auto y = b.run(input);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(x.getSample(c, i), y.getSample(c, i));
    }
}

TEST(Chain, NonFiniteInputIsTreatedAsSilence)
{
    Fixture poisoned(2, 2, 48000.0, 256, {});
    Fixture clean(2, 2, 48000.0, 256, {});

    auto input = guitarLike(2, 256, 0, 48000.0);
    auto zeroed = input;
    const int bad[] = {3, 50, 51, 200};
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c)
        {
            input[c][bad[k]] = values[k];
            zeroed[c][bad[k]] = 0.0f;
        }

    for (int block = 0; block < 8; ++block)
    {
        const auto x =
            poisoned.run(toBuffer(block == 0 ? input : guitarLike(2, 256, block * 256, 48000.0), 2));
        const auto y = clean.run(toBuffer(block == 0 ? zeroed : guitarLike(2, 256, block * 256, 48000.0), 2));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_TRUE(std::isfinite(x.getSample(c, i)));
                ASSERT_EQ(x.getSample(c, i), y.getSample(c, i));
            }
    }
}

TEST(Chain, BlocksLongerThanAnnouncedAreProcessedSafely)
{
    Fixture fixture(2, 2, 48000.0, 64, {});
    const auto output = fixture.run(toBuffer(guitarLike(2, 1000, 0, 48000.0), 2));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(std::isfinite(output.getSample(c, i)));
    EXPECT_GT(output.getMagnitude(0, 900, 100), 0.01f);
}

TEST(Chain, AMinuteOfGuitarAtDefaultsIsAPlausibleOverdrive)
{
    const double rate = 48000.0;
    const int blockSize = 512;
    Fixture fixture(2, 2, rate, blockSize, {});

    double sumSquares = 0.0;
    float peak = 0.0f;
    long long count = 0;
    for (int offset = 0; offset < static_cast<int>(rate) * 60; offset += blockSize)
    {
        const auto output = fixture.run(toBuffer(guitarLike(2, blockSize, offset, rate), 2));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = output.getSample(c, i);
                ASSERT_TRUE(std::isfinite(y));
                ASSERT_TRUE(y == 0.0f || std::abs(y) >= std::numeric_limits<float>::min()) << "denormal";
                sumSquares += static_cast<double>(y) * y;
                peak = std::max(peak, std::abs(y));
                ++count;
            }
    }
    const auto rms = std::sqrt(sumSquares / static_cast<double>(count));
    EXPECT_GT(rms, 0.05);
    EXPECT_LT(peak, 4.0f);
}
