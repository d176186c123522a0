#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/EditorSizeMemory.h"
#include "editor/KnobImageLookAndFeel.h"
#include "editor/PluginInfoOverlay.h"
#include "editor/ToggleImageLookAndFeel.h"

class QuenfordAudioProcessor;

// The pedal: a 720 x 400 picture with seven knobs and five switches bound to the parameter tree, three LEDs
// mirroring their switches, and an "Info" button for the information overlay. The window resizes with its
// aspect fixed from 75 % to 200 %; the whole face scales as one and the last size is remembered per user.
class QuenfordAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    // A lamp beside a switch; the editor sets it from the switch's state.
    class Led : public juce::Component
    {
    public:
        Led() = default;
        ~Led() override;

        void paint(juce::Graphics& g) override;

        bool isOn = false;
        const juce::Image* onImage = nullptr;
        const juce::Image* offImage = nullptr;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Led)
    };

    // White serif lettering on a flat strip the colour of the caption tape.
    class SerifButtonLAF : public juce::LookAndFeel_V4
    {
    public:
        SerifButtonLAF() = default;
        ~SerifButtonLAF() override;

        void drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                  const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                  bool shouldDrawButtonAsDown) override;
        juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
        void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                            bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SerifButtonLAF)
    };

    static constexpr int designWidth = 720;
    static constexpr int designHeight = 400;

    // Opens at the size remembered in the user's settings file.
    explicit QuenfordAudioProcessorEditor(QuenfordAudioProcessor& processor);
    // Opens at the size remembered in the given file; juce::File() opens at 100 % and remembers nothing.
    QuenfordAudioProcessorEditor(QuenfordAudioProcessor& processor, const juce::File& sizeSettingsFile);
    ~QuenfordAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Opens the information overlay, or closes it when it is open.
    void showInfoDialog();

    // Scale of the face relative to the 720 x 400 design; the host's own scale factor comes on top.
    double getFaceScale() const noexcept { return faceScale; }
    // Resizes the window to the given scale of the design, kept within 75 % to 200 %.
    void setFaceScale(double scale);

private:
    juce::AffineTransform getFaceTransform() const;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    QuenfordAudioProcessor& audioProcessor;

    static constexpr float inactiveKnobAlpha = 0.4f;

    juce::Slider gainKnob, hpKnob, toneKnob, driveKnob, outKnob, tempKnob, voltKnob;
    std::unique_ptr<KnobImageLookAndFeel> knobLookAndFeel;

    juce::ToggleButton instLineSwitch, batterySwitch, boostSwitch, osSwitch, osX4Switch;
    std::unique_ptr<ToggleImageLookAndFeel> toggleLookAndFeel;

    juce::Image ledOnImage, ledOffImage;
    Led batteryLed, osLed, boostLed;

    std::unique_ptr<SliderAttachment> gainAttachment, hpAttachment, toneAttachment, driveAttachment,
        outAttachment, tempAttachment, voltAttachment;
    std::unique_ptr<ButtonAttachment> instLineAttachment, volt300Attachment, boostAttachment,
        osEnableAttachment, osX4Attachment;

    juce::TextButton infoButton{"Info"};
    std::unique_ptr<PluginInfoOverlay> infoOverlay;
    SerifButtonLAF serifButtonLookAndFeel;

    EditorSizeMemory sizeMemory;
    double faceScale = 1.0;
    // Off while the constructor sets the first size, so that opening never writes the settings file.
    bool rememberSizeChanges = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuenfordAudioProcessorEditor)
};
