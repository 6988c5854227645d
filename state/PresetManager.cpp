/*
 * Ties the manager to the parameter state tree and keeps its change flags. The constructor
 * registers the manager as a listener before it touches the disk, and the destructor removes it
 * again. When an application-data folder exists, the constructor creates the kits and sounds
 * folders and then tidies the presets folder. Each folder getter is derived from the
 * application-data folder and passes an empty File along. Property changes set isDirty and,
 * through markSlotOfNode, the flag of the slot a node belongs to. Child changes set only isDirty.
 * Nothing counts while isLoading is set.
 */
#include "PresetManager.h"
#include "state/StateTree.h"
#include "state/SampleDecoding.h"
#include "engine/AppDataFolder.h"
#include "engine/ParameterTable.h"

#include <cstdlib>

namespace
{
using namespace tamborix::tree;
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : apvts (state), currentPresetName ("Default"), sampleTotalLimit (tamborix::maxStateSampleBytes)
{
    for (auto& flag : soundDirty)
        flag.store (false);

    apvts.state.addListener (this);

    // Without an application-data folder there is nowhere safe to put presets: create nothing and
    // leave whatever lies at the current directory alone.
    if (getPresetsFolder().getFullPathName().isEmpty())
        return;

    // createDirectory also makes the missing presets folder, so migratePresetFolders finds a
    // directory and does not return early.
    getKitsFolder().createDirectory();
    getSoundsFolder().createDirectory();
    migratePresetFolders();
}

PresetManager::~PresetManager()
{
    apvts.state.removeListener (this);
}

juce::File PresetManager::getPresetsFolder()
{
    // An empty answer stays empty down through the kits and sounds getters; they never call
    // getChildFile on it.
    const auto appData = tamborix::getApplicationDataFolder();

    if (appData.getFullPathName().isEmpty())
        return {};

    return appData.getChildFile ("Presets");
}

juce::File PresetManager::getKitsFolder()
{
    const auto presets = getPresetsFolder();
    return presets.getFullPathName().isEmpty() ? juce::File() : presets.getChildFile ("Kits");
}

juce::File PresetManager::getSoundsFolder()
{
    const auto presets = getPresetsFolder();
    return presets.getFullPathName().isEmpty() ? juce::File() : presets.getChildFile ("Sounds");
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // loadPreset sets this for the whole load, so a kit or sound being applied never marks the kit
    // or a slot as changed.
    if (isLoading)
        return;

    isDirty.store (true);
    markSlotOfNode (tree);
}

void PresetManager::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    if (isLoading)
        return;

    isDirty.store (true);
}

void PresetManager::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    if (isLoading)
        return;

    isDirty.store (true);
}

void PresetManager::markSlotOfNode (const juce::ValueTree& node)
{
    // A "PARAM" node names its slot in its ID ("s03_filterCutoff"); a "Sample" node by its index.
    if (node.hasProperty (idProperty))
    {
        const auto id = node.getProperty (idProperty).toString();

        if (id.startsWithChar ('s'))
        {
            // For "s03_filterCutoff", substring (1, 3) gives "03", atoi gives 3, and slot index 2
            // is marked. Non-digits give 0, which the range check rejects.
            const auto slotNumber = std::atoi (id.substring (1, 3).toRawUTF8());

            if (slotNumber >= 1 && slotNumber <= tamborix::numSounds)
                soundDirty[slotNumber - 1].store (true);
        }

        return;
    }

    if (node.hasProperty (voiceIndexProperty))
    {
        // A negative answer means the voice index names no slot, and no flag is set.
        if (const auto slot = slotOfVoiceIndex (node.getProperty (voiceIndexProperty)); slot >= 0)
            soundDirty[slot].store (true);
    }
}

void PresetManager::clearAllChangeFlags()
{
    isDirty.store (false);

    for (auto& flag : soundDirty)
        flag.store (false);
}
