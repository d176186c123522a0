#pragma once

#include <juce_core/juce_core.h>

// A file written next to its target under a hidden temporary name and renamed over the target only
// when it is complete, so that a failure never leaves half a file or destroys an existing one.
class StagedFile
{
public:
    explicit StagedFile(const juce::File& target);
    ~StagedFile(); // removes the temporary file unless it was committed

    // Fails early, before any work, when the target cannot be written; throws RenderError.
    static void checkWritable(const juce::File& target, const juce::String& role);

    // Writes and syncs the temporary file; throws RenderError.
    void stage(const void* data, size_t size);
    void stage(const juce::MemoryBlock& data) { stage(data.getData(), data.getSize()); }

    // Renames the temporary file over the target; throws RenderError.
    void commit();

    const juce::File& getTarget() const noexcept { return target; }
    const juce::File& getTemporary() const noexcept { return temporary; }

private:
    juce::File target;
    juce::File temporary;
    bool staged = false;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE(StagedFile)
};
