#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Processors and editors need the framework's message manager, as inside a host.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Editors remember their size in the user's settings folder: each run gets a home of its own, so the
    // tests neither read nor overwrite the real user's settings.
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("dravenhold-test-home", "", false);
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
