#include "PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

TEST(ProcessorShell, FixedAnswersToTheHost)
{
    QuenfordAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Brisken");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_EQ(processor.getActiveOversamplingFactor(), 0);

    EXPECT_EQ(processor.getBusCount(true), 1);
    EXPECT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(processor.getBus(false, 0)->isEnabledByDefault());

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 720);
    EXPECT_EQ(editor->getHeight(), 400);
}

namespace
{
std::unique_ptr<QuenfordAudioProcessor> createAs(juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    auto processor = std::make_unique<QuenfordAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
} // namespace

TEST(ProcessorShell, TheProgramIsNamedExceptUnderTheAudioUnitClient)
{
    using P = juce::AudioProcessor;
    const struct
    {
        P::WrapperType type;
        const char* name;
    } cases[] = {{P::wrapperType_VST3, "Default"},
                 {P::wrapperType_LV2, "Default"},
                 {P::wrapperType_Standalone, "Default"},
                 {P::wrapperType_AudioUnit, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(createAs(c.type)->getProgramName(0), c.name) << c.type;
}

namespace
{
struct LayoutCase
{
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool accepted;
};

void expectLayouts(QuenfordAudioProcessor& processor, std::initializer_list<LayoutCase> cases)
{
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}
} // namespace

TEST(ProcessorShell, LayoutPredicateLooksOnlyAtTheMainOutput)
{
    using Set = juce::AudioChannelSet;
    QuenfordAudioProcessor processor;
    expectLayouts(processor, {
                                 {Set::stereo(), Set::stereo(), true},
                                 {Set::mono(), Set::mono(), true},
                                 {Set::mono(), Set::stereo(), true},
                                 {Set::stereo(), Set::mono(), true},
                                 {Set::create5point1(), Set::stereo(), true},
                                 {Set::disabled(), Set::stereo(), true},
                                 {Set::stereo(), Set::createLCR(), false},
                                 {Set::stereo(), Set::quadraphonic(), false},
                                 {Set::stereo(), Set::create5point1(), false},
                                 {Set::stereo(), Set::disabled(), false},
                             });

    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add(Set::stereo());
    EXPECT_FALSE(processor.isBusesLayoutSupported(noOutput));
}

TEST(ProcessorShell, UnderVst3OnlyStereoInAndOutIsOffered)
{
    using Set = juce::AudioChannelSet;
    expectLayouts(*createAs(juce::AudioProcessor::wrapperType_VST3),
                  {
                      {Set::stereo(), Set::stereo(), true},
                      {Set::mono(), Set::mono(), false},
                      {Set::mono(), Set::stereo(), false},
                      {Set::stereo(), Set::mono(), false},
                      {Set::disabled(), Set::stereo(), false},
                  });

    // The Audio Unit keeps the mono layouts that hosts ask for on mono tracks.
    expectLayouts(*createAs(juce::AudioProcessor::wrapperType_AudioUnit),
                  {{Set::mono(), Set::mono(), true}, {Set::mono(), Set::stereo(), true}});
}

TEST(ProcessorShell, ReleaseThenPrepareWithOtherSettingsStillProcesses)
{
    QuenfordAudioProcessor processor;
    processor.prepareToPlay(44100.0, 256);
    processor.releaseResources();
    processor.prepareToPlay(96000.0, 1024);

    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    for (auto i = 0; i < 1024; ++i)
        buffer.setSample(0, i, 0.3f * std::sin(0.05f * static_cast<float>(i)));
    buffer.copyFrom(1, 0, buffer, 0, 0, 1024);
    processor.processBlock(buffer, midi);

    EXPECT_GT(buffer.getMagnitude(0, 0, 1024), 0.01f);
    for (auto channel = 0; channel < 2; ++channel)
        for (auto i = 0; i < 1024; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(channel, i)));
}

TEST(ProcessorShell, DestroyingWithAPendingUpdateLeavesNoCallback)
{
    for (auto i = 0; i < 3; ++i)
    {
        auto processor = std::make_unique<QuenfordAudioProcessor>();
        processor->prepareToPlay(48000.0, 128);
        auto& parameter = *processor->getParameterTree().getParameter("osEnable");
        parameter.setValueNotifyingHost(1.0f);
        ASSERT_TRUE(processor->isUpdatePending());
        processor.reset();
    }
    // A message posted for a destroyed instance would be delivered (and crash) here.
    pumpMessages();
}
