#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/KnobImageLookAndFeel.h"
#include "editor/PluginInfoOverlay.h"
#include "editor/ToggleImageLookAndFeel.h"

class QuenfordAudioProcessor;

// The pedal: a fixed 720 x 400 picture with seven knobs and five switches bound to the parameter tree,
// three LEDs mirroring their switches, and an "Info" button for the information overlay.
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

    explicit QuenfordAudioProcessorEditor(QuenfordAudioProcessor& processor);
    ~QuenfordAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Opens the information overlay, or closes it when it is open.
    void showInfoDialog();

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    QuenfordAudioProcessor& audioProcessor;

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuenfordAudioProcessorEditor)
};
