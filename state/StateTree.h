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

/** The "Sample" node of a slot in state's "Samples", both created (appended at the end) when
    missing. */
inline juce::ValueTree sampleNodeFor (juce::ValueTree state, int slot)
{
    auto samples = state.getChildWithName (samplesType);

    if (! samples.isValid())
    {
        samples = juce::ValueTree (samplesType);
        state.appendChild (samples, nullptr);
    }

    auto node = samples.getChildWithProperty (voiceIndexProperty, slot);

    if (! node.isValid())
    {
        node = juce::ValueTree (sampleType);
        node.setProperty (voiceIndexProperty, slot, nullptr);
        samples.appendChild (node, nullptr);
    }

    return node;
}
} // namespace tamborix::tree
