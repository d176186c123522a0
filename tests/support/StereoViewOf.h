#pragma once

#include "dsp/StereoView.h"

#include <initializer_list>

// The block entry's view of one or two channels of test samples.
inline StereoView viewOf(std::initializer_list<float*> channels, int numSamples)
{
    StereoView view;
    for (auto* channel : channels)
        view.channels[view.numChannels++] = channel;
    view.numSamples = numSamples;
    return view;
}
