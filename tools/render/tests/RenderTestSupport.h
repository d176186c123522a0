/*
 * Shared helpers for the render tests: a minimal stereo processor, a fixture that gives each test
 * its own temporary folder and lists what is left in it, and small functions that write and read
 * WAV files, generate a sine and find the loudest sample. Tests can write inputs with writeWav
 * into the fixture's folder, run the code under test, then load results with readWav and inspect
 * them with indexOfPeak or the folder listing.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <unistd.h>

namespace rendertest
{
// What a test's own processor leaves as any plain effect has it: stereo in and out, no editor, no MIDI,
// one program, no state.
class StereoTestProcessor : public juce::AudioProcessor
{
public:
    StereoTestProcessor()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // Only the output set is checked, so any input layout is accepted as long as the output is
    // stereo.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }
};

// A fresh folder per test, removed afterwards.
class TemporaryFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ctest runs tests as parallel processes: the process id keeps their folders apart.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(
                         "dravenhold-render-test-" + juce::String(static_cast<int>(::getpid())), "", false);
        // getNonexistentChildFile adds a number if a folder of that name already exists, so a
        // folder left from an earlier run is never reused.
        ASSERT_TRUE(folder.createDirectory());
    }

    // deleteRecursively also removes anything a failed test left inside the folder.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    juce::StringArray listFolder() const
    {
        juce::StringArray names;
        // Hidden files included: that is where partial files would hide.
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
            names.add(entry.getFile().getFileName());
        // Sorted case-sensitively so a listing compares equal to a fixed StringArray whatever
        // order the directory returns.
        names.sort(false);
        return names;
    }

    juce::File folder;
};

struct LoadedWav
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool usesFloat = false;
};

inline void writeWav(const juce::File& target, const juce::AudioBuffer<float>& samples, double sampleRate,
                     int bits = 32)
{
    // Deleted first because a JUCE FileOutputStream opened on an existing file writes from its
    // end, which would keep the old bytes in front.
    target.deleteFile();
    auto stream = target.createOutputStream();
    ASSERT_NE(stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(samples.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    // Once the writer exists it owns the stream, so the unique_ptr lets go of it here; if creation
    // failed, the ASSERT above returns and the unique_ptr still deletes the stream.
    stream.release();
    // The header's final sizes are written when writer is destroyed at the end of the function.
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()));
}

inline LoadedWav readWav(const juce::File& source)
{
    LoadedWav loaded;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(source.createInputStream().release(), true));
    // An unreadable file gives an empty buffer with sampleRate and bitsPerSample left at 0.
    if (reader == nullptr)
        return loaded;

    loaded.sampleRate = reader->sampleRate;
    loaded.bitsPerSample = static_cast<int>(reader->bitsPerSample);
    loaded.usesFloat = reader->usesFloatingPointData;
    loaded.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    // The two true arguments fill the left and right channels from the file's own channels.
    reader->read(&loaded.samples, 0, loaded.samples.getNumSamples(), 0, true, true);
    return loaded;
}

inline juce::AudioBuffer<float> sine(int channels, int length, double frequency, double sampleRate,
                                     float amplitude)
{
    juce::AudioBuffer<float> buffer(channels, length);
    for (auto channel = 0; channel < channels; ++channel)
        for (auto i = 0; i < length; ++i)
            buffer.setSample(channel, i,
                             amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                                     frequency * i / sampleRate)));
    return buffer;
}

inline int indexOfPeak(const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* samples = buffer.getReadPointer(channel);
    auto best = 0;
    for (auto i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs(samples[i]) > std::abs(samples[best]))
            best = i;
    return best;
}
} // namespace rendertest
