/*
 * Command-line entry point: it checks for a single folder argument, sets up the framework and
 * creates the folder, then measures everything and writes the datasheet into it, logging each
 * section and the elapsed time to standard error.
 */
#include "Datasheet.h"

#include <juce_events/juce_events.h>

#include <iostream>

// dravenhold-datasheet DIR: measures the pedal and writes the plots and datasheet.md into DIR.
int main(int argc, char** argv)
{
    // Anything but exactly one argument that is not an option prints the usage and exits with 2.
    if (argc != 2 || juce::String(argv[1]).startsWith("-"))
    {
        std::cerr << "usage: dravenhold-datasheet DIR\n"
                     "Measures the pedal through its own processor and writes PNG plots and datasheet.md "
                     "into DIR (created if missing).\n";
        return 2;
    }

    // The processor's parameter tree expects the framework's message manager, as inside a host.
    juce::ScopedJuceInitialiser_GUI framework;

    // A relative path resolves against the working directory.
    const auto folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(juce::CharPointer_UTF8(argv[1])));
    if (!folder.createDirectory())
    {
        std::cerr << "dravenhold-datasheet: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Measurement failures, such as an unknown parameter or a crossing not found, arrive as
    // exceptions and end with exit code 1.
    try
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto results = datasheet::measureEverything([](const juce::String& what)
                                                          { std::cerr << "measuring " << what << "\n"; });
        const auto written = datasheet::writeDatasheet(results, folder);
        std::cerr << "wrote " << written.joinIntoString(", ") << " to " << folder.getFullPathName() << " in "
                  << juce::String((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s\n";
    }
    catch (const std::exception& e)
    {
        std::cerr << "dravenhold-datasheet: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
