/*
 * Reads an input audio file into memory with every check a render needs, and encodes a buffer as a
 * complete WAV file in memory. Each failure in load or encodeWav becomes a RenderError carrying
 * failureStatus, so the caller can print the reason and exit. bitsPerSample and describe map the
 * same SampleFormat to the writer's bit depth and to a label for the summary.
 */
#include "AudioFiles.h"

#include "RenderError.h"

#include <limits>

InputAudio AudioFiles::load(const juce::File& file)
{
    const auto path = file.getFullPathName();

    // The folder test comes first because existsAsFile is false for a folder, which would
    // otherwise be reported as missing.
    if (file.isDirectory())
        throw RenderError("INPUT " + path + " is a folder, not an audio file", RenderError::failureStatus);
    if (!file.existsAsFile())
        throw RenderError("INPUT " + path + " does not exist", RenderError::failureStatus);

    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        throw RenderError("cannot read INPUT " + path + ": " + stream->getStatus().getErrorMessage(),
                          RenderError::failureStatus);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The stream is handed to the format manager, which tries each registered format in turn; a
    // null reader means none of them recognised the data.
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::move(stream)));
    if (reader == nullptr)
        throw RenderError("INPUT " + path +
                              " is not an audio file this tool reads (" DRAVENHOLD_READABLE_FORMATS ")",
                          RenderError::failureStatus);

    const auto channels = static_cast<int>(reader->numChannels);
    // With maxChannels at 2, only mono and stereo pass; a file reporting 0 or 3 and more channels
    // is refused.
    if (channels < 1 || channels > maxChannels)
        throw RenderError("INPUT " + path + " has " + juce::String(channels) +
                              " channels; the pedal takes mono or stereo",
                          RenderError::failureStatus);

    // Written as a negated comparison so that a NaN rate is refused too, which a plain "<= 0.0"
    // test would let through.
    if (!(reader->sampleRate > 0.0))
        throw RenderError("INPUT " + path + " has no valid sample rate", RenderError::failureStatus);

    const auto length = reader->lengthInSamples;
    // Both bounds are checked before the buffer is sized; the upper one is half of int's range, so
    // the length and the latency flush added behind it still fit in an int sample count.
    if (length < 1)
        throw RenderError("INPUT " + path + " contains no samples", RenderError::failureStatus);
    // Room is left for the latency flush behind the input.
    if (length > std::numeric_limits<int>::max() / 2)
        throw RenderError("INPUT " + path + " is too long for one render", RenderError::failureStatus);

    InputAudio audio;
    audio.sampleRate = reader->sampleRate;
    audio.name = file.getFileName();
    audio.samples.setSize(channels, static_cast<int>(length));
    // The last two flags read the file's left channel and, for stereo only, its right, so a mono
    // file fills the one-channel buffer and a stereo file fills both.
    if (!reader->read(&audio.samples, 0, static_cast<int>(length), 0, true, channels > 1))
        throw RenderError("cannot read the audio in INPUT " + path, RenderError::failureStatus);

    return audio;
}

// float32 breaks out to the shared return, so it and any value not listed give 32 bits.
int AudioFiles::bitsPerSample(SampleFormat format)
{
    switch (format)
    {
    case SampleFormat::pcm16:
        return 16;
    case SampleFormat::pcm24:
        return 24;
    case SampleFormat::float32:
        break;
    }
    return 32;
}

// Same layout as bitsPerSample: float32 and anything unlisted fall through to the float label.
juce::String AudioFiles::describe(SampleFormat format)
{
    switch (format)
    {
    case SampleFormat::pcm16:
        return "16-bit PCM";
    case SampleFormat::pcm24:
        return "24-bit PCM";
    case SampleFormat::float32:
        break;
    }
    return "32-bit float";
}

juce::MemoryBlock AudioFiles::encodeWav(const juce::AudioBuffer<float>& samples, double sampleRate,
                                        SampleFormat format)
{
    juce::MemoryBlock data;
    {
        juce::WavAudioFormat wav;
        // false makes the stream write data from its start instead of appending to what the block
        // holds.
        auto stream = std::make_unique<juce::MemoryOutputStream>(data, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(samples.getNumChannels()),
                                bitsPerSample(format), {}, 0));
        // Until the writer is known to exist the stream is still owned here, so a failed creation
        // frees it as the exception unwinds.
        if (writer == nullptr)
            throw RenderError("cannot encode a WAV file at " + juce::String(sampleRate) + " Hz with " +
                                  juce::String(samples.getNumChannels()) + " channels",
                              RenderError::failureStatus);
        stream.release(); // the writer owns it now

        if (!writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()))
            throw RenderError("cannot encode the output as WAV", RenderError::failureStatus);
    } // the writer completes the header as it goes

    // The inner scope has ended, so the writer and its stream are destroyed and data holds
    // everything they wrote.
    return data;
}
