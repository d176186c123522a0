#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuenfordAudioProcessor;

class QuenfordAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuenfordAudioProcessorEditor(QuenfordAudioProcessor& processor);
    ~QuenfordAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    QuenfordAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuenfordAudioProcessorEditor)
};
