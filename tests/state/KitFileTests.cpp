#include "PresetTestSupport.h"
#include "state/SafeXml.h"
#include "engine/ParameterTable.h"

#include <array>
#include <atomic>
#include <csignal>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace presettest;

namespace
{
juce::File kitsFolder() { return PresetManager::getKitsFolder(); }
juce::File soundsFolder() { return PresetManager::getSoundsFolder(); }

std::unique_ptr<juce::XmlElement> readXml (const juce::File& file)
{
    return juce::parseXML (file);
}
} // namespace

TEST (KitFiles, AKitRoundTripsThroughAFile)
{
    const auto wav = makeWav (7);
    {
        TamborixV2AudioProcessor source;
        setPlainValue (source, "s01_oscPitch", 40.0f);
        setPlainValue (source, "s12_filterCutoff", 1234.0f);
        setPlainValue (source, "s04_chokeGroup", 2.0f);
        putSampleIntoTree (source, 1, wav);
        source.sounds[3].name = "Ride";
        source.sounds[2].muted = true;
        source.midiMapping[4] = 9;

        source.presetManager.saveKit ("Round/Trip");

        EXPECT_EQ (source.presetManager.currentPresetName, "Kits/Round/Trip");
        EXPECT_FALSE (anyFlagSet (source.presetManager));
    }

    const auto file = kitsFolder().getChildFile ("Round/Trip.xml");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters"));
    const auto xml = readXml (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("type"), "kit");
    EXPECT_EQ (xml->getNumChildElements(), 444 + 3) << "PARAMs, Samples, SoundMetadata, MidiMapping";
    EXPECT_EQ (xml->getChildElement (444)->getTagName(), "Samples");
    EXPECT_EQ (xml->getChildElement (445)->getTagName(), "SoundMetadata");
    EXPECT_EQ (xml->getChildElement (446)->getTagName(), "MidiMapping");

    TamborixV2AudioProcessor target;
    auto& manager = target.presetManager;
    setAllFlags (manager);
    manager.loadPreset ("Kits/Round/Trip", -1);

    EXPECT_EQ (manager.currentPresetName, "Kits/Round/Trip");
    EXPECT_FALSE (anyFlagSet (manager));
    EXPECT_EQ (plainValue (target, "s01_oscPitch"), 40.0f);
    EXPECT_EQ (plainValue (target, "s12_filterCutoff"), 1234.0f);
    EXPECT_EQ (plainValue (target, "s04_chokeGroup"), 2.0f);
    ASSERT_NE (sampleInTree (target, 1), nullptr);
    EXPECT_EQ (*sampleInTree (target, 1), wav);
    EXPECT_EQ (target.sounds[3].name, "Ride");
    EXPECT_EQ (target.sounds[0].name, "Kick");
    EXPECT_TRUE (target.sounds[2].muted.load());
    EXPECT_EQ (target.midiMapping[4].load(), 9);
    EXPECT_EQ (target.midiMapping[5].load(), 5);
}

TEST (KitFiles, ASoundSavedFromOneSlotLoadsIntoAnother)
{
    const auto wav = makeWav (3, 48000.0);
    {
        TamborixV2AudioProcessor source;
        setPlainValue (source, "s01_oscPitch", 41.0f);
        setPlainValue (source, "s01_distDrive", 5.5f);
        setPlainValue (source, "s01_velAttack", 0.25f); // the default kit holds no value for it
        putSampleIntoTree (source, 0, wav);
        source.presetManager.isDirty = true;
        source.presetManager.soundDirty[0] = true;
        source.presetManager.soundDirty[1] = true;

        source.presetManager.saveSound (0, "Sounds/Kicks/Mine");

        EXPECT_FALSE (source.presetManager.soundDirty[0].load());
        EXPECT_TRUE (source.presetManager.soundDirty[1].load());
        EXPECT_TRUE (source.presetManager.isDirty.load());
        EXPECT_EQ (source.presetManager.currentPresetName, "Kits/Factory/Default/Zevedi");
    }

    const auto xml = readXml (soundsFolder().getChildFile ("Kicks/Mine.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TamborixSound");
    EXPECT_EQ (xml->getAttributeName (0), "type");
    EXPECT_EQ (xml->getStringAttribute ("type"), "sound");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Sounds/Kicks/Mine");
    ASSERT_EQ (xml->getNumChildElements(), 37 + 1);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "chokeGroup");
    EXPECT_EQ (xml->getChildElement (36)->getStringAttribute ("id"), "velAttack");
    EXPECT_EQ (xml->getChildElement (37)->getIntAttribute ("voiceIndex"), 0);

    TamborixV2AudioProcessor target;
    auto& manager = target.presetManager;
    std::vector<std::pair<int, juce::MemoryBlock>> received;
    manager.onSampleData = [&] (int slot, const juce::MemoryBlock& data) { received.emplace_back (slot, data); };
    const auto slot1Pitch = plainValue (target, "s01_oscPitch");
    setAllFlags (manager);

    manager.loadPreset ("Sounds/Kicks/Mine", 5);

    EXPECT_EQ (plainValue (target, "s06_oscPitch"), 41.0f);
    EXPECT_EQ (plainValue (target, "s06_distDrive"), 5.5f);
    EXPECT_EQ (plainValue (target, "s06_velAttack"), 0.25f);
    EXPECT_EQ (plainValue (target, "s01_oscPitch"), slot1Pitch);
    ASSERT_NE (sampleInTree (target, 5), nullptr);
    EXPECT_EQ (*sampleInTree (target, 5), wav);
    EXPECT_EQ (sampleInTree (target, 0), nullptr);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].first, 5);
    EXPECT_EQ (received[0].second, wav);
    EXPECT_FALSE (manager.soundDirty[5].load());
    EXPECT_TRUE (manager.soundDirty[4].load());
    EXPECT_TRUE (manager.isDirty.load());
    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi");
}

TEST (KitFiles, ASoundWithoutSampleTakesTheSlotsSampleAwayAndMissingKeysStay)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    putSampleIntoTree (processor, 2, makeWav (1));
    setPlainValue (processor, "s03_pan", 0.25f);
    std::vector<std::pair<int, juce::MemoryBlock>> received;
    manager.onSampleData = [&] (int slot, const juce::MemoryBlock& data) { received.emplace_back (slot, data); };

    writeText (soundsFolder().getChildFile ("Dry.xml"),
               R"(<TamborixSound type="sound" name="x"><PARAM id="oscPitch" value="50.0"/>)"
               R"(<PARAM id="notAKey" value="1"/><PARAM id="velVol"/></TamborixSound>)");
    manager.loadPreset ("Sounds/Dry", 2);

    EXPECT_EQ (plainValue (processor, "s03_oscPitch"), 50.0f);
    EXPECT_EQ (plainValue (processor, "s03_pan"), 0.25f);
    const auto node = processor.apvts.state.getChildWithName ("Samples").getChildWithProperty ("voiceIndex", 2);
    ASSERT_TRUE (node.isValid()) << "the slot's node stays";
    EXPECT_FALSE (node.hasProperty ("data"));
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].first, 2);
    EXPECT_TRUE (received[0].second.isEmpty());
}

TEST (KitFiles, FactoryPresetsAreFoundByTheirExactStoredNames)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;

    manager.loadPreset ("Kits/Factory/Default/Tech Kit 01", -1);
    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi") << "the stored name has a lower-case k";

    manager.loadPreset ("Kits/Factory/Default/Tech kit 01", -1);
    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Tech kit 01");

    manager.loadPreset ("Sounds/Factory/Default/Zevedi", -1);
    EXPECT_EQ (manager.currentPresetName, "Sounds/Factory/Default/Zevedi") << "the content decides: a kit";

    ASSERT_EQ (sampleInTree (processor, 3), nullptr);
    manager.loadPreset ("Kits/Factory/Kicks/Kick 01", 3);
    EXPECT_EQ (manager.currentPresetName, "Sounds/Factory/Default/Zevedi");
    ASSERT_NE (sampleInTree (processor, 3), nullptr);
    EXPECT_EQ (sampleInTree (processor, 3)->getSize(), 21312u);
}

TEST (KitFiles, UserPathsLookInTheirOwnFolderFirst)
{
    const auto presets = PresetManager::getPresetsFolder();

    struct Case
    {
        const char* reason;
        std::vector<std::pair<const char*, float>> files; // file below the presets folder, pitch
        const char* path;
        float expectedPitch; // 0: nothing loads
    };

    const Case cases[] = {
        { "a sounds path reads the sounds folder", { { "Kits/X.xml", 10 }, { "Sounds/X.xml", 20 } }, "Sounds/X", 20 },
        { "a kits path reads the kits folder", { { "Kits/X.xml", 10 }, { "Sounds/X.xml", 20 } }, "Kits/X", 10 },
        { "no prefix reads the kits folder first", { { "Kits/X.xml", 10 }, { "Sounds/X.xml", 20 } }, "X", 10 },
        { "then the other folder", { { "Sounds/X.xml", 20 } }, "Kits/X", 20 },
        { "then the presets folder itself", { { "X.xml", 30 } }, "Sounds/X", 30 },
        { "a user folder named Factory", { { "Kits/My/Factory/Y.xml", 40 } }, "Kits/My/Factory/Y", 40 },
        { "a kit file named Factory", { { "Kits/Factory.xml", 50 } }, "Kits/Factory", 50 },
        { "a folder is no file", { { "Kits/X.xml/inner.xml", 10 } }, "Kits/X", 0 },
        { "a factory path never reads user files", { { "Kits/Factory/Default/Q.xml", 60 } }, "Kits/Factory/Default/Q", 0 },
        { "names are resolved inside the folders", { { "X.xml", 70 } }, "Kits/../X", 0 },
        { "missing file", {}, "Kits/Nothing", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        PresetManager::getKitsFolder().deleteRecursively();
        PresetManager::getSoundsFolder().deleteRecursively();
        presets.getChildFile ("X.xml").deleteFile();

        for (const auto& [relative, pitch] : c.files)
            writeText (presets.getChildFile (relative), kitWithPitch (pitch));

        TamborixV2AudioProcessor processor;
        setPlainValue (processor, "s01_oscPitch", 99.0f);
        processor.presetManager.loadPreset (c.path, -1);

        if (c.expectedPitch > 0)
        {
            EXPECT_EQ (plainValue (processor, "s01_oscPitch"), c.expectedPitch);
            EXPECT_EQ (processor.presetManager.currentPresetName, juce::String (c.path));
        }
        else
        {
            EXPECT_EQ (plainValue (processor, "s01_oscPitch"), 99.0f);
            EXPECT_EQ (processor.presetManager.currentPresetName, "Kits/Factory/Default/Zevedi");
        }
    }
}

TEST (KitFiles, UnreadableOrHostileDocumentsChangeNothing)
{
    struct Case
    {
        const char* reason;
        const char* text;
        int target;
    };

    const Case cases[] = {
        { "malformed XML", "<Parameters><PARAM id=\"s01_oscPitch\" value=\"10\"></Parameters>", -1 },
        { "not XML at all", "just some words", -1 },
        { "empty file", "", -1 },
        { "an attribute given twice", "<Parameters><PARAM id=\"s01_oscPitch\" value=\"10\" value=\"11\"/></Parameters>", -1 },
        { "a document type declaration", "<!DOCTYPE a [<!ENTITY e \"x\">]><Parameters/>", -1 },
        { "a sound without a target slot", "<TamborixSound type=\"sound\"><PARAM id=\"oscPitch\" value=\"10\"/></TamborixSound>", -1 },
        { "a kit read as a sound because of its type", "<Parameters type=\"sound\"><PARAM id=\"oscPitch\" value=\"10\"/></Parameters>", -1 },
        { "a target outside the slots", "<TamborixSound><PARAM id=\"oscPitch\" value=\"10\"/></TamborixSound>", 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        writeText (kitsFolder().getChildFile ("Bad.xml"), c.text);

        TamborixV2AudioProcessor processor;
        setPlainValue (processor, "s01_oscPitch", 99.0f);
        setAllFlags (processor.presetManager);
        const Snapshot before (processor);

        processor.presetManager.loadPreset ("Kits/Bad", c.target);

        EXPECT_TRUE (Snapshot (processor) == before);
        EXPECT_FALSE (processor.presetManager.isLoading);
    }
}

TEST (KitFiles, AKitWithTypeSoundIsReadAsASound)
{
    writeText (kitsFolder().getChildFile ("Odd.xml"),
               R"(<Parameters type="sound"><PARAM id="oscPitch" value="12.0"/><PARAM id="s01_oscPitch" value="13.0"/></Parameters>)");

    TamborixV2AudioProcessor processor;
    processor.presetManager.loadPreset ("Kits/Odd", 2);

    EXPECT_EQ (plainValue (processor, "s03_oscPitch"), 12.0f);
    EXPECT_NEAR (plainValue (processor, "s01_oscPitch"), 29.28f, 0.01f) << "no slot prefix is doubled";
    EXPECT_EQ (processor.presetManager.currentPresetName, "Kits/Factory/Default/Zevedi");
}

TEST (KitFiles, AKitWithAnotherRootStillLoadsAsTheParameterState)
{
    writeText (kitsFolder().getChildFile ("Renamed.xml"),
               R"(<DrumKit editorWidth="900"><PARAM id="s02_oscPitch" value="70.0"/><Extra/></DrumKit>)");

    TamborixV2AudioProcessor processor;
    processor.presetManager.loadPreset ("Kits/Renamed", -1);

    const auto& state = processor.apvts.state;
    EXPECT_TRUE (state.hasType ("Parameters"));
    EXPECT_EQ ((int) state.getProperty ("editorWidth"), 900);
    EXPECT_TRUE (state.getChildWithName ("Extra").isValid());
    EXPECT_EQ (plainValue (processor, "s02_oscPitch"), 70.0f);

    // The host state made afterwards must still be accepted.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    TamborixV2AudioProcessor other;
    other.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (plainValue (other, "s02_oscPitch"), 70.0f);
}

TEST (KitFiles, NonFiniteValuesGiveTheirParametersTheDefault)
{
    writeText (kitsFolder().getChildFile ("Nan.xml"),
               R"(<Parameters><PARAM id="s01_oscPitch" value="nan"/><PARAM id="s01_pan" value="-inf"/>)"
               R"(<PARAM id="s01_distDrive" value="1e999"/><PARAM id="s01_eqGain" value="3.0"/></Parameters>)");
    writeText (soundsFolder().getChildFile ("Nan.xml"),
               R"(<TamborixSound type="sound"><PARAM id="oscPitch" value="nan"/><PARAM id="pan" value="1e300"/>)"
               R"(<PARAM id="eqGain" value="-4.0"/></TamborixSound>)");

    TamborixV2AudioProcessor processor;
    processor.presetManager.loadPreset ("Kits/Nan", -1);
    EXPECT_EQ (plainValue (processor, "s01_oscPitch"), 60.0f);
    EXPECT_EQ (plainValue (processor, "s01_pan"), 0.0f);
    EXPECT_EQ (plainValue (processor, "s01_distDrive"), 0.0f);
    EXPECT_EQ (plainValue (processor, "s01_eqGain"), 3.0f);

    setPlainValue (processor, "s04_oscPitch", 10.0f);
    setPlainValue (processor, "s04_pan", 0.5f);
    processor.presetManager.loadPreset ("Sounds/Nan", 3);
    EXPECT_EQ (plainValue (processor, "s04_oscPitch"), 60.0f);
    EXPECT_EQ (plainValue (processor, "s04_pan"), 0.0f);
    EXPECT_EQ (plainValue (processor, "s04_eqGain"), -4.0f);

    const auto tree = processor.apvts.copyState();
    for (const auto& child : tree)
        if (child.hasProperty ("value"))
            EXPECT_TRUE (std::isfinite ((double) child.getProperty ("value"))) << child.getProperty ("id").toString();
}

TEST (SaveNames, NamesThatWouldLeaveThePresetsFolderSaveNothing)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const juce::File tmpTarget ("/tmp/x.xml");
    const auto tmpExisted = tmpTarget.exists();
    const auto tmpModified = tmpTarget.getLastModificationTime();

    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    setAllFlags (manager);
    const auto filesBefore = filesBelow (home);

    for (auto* name : { "../x", "/tmp/x", "a/../../x", "Kits/../../x", "Sounds/../x", "..\\x", "a\\..\\..\\x",
                        "C:/x", "C:\\x", "\\x", "", "Kits/", "./", "a/./..", "\x01" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (manager.saveKit (name));
        EXPECT_FALSE (manager.saveSound (0, name));

        EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi");
        EXPECT_TRUE (allFlagsSet (manager));
        EXPECT_EQ (filesBelow (home), filesBefore);
    }

    EXPECT_EQ (tmpTarget.exists(), tmpExisted);
    EXPECT_EQ (tmpTarget.getLastModificationTime(), tmpModified);
}

TEST (SaveNames, UntidyButHarmlessNamesAreSavedInsideTheirFolder)
{
    struct Case
    {
        const char* name;
        const char* kitFile; // relative to the kits folder; the name then reported is "Kits/" and this without ".xml"
    };

    const Case cases[] = {
        { "Kits/Plain", "Plain.xml" },
        { "Sounds/x", "x.xml" },
        { "./a//b/", "a/b.xml" },
        { "x/", "x.xml" },
        { "a\x01" "b", "ab.xml" },
        { "a\\b", "a\\b.xml" }, // a backslash is a file-name character here
        { "tab\there", "tabhere.xml" },
        { "Deep/~home", "Deep/~home.xml" },
        { "~Tilde Kit", "~Tilde Kit.xml" }, // joined as text, never read as a home folder
        { "~/x", "~/x.xml" },
        { "~", "~.xml" },
        { "...", "....xml" },
        { "Factory", "Factory.xml" },       // "Kits/Factory" is a user path
        { "Factory/Factory/y", "y.xml" },   // every leading "Factory" goes: "Kits/Factory/y" would be embedded
        { "Kits/Factory/./Factory/z", "z.xml" },
        { "Sub/Factory/w", "Sub/Factory/w.xml" },
    };

    TamborixV2AudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.presetManager.isDirty = true;
        EXPECT_TRUE (processor.presetManager.saveKit (c.name));

        // Joined as text: getChildFile would read "~" as a home folder.
        EXPECT_TRUE (juce::File (kitsFolder().getFullPathName() + "/" + c.kitFile).existsAsFile());
        const auto stored = "Kits/" + juce::String (c.kitFile).dropLastCharacters (4);
        EXPECT_EQ (processor.presetManager.currentPresetName, stored);
        EXPECT_FALSE (processor.presetManager.isDirty.load());
        EXPECT_TRUE (PresetManager::getAllPresetPaths().contains (stored)) << "listed as the name it reports";
    }

    EXPECT_FALSE (kitsFolder().getChildFile ("Factory").exists());
}

TEST (SaveNames, ASaveUnderAFactoryPathBecomesAUserPresetThatSurvivesANewStart)
{
    {
        TamborixV2AudioProcessor processor;
        auto& manager = processor.presetManager;
        setPlainValue (processor, "s01_oscPitch", 31.0f);
        setPlainValue (processor, "s03_oscPitch", 32.0f);

        EXPECT_TRUE (manager.saveKit ("Kits/Factory/Default/Zevedi"));
        EXPECT_EQ (manager.currentPresetName, "Kits/Default/Zevedi");
        EXPECT_FALSE (anyFlagSet (manager));

        manager.saveSound (2, "Sounds/Factory/Snares/Snare 01");
        manager.saveKit ("Factory/Typed");
        EXPECT_EQ (manager.currentPresetName, "Kits/Typed");
    }

    EXPECT_FALSE (kitsFolder().getChildFile ("Factory").exists());
    EXPECT_FALSE (soundsFolder().getChildFile ("Factory").exists());

    TamborixV2AudioProcessor restarted;
    auto& manager = restarted.presetManager;
    ASSERT_TRUE (kitsFolder().getChildFile ("Default/Zevedi.xml").existsAsFile());
    ASSERT_TRUE (kitsFolder().getChildFile ("Typed.xml").existsAsFile());
    ASSERT_TRUE (soundsFolder().getChildFile ("Snares/Snare 01.xml").existsAsFile());

    manager.loadPreset ("Kits/Default/Zevedi", -1);
    EXPECT_EQ (plainValue (restarted, "s01_oscPitch"), 31.0f);
    manager.loadPreset ("Sounds/Snares/Snare 01", 7);
    EXPECT_EQ (plainValue (restarted, "s08_oscPitch"), 32.0f);
}

TEST (SaveNames, SavingAFactoryPresetNeverReplacesAUserFileOfTheSameName)
{
    writeText (kitsFolder().getChildFile ("Default/Zevedi.xml"), kitWithPitch (21.0f));
    writeText (kitsFolder().getChildFile ("x.xml"), kitWithPitch (22.0f));
    const auto userSound = "<TamborixSound type=\"sound\" name=\"mine\"/>";
    writeText (soundsFolder().getChildFile ("Snares/Snare 01.xml"), userSound);

    TamborixV2AudioProcessor processor; // has loaded the factory kit Kits/Factory/Default/Zevedi
    auto& manager = processor.presetManager;
    setPlainValue (processor, "s01_oscPitch", 40.0f);

    struct Case
    {
        const char* name;
        const char* stored;
    };

    const Case cases[] = {
        { "Kits/Factory/Default/Zevedi", "Kits/Default/Zevedi 2" }, // what "Save" passes after a factory load
        { "Kits/Factory/Default/Zevedi", "Kits/Default/Zevedi 3" },
        { "Kits/Default/Zevedi 2", "Kits/Default/Zevedi 2" },       // the user's own copy is saved in place
        { "Factory/x", "Kits/x 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setAllFlags (manager);
        ASSERT_TRUE (manager.saveKit (c.name));
        EXPECT_EQ (manager.currentPresetName, juce::String (c.stored));
        EXPECT_EQ (manager.lastSavedPresetPath, juce::String (c.stored));
        EXPECT_FALSE (anyFlagSet (manager));
    }

    EXPECT_EQ (filesBelow (kitsFolder()), juce::StringArray ({ "Default/Zevedi 2.xml", "Default/Zevedi 3.xml",
                                                               "Default/Zevedi.xml", "x 2.xml", "x.xml" }));

    ASSERT_TRUE (manager.saveSound (2, "Sounds/Factory/Snares/Snare 01"));
    EXPECT_EQ (soundsFolder().getChildFile ("Snares/Snare 01.xml").loadFileAsString(), userSound);
    EXPECT_TRUE (soundsFolder().getChildFile ("Snares/Snare 01 2.xml").existsAsFile());
    EXPECT_EQ (manager.lastSavedPresetPath, "Sounds/Snares/Snare 01 2") << "a sound save reports what it stored";
    EXPECT_EQ (manager.currentPresetName, "Kits/x 2") << "and leaves the kit's name alone";

    for (const auto& [path, pitch] : { std::pair { "Kits/Default/Zevedi", 21.0f }, { "Kits/x", 22.0f },
                                       { "Kits/Default/Zevedi 2", 40.0f }, { "Kits/x 2", 40.0f } })
    {
        SCOPED_TRACE (path);
        setPlainValue (processor, "s01_oscPitch", 99.0f);
        ASSERT_TRUE (manager.loadPreset (path, -1));
        EXPECT_EQ (plainValue (processor, "s01_oscPitch"), pitch);
    }
}

TEST (SaveNames, AFailedWriteChangesNeitherNameNorFlags)
{
    // A file where the sub-folder should be makes the write fail, even for a privileged user.
    writeText (kitsFolder().getChildFile ("Blocked"), "a file, not a folder");
    writeText (soundsFolder().getChildFile ("Blocked"), "a file, not a folder");
    ASSERT_TRUE (kitsFolder().getChildFile ("Folder.xml").createDirectory());

    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    setAllFlags (manager);

    manager.saveKit ("Blocked/Kit");
    manager.saveKit ("Folder");
    manager.saveSound (3, "Blocked/Sound");

    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi");
    EXPECT_TRUE (allFlagsSet (manager));
    EXPECT_TRUE (kitsFolder().getChildFile ("Folder.xml").isDirectory());
}

TEST (SaveNames, ASoundSavedFromNoSlotHoldsOnlyItsRoot)
{
    TamborixV2AudioProcessor processor;
    processor.presetManager.saveSound (-1, "Empty");

    const auto xml = readXml (soundsFolder().getChildFile ("Empty.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TamborixSound");
    EXPECT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Empty");
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST (KitFiles, PresetsThatAreNoRegularFilesAreNeitherListedNorRead)
{
    // Every case must come back at once: before a pipe is opened or a device read, loading has to
    // see what the name stands for.
    writeText (kitsFolder().getChildFile ("Real/Target.xml"), kitWithPitch (21.0f));
    ASSERT_EQ (mkfifo (kitsFolder().getChildFile ("Pipe.xml").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (juce::File::createSymbolicLink (kitsFolder().getChildFile ("Zero.xml"), "/dev/zero", false));
    ASSERT_TRUE (soundsFolder().createDirectory());
    ASSERT_TRUE (juce::File::createSymbolicLink (soundsFolder().getChildFile ("Linked.xml"),
                                                 kitsFolder().getChildFile ("Real/Target.xml").getFullPathName(), false));
    // Larger than any document a save produces; sparse, so it takes no room.
    const auto huge = kitsFolder().getChildFile ("Huge.xml");
    writeText (huge, kitWithPitch (22.0f));
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), (off_t) tamborix::maxDocumentBytes + 1), 0);
    ASSERT_TRUE (kitsFolder().getChildFile ("Folder.xml").createDirectory());

    const auto paths = PresetManager::getAllPresetPaths();
    EXPECT_TRUE (paths.contains ("Kits/Real/Target"));
    EXPECT_TRUE (paths.contains ("Sounds/Linked")) << "a link to a regular file is a preset";

    TamborixV2AudioProcessor processor;
    for (auto* path : { "Kits/Pipe", "Kits/Zero", "Kits/Huge", "Kits/Folder" })
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (paths.contains (path));
        const Snapshot before (processor);
        EXPECT_FALSE (processor.presetManager.loadPreset (path, -1));
        EXPECT_TRUE (Snapshot (processor) == before);
    }

    EXPECT_TRUE (processor.presetManager.loadPreset ("Sounds/Linked", -1));
    EXPECT_EQ (plainValue (processor, "s01_oscPitch"), 21.0f);
}

TEST (KitFiles, EveryListedPresetLoadsAndEverySafeNameSaves)
{
    // Names that the platform's file system takes as they are, and that earlier versions split
    // differently for the menu than for loading.
    const char* names[] = { "AC\\DC", "~Backup", "Drums/~Old", "Dots.in.name", "Spaces  inside " };

    for (auto* name : names)
        writeText (juce::File (kitsFolder().getFullPathName() + "/" + name + ".xml"), kitWithPitch (23.0f));

    // A name the loading rule would change (control characters are dropped) is not offered.
    writeText (kitsFolder().getChildFile ("Bell\x07.xml"), kitWithPitch (24.0f));

    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;

    // Put there after the start's tidying: its path names an embedded preset that does not exist.
    writeText (kitsFolder().getChildFile ("Factory/Default/Mine.xml"), kitWithPitch (25.0f));

    const auto paths = PresetManager::getAllPresetPaths();

    for (auto* name : names)
        EXPECT_TRUE (paths.contains ("Kits/" + juce::String (name))) << name;
    EXPECT_FALSE (paths.contains ("Kits/Bell\x07"));

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        setPlainValue (processor, "s01_oscPitch", 99.0f);
        setAllFlags (manager);
        EXPECT_TRUE (manager.loadPreset (path, 0));
        EXPECT_FALSE (manager.soundDirty[0].load());

        if (! path.contains ("/Factory/"))
            EXPECT_EQ (plainValue (processor, "s01_oscPitch"), 23.0f);
    }

    // Saving any of those names writes the file that the same name then loads.
    for (auto* name : names)
    {
        SCOPED_TRACE (name);
        setPlainValue (processor, "s01_oscPitch", 40.0f);
        ASSERT_TRUE (manager.saveKit (name));
        EXPECT_EQ (manager.currentPresetName, "Kits/" + juce::String (name));
        EXPECT_FALSE (manager.isDirty.load());

        setPlainValue (processor, "s01_oscPitch", 99.0f);
        EXPECT_TRUE (manager.loadPreset ("Kits/" + juce::String (name), -1));
        EXPECT_EQ (plainValue (processor, "s01_oscPitch"), 40.0f);
    }
}

TEST (KitFiles, DocumentsWrittenWithEndTagsLoad)
{
    // Another writer's kit: all 444 parameters, every element closed by an end tag, a comment and
    // a CDATA section.
    juce::String kit = "<?xml version=\"1.0\"?>\n<!-- saved elsewhere -->\n<Parameters>";
    for (int slot = 0; slot < 12; ++slot)
        for (const auto& info : tamborix::parameterSpecs())
            kit << "<PARAM id=\"" << tamborix::parameterId (slot, info.key) << "\""
                << (juce::String (info.key) == "oscPitch" ? " value=\"" + juce::String (31 + slot) + "\"" : juce::String())
                << "></PARAM>\n";
    kit << "<SoundMetadata><Sound index=\"2\" name=\"Clap &amp; Snap\" muted=\"1\" soloed=\"0\"></Sound></SoundMetadata>"
        << "<Extra><![CDATA[<not><markup>]]></Extra></Parameters>";
    writeText (kitsFolder().getChildFile ("Closed.xml"), kit);

    TamborixV2AudioProcessor processor;
    ASSERT_TRUE (processor.presetManager.loadPreset ("Kits/Closed", -1));

    EXPECT_EQ (plainValue (processor, "s01_oscPitch"), 31.0f);
    EXPECT_EQ (plainValue (processor, "s12_oscPitch"), 42.0f);
    EXPECT_EQ (processor.sounds[2].name, "Clap & Snap");
    EXPECT_TRUE (processor.sounds[2].muted.load());
}

namespace
{
/** Every file and folder below folder, hidden ones included, as relative paths. */
juce::StringArray entriesBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        paths.add (f.getRelativePathFrom (folder) + (f.isDirectory() ? "/" : ""));
    paths.sort (false);
    return paths;
}

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (juce::String::fromUTF8 (text), times);
}

/** Makes every write beyond a few bytes fail, as on a full disk, while it lives. */
struct FullDisk
{
    FullDisk()
    {
        ::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &before);
        auto limited = before;
        limited.rlim_cur = 16;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FullDisk() { ::setrlimit (RLIMIT_FSIZE, &before); }

    rlimit before {};
};
} // namespace

TEST (SaveNames, EveryNameThatFitsAsAFileIsSaved)
{
    // A file name holds at most 255 bytes, so a name of 251 bytes with ".xml" is the longest;
    // the bytes count, not the characters.
    struct Case
    {
        juce::String name;
        juce::String file;  // relative to the kits or sounds folder; empty: refused
    };

    const std::vector<Case> cases {
        { repeated ("a", 200), repeated ("a", 200) + ".xml" },
        { repeated ("b", 238), repeated ("b", 238) + ".xml" },
        { repeated ("c", 239), repeated ("c", 239) + ".xml" },
        { repeated ("d", 251), repeated ("d", 251) + ".xml" },
        { repeated ("e", 252), {} },
        { repeated ("f", 300), {} },
        { repeated ("\xc3\xa9", 125), repeated ("\xc3\xa9", 125) + ".xml" }, // 250 bytes
        { repeated ("\xc3\xa9", 126), {} },                                   // 252 bytes
        { repeated ("g", 240) + "/" + repeated ("h", 240), repeated ("g", 240) + "/" + repeated ("h", 240) + ".xml" },
        { "Factory/" + repeated ("i", 251), repeated ("i", 251) + ".xml" },
    };

    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.getNumBytesAsUTF8());
        const auto kitsBefore = entriesBelow (kitsFolder());
        const auto soundsBefore = entriesBelow (soundsFolder());

        EXPECT_EQ (manager.saveKit (c.name), c.file.isNotEmpty());
        EXPECT_EQ (manager.saveSound (1, c.name), c.file.isNotEmpty());

        if (c.file.isNotEmpty())
        {
            EXPECT_TRUE (kitsFolder().getChildFile (c.file).existsAsFile());
            EXPECT_TRUE (soundsFolder().getChildFile (c.file).existsAsFile());
            EXPECT_EQ (manager.currentPresetName, "Kits/" + c.file.dropLastCharacters (4));
            EXPECT_TRUE (manager.loadPreset (manager.currentPresetName, -1));
        }
        else
        {
            EXPECT_EQ (entriesBelow (kitsFolder()), kitsBefore);
            EXPECT_EQ (entriesBelow (soundsFolder()), soundsBefore);
        }
    }
}

TEST (SaveNames, ARefusedSaveLeavesTheFoldersAsTheyWere)
{
    writeText (kitsFolder().getChildFile ("Default/Zevedi.xml"), kitWithPitch (21.0f));
    writeText (soundsFolder().getChildFile ("Default/Zevedi.xml"), kitWithPitch (21.0f));
    writeText (kitsFolder().getChildFile ("Mine.xml"), kitWithPitch (22.0f));
    writeText (soundsFolder().getChildFile ("Mine.xml"), kitWithPitch (22.0f));
    ASSERT_TRUE (kitsFolder().getChildFile ("Keep").createDirectory());
    ASSERT_TRUE (soundsFolder().getChildFile ("Keep").createDirectory());

    struct Case
    {
        const char* reason;
        juce::String name;
        bool diskFull;
    };

    const std::vector<Case> cases {
        { "a file name too long below a new folder", repeated ("a", 240) + "/" + repeated ("b", 252), false },
        { "two new folders", "New/Deeper/" + repeated ("c", 252), false },
        { "a new folder in one that was there", "Keep/New/" + repeated ("d", 252), false },
        { "a factory name in a new folder on a full disk", "Kits/Factory/Fresh/Zevedi", true },
        { "a factory name beside a user file on a full disk", "Kits/Factory/Default/Zevedi", true },
        { "a user file on a full disk", "Mine", true },
    };

    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    setAllFlags (manager);
    const auto before = entriesBelow (PresetManager::getPresetsFolder());
    ASSERT_TRUE (before.contains ("Kits/Keep/"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto diskFull = c.diskFull ? std::make_unique<FullDisk>() : nullptr;

        EXPECT_FALSE (manager.saveKit (c.name));
        EXPECT_FALSE (manager.saveSound (0, c.name));
        EXPECT_EQ (entriesBelow (PresetManager::getPresetsFolder()), before);
    }

    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi");
    EXPECT_TRUE (allFlagsSet (manager));
    EXPECT_EQ (kitsFolder().getChildFile ("Default/Zevedi.xml").loadFileAsString(), kitWithPitch (21.0f));
    EXPECT_EQ (soundsFolder().getChildFile ("Mine.xml").loadFileAsString(), kitWithPitch (22.0f));
}

TEST (SaveNames, TwoInstancesSavingAFactoryPresetAtOnceKeepEverySave)
{
    constexpr int savesEach = 40;

    struct Saved
    {
        juce::String path;
        float pitch;
    };

    TamborixV2AudioProcessor first, second;
    const auto filesBefore = filesBelow (kitsFolder()).size();
    std::array<std::vector<Saved>, 2> saved;
    std::array<bool, 2> allSucceeded { true, true };
    std::atomic<int> ready { 0 };

    const auto saveRepeatedly = [&] (TamborixV2AudioProcessor& processor, int instance)
    {
        auto* pitch = processor.apvts.getParameter ("s01_oscPitch");
        ++ready;
        while (ready.load() < 2) {}

        for (int i = 0; i < savesEach; ++i)
        {
            const auto value = (float) (instance * 50 + i);
            pitch->setValueNotifyingHost (pitch->convertTo0to1 (value));

            // What "Save" passes after a factory kit was loaded, then after that save.
            allSucceeded[(size_t) instance] = processor.presetManager.saveKit ("Kits/Factory/Default/Zevedi")
                                              && allSucceeded[(size_t) instance];
            saved[(size_t) instance].push_back ({ processor.presetManager.lastSavedPresetPath, value });
        }
    };

    std::thread one (saveRepeatedly, std::ref (first), 0), two (saveRepeatedly, std::ref (second), 1);
    one.join();
    two.join();

    EXPECT_TRUE (allSucceeded[0] && allSucceeded[1]);

    juce::StringArray paths;
    for (const auto& instance : saved)
    {
        for (const auto& save : instance)
        {
            SCOPED_TRACE (save.path);
            paths.add (save.path);

            const auto xml = readXml (kitsFolder().getChildFile (save.path.fromFirstOccurrenceOf ("Kits/", false, false) + ".xml"));
            ASSERT_NE (xml, nullptr);
            const auto* param = xml->getChildByAttribute ("id", "s01_oscPitch");
            ASSERT_NE (param, nullptr);
            EXPECT_EQ ((float) param->getDoubleAttribute ("value"), save.pitch) << "overwritten by the other instance";
        }
    }

    EXPECT_EQ (paths.size(), 2 * savesEach);
    paths.removeDuplicates (false);
    EXPECT_EQ (paths.size(), 2 * savesEach) << "two saves took one name";
    EXPECT_EQ (filesBelow (kitsFolder()).size(), filesBefore + 2 * savesEach);
}
