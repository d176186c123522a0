#pragma once

/** One or two channels of a chunk that a stage processes in one call: the block entry every stage
    shares. The processor cuts each host block into chunks of at most maxSamples samples at the stage's
    own rate, so a stage's working space is fixed and its per-sample code runs without slicing again.
*/
struct StereoView
{
    static constexpr int maxChannels = 2;
    static constexpr int maxSamples = 512;

    float* channels[maxChannels] = {};
    int numChannels = 0; // 0, 1 or 2
    int numSamples = 0;  // 0 to maxSamples

    float* operator[](int channel) const noexcept { return channels[channel]; }
    bool isStereo() const noexcept { return numChannels == maxChannels; }
};
