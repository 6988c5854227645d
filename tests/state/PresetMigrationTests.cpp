/*
 * Tests migratePresetFolders, which tidies older layouts. Top-level presets move into Kits, files
 * from the legacy "Sounds_" folder move into Sounds with a leading "Category__" stripped, user
 * files below Kits/Factory move up into Kits, copies of factory presets are deleted and folders
 * left empty are removed. Each test writes a fixture tree, runs the migration and compares a full
 * listing that includes file contents. The first test also shows that a second run changes nothing
 * and that "Sounds_" disappears once only emptied folders remain. moveFileIfNeeded and
 * isFactoryPresetCopy are also tested directly.
 */
#include "state/PresetManager.h"
#include "state/FactoryPresetTable.h"
#include "engine/AppDataFolder.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
juce::MemoryBlock factoryBytes (const juce::String& storedName)
{
    // A stored name joins the category and the name with "__", as in "Default__Zevedi.xml". A null
    // document gives an empty block.
    for (int i = 0; i < tamborix::factory_table::size(); ++i)
    {
        if (tamborix::factory_table::storedName (i) != storedName)
            continue;

        int size = 0;
        const auto* data = tamborix::factory_table::document (i, size);
        return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
    }

    ADD_FAILURE() << "no factory document " << storedName;
    return {};
}

void write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Parent folders are created first, so fixtures can be written at any depth.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // replaceWithData deletes the file for an empty block.
    ASSERT_TRUE (bytes.isEmpty() ? file.create().wasOk()
                                 : file.replaceWithData (bytes.getData(), bytes.getSize())) << file.getFullPathName();
}

void write (const juce::File& file, const char* text)
{
    write (file, juce::MemoryBlock (text, std::strlen (text)));
}

void link (const juce::File& linkFile, const juce::String& target)
{
    ASSERT_TRUE (juce::File::createSymbolicLink (linkFile, target, false)) << linkFile.getFullPathName();
}

/** Everything below folder as "relative path", "relative path/" for a folder or "relative path ->"
    for a link, with each file's bytes, so two listings differ whenever anything moved, vanished
    or changed. Links are not followed. */
juce::StringArray listing (const juce::File& folder)
{
    juce::StringArray entries;
    // Links are not followed, so the target of a link never appears in the listing and a link loop
    // cannot recurse.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                   juce::File::FollowSymlinks::no))
    {
        auto entry = file.getRelativePathFrom (folder);
        if (file.isSymbolicLink())
            entry << " ->";
        else if (file.isDirectory())
            entry << "/";
        else
            entry << " = " << file.loadFileAsString();
        entries.add (entry);
    }
    // A case-sensitive sort, applied to both this listing and the expected list, makes them
    // compare element by element whatever order they were written in.
    entries.sort (false);
    return entries;
}
} // namespace

TEST (PresetMigration, TidiesEveryOlderLayoutWithoutLosingUserFilesAndThenHasNothingLeftToDo)
{
    const auto root = PresetManager::getPresetsFolder();
    ASSERT_TRUE (root.getFullPathName().startsWith (juce::String (tamborixTestHome()))) << "fixtures stay in the test's HOME";
    const auto kits = root.getChildFile ("Kits");
    const auto sounds = root.getChildFile ("Sounds");
    const auto legacy = root.getChildFile ("Sounds_");
    const auto outside = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("outside");
    // These bytes are used to write exact factory copies and files that differ from them.
    const auto zevedi = factoryBytes ("Default__Zevedi.xml");
    const auto kick = factoryBytes ("Kicks__Kick 01.xml");

    // Factory copies, recognised by name (stored or short) and bytes, wherever they lie.
    write (kits.getChildFile ("Factory/Default/Zevedi.xml"), zevedi);
    write (sounds.getChildFile ("Factory/Kicks/Kick 01.xml"), kick);
    // A copy is recognised under its stored name too, even inside a user folder.
    write (kits.getChildFile ("Mine/Default__Zevedi.xml"), zevedi);
    write (sounds.getChildFile ("Kick 01.xml"), kick);
    // Not copies: the right name with other bytes, the right bytes under another name.
    write (kits.getChildFile ("Mine/Zevedi.xml"), "<Parameters mine='1'/>");
    // The right bytes under another name are kept.
    write (kits.getChildFile ("Mine/My Zevedi.xml"), zevedi);
    // A factory kit an older version saved with the user's changes, and a note beside it.
    write (kits.getChildFile ("Factory/Default/DnB Kit 01.xml"), "<Parameters edited='1'/>");
    write (kits.getChildFile ("Factory/notes.txt"), "keep me");
    // Saved below "Factory" where the user already has a kit of that name.
    write (kits.getChildFile ("Factory/Taken.xml"), "<Parameters saved='factory'/>");
    write (kits.getChildFile ("Taken.xml"), "<Parameters saved='user'/>");
    // The top-level layout: moved, a redundant duplicate, and a conflicting one.
    write (root.getChildFile ("Old.xml"), "<Parameters old='1'/>");
    // The top-level Same.xml matches Kits/Same.xml byte for byte and is removed. Diff.xml differs
    // from its Kits twin, so both stay where they are.
    write (root.getChildFile ("Same.xml"), "<Parameters same='1'/>");
    write (kits.getChildFile ("Same.xml"), "<Parameters same='1'/>");
    write (root.getChildFile ("Diff.xml"), "<Parameters diff='top'/>");
    write (kits.getChildFile ("Diff.xml"), "<Parameters diff='kits'/>");
    // The old sounds folder.
    write (legacy.getChildFile ("Kicks/Kicks__Kick 09.xml"), "<TamborixSound k='9'/>");
    write (legacy.getChildFile ("Snare X.xml"), "<TamborixSound s='x'/>");
    // Only the first "__" segment is stripped, which leaves "B__C.xml".
    write (legacy.getChildFile ("A__B__C.xml"), "<TamborixSound c='1'/>");
    write (legacy.getChildFile ("Clash.xml"), "<TamborixSound clash='old'/>");
    write (sounds.getChildFile ("Clash.xml"), "<TamborixSound clash='new'/>");
    // Only .xml files move, so the wav and its folder remain in "Sounds_".
    write (legacy.getChildFile ("Loops/kick.wav"), "RIFF....WAVE");
    // Names that the plain rule would leave empty or below "Factory", where nothing lists them.
    write (legacy.getChildFile ("Cat__.xml"), "<TamborixSound cat='1'/>");
    // The file lands directly in Sounds rather than below "Factory".
    write (legacy.getChildFile ("Factory/Hat.xml"), "<TamborixSound hat='1'/>");
    // A nameless file stays at the top level.
    write (root.getChildFile (".xml"), "<Parameters nameless='1'/>");
    ASSERT_TRUE (legacy.getChildFile ("Empty").createDirectory());
    // Links: the tidying must neither reach through them nor loop.
    write (outside.getChildFile ("Zevedi.xml"), zevedi);
    write (outside.getChildFile ("Top.xml"), "<TamborixSound outside='1'/>");
    link (kits.getChildFile ("Outside"), outside.getFullPathName());
    link (legacy.getChildFile ("Outside"), outside.getFullPathName());
    link (kits.getChildFile ("Mine/loop"), "../..");

    PresetManager::migratePresetFolders();

    // No "Sounds/Factory" or "Kits/Factory/Default" entries are expected: their only files were
    // factory copies, and the emptied folders are removed. Kits/Factory stays because notes.txt is
    // not a preset.
    juce::StringArray expected {
        "Kits/",
        "Kits/Default/",
        "Kits/Default/DnB Kit 01.xml = <Parameters edited='1'/>",
        "Kits/Diff.xml = <Parameters diff='kits'/>",
        "Kits/Factory/",
        "Kits/Factory/notes.txt = keep me",
        "Kits/Mine/",
        "Kits/Mine/loop ->",
        "Kits/Mine/My Zevedi.xml = " + zevedi.toString(),
        "Kits/Mine/Zevedi.xml = <Parameters mine='1'/>",
        "Kits/Old.xml = <Parameters old='1'/>",
        "Kits/Outside ->",
        "Kits/Same.xml = <Parameters same='1'/>",
        "Kits/Taken 2.xml = <Parameters saved='factory'/>",
        "Kits/Taken.xml = <Parameters saved='user'/>",
        "Sounds/",
        "Sounds/B__C.xml = <TamborixSound c='1'/>",
        "Sounds/Cat__.xml = <TamborixSound cat='1'/>",
        "Sounds/Hat.xml = <TamborixSound hat='1'/>",
        ".xml = <Parameters nameless='1'/>",
        "Sounds/Clash.xml = <TamborixSound clash='new'/>",
        "Sounds/Kicks/",
        "Sounds/Kicks/Kick 09.xml = <TamborixSound k='9'/>",
        "Sounds/Snare X.xml = <TamborixSound s='x'/>",
        "Sounds_/",
        "Sounds_/Clash.xml = <TamborixSound clash='old'/>",
        "Sounds_/Loops/",
        "Sounds_/Loops/kick.wav = RIFF....WAVE",
        "Sounds_/Outside ->",
        "Diff.xml = <Parameters diff='top'/>",
    };
    expected.sort (false);
    EXPECT_EQ (listing (root), expected) << listing (root).joinIntoString ("\n");
    const juce::StringArray outsideFiles { "Top.xml = <TamborixSound outside='1'/>", "Zevedi.xml = " + zevedi.toString() };
    EXPECT_EQ (listing (outside), outsideFiles);

    const auto afterFirstRun = listing (root);
    // A second run on the tidied tree must change nothing.
    PresetManager::migratePresetFolders();
    EXPECT_EQ (listing (root), afterFirstRun);

    // Paths that differ only in case name the same file.
    PresetManager::moveFileIfNeeded (kits.getChildFile ("Old.xml"), kits.getChildFile ("OLD.xml"));
    // The listing still spells "Old.xml" as before, so the move neither renamed nor deleted the
    // file.
    EXPECT_EQ (listing (root), afterFirstRun);

    // Once nothing but emptied folders remains, the old sounds folder goes.
    ASSERT_TRUE (legacy.getChildFile ("Clash.xml").deleteFile());
    ASSERT_TRUE (legacy.getChildFile ("Loops/kick.wav").deleteFile());
    ASSERT_TRUE (legacy.getChildFile ("Outside").deleteFile());
    PresetManager::migratePresetFolders();
    EXPECT_FALSE (legacy.exists());
    // Deleting the link removed only the link itself.
    EXPECT_TRUE (outside.getChildFile ("Top.xml").existsAsFile());
}

TEST (PresetMigration, MissingPresetsFolderIsLeftMissing)
{
    ASSERT_FALSE (PresetManager::getPresetsFolder().exists());

    PresetManager::migratePresetFolders();

    EXPECT_FALSE (PresetManager::getPresetsFolder().exists());
    // The migration does not create the application data folder either.
    EXPECT_FALSE (tamborix::getApplicationDataFolder().exists());
}

TEST (PresetMigration, FactoryCopyTestComparesNameThenSizeThenBytes)
{
    const auto folder = PresetManager::getPresetsFolder().getChildFile ("Kits");
    ASSERT_TRUE (folder.getFullPathName().startsWith (juce::String (tamborixTestHome())));
    const auto zevedi = factoryBytes ("Default__Zevedi.xml");
    ASSERT_GT (zevedi.getSize(), 0u);

    auto oneByteChanged = zevedi;
    // Flipping the low bit of the middle byte keeps the size equal, so only the byte comparison
    // can tell this apart from the original.
    static_cast<char*> (oneByteChanged.getData())[zevedi.getSize() / 2] ^= 1;
    auto oneByteLonger = zevedi;
    // The extra newline changes only the size.
    oneByteLonger.append ("\n", 1);

    struct Case
    {
        const char* reason;
        const char* name;
        juce::MemoryBlock bytes;
        bool isCopy;
    };
    const Case cases[] = {
        { "short name, same bytes", "Zevedi.xml", zevedi, true },
        { "stored name, same bytes", "Default__Zevedi.xml", zevedi, true },
        { "name in other case", "zevedi.xml", zevedi, false },
        { "another factory kit's name", "Trap 01.xml", zevedi, false },
        { "one byte changed", "Zevedi.xml", oneByteChanged, false },
        { "one byte longer", "Zevedi.xml", oneByteLonger, false },
        { "empty", "Zevedi.xml", {}, false },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own folder named after its reason, so no file overwrites another.
        const auto file = folder.getChildFile (c.reason).getChildFile (c.name);
        write (file, c.bytes);
        EXPECT_EQ (PresetManager::isFactoryPresetCopy (file), c.isCopy) << c.reason;
    }

    // A missing file is never treated as a copy.
    EXPECT_FALSE (PresetManager::isFactoryPresetCopy (folder.getChildFile ("missing/Zevedi.xml")));
}

TEST (PresetMigration, NamesStartingWithATildeStayInsideThePresetsFolder)
{
    const auto root = PresetManager::getPresetsFolder();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto workingFolder = home.getChildFile ("cwd");
    ASSERT_TRUE (workingFolder.createDirectory());
    const auto previousWorkingFolder = juce::File::getCurrentWorkingDirectory();
    // A known, empty working folder would reveal any "~name" that fell back to the working folder;
    // the check further down relies on it.
    ASSERT_TRUE (workingFolder.setAsCurrentWorkingDirectory());

    // "~name" reads as another user's home folder (or, without such a user, the working folder)
    // and "~" as our own, wherever a path is built from a name instead of joined as text.
    write (root.getChildFile ("Kits").getChildFile ("Mine.xml"), "<Parameters mine='1'/>");
    // These paths are joined as text, so every fixture lands inside the presets folder.
    write (juce::File (root.getFullPathName() + "/~Old Kit.xml"), "<Parameters old='1'/>");
    write (juce::File (root.getFullPathName() + "/Sounds_/~Snare.xml"), "<TamborixSound s='1'/>");
    write (juce::File (root.getFullPathName() + "/Sounds_/Cat__~Clap.xml"), "<TamborixSound c='1'/>");
    write (juce::File (root.getFullPathName() + "/Sounds_/~nosuchuser/Hat.xml"), "<TamborixSound h='1'/>");
    write (juce::File (root.getFullPathName() + "/Sounds_/~/Kick.xml"), "<TamborixSound k='1'/>");
    // This file is below Factory and has no factory bytes, so it moves up to Kits/~Edited.xml.
    write (juce::File (root.getFullPathName() + "/Kits/Factory/~Edited.xml"), "<Parameters e='1'/>");

    PresetManager::migratePresetFolders();
    // The working folder is restored before the checks, so later tests start where they expect
    // even when a check fails.
    ASSERT_TRUE (previousWorkingFolder.setAsCurrentWorkingDirectory());

    juce::StringArray expected {
        "Kits/",
        "Kits/Mine.xml = <Parameters mine='1'/>",
        "Kits/~Old Kit.xml = <Parameters old='1'/>",
        "Kits/~Edited.xml = <Parameters e='1'/>",
        "Sounds/",
        "Sounds/~Snare.xml = <TamborixSound s='1'/>",
        "Sounds/~Clap.xml = <TamborixSound c='1'/>",
        "Sounds/~nosuchuser/",
        "Sounds/~nosuchuser/Hat.xml = <TamborixSound h='1'/>",
        "Sounds/~/",
        "Sounds/~/Kick.xml = <TamborixSound k='1'/>",
    };
    expected.sort (false);
    EXPECT_EQ (listing (root), expected) << listing (root).joinIntoString ("\n");
    EXPECT_EQ (listing (workingFolder), juce::StringArray());
    // "~/Kick.xml" read as a home path would have landed here.
    EXPECT_FALSE (home.getChildFile ("Kick.xml").exists());
}

TEST (PresetMigration, APipeWhereAFileWouldGoIsNeverOpened)
{
    // Empty sources: a pipe reports the same size, so only the contents could tell them apart.
    const auto root = PresetManager::getPresetsFolder();
    // The sources are empty, so their size matches that of a pipe.
    write (root.getChildFile ("Old.xml"), juce::MemoryBlock());
    write (root.getChildFile ("Sounds_/Hat.xml"), juce::MemoryBlock());
    ASSERT_TRUE (root.getChildFile ("Kits").createDirectory());
    ASSERT_TRUE (root.getChildFile ("Sounds").createDirectory());
    // Each destination path is occupied by a FIFO instead of a file.
    ASSERT_EQ (mkfifo (root.getChildFile ("Kits/Old.xml").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (mkfifo (root.getChildFile ("Sounds/Hat.xml").getFullPathName().toRawUTF8(), 0644), 0);

    PresetManager::migratePresetFolders();

    // Both sources remain in place, so neither was taken as a duplicate of the pipe and deleted.
    EXPECT_TRUE (root.getChildFile ("Old.xml").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Sounds_/Hat.xml").existsAsFile());
}
