// Renders the editor at default settings, closed and with the information overlay open on each of its
// two pages, at 1x and (the pedal and the first page) 2x display scale, into PNG files for the README.
//
//     dravenhold-snapshot [output-folder]      (default: docs)

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <iostream>

namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream(file);

    if (!stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream(image, stream);
}
// The overlay's tabbed component, wherever it sits below the editor.
juce::TabbedComponent* findTabs(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* tabs = dynamic_cast<juce::TabbedComponent*>(child))
            return tabs;

        if (auto* tabs = findTabs(*child))
            return tabs;
    }

    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    const juce::File folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(argc > 1 ? juce::String(argv[1]) : "docs");

    if (!folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    QuenfordAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder(processor.createEditor());
    auto* editor = dynamic_cast<QuenfordAudioProcessorEditor*>(editorHolder.get());

    if (editor == nullptr)
    {
        std::cerr << "the processor made no editor\n";
        return 1;
    }

    struct Shot
    {
        const char* name;
        bool withOverlay;
        int tab;
        float scale;
    };
    const Shot shots[] = {
        {"editor.png", false, 0, 1.0f},        {"editor@2x.png", false, 0, 2.0f},
        {"editor-info.png", true, 0, 1.0f},    {"editor-info@2x.png", true, 0, 2.0f},
        {"editor-licence.png", true, 1, 1.0f},
    };

    bool overlayOpen = false;

    for (const auto& shot : shots)
    {
        if (shot.withOverlay != overlayOpen)
        {
            editor->showInfoDialog();
            overlayOpen = shot.withOverlay;
        }

        if (overlayOpen)
            if (auto* tabs = findTabs(*editor))
                tabs->setCurrentTabIndex(shot.tab);

        const auto file = folder.getChildFile(shot.name);
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, shot.scale);

        if (!writePng(image, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
                  << ")\n";
    }

    return 0;
}
