#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/ParameterTable.h"

/** The element and property names of the parameter state tree and of the documents cut from it
    (host state, kit and sound files, the clipboard). Readers find children by these names, never
    by position. */
namespace tamborix::tree
{
inline const juce::Identifier parametersType { "Parameters" };
inline const juce::Identifier paramType { "PARAM" };
inline const juce::Identifier samplesType { "Samples" };
inline const juce::Identifier sampleType { "Sample" };
inline const juce::Identifier midiMappingType { "MidiMapping" };
inline const juce::Identifier soundMetadataType { "SoundMetadata" };
inline const juce::Identifier soundMetadataEntryType { "Sound" };
inline const juce::Identifier soundPresetType { "TamborixSound" };

inline const juce::Identifier idProperty { "id" };
inline const juce::Identifier valueProperty { "value" };
inline const juce::Identifier voiceIndexProperty { "voiceIndex" };
inline const juce::Identifier dataProperty { "data" };
inline const juce::Identifier indexProperty { "index" };
inline const juce::Identifier nameProperty { "name" };
inline const juce::Identifier mutedProperty { "muted" };
inline const juce::Identifier soloedProperty { "soloed" };
inline const juce::Identifier typeProperty { "type" };

/** "note0" ... "note11": the MidiMapping property of note 36 + k. */
inline juce::Identifier noteProperty (int k) { return "note" + juce::String (k); }

/** Whether an index read from a tree or passed in by a caller names a slot (0..11). Every slot
    index that arrives from outside is checked here before anything is indexed with it. */
inline bool isSlotIndex (int index) { return juce::isPositiveAndBelow (index, tamborix::numSounds); }

// How a slot's sample is found in a state (the parameter state tree and every document cut from
// it: host state, kit file, the copies behind Save Sound and Copy). The container is the root's
// first child named exactly "Samples"; in it, a slot's node is a child named exactly "Sample"
// whose "voiceIndex" names the slot (slotOfVoiceIndex). Of several such nodes for one slot the
// last that holds sample data is taken, or the last when none does. A document that becomes the
// state keeps only the nodes taken (keepOneOfEachSection), so every reader and writer of the
// state meets one node per slot: the one that plays.

/** The slot a "voiceIndex" value names, or -1. Only what this program writes counts: the integer
    0..11, or its decimal text ("0" to "11", no sign, blank or leading zero). "03", " 3" or "3x"
    name no slot, so no reader can take such a node for a slot that another reader or a writer
    does not. */
inline int slotOfVoiceIndex (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isString()))
        return -1;

    const auto text = value.toString();
    const auto length = text.length();

    if (length < 1 || length > 2 || ! text.containsOnly ("0123456789") || (length == 2 && text[0] == '0'))
        return -1;

    const auto slot = text.getIntValue();
    return isSlotIndex (slot) ? slot : -1;
}

/** The slot the child node of a "Samples" container stands for, or -1. */
inline int slotOfSampleNode (const juce::String& name, const juce::var& voiceIndex)
{
    return name == sampleType.toString() ? slotOfVoiceIndex (voiceIndex) : -1;
}

/** Whether a later node for a slot replaces the one taken so far. */
inline bool takesSlotFrom (bool nodeHoldsData, bool takenHoldsData) { return nodeHoldsData || ! takenHoldsData; }

inline juce::ValueTree samplesContainer (const juce::ValueTree& state) { return state.getChildWithName (samplesType); }

inline int slotOfSampleNode (const juce::ValueTree& node)
{
    return slotOfSampleNode (node.getType().toString(), node.getProperty (voiceIndexProperty));
}

inline bool holdsSampleData (const juce::ValueTree& node)
{
    const auto* data = node.getProperty (dataProperty).getBinaryData();
    return data != nullptr && ! data->isEmpty();
}

/** slot's sample node in state (see samplesContainer), or an invalid tree when it has none. */
inline juce::ValueTree findSampleNode (const juce::ValueTree& state, int slot)
{
    juce::ValueTree taken;

    if (! isSlotIndex (slot))
        return taken;

    for (const auto& node : samplesContainer (state))
        if (slotOfSampleNode (node) == slot && (! taken.isValid() || takesSlotFrom (holdsSampleData (node), holdsSampleData (taken))))
            taken = node;

    return taken;
}

/** slot's sample node in state, created (with "Samples" when that is missing, each appended at
    the end) when there is none. slot must be 0..11. */
inline juce::ValueTree sampleNodeFor (juce::ValueTree state, int slot)
{
    jassert (isSlotIndex (slot));

    if (auto node = findSampleNode (state, slot); node.isValid())
        return node;

    auto samples = samplesContainer (state);

    if (! samples.isValid())
    {
        samples = juce::ValueTree (samplesType);
        state.appendChild (samples, nullptr);
    }

    juce::ValueTree node (sampleType);
    node.setProperty (voiceIndexProperty, slot, nullptr);
    samples.appendChild (node, nullptr);
    return node;
}
} // namespace tamborix::tree
