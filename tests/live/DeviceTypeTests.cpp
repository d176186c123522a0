#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

// The Standalone's device manager, from the same shared code: JACK beside ALSA. Only the types are made,
// without a scan, so no JACK server (a user's own included) is contacted.
TEST(StandaloneDeviceTypes, OffersJackBesideAlsa)
{
    juce::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes(types);

    juce::StringArray names;
    for (const auto* type : types)
        names.add(type->getTypeName());

    EXPECT_TRUE(names.contains("JACK")) << names.joinIntoString(", ");
    EXPECT_TRUE(names.contains("ALSA")) << names.joinIntoString(", ");
}
