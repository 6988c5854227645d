#pragma once

#include <juce_data_structures/juce_data_structures.h>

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
} // namespace tamborix::tree
