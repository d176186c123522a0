#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Reads and writes the host's state block: magic, length, one-line XML of the parameter tree, zero byte.
namespace SavedState
{
// The tree a block holds, or an invalid tree when the block is malformed in any way.
juce::ValueTree read(const void* data, int sizeInBytes);

// The block for a copy of the parameter tree, every parameter's value written fresh.
void write(juce::ValueTree state, const juce::AudioProcessorValueTreeState& parameters,
           juce::MemoryBlock& dest);
} // namespace SavedState
