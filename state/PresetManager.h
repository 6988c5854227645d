#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

/** One node of the preset menu's tree: a folder, or a preset with its whole preset path. */
struct PresetItem
{
    juce::String name;
    juce::String path;
    bool isFolder = false;
    std::vector<PresetItem> children;
};

/** Keeps kits and single sounds: loads and saves kit and sound files (user files below the
    presets folder, or the embedded factory presets), lists them for the preset menu, tidies the
    presets folder at start, holds the one-sound clipboard, and tracks unsaved changes of the kit
    and of each slot by listening to the parameter state tree.

    Threads: everything runs on the message thread except the three listener callbacks, which run
    synchronously on whichever thread changes the state tree; that is why the change flags are
    atomics. The processor owns the manager and destroys it before the parameter state it refers
    to. */
class PresetManager : public juce::ValueTree::Listener
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);
    ~PresetManager() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;

    /** ~/.config/Tamborix V2/Presets, or an empty File when there is no application-data folder.
        Nothing is created here. */
    static juce::File getPresetsFolder();
    static juce::File getKitsFolder();
    static juce::File getSoundsFolder();

    /** Loads the kit or sound that a preset path names; a sound goes into slot targetSound
        (0..11; -1 for none). A path that leads to nothing readable, or a sound whose sample would
        take the samples of all slots past sampleTotalLimit, changes nothing and answers false;
        true when a kit or a sound was applied. A kit keeps the samples that fit within
        sampleTotalLimit and leaves out the rest (written to the debug log). */
    bool loadPreset (const juce::String& path, int targetSound);

    /** Writes the whole kit below the kits folder. A name that cannot be placed safely inside the
        kits folder, or a failed write, saves nothing, changes nothing and answers false. After a
        save, currentPresetName is the preset path of the file stored ("Kits/" and the name as
        stored, which the catalogue lists). A factory name is stored without its "Factory", under a
        free name (" 2", " 3" ...) when a user file already has that name. */
    bool saveKit (const juce::String& name);

    /** Writes one slot's parameters and sample below the sounds folder; same names and refusals
        as saveKit. */
    bool saveSound (int soundIndex, const juce::String& name);

    // The preset catalogue (static, message thread).
    static juce::StringArray getAllPresetPaths();
    static void collectPresetFiles (juce::StringArray& list, const juce::File& folder, const juce::String& prefix);
    static PresetItem buildPresetTree();
    static void addPresetPath (PresetItem& root, const juce::String& path);
    static void sortPresetTree (PresetItem& node);
    static bool comparePresetItems (const PresetItem& a, const PresetItem& b);

    // Tidying the presets folder into the current layout (static, run by the constructor).
    static void migratePresetFolders();
    static void moveFileIfNeeded (const juce::File& source, const juce::File& target);
    static bool isFactoryPresetCopy (const juce::File& file);

    // The one-sound clipboard and Evolve (message thread).
    void copySound (int soundIndex);
    /** Writes the clipboard into the slot. Refused, changing nothing and answering false, when
        the clipboard is empty, the slot is no slot, or the clipboard's sample would take the
        samples of all slots past sampleTotalLimit. */
    bool pasteSound (int soundIndex);
    void randomiseSound (int soundIndex, float amount);

    /** A sound load or paste put WAV bytes into a slot, or removed its sample (empty block). */
    std::function<void (int soundIndex, const juce::MemoryBlock& wavData)> onSampleData;
    /** A kit has just replaced the parameter state; the argument is the tree the state now holds. */
    std::function<void (const juce::ValueTree&)> onKitLoaded;
    /** A copy of the parameter state is about to be written as a kit; the callee may add to it. */
    std::function<void (juce::ValueTree&)> onBeforeKitSave;
    /** Called right after onKitLoaded with the same tree. */
    std::function<void (const juce::ValueTree&)> onKitMetadataLoaded;

    juce::AudioProcessorValueTreeState& apvts;

    /** The preset path of the kit last loaded or saved. Message thread only. */
    juce::String currentPresetName;

    /** The preset path the last successful saveKit or saveSound stored, which may differ from the
        name passed in (a factory name, or one the naming rule tidies). Message thread only. */
    juce::String lastSavedPresetPath;

    /** The kit has changes since it was last loaded or saved. */
    std::atomic<bool> isDirty { false };
    /** Entry i: slot i has changes since it, or the whole kit, was last loaded or saved. */
    std::atomic<bool> soundDirty[12] {};

    /** True only while loadPreset runs, so that nothing the load changes counts as a change.
        Message thread only. */
    bool isLoading = false;

    /** The most bytes of WAV data all slots may hold together (see SampleTotal.h). Tests lower
        it so that the rule can be seen at work without gigabytes of samples. Message thread only. */
    juce::int64 sampleTotalLimit;

    // The clipboard (message thread only): bare parameter key to plain value, and the copied
    // slot's WAV bytes.
    std::map<juce::String, float> clipboardValues;
    juce::MemoryBlock clipboardSample;
    bool clipboardHasSample = false;

private:
    void markSlotOfNode (const juce::ValueTree& node);
    void clearAllChangeFlags();
    void applyKit (juce::ValueTree kit, const juce::String& path);
    bool applySound (const juce::ValueTree& sound, int targetSound);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
