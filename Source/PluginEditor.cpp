#include "PluginEditor.h"

#include "PluginProcessor.h"

QuenfordAudioProcessorEditor::QuenfordAudioProcessorEditor(QuenfordAudioProcessor& processor)
    : AudioProcessorEditor(processor)
    , audioProcessor(processor)
{
    setSize(720, 400);
}

QuenfordAudioProcessorEditor::~QuenfordAudioProcessorEditor() = default;

void QuenfordAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1f8f86));
}

void QuenfordAudioProcessorEditor::resized() {}
