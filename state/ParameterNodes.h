#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tamborix
{
/** Appends an empty "PARAM" node (an "id", no "value") for every parameter of the state that the
    tree lacks, in the order the parameter state itself appends them (sorted by ID). Given to
    replaceState, such a node sets its parameter to the default: a kit or state saved before a
    parameter existed then resets it instead of leaving the previous kit's value behind. */
void addMissingParameterNodes (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state);
} // namespace tamborix
