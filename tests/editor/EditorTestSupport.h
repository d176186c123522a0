#pragma once

#include <gtest/gtest.h>

#include "BinaryData.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "support/MessagePump.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace editortest
{
// Lets posted messages and timers run for the given time (timers fire from the message queue).
inline void pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
    {
        pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    pumpMessages();
}

template <typename ComponentType>
std::vector<ComponentType*> findAll(juce::Component& root)
{
    std::vector<ComponentType*> found;

    for (auto* child : root.getChildren())
    {
        if (auto* match = dynamic_cast<ComponentType*>(child))
            found.push_back(match);

        const auto nested = findAll<ComponentType>(*child);
        found.insert(found.end(), nested.begin(), nested.end());
    }

    return found;
}

template <typename ComponentType>
std::vector<ComponentType*> directChildren(juce::Component& parent)
{
    std::vector<ComponentType*> found;

    for (auto* child : parent.getChildren())
        if (auto* match = dynamic_cast<ComponentType*>(child))
            found.push_back(match);

    return found;
}

template <typename ComponentType>
ComponentType* findFirst(juce::Component& root)
{
    const auto all = findAll<ComponentType>(root);
    return all.empty() ? nullptr : all.front();
}

// Mean of red, green and blue, 0 to 255.
inline float brightness(juce::Colour c)
{
    return ((float)c.getRed() + (float)c.getGreen() + (float)c.getBlue()) / 3.0f;
}

inline int channelDistance(juce::Colour a, juce::Colour b)
{
    return juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()));
}

// Draws the image fitted into a transparent square the size of a control, as the editor places it.
inline juce::Image renderFitted(const juce::Image& source, int width, int height)
{
    juce::Image result(juce::Image::ARGB, width, height, true);
    juce::Graphics g(result);
    g.drawImage(source, juce::Rectangle<float>(0.0f, 0.0f, (float)width, (float)height),
                juce::RectanglePlacement::centred);
    return result;
}

// Mean channel difference between the snapshot area and the candidate artwork, over the pixels where the
// artwork is opaque enough to hide what lies below.
inline float mismatch(const juce::Image& snapshot, juce::Rectangle<int> area, const juce::Image& artwork)
{
    const auto expected = renderFitted(artwork, area.getWidth(), area.getHeight());
    double sum = 0.0;
    int count = 0;

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto e = expected.getPixelAt(x, y);

            if (e.getAlpha() < 240)
                continue;

            const auto s = snapshot.getPixelAt(area.getX() + x, area.getY() + y);
            sum += std::abs(s.getRed() - e.getRed()) + std::abs(s.getGreen() - e.getGreen()) +
                   std::abs(s.getBlue() - e.getBlue());
            ++count;
        }
    }

    return count > 0 ? (float)(sum / (3.0 * count)) : 1000.0f;
}

// True when the area shows the first artwork rather than the second.
inline bool showsFirstRatherThanSecond(const juce::Image& snapshot, juce::Rectangle<int> area,
                                       const juce::Image& first, const juce::Image& second)
{
    return mismatch(snapshot, area, first) < mismatch(snapshot, area, second);
}

// Bounds of the pixels whose alpha reaches the threshold; empty when there are none.
inline juce::Rectangle<int> opaqueBounds(const juce::Image& image, int alphaThreshold = 128)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (image.getPixelAt(x, y).getAlpha() >= alphaThreshold)
            {
                left = juce::jmin(left, x);
                top = juce::jmin(top, y);
                right = juce::jmax(right, x);
                bottom = juce::jmax(bottom, y);
            }
        }
    }

    return right < 0 ? juce::Rectangle<int>()
                     : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
}

inline juce::Image solidImage(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), colour);
    return image;
}

// An empty home folder for as long as it lives, so that a test can look at the user's settings folder
// without touching the real one.
class ScopedHome
{
public:
    ScopedHome()
        : previous(juce::SystemStats::getEnvironmentVariable("HOME", {}))
        , folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("dravenhold-home", "", false))
    {
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        setenv("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

private:
    const juce::String previous;
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE(ScopedHome)
};

// A processor with its editor, created the way the host creates it.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editorHolder.reset(processor.createEditor());
        editor = dynamic_cast<QuenfordAudioProcessorEditor*>(editorHolder.get());
        ASSERT_NE(editor, nullptr);
        // Shown, as in the host's window (not put on the desktop: no window is needed here).
        editor->setVisible(true);
    }

    void TearDown() override
    {
        editorHolder.reset();
        pumpMessages();
    }

    juce::Image snapshot() { return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f); }

    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor.getParameterTree().getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // As host automation on the message thread would.
    void setParameter(const char* id, float normalised) { parameter(id).setValueNotifyingHost(normalised); }

    PluginInfoOverlay* overlay() { return findFirst<PluginInfoOverlay>(*editor); }

    QuenfordAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder;
    QuenfordAudioProcessorEditor* editor = nullptr;
};

inline juce::Image artwork(const char* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}

// The lamp and switch pictures as the artwork holds them.
inline juce::Image ledOn()
{
    return artwork(BinaryData::temp_binary_data_4, BinaryData::temp_binary_data_4Size);
}

inline juce::Image ledOff()
{
    return artwork(BinaryData::temp_binary_data_3, BinaryData::temp_binary_data_3Size);
}

inline juce::Image switchOn()
{
    return artwork(BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size);
}

inline juce::Image switchOff()
{
    return artwork(BinaryData::temp_binary_data_9, BinaryData::temp_binary_data_9Size);
}
} // namespace editortest
