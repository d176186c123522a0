/*
 * Runs the command-line tool. It parses the options, then does one of three things: prints help,
 * the version or the preset list; benchmarks the processor on a synthesised phrase; or renders an
 * input offline and writes the audio, an optional plot and an optional saved state. run is the
 * entry point, and it turns a RenderError or bad_alloc into one stderr line and an exit status.
 * render checks settings, automation and target paths before loading audio. It stages every file
 * before committing any, and commits only while the interrupt flag is still clear. That flag is
 * polled in the renderer's progress callback and once more before committing.
 */
#include "RenderApp.h"

#include "AudioFiles.h"
#include "Benchmark.h"
#include "DemoPhrase.h"
#include "OfflineRenderer.h"
#include "ParameterSettings.h"
#include "PluginProcessor.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "RenderPlot.h"
#include "SignalAnalysis.h"
#include "StagedFile.h"
#include "presets/PresetFiles.h"

#include <iostream>
#include <limits>

namespace
{
const char* const programName = "dravenhold-render";

// juce::String from a plain char* expects ASCII. This reads the bytes as UTF-8, so literals
// holding non-ASCII characters come through intact.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

void warn(const juce::String& message)
{
    std::cerr << programName << ": warning: " << message << std::endl;
}

// Throws a failureStatus RenderError if the file is missing, unreadable, too large for an int
// length, or not parseable by getXmlFromBinary. The size check comes first because both the parse
// and setStateInformation take an int length.
juce::MemoryBlock readStateFile(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (!file.existsAsFile())
        throw RenderError("state file " + path + " does not exist", RenderError::failureStatus);

    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        throw RenderError("cannot read state file " + path, RenderError::failureStatus);

    // The plug-in ignores a bad state silently; a person running the tool wants to know.
    if (data.getSize() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize())) == nullptr)
        throw RenderError("state file " + path + " is not a saved Dravenhold state",
                          RenderError::failureStatus);

    return data;
}

// The settings the job starts from: a saved state or a factory preset, then the --set options.
void applySettings(const RenderOptions& options, QuenfordAudioProcessor& processor,
                   const ParameterSettings& parameters)
{
    // The steps run in this order: a default juce::File means no state file was given, the preset
    // comes next, and each --set option is applied last.
    if (options.stateIn != juce::File())
    {
        const auto state = readStateFile(options.stateIn);
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }

    if (options.preset.isNotEmpty())
        PresetFiles::apply(*FactoryPresets::find(options.preset.toStdString()), processor);

    // resolve throws a RenderError for an unknown ID or an out-of-range value, so a bad --set
    // stops the job before any audio is loaded.
    for (const auto& assignment : options.settings)
        parameters.resolve(assignment).apply();
}

juce::String describeDuration(int samples, double sampleRate)
{
    // For example, 96000 samples at 48000 Hz gives "2.00 s".
    return juce::String(samples / sampleRate, 2) + " s";
}

juce::String channelName(int channels)
{
    // Any channel count other than 1 is called stereo.
    return channels == 1 ? "mono" : "stereo";
}

using Automation = std::vector<std::pair<TimedAssignment, ParameterChange>>;

// Changes due within the input, at their sample; those after its end are reported and dropped.
std::vector<ScheduledChange> scheduleAutomation(const Automation& automation, const InputAudio& input,
                                                juce::StringArray& descriptions)
{
    const auto length = input.samples.getNumSamples();
    std::vector<ScheduledChange> changes;
    for (const auto& [timed, change] : automation)
    {
        const auto typed = timed.assignment.id + "=" + timed.assignment.value;
        const auto sample = OfflineRenderer::firstSampleAtOrAfter(timed.seconds, input.sampleRate);
        // A change whose sample is at or past the input length never plays. For example, if 5 s
        // maps to sample 240000 and the input has 192000 samples, the change is warned about and
        // skipped.
        if (sample >= length)
        {
            warn("--at " + juce::String(timed.seconds) + " " + typed + " comes after the end of the input (" +
                 describeDuration(length, input.sampleRate) + ") and is ignored");
            continue;
        }
        changes.push_back({sample, change});
        // Only accepted changes are described, in the order given, so the plot lists what was
        // actually scheduled.
        descriptions.add(typed + " at " + juce::String(timed.seconds) + " s");
    }
    return changes;
}

juce::MemoryBlock drawPlot(const RenderOptions& options, const InputAudio& input,
                           const OfflineRenderer::Result& rendered, const juce::String& settings,
                           const juce::StringArray& automation)
{
    const auto channels = input.samples.getNumChannels();
    // Bypass says there was no processing. Otherwise the latency is stated, with a raw or
    // compensated note only when it is above zero.
    const auto latencyText =
        options.bypass
            ? juce::String("no processing")
            : "latency " + juce::String(rendered.latency) + " samples" +
                  (rendered.latency > 0 ? (options.raw ? " (raw, not compensated)" : " (compensated)") : "");

    juce::StringArray details{juce::String(juce::roundToInt(input.sampleRate)) + " Hz",
                              channelName(channels) + " in", "block " + juce::String(options.blockSize),
                              latencyText};
    if (!automation.isEmpty())
        details.add("automation: " + automation.joinIntoString(", "));

    RenderPlot::Content content;
    content.input = &input.samples;
    // In bypass mode no output buffer is passed to the plot, because the output is just a copy of
    // the input.
    content.output = options.bypass ? nullptr : &rendered.output;
    content.channels = channels;
    content.sampleRate = input.sampleRate;
    content.title = "Dravenhold: " + input.name + utf8(" \xe2\x86\x92 ") + options.output.getFileName();
    content.settings = settings;
    content.details = details.joinIntoString(utf8(" \xc2\xb7 "));
    return RenderPlot::encodePng(RenderPlot::draw(content));
}

juce::String microseconds(double seconds)
{
    // For example, 0.0001234 s gives "123.4 us".
    return juce::String(1.0e6 * seconds, 1) + " us";
}

juce::String benchmarkReport(const BlockTimings& timings, const juce::String& settings)
{
    const auto block = timings.blockSeconds();
    // Formats a time together with its share of the block's duration, as computed by
    // percentOfBlock, to two decimals.
    const auto perBlock = [&](const char* label, double seconds)
    {
        return juce::String(label) + " " + microseconds(seconds) + " (" +
               juce::String(timings.percentOfBlock(seconds), 2) + "%)";
    };

    juce::String report;
    report << "Benchmark: " << juce::String(timings.audioSeconds(), 2) << " s of the demo phrase (looped), "
           << juce::roundToInt(timings.getSampleRate()) << " Hz stereo, " << timings.getNumBlocks()
           << (timings.getNumBlocks() == 1 ? " block of " : " blocks of ") << timings.getBlockSize()
           << " samples (" << microseconds(block) << " each)\n"
           << "Settings: " << settings << "\n"
           << "Realtime factor: ";
    // The CPU-time realtime factor is printed only where Benchmark can measure CPU time; the
    // wall-clock factor is always printed.
    if (Benchmark::measuresCpuTime)
        report << juce::String(timings.realtimeFactorByCpu(), 1) << "x by " << Benchmark::cpuClockName()
               << ", ";
    report << juce::String(timings.realtimeFactorByWall(), 1)
           << "x by wall-clock time (seconds of audio per second spent in processBlock)\n"
           << "Time per block (" << Benchmark::cpuClockName()
           << "): " << perBlock("mean", timings.meanCpuSeconds()) << ", "
           << perBlock("99th percentile", timings.percentileCpuSeconds(99.0)) << ", "
           << perBlock("worst", timings.worstCpuSeconds()) << " of the block's " << microseconds(block)
           << "\n"
           << "Taken off every block, the clocks' own cost measured before the run: "
           << timings.getClockCost().cpu << " ns of " << Benchmark::cpuClockName() << ", "
           << timings.getClockCost().wall << " ns of wall-clock time\n";
    return report;
}

juce::String summaryLine(const RenderOptions& options, const InputAudio& input,
                         const OfflineRenderer::Result& rendered)
{
    // Levels over the channels the input has; a mono input plays on both output channels.
    const auto channels = input.samples.getNumChannels();
    const auto length = input.samples.getNumSamples();
    const auto in = SignalLevels::measure(input.samples, channels);
    const auto out = SignalLevels::measure(rendered.output, channels);

    juce::String line;
    line << input.name << " (" << describeDuration(length, input.sampleRate) << ", "
         << juce::roundToInt(input.sampleRate) << " Hz, " << channelName(channels) << ") -> "
         << options.output.getFileName() << " (" << channelName(rendered.output.getNumChannels()) << ", "
         << AudioFiles::describe(options.format) << "): input peak " << SignalLevels::toDbfs(in.peak)
         << ", RMS " << SignalLevels::toDbfs(in.rms) << "; output peak " << SignalLevels::toDbfs(out.peak)
         << ", RMS " << SignalLevels::toDbfs(out.rms) << "; ";

    // A bypassed render has no latency or processing speed to report, so the line ends here.
    if (options.bypass)
        return line + "bypassed";

    const auto seconds = length / input.sampleRate;
    // The latency in milliseconds is samples / rate × 1000, so 64 samples at 48000 Hz gives 1.33
    // ms.
    line << "latency " << rendered.latency << " samples ("
         << juce::String(1000.0 * rendered.latency / input.sampleRate, 2) << " ms)"
         << (rendered.latency == 0 ? ""
             : options.raw         ? ", not compensated"
                                   : ", compensated")
         << "; " << juce::String(seconds / juce::jmax(rendered.processingSeconds, 1.0e-6), 1)
         << "x real time";
    return line;
}
} // namespace

// Only a reference is kept, so the flag must outlive this object.
RenderApp::RenderApp(const std::atomic<bool>& interruptRequested)
    : interrupted(interruptRequested)
{
}

juce::String RenderApp::helpText()
{
    // A processor is built only to read its parameter list, so the help text always matches the
    // parameters actually compiled in.
    QuenfordAudioProcessor processor;
    const ParameterSettings parameters(processor);

    return CommandLineParser::usage() + "\nParameters (switches take on, off, 1 or 0):\n" +
           parameters.describeParameters() + "\nFactory presets (--preset NAME):\n" +
           CommandLineParser::presetList() +
           "\nExamples:\n"
           "  dravenhold-render --set drive=15 --set boost=on riff.wav riff-boosted.wav\n"
           "  dravenhold-render --preset \"classic crunch\" --set tone=0.7 riff.wav riff-crunch.wav\n"
           "  dravenhold-render --set osEnable=on --set osX4=on --at 5 boost=on --plot demo.png demo.wav\n"
           "  dravenhold-render --benchmark --block 128 --preset \"singing lead\"\n";
}

juce::String RenderApp::versionText()
{
    // The version macro is pasted between string literals, so it must expand to a string literal
    // at compile time.
    return "dravenhold-render (Dravenhold) " DRAVENHOLD_VERSION "\n"
           "Copyright (C) 2026 Quenford\n"
           "License GPLv3: GNU GPL version 3 <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

int RenderApp::run(const juce::StringArray& args, const juce::File& workingDirectory)
{
    // Any RenderError thrown by parsing, render or benchmark ends up below as one stderr line and
    // its own exit status.
    try
    {
        const auto options = CommandLineParser::parse(args, workingDirectory);
        // Help, version and the preset list are checked in this order; the first one set wins and
        // returns before any processor is built.
        if (options.help)
        {
            std::cout << helpText();
            return 0;
        }
        if (options.version)
        {
            std::cout << versionText();
            return 0;
        }
        if (options.listPresets)
        {
            std::cout << "Factory presets (--preset NAME, in any case):\n" << CommandLineParser::presetList();
            return 0;
        }

        if (options.benchmark)
            benchmark(options);
        else
            render(options);
        return 0;
    }
    catch (const RenderError& error)
    {
        std::cerr << programName << ": " << error.what() << std::endl;
        return error.getExitStatus();
    }
    catch (const std::bad_alloc&)
    {
        // Catching bad_alloc makes a too-large render end with status 1 and a message instead of
        // terminating the program. Files are committed only at the very end of render.
        std::cerr << programName << ": not enough memory for this render; nothing was written" << std::endl;
        return RenderError::failureStatus;
    }
}

void RenderApp::render(const RenderOptions& options)
{
    QuenfordAudioProcessor processor;
    const ParameterSettings parameters(processor);

    // Everything that can be checked is checked before any work, so that a mistake costs nothing.
    applySettings(options, processor, parameters);

    // Automation values are resolved now, before the paths and the input, so a bad --at fails
    // without cost. Placing them in time has to wait until the input's length is known.
    Automation automation;
    for (const auto& timed : options.automation)
        automation.emplace_back(timed, parameters.resolve(timed.assignment));

    // The targets are checked for writability before the input is loaded and processed, not after.
    StagedFile::checkWritable(options.output, "OUTPUT");
    if (options.plot != juce::File())
        StagedFile::checkWritable(options.plot, "--plot");
    if (options.stateOut != juce::File())
        StagedFile::checkWritable(options.stateOut, "--save-state");

    // The demo phrase is synthesised at demoRate when no input is used; otherwise the file is
    // decoded by AudioFiles::load.
    const auto input = options.usesDemoPhrase() ? InputAudio{DemoPhrase::synthesise(options.demoRate),
                                                             options.demoRate, "demo phrase"}
                                                : AudioFiles::load(options.input);

    juce::StringArray automationText;
    const auto changes = scheduleAutomation(automation, input, automationText);

    juce::MemoryBlock savedState;
    // The state is captured after the settings but before rendering, so it holds the command-line
    // settings and not values left by automation during the render.
    if (options.stateOut != juce::File())
        processor.getStateInformation(savedState);

    // The settings text is taken before rendering for the same reason, so it describes the
    // starting values.
    const auto settingsText =
        options.bypass ? juce::String("bypassed: the input as it is") : parameters.describeCurrentValues();

    OfflineRenderer::Result rendered;
    if (options.bypass)
    {
        // Bypass copies the input unchanged, so the output has the input's channel count.
        rendered.output.makeCopyOf(input.samples);
    }
    else
    {
        // The bar is enabled only without --quiet and when stderr is a terminal, so redirected
        // logs get no carriage-return noise.
        ProgressBar progressBar(!options.quiet && ProgressBar::stderrIsTerminal());
        // The second setting is compensation, which is on unless --raw is given.
        OfflineRenderer renderer(processor, {options.blockSize, !options.raw});
        rendered = renderer.render(input.samples, input.sampleRate, changes,
                                   [&](double fraction)
                                   {
                                       // Throwing from the callback unwinds out of
                                       // renderer.render. progressBar's destructor then erases the
                                       // bar, and nothing has been staged yet.
                                       if (interrupted.load())
                                           throw RenderError("interrupted; nothing was written",
                                                             RenderError::interruptedStatus);
                                       progressBar.update(fraction);
                                   });
        // The bar is erased before any warning prints, so a warning never shares a line with it.
        progressBar.finish();

        if (rendered.latencyChanged)
            warn("the reported latency changed during the render (from " + juce::String(rendered.latency) +
                 " samples, ending at " + juce::String(rendered.finalLatency) + "); " +
                 (options.raw ? juce::String("the output is written as produced")
                              : "the output is compensated for the initial " +
                                    juce::String(rendered.latency) + " samples"));
    }

    // The peak is taken over every output channel. Above 1.0 the integer formats clip, while
    // float32 keeps the value.
    const auto peak = SignalLevels::measure(rendered.output, rendered.output.getNumChannels()).peak;
    if (options.format != SampleFormat::float32 && peak > 1.0)
        warn("the output peaks at " + SignalLevels::toDbfs(peak) + " and is clipped in " +
             AudioFiles::describe(options.format) + "; use --format float or turn 'out' down");

    // Every file is complete on disk before any of them replaces its target.
    StagedFile outputFile(options.output);
    // The output is encoded at the input's sample rate in the requested sample format.
    outputFile.stage(AudioFiles::encodeWav(rendered.output, input.sampleRate, options.format));

    std::unique_ptr<StagedFile> plotFile;
    if (options.plot != juce::File())
    {
        plotFile = std::make_unique<StagedFile>(options.plot);
        plotFile->stage(drawPlot(options, input, rendered, settingsText, automationText));
    }

    std::unique_ptr<StagedFile> stateFile;
    if (options.stateOut != juce::File())
    {
        stateFile = std::make_unique<StagedFile>(options.stateOut);
        stateFile->stage(savedState);
    }

    // This is the last interrupt check. Past it, all staged files are committed.
    if (interrupted.load())
        throw RenderError("interrupted; nothing was written", RenderError::interruptedStatus);

    // Commits run in the order output, plot, state, after every file has been staged.
    outputFile.commit();
    if (plotFile != nullptr)
        plotFile->commit();
    if (stateFile != nullptr)
        stateFile->commit();

    // The summary goes to stdout, apart from the warnings and bar on stderr.
    if (!options.quiet)
        std::cout << summaryLine(options, input, rendered) << std::endl;
}

void RenderApp::benchmark(const RenderOptions& options)
{
    QuenfordAudioProcessor processor;
    const ParameterSettings parameters(processor);
    // Settings are applied exactly as for a render, so a preset, state file or --set is measured
    // as it would sound.
    applySettings(options, processor, parameters);

    // The preset name is put in front because describeCurrentValues lists only parameter values.
    auto settings = parameters.describeCurrentValues();
    if (options.preset.isNotEmpty())
        settings = "preset " + options.preset + ", " + settings;

    Benchmark bench(processor, {options.blockSize, options.benchmarkSeconds});
    // The benchmark gets the interrupt flag and may stop early. The check after it reports an
    // interruption instead of printing partial timings.
    const auto timings = bench.run(DemoPhrase::synthesise(Benchmark::sampleRate), interrupted);
    if (interrupted.load())
        throw RenderError("interrupted; the benchmark did not finish", RenderError::interruptedStatus);

    // The report already ends in a newline, so the stream is only flushed.
    std::cout << benchmarkReport(timings, settings) << std::flush;
}
