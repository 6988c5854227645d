#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The one check of how much user sample data the parameter state may hold together
    (maxStateSampleBytes): a state above it saves a kit or host state too large to be read back.
    Every way a sample enters the state goes through here: a file loaded into a slot, a paste, a
    sound preset (refused whole when the sample does not fit), and a kit or host state (which keep
    the samples that fit, slot 0 first, and leave out the rest).

    Sizes are the bytes of the WAV data in the "Sample" nodes, which is what every save writes.

    Threads: any (the callers use the message thread); nothing here is shared. */
namespace tamborix
{
/** Whether samples of otherBytes together can take one of newBytes more within limit. */
bool fitsSampleTotal (juce::int64 otherBytes, juce::int64 newBytes, juce::int64 limit);

/** The bytes of WAV data in state's "Samples", without the node that slot's sample would replace
    (the one sampleNodeFor finds); slot -1 counts every node. */
juce::int64 sampleBytesInState (const juce::ValueTree& state, int slot = -1);

/** Whether WAV data of newBytes can become slot's sample in state within limit. */
bool sampleFitsInState (const juce::ValueTree& state, int slot, juce::int64 newBytes, juce::int64 limit);

/** Whether the WAV data a sound preset or a paste brings can become slot's sample in state: it
    fits within limit, and it decodes (or is empty, no sample). Bytes that do not decode would be
    stored for the slot while it went on playing its old sample, and a save would write them. */
bool sampleDataCanEnterState (const juce::ValueTree& state, int slot, const juce::MemoryBlock& wavData, juce::int64 limit);

/** For a tree about to become the parameter state: taking the "Sample" nodes in the order of
    their slots (slot 0 first, whatever order the document lists them in; nodes that name no slot
    last), removes every one whose data would take the total past limit, and writes to the debug
    log which slots of source (a kit's path, "host state") were left out. Returns those slots'
    indices as the nodes name them, in that order. */
juce::Array<int> leaveOutSamplesBeyondTotal (juce::ValueTree& tree, juce::int64 limit, const juce::String& source);
} // namespace tamborix
