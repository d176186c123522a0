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
    // VST3 and LV2 hosts list the program by this name; the Audio Unit client names an unnamed
    // program itself.
    if (wrapperType == wrapperType_AudioUnit)
        return {};
    return "Default";
}

void QuenfordAudioProcessor::changeProgramName(int, const juce::String&) {}

bool QuenfordAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Some VST3 hosts agree to a mono bus and still hand over two channels per bus, and the
    // framework's VST3 wrapper then outputs silence. Stereo in and out is what every VST3 host
    // can feed, a mono track included.
    if (wrapperType == wrapperType_VST3)
        return output == juce::AudioChannelSet::stereo() &&
               layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();

    return true;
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
    settle(voltSmoother, voltHandle->load());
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

    // A mono input played into a stereo output: the pedal's one channel feeds both sides.
    if (numIn == 1 && numOut >= maxChainChannels)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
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

    const auto temperature = tempSmoother.getNextValue();
    tempSmoother.skip(numSamples - 1);

    const auto corner = hpSmoother.getNextValue();
    hpSmoother.skip(numSamples - 1);
    for (auto channel = 0; channel < numIn; ++channel)
        highPass[channel].setCutoff(juce::jmax(static_cast<double>(corner), 1.0));

    processSuppliedInputSection(buffer, numIn);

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

    if (numIn == 2)
        toneFilter.processStereo(sampleBuffer.getWritePointer(0), sampleBuffer.getWritePointer(1),
                                 numSamples);
    else if (numIn == 1)
        toneFilter.processChannel(0, sampleBuffer.getWritePointer(0), numSamples);

    for (auto channel = 0; channel < numIn; ++channel)
        std::copy_n(sampleBuffer.getWritePointer(channel), numSamples, buffer.getWritePointer(channel));

    applyOutputLevel(buffer, numIn, numSamples);
}

void QuenfordAudioProcessor::processSuppliedInputSection(juce::AudioBuffer<float>& buffer, int numIn)
{
    // Power Volt on is the 18 V supply; off, the supply is the Voltage knob's. The knob's value is read
    // once per block while it rests, and in short steps while it ramps.
    const auto numSamples = buffer.getNumSamples();
    const auto fromKnob = !isOn(volt300Handle);
    voltSmoother.setTargetValue(voltHandle->load());
    const auto step = fromKnob && voltSmoother.isSmoothing() ? supplyStep : numSamples;

    for (auto start = 0; start < numSamples; start += step)
    {
        const auto n = juce::jmin(step, numSamples - start);
        const auto volts = voltSmoother.getNextValue();
        voltSmoother.skip(n - 1);

        const auto supply = fromKnob ? static_cast<double>(volts) : SupplyProfile::highestVolts;
        inputBuffer.setSupplyVoltage(supply);
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), numIn, start, n);
        processInputSection(piece, numIn, n, SupplyProfile::atVoltage(supply));
    }
}

void QuenfordAudioProcessor::processInputSection(juce::AudioBuffer<float>& buffer, int numChannels,
                                                 int numSamples, const SupplyProfile& profile)
{
    float* channels[maxChainChannels] = {};
    for (auto channel = 0; channel < numChannels; ++channel)
        channels[channel] = buffer.getWritePointer(channel);

    // A non-finite host sample would poison every recursive state downstream.
    for (auto channel = 0; channel < numChannels; ++channel)
        for (auto i = 0; i < numSamples; ++i)
            if (!std::isfinite(channels[channel][i]))
                channels[channel][i] = 0.0f;

    // The input buffer draws its noise sample by sample across the channels, as per-sample calls would.
    inputBuffer.processBlock(channels, numChannels, numSamples);

    // The boost ramp steps once per channel per sample.
    if (boostSmoother.isSmoothing())
    {
        for (auto i = 0; i < numSamples; ++i)
            for (auto channel = 0; channel < numChannels; ++channel)
                channels[channel][i] = channels[channel][i] * boostSmoother.getNextValue();
    }
    else
    {
        const auto boost = boostSmoother.getTargetValue();
        for (auto channel = 0; channel < numChannels; ++channel)
            for (auto i = 0; i < numSamples; ++i)
                channels[channel][i] = channels[channel][i] * boost;
    }

    // While the smoother rests its value is the same every sample: one power of ten serves the block.
    constexpr int piece = 256;
    float gains[piece];
    float scales[maxChainChannels][piece];
    const auto gainRamping = gainSmoother.isSmoothing();
    const auto steadyGain = juce::Decibels::decibelsToGain(gainSmoother.getTargetValue());

    for (auto start = 0; start < numSamples; start += piece)
    {
        const auto n = juce::jmin(piece, numSamples - start);
        for (auto i = 0; i < n; ++i)
            gains[i] = gainRamping ? juce::Decibels::decibelsToGain(gainSmoother.getNextValue()) : steadyGain;

        // Both channels side by side where there are two: their recursions overlap.
        if (numChannels == 2)
        {
            auto* left = channels[0] + start;
            auto* right = channels[1] + start;
            powerSupplySag.processStereo(left, right, scales[0], scales[1], n, profile);

            for (auto i = 0; i < n; ++i)
            {
                left[i] = (gains[i] * left[i]) * (1.0f / scales[0][i]);
                right[i] = (gains[i] * right[i]) * (1.0f / scales[1][i]);
            }

            RcFilter::processStereo(highPass[0], highPass[1], left, right, n);
            continue;
        }

        for (auto channel = 0; channel < numChannels; ++channel)
        {
            auto* x = channels[channel] + start;
            powerSupplySag.processBlock(channel, x, scales[0], n, profile);
            for (auto i = 0; i < n; ++i)
                x[i] = (gains[i] * x[i]) * (1.0f / scales[0][i]);
            highPass[channel].processHighPass(x, n);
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

        if (numChannels == 2)
            diodeClipper.processStereo(raised.getWritePointer(0), raised.getWritePointer(1), raisedSamples,
                                       drive, type, temperature);
        else if (numChannels == 1)
            diodeClipper.processBlock(0, raised.getWritePointer(0), raisedSamples, drive, type, temperature);

        oversampler.downsample(sampleBuffer, numSamples);
        return;
    }

    if (numChannels == 2)
        diodeClipper.processStereo(sampleBuffer.getWritePointer(0), sampleBuffer.getWritePointer(1),
                                   numSamples, drive, type, temperature);
    else if (numChannels == 1)
        diodeClipper.processBlock(0, sampleBuffer.getWritePointer(0), numSamples, drive, type, temperature);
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
