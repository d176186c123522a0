// Draws the application icon from the pedal's own knob artwork, through the editor's knob look, as PNG
// files of the given pixel sizes: a desktop finds the Standalone in its menu by this picture.
//
//     dravenhold-icon OUTPUT-FOLDER SIZE...      (writes OUTPUT-FOLDER/SIZExSIZE/dravenhold.png)

#include "BinaryData.h"
#include "editor/KnobImageLookAndFeel.h"

#include <iostream>

namespace
{
juce::Image artwork(const char* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}

juce::Image drawIcon(KnobImageLookAndFeel& look, int size)
{
    juce::Image icon(juce::Image::ARGB, size, size, true);
    juce::Graphics g(icon);

    // The drop shadow reaches past the knob: leave room for it inside the square.
    const int knob = juce::roundToInt((float)size * 0.84f);
    const int left = (size - knob) / 2;
    const int top = juce::roundToInt((float)size * 0.06f);

    // Pointer at about two o'clock, a pedal set for a little grit.
    juce::Slider slider;
    look.drawRotarySlider(g, left, top, knob, knob, 0.7f, -2.4f, 2.4f, slider);
    return icon;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    if (argc < 3)
    {
        std::cerr << "usage: dravenhold-icon OUTPUT-FOLDER SIZE...\n";
        return 2;
    }

    KnobImageLookAndFeel look(artwork(BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size),
                              artwork(BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size),
                              artwork(BinaryData::temp_binary_data_7, BinaryData::temp_binary_data_7Size),
                              artwork(BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size));

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    for (int i = 2; i < argc; ++i)
    {
        const int size = juce::String(argv[i]).getIntValue();
        if (size < 16 || size > 1024)
        {
            std::cerr << "dravenhold-icon: size " << argv[i] << " is not between 16 and 1024\n";
            return 2;
        }

        const auto file =
            folder.getChildFile(juce::String(size) + "x" + juce::String(size)).getChildFile("dravenhold.png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(drawIcon(look, size), stream))
        {
            std::cerr << "dravenhold-icon: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
