#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantrel::compat
{

/** A small channel-by-sample buffer: each channel is its own contiguous array, so a channel can be
    handed to a loop as a plain pointer. Sizes change only through setSize(), never while audio runs.
*/
template <typename Sample>
class AudioBuffer
{
public:
    AudioBuffer() = default;

    /** Gives exactly numChannelsToUse channels of numSamplesToUse zeros. Previous contents are
        always discarded; a sample count of zero or less releases all storage.
    */
    void setSize(int numSamplesToUse, int numChannelsToUse)
    {
        if (numSamplesToUse <= 0)
        {
            std::vector<std::vector<Sample>>().swap(channels);
            numChannels = 0;
            numSamples = 0;
            return;
        }

        const int newNumChannels = std::max(numChannelsToUse, 0);
        channels.resize(static_cast<std::size_t>(newNumChannels));

        // assign() keeps a channel's existing storage when it is large enough.
        for (auto& channel : channels)
            channel.assign(static_cast<std::size_t>(numSamplesToUse), Sample());

        numChannels = newNumChannels;
        numSamples = numSamplesToUse;
    }

    int getNumChannels() const noexcept { return numChannels; }
    int getNumSamples() const noexcept { return numSamples; }

    /** The first sample of a channel, or nullptr for a channel that does not exist. */
    Sample* getWritePointer(int channel) noexcept
    {
        return isValidChannel(channel) ? channels[static_cast<std::size_t>(channel)].data() : nullptr;
    }

    /** Read-only access for callers that hold the buffer as const. */
    const Sample* getReadPointer(int channel) const noexcept
    {
        return isValidChannel(channel) ? channels[static_cast<std::size_t>(channel)].data() : nullptr;
    }

    void clear() noexcept
    {
        for (auto& channel : channels)
            std::fill(channel.begin(), channel.end(), Sample());
    }

private:
    bool isValidChannel(int channel) const noexcept { return channel >= 0 && channel < numChannels; }

    std::vector<std::vector<Sample>> channels;
    int numChannels = 0;
    int numSamples = 0;
};

} // namespace vantrel::compat
