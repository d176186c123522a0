#include "PluginEditor.h"

#include "BinaryData.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "editor/FontCompat.h"

namespace
{
juce::Image loadImage(const char* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}

// The DSP library's licence, shown on the overlay's second page.
juce::String getLibraryLicenceText()
{
    return "Vantrel (MIT)\n\n"
           "MIT License\n"
           "\n"
           "Copyright (c) 2023 The Vantrel authors\n"
           "\n"
           "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
           "of this software and associated documentation files (the \"Software\"), to deal\n"
           "in the Software without restriction, including without limitation the rights\n"
           "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\n"
           "copies of the Software, and to permit persons to whom the Software is\n"
           "furnished to do so, subject to the following conditions:\n"
           "\n"
           "The above copyright notice and this permission notice shall be included in\n"
           "all copies or substantial portions of the Software.\n"
           "\n"
           "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n"
           "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\n"
           "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\n"
           "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\n"
           "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\n"
           "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE\n"
           "SOFTWARE."
           "\n\n";
}
} // namespace

//==============================================================================
QuenfordAudioProcessorEditor::Led::~Led() = default;

void QuenfordAudioProcessorEditor::Led::paint(juce::Graphics& g)
{
    const juce::Image* image = isOn ? onImage : offImage;

    if (image == nullptr || !image->isValid())
        return;

    g.drawImage(*image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

//==============================================================================
QuenfordAudioProcessorEditor::SerifButtonLAF::~SerifButtonLAF() = default;

void QuenfordAudioProcessorEditor::SerifButtonLAF::drawButtonBackground(juce::Graphics& g,
                                                                        juce::Button& button,
                                                                        const juce::Colour&, bool, bool)
{
    // The colour of the caption tape; no hover, press or toggle states.
    g.setColour(juce::Colour(0xff342001));
    g.fillRect(0, 0, button.getWidth(), button.getHeight());
}

juce::Font QuenfordAudioProcessorEditor::SerifButtonLAF::getTextButtonFont(juce::TextButton&,
                                                                           int buttonHeight)
{
    return fontcompat::font(juce::Font::getDefaultSerifFontName(), (float)buttonHeight * 0.55f,
                            juce::Font::plain);
}

void QuenfordAudioProcessorEditor::SerifButtonLAF::drawButtonText(juce::Graphics& g, juce::TextButton& button,
                                                                  bool, bool)
{
    g.setFont(getTextButtonFont(button, button.getHeight()));
    g.setColour(juce::Colours::white);
    g.drawFittedText(button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                     juce::Justification::centred, 1);
}

//==============================================================================
QuenfordAudioProcessorEditor::QuenfordAudioProcessorEditor(QuenfordAudioProcessor& processor)
    : AudioProcessorEditor(processor)
    , audioProcessor(processor)
{
    knobLookAndFeel = std::make_unique<KnobImageLookAndFeel>(
        loadImage(BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size),
        loadImage(BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size),
        loadImage(BinaryData::temp_binary_data_7, BinaryData::temp_binary_data_7Size),
        loadImage(BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size));

    ledOnImage = loadImage(BinaryData::temp_binary_data_4, BinaryData::temp_binary_data_4Size);
    ledOffImage = loadImage(BinaryData::temp_binary_data_3, BinaryData::temp_binary_data_3Size);

    for (auto* led : {&batteryLed, &osLed, &boostLed})
    {
        led->onImage = &ledOnImage;
        led->offImage = &ledOffImage;
    }

    for (auto* knob : {&gainKnob, &hpKnob, &toneKnob, &driveKnob, &outKnob, &tempKnob, &voltKnob})
    {
        knob->setSliderStyle(juce::Slider::Rotary);
        knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        knob->setLookAndFeel(knobLookAndFeel.get());
        // The drop shadow reaches beyond the knob's bounds.
        knob->setPaintingIsUnclipped(true);
        addAndMakeVisible(*knob);
    }

    toggleLookAndFeel = std::make_unique<ToggleImageLookAndFeel>(
        loadImage(BinaryData::temp_binary_data_9, BinaryData::temp_binary_data_9Size),
        loadImage(BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size));

    for (auto* toggle : {&instLineSwitch, &batterySwitch, &boostSwitch, &osSwitch, &osX4Switch})
    {
        toggle->setLookAndFeel(toggleLookAndFeel.get());
        addAndMakeVisible(*toggle);
    }

    instLineSwitch.setButtonText("INST/LINE");
    batterySwitch.setButtonText("BATTERY");
    boostSwitch.setButtonText("BOOST");
    osSwitch.setButtonText("OS");
    osX4Switch.setButtonText("X2");

    addAndMakeVisible(batteryLed);
    addAndMakeVisible(boostLed);
    addAndMakeVisible(osLed);

    // Installed before the attachments, so that a switch that is on lights its LED as the editor opens.
    const auto followSwitch = [](juce::ToggleButton& toggle, Led& led)
    {
        toggle.onClick = [&toggle, &led]
        {
            led.isOn = toggle.getToggleState();
            led.repaint();
        };
    };
    followSwitch(batterySwitch, batteryLed);
    followSwitch(boostSwitch, boostLed);
    followSwitch(osSwitch, osLed);

    auto& tree = audioProcessor.getParameterTree();
    gainAttachment = std::make_unique<SliderAttachment>(tree, ParameterIds::gain, gainKnob);
    hpAttachment = std::make_unique<SliderAttachment>(tree, ParameterIds::hp, hpKnob);
    toneAttachment = std::make_unique<SliderAttachment>(tree, ParameterIds::tone, toneKnob);
    driveAttachment = std::make_unique<SliderAttachment>(tree, ParameterIds::drive, driveKnob);
    outAttachment = std::make_unique<SliderAttachment>(tree, ParameterIds::out, outKnob);
    tempAttachment = std::make_unique<SliderAttachment>(tree, ParameterIds::temp, tempKnob);
    voltAttachment = std::make_unique<SliderAttachment>(tree, ParameterIds::volt, voltKnob);
    instLineAttachment = std::make_unique<ButtonAttachment>(tree, ParameterIds::instLine, instLineSwitch);
    volt300Attachment = std::make_unique<ButtonAttachment>(tree, ParameterIds::volt300, batterySwitch);
    boostAttachment = std::make_unique<ButtonAttachment>(tree, ParameterIds::boost, boostSwitch);
    osEnableAttachment = std::make_unique<ButtonAttachment>(tree, ParameterIds::osEnable, osSwitch);
    osX4Attachment = std::make_unique<ButtonAttachment>(tree, ParameterIds::osX4, osX4Switch);

    infoButton.setClickingTogglesState(false);
    infoButton.setLookAndFeel(&serifButtonLookAndFeel);
    infoButton.onClick = [this] { showInfoDialog(); };
    addAndMakeVisible(infoButton);

    setSize(720, 400);
}

QuenfordAudioProcessorEditor::~QuenfordAudioProcessorEditor()
{
    // The look-and-feels are members released before the controls that use them.
    for (auto* knob : {&gainKnob, &hpKnob, &toneKnob, &driveKnob, &outKnob, &tempKnob, &voltKnob})
        knob->setLookAndFeel(nullptr);

    for (auto* toggle : {&instLineSwitch, &batterySwitch, &boostSwitch, &osSwitch, &osX4Switch})
        toggle->setLookAndFeel(nullptr);

    infoButton.setLookAndFeel(nullptr);
}

void QuenfordAudioProcessorEditor::paint(juce::Graphics& g)
{
    const auto background = loadImage(BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size);
    const auto captions = loadImage(BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size);
    const auto area = getLocalBounds().toFloat();

    if (background.isValid())
        g.drawImage(background, area, juce::RectanglePlacement::stretchToFit);

    if (captions.isValid())
        g.drawImage(captions, area, juce::RectanglePlacement::stretchToFit);
}

void QuenfordAudioProcessorEditor::resized()
{
    // Not resizable: a host or window manager that imposes another size gets the 720 x 400 face back.
    if (getWidth() != 720 || getHeight() != 400)
    {
        setSize(720, 400);
        return;
    }

    gainKnob.setBounds(13, 149, 107, 107);
    hpKnob.setBounds(159, 149, 107, 107);
    toneKnob.setBounds(306, 149, 107, 107);
    driveKnob.setBounds(452, 149, 107, 107);
    outKnob.setBounds(598, 149, 107, 107);
    tempKnob.setBounds(463, 26, 77, 77);
    voltKnob.setBounds(616, 26, 77, 77);

    instLineSwitch.setBounds(75, 20, 24, 24);
    batterySwitch.setBounds(410, 340, 24, 24);
    boostSwitch.setBounds(56, 45, 24, 24);
    osSwitch.setBounds(555, 340, 24, 24);
    osX4Switch.setBounds(651, 340, 24, 24);

    batteryLed.setBounds(382, 340, 24, 24);
    boostLed.setBounds(28, 45, 24, 24);
    osLed.setBounds(526, 340, 24, 24);

    infoButton.setBounds(160, 20, 56, 22);
    infoButton.toFront(true);

    if (infoOverlay != nullptr)
    {
        infoOverlay->setBounds(0, 0, getWidth(), getHeight());
        // Still above the Info button brought forward just now.
        infoOverlay->toFront(false);
    }
}

void QuenfordAudioProcessorEditor::showInfoDialog()
{
    if (infoOverlay != nullptr)
    {
        infoOverlay.reset();
        return;
    }

    PluginInfoOverlay::Info info;
    info.productName = "Dravenhold";
    info.version = DRAVENHOLD_VERSION;

    infoOverlay = std::make_unique<PluginInfoOverlay>(info, getLibraryLicenceText(),
                                                      [this]
                                                      {
                                                          if (infoOverlay != nullptr)
                                                          {
                                                              removeChildComponent(infoOverlay.get());
                                                              infoOverlay.reset();
                                                          }
                                                      });
    addAndMakeVisible(*infoOverlay);
    infoOverlay->setBounds(0, 0, getWidth(), getHeight());
    infoOverlay->toFront(false);
}
