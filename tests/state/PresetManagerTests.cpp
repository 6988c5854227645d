/*
 * Tests change tracking and folder setup in PresetManager. isDirty marks the kit as changed and
 * soundDirty holds one flag per slot index from 0 to 11. An edit to processor.apvts.state sets
 * these flags, while a load must leave them as the load set them: that includes edits made by its
 * onKitLoaded and onSampleData hooks and values the parameters write back later. The folder tests
 * check that Presets, Kits and Sounds are created below the application data folder, and that
 * nothing is created or saved when that folder is unavailable.
 */
#include "PresetTestSupport.h"
#include "engine/AppDataFolder.h"

using namespace presettest;

namespace
{
void clearFlags (PresetManager& manager)
{
    // The flags are reset directly rather than through the manager, so each case starts clean.
    manager.isDirty = false;
    for (auto& flag : manager.soundDirty)
        flag = false;
}

/** Which slot flags are set, e.g. "2" or "" for none. */
juce::String markedSlots (const PresetManager& manager)
{
    // Indices are joined in ascending order with commas, so marked slots 2 and 7 read "2,7".
    juce::StringArray slots;
    for (int i = 0; i < 12; ++i)
        if (manager.soundDirty[i].load())
            slots.add (juce::String (i));
    return slots.joinIntoString (",");
}
} // namespace

TEST (ChangeTracking, APropertyChangeMarksTheKitAndTheSlotItsNodeNames)
{
    struct Case
    {
        const char* reason;
        juce::var id, voiceIndex; // void: property absent
        const char* slots;
    };

    // Following the table, "s03_filterCutoff" names slot number 3, which is flag index 2, and "s
    // 5x" reads as 5 and marks index 4. Numbers outside 1..12 and a capital S mark nothing. A
    // present id decides alone, so "pan" next to voiceIndex 7 marks no slot. Without an id, a
    // voiceIndex from 0 to 11 is used directly as the index, and as text only when it has no
    // leading zero.
    const Case cases[] = {
        { "parameter of slot 3", "s03_filterCutoff", {}, "2" },
        { "parameter of slot 12", "s12_pan", {}, "11" },
        { "one digit, then the underscore", "s1_x", {}, "0" },
        { "a leading blank before the digits", "s 5x", {}, "4" },
        { "slot number 13", "s13_x", {}, "" },
        { "slot number 0", "s00_x", {}, "" },
        { "no digits", "sx1", {}, "" },
        { "capital S", "S01_x", {}, "" },
        { "an id decides even beside a voiceIndex", "s02_pan", 7, "1" },
        { "a non-matching id hides the voiceIndex", "pan", 7, "" },
        { "sample of slot 0", {}, 0, "0" },
        { "sample of slot 12", {}, 11, "11" },
        { "voiceIndex as text", {}, "3", "3" },
        { "voiceIndex with a leading zero names no slot", {}, "03", "" },
        { "voiceIndex -1", {}, -1, "" },
        { "voiceIndex 12", {}, 12, "" },
        { "neither property", {}, {}, "" },
    };

    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);

        juce::ValueTree node ("Node");
        if (! c.id.isVoid())
            node.setProperty ("id", c.id, nullptr);
        if (! c.voiceIndex.isVoid())
            node.setProperty ("voiceIndex", c.voiceIndex, nullptr);
        // Every case shares one "Probe" child, so each change happens inside the tree the manager
        // watches.
        processor.apvts.state.getOrCreateChildWithName ("Probe", nullptr).appendChild (node, nullptr);

        // Flags are cleared after the append, so only the property change below is measured.
        clearFlags (manager);
        node.setProperty ("anything", 1, nullptr);

        // Every case marks the kit, including those that name no slot.
        EXPECT_TRUE (manager.isDirty.load());
        EXPECT_EQ (markedSlots (manager), juce::String (c.slots));
    }
}

TEST (ChangeTracking, AKnobMarksTheKitAndItsSlotOnceTheValueReachesTheTree)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    clearFlags (manager);

    setPlainValue (processor, "s07_distDrive", 12.0f);

    EXPECT_TRUE (manager.isDirty.load());
    // Slot number 7 is flag index 6.
    EXPECT_EQ (markedSlots (manager), "6");
}

TEST (ChangeTracking, AddingASampleMarksTheKitAndItsDataAlsoTheSlot)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    clearFlags (manager);

    juce::ValueTree samples ("Samples");
    processor.apvts.state.appendChild (samples, nullptr);
    // A structural change alone marks only the kit.
    EXPECT_TRUE (manager.isDirty.load());
    EXPECT_EQ (markedSlots (manager), "");

    clearFlags (manager);
    juce::ValueTree sample ("Sample");
    sample.setProperty ("voiceIndex", 4, nullptr);
    samples.appendChild (sample, nullptr);
    EXPECT_TRUE (manager.isDirty.load());
    // A voiceIndex without data does not mark its slot yet.
    EXPECT_EQ (markedSlots (manager), "");

    clearFlags (manager);
    sample.setProperty ("data", makeWav (1), nullptr);
    EXPECT_TRUE (manager.isDirty.load());
    // Setting "data" on a Sample with voiceIndex 4 is what marks slot index 4.
    EXPECT_EQ (markedSlots (manager), "4");

    clearFlags (manager);
    samples.removeChild (sample, nullptr);
    EXPECT_TRUE (manager.isDirty.load());
    EXPECT_EQ (markedSlots (manager), "");
}

TEST (ChangeTracking, NothingALoadOrItsHooksChangeMarksAnything)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;

    // Hooks that edit the tree the way a careless handler might.
    manager.onKitLoaded = [] (const juce::ValueTree& tree)
    {
        // The copy is needed because the parameter is const; a copied ValueTree refers to the same
        // shared tree, so the edit lands in the loaded state.
        auto t = tree;
        t.getChildWithProperty ("id", "s05_pan").setProperty ("value", 0.5, nullptr);
        t.appendChild (juce::ValueTree ("Extra"), nullptr);
    };
    manager.onSampleData = [&processor] (int, const juce::MemoryBlock&)
    {
        processor.apvts.state.getChildWithProperty ("id", "s06_pan").setProperty ("value", -0.5, nullptr);
    };

    writeText (PresetManager::getKitsFolder().getChildFile ("K.xml"), kitWithPitch (33.0f));
    // The sound's single PARAM carries an unprefixed id; loaded into slot index 2, it lands on
    // s03_oscPitch, as the check below confirms.
    writeText (PresetManager::getSoundsFolder().getChildFile ("S.xml"),
               R"(<TamborixSound type="sound"><PARAM id="oscPitch" value="44.0"/></TamborixSound>)");

    // With every flag set first, a cleared flag afterwards proves that the load cleared it and
    // that the hook's edits did not set it again.
    setAllFlags (manager);
    manager.loadPreset ("Kits/K", -1);
    EXPECT_FALSE (anyFlagSet (manager));
    // The hook's edit took effect; only its marking was suppressed.
    EXPECT_EQ (plainValue (processor, "s05_pan"), 0.5f);
    EXPECT_FALSE (manager.isLoading);

    // A sound load clears only its own slot; the kit flag and the other slots keep their values.
    manager.isDirty = true;
    manager.soundDirty[7] = true;
    manager.loadPreset ("Sounds/S", 2);
    EXPECT_EQ (plainValue (processor, "s03_oscPitch"), 44.0f);
    // The onSampleData edit to s06_pan was applied without marking slot index 5.
    EXPECT_EQ (plainValue (processor, "s06_pan"), -0.5f);
    EXPECT_TRUE (manager.isDirty.load());
    EXPECT_EQ (markedSlots (manager), "7");
    EXPECT_FALSE (manager.isLoading);

    // Whatever the parameters wrote back belongs to the load, not to a later change.
    runMessageLoopFor (300);
    EXPECT_EQ (markedSlots (manager), "7");
}

TEST (ChangeTracking, AFreshProcessorHasTheDefaultKitAndNoChangesEvenAfterItsParametersFlushed)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;

    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi");
    // The factory kit's values are already in the parameters when construction ends.
    EXPECT_NEAR (plainValue (processor, "s01_oscPitch"), 29.28f, 0.01f);
    EXPECT_EQ (plainValue (processor, "s07_chokeGroup"), 1.0f);

    // Any asynchronous flush of parameter values happens during this wait, and the flags must
    // still be clear afterwards.
    runMessageLoopFor (400);

    EXPECT_FALSE (anyFlagSet (manager)) << "kit " << (int) manager.isDirty.load() << ", slots " << markedSlots (manager);
}

TEST (PresetFolders, ConstructionCreatesKitsAndSoundsUnderTheApplicationDataFolder)
{
    const auto presets = tamborix::getApplicationDataFolder().getChildFile ("Presets");
    // The test starts without a presets folder, so the checks below show that construction itself
    // created it.
    ASSERT_FALSE (presets.exists());

    TamborixV2AudioProcessor processor;

    EXPECT_EQ (PresetManager::getPresetsFolder(), presets);
    EXPECT_EQ (PresetManager::getKitsFolder(), presets.getChildFile ("Kits"));
    EXPECT_EQ (PresetManager::getSoundsFolder(), presets.getChildFile ("Sounds"));
    EXPECT_TRUE (presets.getChildFile ("Kits").isDirectory());
    EXPECT_TRUE (presets.getChildFile ("Sounds").isDirectory());
}

TEST (PresetFolders, WithoutAnApplicationDataFolderNothingIsCreatedOrSaved)
{
    // JUCE takes the configuration folder from this file; "/" is what getApplicationDataFolder
    // refuses to use.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    writeText (home.getChildFile (".config/user-dirs.dirs"), "XDG_CONFIG_HOME=\"/\"\n");
    // An empty File means the data folder was refused.
    ASSERT_EQ (tamborix::getApplicationDataFolder(), juce::File());

    // A working directory of its own: the one CTest starts in is shared with the tests running
    // beside this one, which may write there.
    const auto startedIn = juce::File::getCurrentWorkingDirectory();
    const auto cwd = home.getChildFile ("working");
    ASSERT_TRUE (cwd.createDirectory());
    ASSERT_TRUE (cwd.setAsCurrentWorkingDirectory());
    // These snapshots of HOME and the working folder are compared after the failed saves to prove
    // that nothing was written.
    const auto before = filesBelow (home);
    const auto cwdBefore = cwd.findChildFiles (juce::File::findFilesAndDirectories, false).size();

    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    // Since every save and user load below must fail, all the flags are expected to stay set.
    setAllFlags (manager);

    EXPECT_EQ (PresetManager::getPresetsFolder(), juce::File());
    EXPECT_EQ (PresetManager::getKitsFolder(), juce::File());
    EXPECT_EQ (PresetManager::getSoundsFolder(), juce::File());

    // Saving a kit, saving a sound and loading a user kit must each do nothing when no folder
    // exists.
    manager.saveKit ("Mine");
    manager.saveSound (0, "Sounds/Mine");
    manager.loadPreset ("Kits/Mine", -1);

    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi") << "the factory kit still loads";
    EXPECT_TRUE (allFlagsSet (manager));
    EXPECT_EQ (filesBelow (home), before);
    EXPECT_EQ (cwd.findChildFiles (juce::File::findFilesAndDirectories, false).size(), cwdBefore);
    // The filesystem root is checked as well, because "/" was the refused configuration folder.
    EXPECT_FALSE (juce::File ("/Presets").exists());
    EXPECT_FALSE (juce::File ("/Kits").exists());

    // Later tests in this process (when run without CTest) must see a normal HOME and working
    // directory again.
    home.getChildFile (".config/user-dirs.dirs").deleteFile();
    // The working folder is restored before the temporary folder is deleted.
    startedIn.setAsCurrentWorkingDirectory();
    cwd.deleteRecursively();
}
