// A host's display scale: the host scales the whole window, the editor keeps its 720 x 400 layout and draws
// its window layers from the artwork's own 2x pixels.
#include "editor/EditorTestSupport.h"

#include "BinaryData.h"

using namespace editortest;

namespace
{
using EditorHostScaleTest = EditorFixture;

// Areas clear of every control and caption, in editor units: there the face is the enclosure photograph.
const juce::Rectangle<int> plainAreas[] = {{230, 8, 200, 62}, {20, 298, 680, 36}};

// Pixels of the scale-2 picture that differ by more than one step from the 2x artwork, over the plain areas.
int pixelsOffTheArtwork(const juce::Image& picture)
{
    const auto background = artwork(BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size);
    int count = 0;

    for (const auto& area : plainAreas)
        for (int y = area.getY() * 2; y < area.getBottom() * 2; ++y)
            for (int x = area.getX() * 2; x < area.getRight() * 2; ++x)
                count += channelDistance(picture.getPixelAt(x, y), background.getPixelAt(x, y)) > 1 ? 1 : 0;

    return count;
}
} // namespace

TEST_F(EditorHostScaleTest, AtScaleTwoTheFaceIs1440By800PixelsFromThe2xArtwork)
{
    const auto background = artwork(BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size);
    ASSERT_EQ(background.getBounds(), juce::Rectangle<int>(0, 0, 1440, 800));

    // As the README's pictures are taken.
    const auto picture = editor->createComponentSnapshot(editor->getLocalBounds(), true, 2.0f);
    ASSERT_EQ(picture.getBounds(), juce::Rectangle<int>(0, 0, 1440, 800));
    EXPECT_EQ(pixelsOffTheArtwork(picture), 0);

    // As a host applies its display scale: the editor keeps its own size, the host's window holds twice it.
    editor->setScaleFactor(2.0f);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 720, 400));
    juce::Component hostWindow;
    hostWindow.setSize(1440, 800);
    hostWindow.addAndMakeVisible(*editor);
    EXPECT_EQ(hostWindow.getLocalArea(editor, editor->getLocalBounds()), hostWindow.getLocalBounds());

    const auto inHost = hostWindow.createComponentSnapshot(hostWindow.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(pixelsOffTheArtwork(inHost), 0);

    // Crisp, not an enlarged 1x face: a 1x picture doubled misses the artwork's fine grain.
    const auto single = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    EXPECT_GT(pixelsOffTheArtwork(single.rescaled(1440, 800, juce::Graphics::mediumResamplingQuality)), 1000);

    hostWindow.removeChildComponent(editor);
}
