/*
 * Counts and limits the WAV bytes held in a state's "Sample" nodes. Each node's size is its binary
 * data, and the total of a state leaves out the node that a slot's new sample would replace. The
 * single-sample checks compare that total with a limit, and the decode check is added for data
 * that brings its own bytes. Whole trees are trimmed by keeping samples in slot order while they
 * still fit.
 */
#include "SampleTotal.h"
#include "StateTree.h"
#include "SampleDecoding.h"
#include "engine/DebugLog.h"

#include <algorithm>
#include <vector>

namespace tamborix
{
namespace
{
using namespace tamborix::tree;

juce::int64 dataBytes (const juce::ValueTree& sample)
{
    const auto* data = sample.getProperty (dataProperty).getBinaryData();
    // A node whose data property holds no binary data counts as 0 bytes.
    return data != nullptr ? (juce::int64) data->getSize() : 0;
}

/** Where a "Sample" stands when the samples that fit are chosen: its slot, or after every slot. */
int slotOrderOf (const juce::ValueTree& sample)
{
    const auto slot = slotOfSampleNode (sample);
    return slot >= 0 ? slot : numSounds;
}
} // namespace

bool fitsSampleTotal (juce::int64 otherBytes, juce::int64 newBytes, juce::int64 limit)
{
    // Subtracting from limit avoids overflowing the sum. For example, with otherBytes 400,
    // newBytes 100 and limit 480, 100 exceeds 80 and the sample is refused. Negative sizes are
    // always refused.
    return otherBytes >= 0 && newBytes >= 0 && newBytes <= limit - otherBytes;
}

juce::int64 sampleBytesInState (const juce::ValueTree& state, int slot)
{
    const auto samples = samplesContainer (state);
    const auto replaced = findSampleNode (state, slot);
    juce::int64 total = 0;

    // Skipping the replaced node means a slot's old sample does not count against its new one.
    for (const auto& node : samples)
        if (node != replaced)
            total += dataBytes (node);

    return total;
}

bool sampleFitsInState (const juce::ValueTree& state, int slot, juce::int64 newBytes, juce::int64 limit)
{
    return fitsSampleTotal (sampleBytesInState (state, slot), newBytes, limit);
}

bool sampleDataCanEnterState (const juce::ValueTree& state, int slot, const juce::MemoryBlock& wavData, juce::int64 limit)
{
    return sampleFitsInState (state, slot, (juce::int64) wavData.getSize(), limit)
           && (wavData.isEmpty() || decodeWavData (wavData.getData(), wavData.getSize()).has_value());
}

juce::Array<int> leaveOutSamplesBeyondTotal (juce::ValueTree& tree, juce::int64 limit, const juce::String& source)
{
    auto samples = samplesContainer (tree);

    // Slot 0 first, whatever order the document lists them in; nodes that name no slot come last.
    std::vector<juce::ValueTree> inSlotOrder (samples.begin(), samples.end());
    // The sort is stable, so nodes that share a slot order, such as those naming no slot, keep
    // their document order.
    std::stable_sort (inSlotOrder.begin(), inSlotOrder.end(), [] (const auto& a, const auto& b) {
        return slotOrderOf (a) < slotOrderOf (b);
    });

    juce::Array<int> leftOut;
    juce::int64 kept = 0;

    for (const auto& node : inSlotOrder)
    {
        const auto bytes = dataBytes (node);

        // A later, smaller sample can still fit after a larger one was left out. With limit 100
        // and slots of 60, 50 and 30 bytes, 60 and 30 are kept.
        if (fitsSampleTotal (kept, bytes, limit))
        {
            kept += bytes;
            continue;
        }

        // Removal is safe here because the loop walks the copied vector, not the container.
        leftOut.add ((int) node.getProperty (voiceIndexProperty));
        samples.removeChild (node, nullptr);
    }

    if (! leftOut.isEmpty())
    {
        juce::StringArray slots;
        for (const auto index : leftOut)
            slots.add (juce::String (index + 1));

        const auto several = leftOut.size() > 1;
        debugLog (source + ": left out the sample" + (several ? "s of slots " : " of slot ") + slots.joinIntoString (", ")
                  + ", as with the others " + (several ? "they exceed" : "it exceeds") + " the "
                  + juce::File::descriptionOfSizeInBytes (limit) + " of samples a kit or state can hold");
    }

    return leftOut;
}
} // namespace tamborix
