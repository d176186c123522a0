#include "dsp/vantrel/AudioBuffer.h"

#include <gtest/gtest.h>

namespace
{

using Buffer = vantrel::compat::AudioBuffer<float>;

void fillWithMarkers(Buffer& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* data = buffer.getWritePointer(c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = 1.0f + static_cast<float>(c * 1000 + i);
    }
}

void expectAllZero(Buffer& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* data = buffer.getWritePointer(c);
        ASSERT_NE(data, nullptr);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ(data[i], 0.0f) << "channel " << c << " sample " << i;
    }
}

TEST(AudioBufferTest, DefaultConstructedHasNoStorage)
{
    Buffer buffer;
    EXPECT_EQ(buffer.getNumChannels(), 0);
    EXPECT_EQ(buffer.getNumSamples(), 0);
    EXPECT_EQ(buffer.getWritePointer(0), nullptr);
}

TEST(AudioBufferTest, NonPositiveSampleCountReleasesEverything)
{
    for (const int numSamples : {0, -5})
    {
        SCOPED_TRACE(numSamples);
        Buffer buffer;
        buffer.setSize(64, 2);
        fillWithMarkers(buffer);

        buffer.setSize(numSamples, 2);

        EXPECT_EQ(buffer.getNumChannels(), 0);
        EXPECT_EQ(buffer.getNumSamples(), 0);
        EXPECT_EQ(buffer.getWritePointer(0), nullptr);
        EXPECT_EQ(buffer.getReadPointer(0), nullptr);
    }
}

TEST(AudioBufferTest, ResizeDiscardsPreviousContentInEveryCase)
{
    struct Case
    {
        int samples;
        int channels;
    };

    // Includes the equal size, where storage is kept but the samples must still be zeroed.
    const Case previousSizes[] = {{512, 2}, {100, 2}, {1000, 2}, {512, 1}, {512, 3}, {0, 0}};

    for (const auto& previous : previousSizes)
    {
        SCOPED_TRACE(testing::Message() << previous.channels << " x " << previous.samples);
        Buffer buffer;
        buffer.setSize(previous.samples, previous.channels);
        fillWithMarkers(buffer);

        buffer.setSize(512, 2);

        EXPECT_EQ(buffer.getNumChannels(), 2);
        EXPECT_EQ(buffer.getNumSamples(), 512);
        expectAllZero(buffer);
    }
}

TEST(AudioBufferTest, ResizeToSameSizeKeepsStorage)
{
    Buffer buffer;
    buffer.setSize(512, 2);
    const float* left = buffer.getWritePointer(0);
    const float* right = buffer.getWritePointer(1);

    buffer.setSize(512, 2);

    EXPECT_EQ(buffer.getWritePointer(0), left);
    EXPECT_EQ(buffer.getWritePointer(1), right);
}

TEST(AudioBufferTest, OnlyExistingChannelsHavePointers)
{
    Buffer buffer;
    buffer.setSize(16, 2);
    const Buffer& constBuffer = buffer;

    EXPECT_EQ(buffer.getWritePointer(-1), nullptr);
    EXPECT_EQ(buffer.getWritePointer(2), nullptr);
    EXPECT_EQ(constBuffer.getReadPointer(2), nullptr);

    ASSERT_NE(buffer.getWritePointer(0), nullptr);
    ASSERT_NE(buffer.getWritePointer(1), nullptr);
    EXPECT_NE(buffer.getWritePointer(0), buffer.getWritePointer(1));
    EXPECT_EQ(constBuffer.getReadPointer(1), buffer.getWritePointer(1));
}

TEST(AudioBufferTest, ClearZeroesSamplesAndKeepsSizes)
{
    Buffer buffer;
    buffer.setSize(32, 2);
    fillWithMarkers(buffer);

    buffer.clear();

    EXPECT_EQ(buffer.getNumChannels(), 2);
    EXPECT_EQ(buffer.getNumSamples(), 32);
    expectAllZero(buffer);
}

} // namespace
