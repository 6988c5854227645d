#include "engine/PluginProcessor.h"
#include "state/SafeXml.h"
#include "state/SampleDecoding.h"
#include "state/SampleTotal.h"
#include "state/StateTree.h"

// The host keeps the whole instrument as one block: the parameter state tree, plus the note map
// and the slots' names, mute and solo, which live in the processor and enter a tree only when a
// copy of it is saved.

namespace
{
using namespace tamborix::tree;

/** Replaces tree's first child of fresh's type with fresh, which goes to the end. */
void replaceChild (juce::ValueTree& tree, const juce::ValueTree& fresh)
{
    if (auto old = tree.getChildWithName (fresh.getType()); old.isValid())
        tree.removeChild (old, nullptr);

    tree.appendChild (fresh, nullptr);
}
} // namespace

void TamborixV2AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A copy, so that nothing listening to the live tree hears the note map or metadata arrive.
    auto tree = apvts.copyState();
    writeMidiMapping (tree);
    writeSoundMetadata (tree);

    auto xml = tree.createXml();

    if (xml == nullptr)
        return;

    // A host cannot be told that a state was not saved. Every way into the live tree keeps it
    // within what the reader takes back (a loaded document through keepSaveable, samples through
    // the state's sample budget), so this only guards against a bound broken elsewhere: the state
    // then goes without what the program does not read rather than being refused whole next time.
    if (! tamborix::isReadableBack (*xml))
        tamborix::dropUnreadContent (*xml);

    copyXmlToBinary (*xml, destData);

    if ((juce::int64) destData.getSize() - 9 > tamborix::maxStateDocumentBytes)
    {
        tamborix::dropUnreadContent (*xml);
        copyXmlToBinary (*xml, destData);
    }
}

void TamborixV2AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Not JUCE's getXmlFromBinary: the block may come from anywhere (a project, the standalone
    // program's settings file, a state file the user picked), and JUCE's parser and Base64
    // decoder must not see text that can hang or exhaust them.
    auto xml = tamborix::getXmlFromStateBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Parameters") || ! tamborix::prepareParameterState (*xml))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    tamborix::leaveOutSamplesBeyondTotal (tree, presetManager.sampleTotalLimit, "Host state");
    apvts.replaceState (tree);

    restoreSamples (tree);
    restoreMidiMapping (tree);
    readSoundMetadata (tree);
}

void TamborixV2AudioProcessor::writeMidiMapping (juce::ValueTree& tree)
{
    juce::ValueTree mapping (midiMappingType);

    for (int k = 0; k < numSounds; ++k)
        mapping.setProperty (noteProperty (k), midiMapping[(size_t) k].load (std::memory_order_relaxed), nullptr);

    replaceChild (tree, mapping);
}

void TamborixV2AudioProcessor::restoreMidiMapping (const juce::ValueTree& tree)
{
    const auto mapping = tree.getChildWithName (midiMappingType);

    if (! mapping.isValid())
        return;

    for (int k = 0; k < numSounds; ++k)
    {
        const auto key = noteProperty (k);

        if (! mapping.hasProperty (key))
            continue;

        // The audio thread indexes the slots with these entries, so nothing else may get in.
        if (const int slot = mapping.getProperty (key); isSlotIndex (slot))
            midiMapping[(size_t) k].store (slot, std::memory_order_relaxed);
    }
}

void TamborixV2AudioProcessor::writeSoundMetadata (juce::ValueTree& tree)
{
    juce::ValueTree metadata (soundMetadataType);

    for (int i = 0; i < numSounds; ++i)
    {
        const auto& sound = sounds[(size_t) i];
        juce::ValueTree entry (soundMetadataEntryType);
        entry.setProperty (indexProperty, i, nullptr);
        entry.setProperty (nameProperty, sound.name, nullptr);
        entry.setProperty (mutedProperty, sound.muted.load(), nullptr);
        entry.setProperty (soloedProperty, sound.soloed.load(), nullptr);
        metadata.appendChild (entry, nullptr);
    }

    replaceChild (tree, metadata);
}

void TamborixV2AudioProcessor::readSoundMetadata (const juce::ValueTree& tree)
{
    const auto metadata = tree.getChildWithName (soundMetadataType);

    if (! metadata.isValid())
        return;

    for (const auto& entry : metadata)
    {
        const int index = entry.getProperty (indexProperty);

        if (! isSlotIndex (index))
            continue;

        auto& sound = sounds[(size_t) index];
        sound.name = entry.getProperty (nameProperty).toString();
        sound.muted.store ((bool) entry.getProperty (mutedProperty));
        sound.soloed.store ((bool) entry.getProperty (soloedProperty));
    }
}

void TamborixV2AudioProcessor::restoreSamples (const juce::ValueTree& tree)
{
    // Each slot plays its own node, the one every save, Save Sound and Copy read.
    for (int slot = 0; slot < numSounds; ++slot)
    {
        const auto* bytes = findSampleNode (tree, slot).getProperty (dataProperty).getBinaryData();

        if (bytes == nullptr || bytes->isEmpty())
            continue;

        if (auto decoded = tamborix::decodeWavData (bytes->getData(), bytes->getSize()))
            sounds[(size_t) slot].setSample (decoded->buffer, decoded->sampleRate);
    }
}
