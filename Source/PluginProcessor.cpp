#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "SavedState.h"

#include <cmath>

QuenfordAudioProcessor::QuenfordAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , parameters(*this, nullptr, "PARAMS", createParameterLayout())
{
    using namespace ParameterIds;

    volt300Handle = parameters.getRawParameterValue(volt300);
    osEnableHandle = parameters.getRawParameterValue(osEnable);
    instLineHandle = parameters.getRawParameterValue(instLine);
    osX4Handle = parameters.getRawParameterValue(osX4);
    gainHandle = parameters.getRawParameterValue(gain);
    hpHandle = parameters.getRawParameterValue(hp);
    toneHandle = parameters.getRawParameterValue(tone);
    driveHandle = parameters.getRawParameterValue(drive);
    outHandle = parameters.getRawParameterValue(out);
    tempHandle = parameters.getRawParameterValue(temp);
    voltHandle = parameters.getRawParameterValue(volt);
    boostHandle = parameters.getRawParameterValue(boost);

    // No rate is known yet; the host's prepareToPlay prepares the sag again.
    powerSupplySag.prepare(juce::jmax(getSampleRate(), 1.0), juce::jmax(getTotalNumOutputChannels(), 1));

    parameters.addParameterListener(osEnable, this);
    parameters.addParameterListener(osX4, this);
}

QuenfordAudioProcessor::~QuenfordAudioProcessor()
{
    parameters.removeParameterListener(ParameterIds::osEnable, this);
    parameters.removeParameterListener(ParameterIds::osX4, this);
    cancelPendingUpdate();
}

//==============================================================================
const juce::String QuenfordAudioProcessor::getName() const
{
    return "Brisken";
}

double QuenfordAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool QuenfordAudioProcessor::acceptsMidi() const
{
    return false;
}

bool QuenfordAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* QuenfordAudioProcessor::createEditor()
{
    return new QuenfordAudioProcessorEditor(*this);
}

bool QuenfordAudioProcessor::hasEditor() const
{
    return true;
}

int QuenfordAudioProcessor::getNumPrograms()
{
    return 1;
}

int QuenfordAudioProcessor::getCurrentProgram()
{
    return 0;
}

void QuenfordAudioProcessor::setCurrentProgram(int) {}

const juce::String QuenfordAudioProcessor::getProgramName(int)
{
    return {};
}

void QuenfordAudioProcessor::changeProgramName(int, const juce::String&) {}

bool QuenfordAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

//==============================================================================
void QuenfordAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    SavedState::write(parameters.copyState(), parameters, destData);
}

void QuenfordAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Malformed blocks are ignored; any well-formed document is taken whatever its root.
    if (const auto state = SavedState::read(data, sizeInBytes); state.isValid())
        parameters.replaceState(state);
}

//==============================================================================
void QuenfordAudioProcessor::parameterChanged(const juce::String& parameterID, float)
{
    if (parameterID == ParameterIds::osEnable || parameterID == ParameterIds::osX4)
        triggerAsyncUpdate();
}

void QuenfordAudioProcessor::handleAsyncUpdate()
{
    const auto factor = wantedOversamplingFactor();
    if (factor == activeOversamplingFactor.load())
        return;

    suspendProcessing(true);
    applyOversamplingFactor(factor);
    suspendProcessing(false);
}

int QuenfordAudioProcessor::wantedOversamplingFactor() const noexcept
{
    if (!isOn(osEnableHandle))
        return 1;
    return isOn(osX4Handle) ? 4 : 2;
}

void QuenfordAudioProcessor::applyOversamplingFactor(int factor)
{
    if (factor >= 2)
    {
        // Blocks reach the clipper in pieces of at most the working buffer's size, whatever the host
        // last announced, so the raised-rate buffer must hold at least that many.
        oversampler.prepare(juce::jmax(getBlockSize(), sampleBuffer.getNumSamples()), factor);
        oversampler.reset();
        diodeClipper.prepare(maxChainChannels, sampleRate * factor);
        diodeClipper.reset();
        activeOversamplingFactor.store(factor);
        setLatencySamples(oversampler.getLatency());
    }
    else
    {
        // The oversampler keeps its last design; it is not used at factor 1.
        diodeClipper.prepare(maxChainChannels, sampleRate);
        diodeClipper.reset();
        activeOversamplingFactor.store(1);
        setLatencySamples(0);
    }
}

//==============================================================================
void QuenfordAudioProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    const auto maxBlock = juce::jmax(samplesPerBlock, 1);

    const auto oversampling = isOn(osEnableHandle);
    const auto factor = isOn(osX4Handle) ? 4 : 2;

    // Both designs and the largest raised-rate buffer are made here, so that switching factor on the
    // audio thread later only selects and clears.
    oversampler.preallocate(maxBlock);
    if (oversampling)
        oversampler.prepare(maxBlock, factor);
    else
        oversampler.setPassThrough(maxBlock);
    oversampler.reset();

    sampleBuffer.setSize(maxBlock, maxChainChannels);
    setLatencySamples(oversampling ? oversampler.getLatency() : 0);

    inputBuffer.prepare(sampleRate, juce::jmax(getTotalNumInputChannels(), 1));
    for (auto& section : highPass)
        section.prepare(juce::jmax(sampleRate, 1.0));
    powerSupplySag.prepare(juce::jmax(sampleRate, 1.0), maxChainChannels);
    toneFilter.prepare(sampleRate);

    activeOversamplingFactor.store(oversampling ? factor : 1);
    diodeClipper.prepare(maxChainChannels, sampleRate * oversampler.getFactor());
    diodeClipper.reset();

    const auto rampSteps = sampleRate > 0.0 ? static_cast<int>(sampleRate * 0.02) : 0;
    const auto settle = [rampSteps](juce::LinearSmoothedValue<float>& smoother, float value)
    {
        smoother.reset(rampSteps);
        smoother.setCurrentAndTargetValue(value);
    };
    settle(gainSmoother, gainHandle->load());
    settle(hpSmoother, hpHandle->load());
    settle(toneSmoother, toneHandle->load());
    settle(driveSmoother, driveHandle->load());
    settle(outSmoother, outHandle->load());
    settle(tempSmoother, tempHandle->load());
    settle(boostSmoother, isOn(boostHandle) ? 10.0f : 1.0f);
}

void QuenfordAudioProcessor::releaseResources() {}

void QuenfordAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto bufferChannels = buffer.getNumChannels();
    // The chain keeps state for two channels; wider inputs are limited to their first two.
    const auto numIn = juce::jmin(getTotalNumInputChannels(), bufferChannels, maxChainChannels);
    const auto numOut = juce::jmin(getTotalNumOutputChannels(), bufferChannels);

    for (auto channel = numIn; channel < numOut; ++channel)
        buffer.clear(channel, 0, numSamples);

    // A host that sends audio before preparing gets silence; no stage is touched unprepared.
    const auto capacity = sampleBuffer.getNumSamples();
    if (capacity <= 0)
    {
        buffer.clear();
        return;
    }

    if (numSamples <= 0)
    {
        // Hosts send empty blocks to ask for the latency: apply a pending switch, move nothing else.
        if (const auto factor = wantedOversamplingFactor(); factor != activeOversamplingFactor.load())
            applyOversamplingFactor(factor);
        return;
    }

    // A block longer than announced would overrun the working buffers: take it in prepared-size pieces.
    for (auto start = 0; start < numSamples; start += capacity)
    {
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), numIn, start,
                                       juce::jmin(capacity, numSamples - start));
        processChunk(piece, numIn);
    }
}

void QuenfordAudioProcessor::processChunk(juce::AudioBuffer<float>& buffer, int numIn)
{
    const auto numSamples = buffer.getNumSamples();

    gainSmoother.setTargetValue(gainHandle->load());
    hpSmoother.setTargetValue(hpHandle->load());
    toneSmoother.setTargetValue(toneHandle->load());
    driveSmoother.setTargetValue(driveHandle->load());
    outSmoother.setTargetValue(outHandle->load());
    tempSmoother.setTargetValue(tempHandle->load());

    inputBuffer.setLineMode(isOn(instLineHandle));
    boostSmoother.setTargetValue(isOn(boostHandle) ? 10.0f : 1.0f);

    const auto highSupply = isOn(volt300Handle);
    inputBuffer.setSupplyVoltage(highSupply ? 18.0 : 9.0);
    const auto profile = highSupply ? SupplyProfile::eighteenVolt() : SupplyProfile::nineVolt();

    const auto temperature = tempSmoother.getNextValue();
    tempSmoother.skip(numSamples - 1);

    const auto corner = hpSmoother.getNextValue();
    hpSmoother.skip(numSamples - 1);
    for (auto channel = 0; channel < numIn; ++channel)
        highPass[channel].setCutoff(juce::jmax(static_cast<double>(corner), 1.0));

    processInputSection(buffer, numIn, numSamples, profile);

    for (auto channel = 0; channel < numIn; ++channel)
        std::copy_n(buffer.getReadPointer(channel), numSamples, sampleBuffer.getWritePointer(channel));

    const auto drive = juce::jlimit(0.0f, 1.0f, driveSmoother.getNextValue() / 20.0f);
    driveSmoother.skip(numSamples - 1);

    const auto tone = toneSmoother.getNextValue();
    toneSmoother.skip(numSamples - 1);
    toneFilter.setTone(tone);

    const auto oversampling = isOn(osEnableHandle);
    if (const auto factor = wantedOversamplingFactor(); factor != activeOversamplingFactor.load())
        applyOversamplingFactor(factor);

    processClipperSection(numIn, numSamples, oversampling, drive, temperature);

    for (auto channel = 0; channel < numIn; ++channel)
        toneFilter.processChannel(channel, sampleBuffer.getWritePointer(channel), numSamples);

    for (auto channel = 0; channel < numIn; ++channel)
        std::copy_n(sampleBuffer.getWritePointer(channel), numSamples, buffer.getWritePointer(channel));

    applyOutputLevel(buffer, numIn, numSamples);
}

void QuenfordAudioProcessor::processInputSection(juce::AudioBuffer<float>& buffer, int numChannels,
                                                 int numSamples, const SupplyProfile& profile)
{
    float* channels[maxChainChannels] = {};
    for (auto channel = 0; channel < numChannels; ++channel)
        channels[channel] = buffer.getWritePointer(channel);

    // While the smoother rests its value is the same every sample: one power of ten serves the block.
    const auto gainRamping = gainSmoother.isSmoothing();
    auto gain = juce::Decibels::decibelsToGain(gainSmoother.getTargetValue());

    for (auto i = 0; i < numSamples; ++i)
    {
        if (gainRamping)
            gain = juce::Decibels::decibelsToGain(gainSmoother.getNextValue());

        for (auto channel = 0; channel < numChannels; ++channel)
        {
            auto x = channels[channel][i];
            // A non-finite host sample would poison every recursive state downstream.
            if (!std::isfinite(x))
                x = 0.0f;

            x = inputBuffer.processSample(channel, x);
            x = x * boostSmoother.getNextValue();
            const auto supplyScale = powerSupplySag.process(channel, std::abs(x), profile);
            x = (gain * x) * (1.0f / supplyScale);
            channels[channel][i] = static_cast<float>(highPass[channel].processHighPass(x));
        }
    }
}

void QuenfordAudioProcessor::processClipperSection(int numChannels, int numSamples, bool oversampling,
                                                   float drive, float temperature)
{
    const auto factor = oversampler.getFactor();
    const auto type = DiodeClipper::DiodeType{};

    if (oversampling && factor >= 2)
    {
        oversampler.upsample(sampleBuffer, numSamples);
        auto& raised = oversampler.getOversampledBuffer();
        const auto raisedSamples = numSamples * factor;

        for (auto channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = raised.getWritePointer(channel);
            for (auto i = 0; i < raisedSamples; ++i)
                samples[i] = diodeClipper.processWithParams(channel, samples[i], drive, 0, type, temperature);
        }

        oversampler.downsample(sampleBuffer, numSamples);
        return;
    }

    for (auto channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = sampleBuffer.getWritePointer(channel);
        for (auto i = 0; i < numSamples; ++i)
            samples[i] = diodeClipper.processWithParams(channel, samples[i], drive, 0, type, temperature);
    }
}

void QuenfordAudioProcessor::applyOutputLevel(juce::AudioBuffer<float>& buffer, int numChannels,
                                              int numSamples)
{
    auto* const* channels = buffer.getArrayOfWritePointers();

    if (!outSmoother.isSmoothing())
    {
        const auto level = juce::Decibels::decibelsToGain(outSmoother.getTargetValue());
        for (auto channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::multiply(channels[channel], level, numSamples);
        return;
    }

    for (auto i = 0; i < numSamples; ++i)
    {
        const auto level = juce::Decibels::decibelsToGain(outSmoother.getNextValue());
        for (auto channel = 0; channel < numChannels; ++channel)
            channels[channel][i] *= level;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuenfordAudioProcessor();
}
