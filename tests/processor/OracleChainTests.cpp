// The processor runs its stages over whole blocks and vectors. These tests hold it against the oracle:
// the same chain built from the straightforward per-sample code of every stage (the library's own log
// and tanh, the ring-buffer oversampler), with the parameters ramped as the processor ramps them. The
// stated tolerance is 1e-6 (absolute, full scale 1) for every output sample, on every instruction set
// this processor runs.

#include "PluginProcessor.h"
#include "simd/SimdTargets.h"
#include "support/ChainSettings.h"
#include "support/StraightforwardOversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr float tolerance = 1.0e-6f;
constexpr int blockSize = 512;

// The circuit's settings and the oversampling factor they run at.
struct Settings : chaintest::Settings
{
    int factor = 1;
};

void apply(QuenfordAudioProcessor& processor, const Settings& s)
{
    chaintest::apply(processor, s);
    auto& osEnable = *processor.getParameterTree().getParameter("osEnable");
    auto& osX4 = *processor.getParameterTree().getParameter("osX4");
    osEnable.setValueNotifyingHost(s.factor > 1 ? 1.0f : 0.0f);
    osX4.setValueNotifyingHost(s.factor == 4 ? 1.0f : 0.0f);
    processor.cancelPendingUpdate(); // the audio thread applies a factor change at the next block
}

/** The chain of the processor, one sample and one channel at a time through each stage's plain call. */
class OracleChain
{
public:
    OracleChain(QuenfordAudioProcessor& processorToRead, double rate, int channels)
        : processor(processorToRead)
        , sampleRate(rate)
        , numChannels(channels)
    {
        input.prepare(rate, channels);
        for (auto& h : highPass)
            h.prepare(rate);
        sag.prepare(rate, 2);
        tone.prepare(rate);

        const auto steps = static_cast<int>(rate * 0.02);
        const auto settle = [&](juce::LinearSmoothedValue<float>& smoother, float value)
        {
            smoother.reset(steps);
            smoother.setCurrentAndTargetValue(value);
        };
        settle(gain, raw("gain"));
        settle(hp, raw("hp"));
        settle(toneRamp, raw("tone"));
        settle(drive, raw("drive"));
        settle(out, raw("out"));
        settle(temp, raw("temp"));
        settle(boost, on("boost") ? 10.0f : 1.0f);
        setFactor(wantedFactor());
    }

    void process(std::vector<std::vector<float>>& x)
    {
        const int n = static_cast<int>(x[0].size());
        gain.setTargetValue(raw("gain"));
        hp.setTargetValue(raw("hp"));
        toneRamp.setTargetValue(raw("tone"));
        drive.setTargetValue(raw("drive"));
        out.setTargetValue(raw("out"));
        temp.setTargetValue(raw("temp"));
        input.setLineMode(on("instLine"));
        boost.setTargetValue(on("boost") ? 10.0f : 1.0f);
        input.setSupplyVoltage(on("volt300") ? 18.0 : 9.0);
        const auto profile = on("volt300") ? SupplyProfile::eighteenVolt() : SupplyProfile::nineVolt();

        const auto temperature = temp.getNextValue();
        temp.skip(n - 1);
        const auto corner = hp.getNextValue();
        hp.skip(n - 1);
        for (int c = 0; c < numChannels; ++c)
            highPass[c].setCutoff(std::max(static_cast<double>(corner), 1.0));

        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
                x[c][i] = input.processSample(c, x[c][i]);

        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
                x[c][i] = x[c][i] * boost.getNextValue();

        for (int i = 0; i < n; ++i)
        {
            const auto g = juce::Decibels::decibelsToGain(gain.getNextValue());
            for (int c = 0; c < numChannels; ++c)
            {
                const auto scale = sag.process(c, std::fabs(x[c][i]), profile);
                x[c][i] = static_cast<float>(highPass[c].processHighPass((g * x[c][i]) * (1.0f / scale)));
            }
        }

        const auto d = juce::jlimit(0.0f, 1.0f, drive.getNextValue() / 20.0f);
        drive.skip(n - 1);
        tone.setTone(toneRamp.getNextValue());
        toneRamp.skip(n - 1);

        if (wantedFactor() != factor)
            setFactor(wantedFactor());

        const auto clip = [&](int c, float sample)
        { return clipper.processWithParams(c, sample, d, 0, DiodeClipper::DiodeType{}, temperature); };

        if (factor >= 2)
        {
            std::vector<float> raised(static_cast<std::size_t>(n * factor));
            for (int c = 0; c < numChannels; ++c)
            {
                pair->upsample(c, x[c].data(), n, raised.data());
                for (auto& sample : raised)
                    sample = clip(c, sample);
                pair->downsample(c, raised.data(), n, x[c].data());
            }
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                for (auto& sample : x[c])
                    sample = clip(c, sample);
        }

        for (int c = 0; c < numChannels; ++c)
            tone.processChannel(c, x[c].data(), n);

        for (int i = 0; i < n; ++i)
        {
            const auto level = juce::Decibels::decibelsToGain(out.getNextValue());
            for (int c = 0; c < numChannels; ++c)
                x[c][i] *= level;
        }
    }

private:
    float raw(const char* id) const { return processor.getParameterTree().getRawParameterValue(id)->load(); }
    bool on(const char* id) const { return raw(id) > 0.5f; }
    int wantedFactor() const { return on("osEnable") ? (on("osX4") ? 4 : 2) : 1; }

    void setFactor(int newFactor)
    {
        factor = newFactor;
        if (factor >= 2)
        {
            vantrel::Oversampler<float> design;
            design.prepare(blockSize, factor);
            pair = std::make_unique<oracle::StraightforwardPair>(design.getPrototype(), factor);
        }
        clipper.prepare(2, sampleRate * factor);
        clipper.reset();
    }

    QuenfordAudioProcessor& processor;
    double sampleRate;
    int numChannels;
    int factor = 1;
    InputBuffer input;
    RcFilter highPass[2];
    PowerSupplySag sag;
    ToneFilter tone;
    DiodeClipper clipper;
    std::unique_ptr<oracle::StraightforwardPair> pair;
    juce::LinearSmoothedValue<float> gain, hp, toneRamp, drive, out, temp, boost;
};

std::vector<std::vector<float>> guitarLike(int channels, int offset, double rate)
{
    std::vector<std::vector<float>> block(static_cast<std::size_t>(channels),
                                          std::vector<float>(static_cast<std::size_t>(blockSize)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (offset + i) / rate;
            const auto envelope = 0.5 + 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 1.7 * t);
            block[c][static_cast<std::size_t>(i)] = static_cast<float>(
                envelope * (0.4 * std::sin(2.0 * juce::MathConstants<double>::pi * (110.0 + 55.0 * c) * t) +
                            0.15 * std::sin(2.0 * juce::MathConstants<double>::pi * 1230.0 * t)));
        }
    return block;
}

// Automation on every continuous parameter, every switch, and the factor switched both ways.
std::vector<Settings> schedule()
{
    Settings initial;
    Settings louder = initial;
    louder.gain = 18.0f;
    louder.boost = true;
    louder.out = -6.0f;
    louder.factor = 2;
    Settings switched = louder;
    switched.instLine = true;
    switched.volt300 = false;
    switched.hp = 600.0f;
    switched.tone = 0.9f;
    switched.drive = 15.0f;
    switched.temp = 70.0f;
    switched.factor = 4;
    Settings quiet = initial;
    quiet.gain = 0.0f;
    quiet.drive = 0.0f;
    quiet.tone = 0.1f;
    quiet.factor = 4;
    Settings hot = switched;
    hot.gain = 24.0f;
    hot.drive = 20.0f;
    hot.factor = 1;

    return {initial, initial, louder, louder,  switched, switched, switched, quiet,
            quiet,   hot,     hot,    initial, louder,   switched, initial,  initial};
}

struct OracleCase
{
    double rate;
    int channels;
    simd::Target target;
};

void PrintTo(const OracleCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, " << c.channels << " channels, " << c.target.name;
}

std::vector<OracleCase> everyCase()
{
    std::vector<OracleCase> cases;
    for (const auto& target : simd::availableTargets())
        for (const double rate : {44100.0, 48000.0, 96000.0})
            for (const int channels : {1, 2})
                cases.push_back({rate, channels, target});
    return cases;
}

std::string caseName(const testing::TestParamInfo<OracleCase>& info)
{
    return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" +
           (info.param.channels == 1 ? "Mono_" : "Stereo_") + info.param.target.name;
}

class OracleChainTest : public testing::TestWithParam<OracleCase>
{
protected:
    simd::ScopedTarget onTarget{GetParam().target};
};

std::unique_ptr<QuenfordAudioProcessor> makeProcessor(int channels, double rate, const Settings& settings)
{
    auto processor = std::make_unique<QuenfordAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(channels));
    layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(channels));
    EXPECT_TRUE(processor->setBusesLayout(layout));
    apply(*processor, settings);
    processor->prepareToPlay(rate, blockSize);
    return processor;
}
} // namespace

TEST_P(OracleChainTest, EveryOutputSampleIsWithinToleranceOfThePerSampleChain)
{
    const auto [rate, channels, target] = GetParam();
    const auto blocks = schedule();
    auto processor = makeProcessor(channels, rate, blocks.front());
    OracleChain oracle(*processor, rate, channels);

    float largest = 0.0f;
    int offset = 0;

    for (std::size_t b = 0; b < blocks.size(); ++b)
    {
        apply(*processor, blocks[b]);
        auto expected = guitarLike(channels, offset, rate);
        juce::AudioBuffer<float> buffer(channels, blockSize);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom(c, 0, expected[static_cast<std::size_t>(c)].data(), blockSize);

        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        oracle.process(expected);
        ASSERT_EQ(processor->getActiveOversamplingFactor(), blocks[b].factor);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto deviation =
                    std::abs(buffer.getSample(c, i) - expected[c][static_cast<std::size_t>(i)]);
                largest = std::max(largest, deviation);
                ASSERT_LE(deviation, tolerance) << "block " << b << " (factor " << blocks[b].factor
                                                << "), channel " << c << ", sample " << i;
            }

        offset += blockSize;
    }

    std::ostringstream largestText;
    largestText << largest;
    RecordProperty("largestDeviation", largestText.str());
}

TEST_P(OracleChainTest, TheSameInputGivesTheSameOutputRunAfterRun)
{
    const auto [rate, channels, target] = GetParam();
    const auto blocks = schedule();
    auto first = makeProcessor(channels, rate, blocks.front());
    auto second = makeProcessor(channels, rate, blocks.front());
    int offset = 0;

    for (const auto& settings : blocks)
    {
        const auto input = guitarLike(channels, offset, rate);
        juce::AudioBuffer<float> a(channels, blockSize), b(channels, blockSize);
        for (int c = 0; c < channels; ++c)
        {
            a.copyFrom(c, 0, input[static_cast<std::size_t>(c)].data(), blockSize);
            b.copyFrom(c, 0, input[static_cast<std::size_t>(c)].data(), blockSize);
        }

        juce::MidiBuffer midi;
        apply(*first, settings);
        apply(*second, settings);
        first->processBlock(a, midi);
        second->processBlock(b, midi);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(a.getSample(c, i), b.getSample(c, i)) << "at " << offset + i;

        offset += blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesLayoutsAndTargets, OracleChainTest, testing::ValuesIn(everyCase()), caseName);
