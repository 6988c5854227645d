/*
 * Tests the preset catalogue. getAllPresetPaths returns slash-separated names such as
 * "Kits/Factory/Default/Zevedi", sorted ignoring case, and buildPresetTree turns them into
 * PresetItem folders and presets below a root named "Presets". The first test runs with no user
 * presets folder, so it sees only factory entries. The second writes user files, odd names and
 * symbolic links and checks that each joins the catalogue exactly once. The third drives
 * addPresetPath and sortPresetTree directly to show how a path splits into nodes.
 */
#include "state/PresetManager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
void writePreset (const juce::File& file)
{
    // An ASSERT in a void helper returns only from the helper, so the calling test keeps running
    // after a failed write.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<Parameters/>"));
}

void link (const juce::File& linkFile, const juce::String& target)
{
    // The target string is stored as given, so a relative target such as ".." resolves from the
    // link's own folder.
    ASSERT_TRUE (juce::File::createSymbolicLink (linkFile, target, false)) << linkFile.getFullPathName();
}

/** The children of a node as the menu shows them, lower-cased so that names differing only in
    case (whose order is not defined) still compare: "name/" for a folder, "name" for a preset. */
juce::StringArray describeChildren (const PresetItem& node)
{
    // Each folder ends in "/" and each preset does not, so a folder and a preset of the same name
    // stay distinct in the list.
    juce::StringArray names;
    for (const auto& child : node.children)
        names.add (child.name.toLowerCase() + (child.isFolder ? "/" : ""));
    return names;
}

const PresetItem& child (const PresetItem& node, const juce::String& name, bool isFolder)
{
    // The match is exact and case-sensitive on both the name and the kind, so "Drums" and "drums"
    // are found separately.
    for (const auto& c : node.children)
        if (c.name == name && c.isFolder == isFolder)
            return c;

    // On a miss the failure is recorded and an empty item is returned, so chained lookups keep
    // running instead of stopping the test.
    ADD_FAILURE() << "no " << (isFolder ? "folder " : "preset ") << name << " in " << node.name;
    // It is static so that the returned reference outlives the call.
    static const PresetItem missing;
    return missing;
}

const PresetItem& folder (const PresetItem& node, const juce::String& name) { return child (node, name, true); }
const PresetItem& preset (const PresetItem& node, const juce::String& name) { return child (node, name, false); }

juce::StringArray strings (std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (auto* item : items)
        result.add (item);
    return result;
}

void expectSortedIgnoringCase (const juce::StringArray& list)
{
    // Checking each adjacent pair proves the whole order. Equal neighbours compare as 0 and pass,
    // so names differing only in case may come in either order.
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LE (list[i - 1].compareIgnoreCase (list[i]), 0) << list[i - 1] << " before " << list[i];
}
} // namespace

TEST (PresetCatalogue, FactoryPresetsAloneFillTheKitAndSoundCategories)
{
    ASSERT_FALSE (PresetManager::getPresetsFolder().exists());

    const auto paths = PresetManager::getAllPresetPaths();

    // 44 paths are expected, made of 33 kits and 11 sounds. The prefix counts below confirm the
    // split, since a path outside both prefixes would leave their sum short of 44.
    ASSERT_EQ (paths.size(), 44);
    int kits = 0, sounds = 0;
    for (const auto& path : paths)
    {
        kits += path.startsWith ("Kits/Factory/") ? 1 : 0;
        sounds += path.startsWith ("Sounds/Factory/") ? 1 : 0;
    }
    EXPECT_EQ (kits, 33);
    EXPECT_EQ (sounds, 11);
    for (auto* path : { "Kits/Factory/Default/Zevedi", "Kits/Factory/Default/Tech kit 01",
                        "Kits/Factory/QXV/Dirt Punch [qxv]", "Sounds/Factory/Kicks/Kick 01",
                        "Sounds/Factory/Hihats/Hat Open 01" })
        EXPECT_TRUE (paths.contains (path)) << path;
    expectSortedIgnoringCase (paths);

    const auto root = PresetManager::buildPresetTree();
    EXPECT_EQ (root.name, "Presets");
    EXPECT_TRUE (root.isFolder);
    // Comparing lower-cased names keeps the check independent of how "Kits" and "Sounds" are
    // cased.
    EXPECT_EQ (describeChildren (root), strings ({ "kits/", "sounds/" }));

    const auto& kitFactory = folder (folder (root, "Kits"), "Factory");
    EXPECT_EQ (describeChildren (folder (root, "Kits")), strings ({ "factory/" }));
    EXPECT_EQ (describeChildren (kitFactory), strings ({ "default/", "qxv/" }));
    EXPECT_EQ (describeChildren (folder (folder (root, "Sounds"), "Factory")),
               strings ({ "hihats/", "kicks/", "rimshots/", "snares/" }));

    const auto& defaults = folder (kitFactory, "Default");
    // Default holds 29 presets and no folders. The strict less-than between neighbours also proves
    // that no two of its names are equal ignoring case.
    EXPECT_EQ (defaults.children.size(), 29u);
    for (size_t i = 0; i < defaults.children.size(); ++i)
    {
        EXPECT_FALSE (defaults.children[i].isFolder);
        EXPECT_EQ (defaults.children[i].path, "Kits/Factory/Default/" + defaults.children[i].name);
        if (i > 0)
            EXPECT_LT (defaults.children[i - 1].name.compareIgnoreCase (defaults.children[i].name), 0);
    }
    // The bracketed suffix is part of the name, so it appears unchanged in the path.
    EXPECT_EQ (preset (folder (kitFactory, "QXV"), "Elektro [qxv]").path, "Kits/Factory/QXV/Elektro [qxv]");
}

TEST (PresetCatalogue, UserFilesJoinTheFactoryPresetsOnceEachWithoutHidingAnything)
{
    const auto presets = PresetManager::getPresetsFolder();
    const auto kits = PresetManager::getKitsFolder();
    // This folder lies outside the presets folder and is reached only through the "Shared" link
    // made below.
    const auto outside = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("shared");

    writePreset (kits.getChildFile ("Drums/Big.xml"));
    writePreset (kits.getChildFile ("drums/Small.xml"));            // differs from Drums only in case
    writePreset (presets.getChildFile ("Old.xml"));                 // the older top-level layout
    // The count checked further down shows that this file merges with the factory kit into one
    // entry.
    writePreset (kits.getChildFile ("Factory/Default/Zevedi.xml")); // same path string as the factory kit
    writePreset (kits.getChildFile ("A.xml"));
    writePreset (kits.getChildFile ("A/B.xml"));
    writePreset (kits.getChildFile ("Factory.xml"));                // beside the factory folder
    writePreset (PresetManager::getSoundsFolder().getChildFile ("Mine/Snappy.xml"));
    writePreset (outside.getChildFile ("Ext.xml"));
    // An empty base name yields no path, so no user entry is expected for either ".xml" file.
    writePreset (kits.getChildFile (".xml"));                       // no name: loading finds nothing
    writePreset (presets.getChildFile (".xml"));
    ASSERT_TRUE (kits.getChildFile ("Notes.txt").replaceWithText ("not a preset"));
    // Neither file appears in the expected list: "Notes.txt" is not XML, and "Loud.XML" shows that
    // the extension match is case-sensitive.
    ASSERT_TRUE (kits.getChildFile ("Loud.XML").replaceWithText ("<Parameters/>"));
    link (kits.getChildFile ("Shared"), outside.getFullPathName());
    // The link points back to Kits and forms a cycle. The exact count below shows that the scan
    // does not list its contents again.
    link (kits.getChildFile ("Drums/loop"), "..");

    const auto paths = PresetManager::getAllPresetPaths();

    // "Kits/Old" comes from the top-level Old.xml, so the older layout is listed under Kits.
    // "Kits/Shared/Ext" shows that a link to a folder outside is followed.
    const auto user = strings ({ "Kits/A", "Kits/A/B", "Kits/Drums/Big", "Kits/drums/Small", "Kits/Factory",
                                 "Kits/Old", "Kits/Shared/Ext", "Sounds/Mine/Snappy" });
    // Listing the ".xml" files, the loop or the skipped files would push the count above 44 + 8.
    EXPECT_EQ (paths.size(), 44 + user.size()) << paths.joinIntoString ("\n");
    for (const auto& path : user)
        EXPECT_TRUE (paths.contains (path)) << path;
    EXPECT_EQ (std::count (paths.begin(), paths.end(), juce::String ("Kits/Factory/Default/Zevedi")), 1);
    expectSortedIgnoringCase (paths);

    const auto root = PresetManager::buildPresetTree();
    const auto& kitsNode = folder (root, "Kits");

    // Folders come first and presets after, each group in case-insensitive order. "A" and
    // "Factory" appear both as a folder and as a preset, and "Drums" and "drums" remain two
    // folders.
    EXPECT_EQ (describeChildren (kitsNode),
               strings ({ "a/", "drums/", "drums/", "factory/", "shared/", "a", "factory", "old" }));
    EXPECT_EQ (preset (kitsNode, "A").path, "Kits/A");
    EXPECT_TRUE (preset (kitsNode, "A").children.empty());
    EXPECT_EQ (preset (folder (kitsNode, "A"), "B").path, "Kits/A/B");
    EXPECT_EQ (preset (kitsNode, "Factory").path, "Kits/Factory");
    EXPECT_EQ (preset (kitsNode, "Old").path, "Kits/Old");
    EXPECT_EQ (preset (folder (kitsNode, "Drums"), "Big").path, "Kits/Drums/Big");
    EXPECT_EQ (preset (folder (kitsNode, "drums"), "Small").path, "Kits/drums/Small");
    EXPECT_EQ (preset (folder (kitsNode, "Shared"), "Ext").path, "Kits/Shared/Ext");

    const auto& factory = folder (kitsNode, "Factory");
    EXPECT_EQ (describeChildren (factory), strings ({ "default/", "qxv/" }));
    // The user's Factory/Default/Zevedi merges in, so the folder still holds exactly 29 children.
    EXPECT_EQ (folder (factory, "Default").children.size(), 29u);
    EXPECT_EQ (preset (folder (factory, "Default"), "Zevedi").path, "Kits/Factory/Default/Zevedi");

    EXPECT_EQ (describeChildren (folder (root, "Sounds")), strings ({ "factory/", "mine/" }));
}

TEST (PresetCatalogue, AddPresetPathSplitsAtSlashesOnlyAndKeepsFoldersApartFromPresets)
{
    PresetItem root;
    root.name = "Presets";
    root.isFolder = true;

    // A folder made before a preset of the same name must not swallow it, nor the other way round.
    for (auto* path : { "Kits/A/B", "Kits/A", "Kits/A", "Kits/A/C", "Kits/x/", "Kits//y", "Kits/AC\\DC", "" })
        PresetManager::addPresetPath (root, path);
    // Order is checked only after this call; the empty-named folder, shown as "/", sorts first
    // among the folders.
    PresetManager::sortPresetTree (root);

    ASSERT_EQ (describeChildren (root), strings ({ "kits/" }));
    const auto& kits = root.children[0];
    EXPECT_EQ (describeChildren (kits), strings ({ "/", "a/", "x/", "a", "ac\\dc" }));
    EXPECT_EQ (describeChildren (folder (kits, "A")), strings ({ "b", "c" }));
    EXPECT_EQ (preset (kits, "A").path, "Kits/A");
    EXPECT_EQ (preset (kits, "AC\\DC").path, "Kits/AC\\DC");
    EXPECT_EQ (preset (folder (kits, "x"), "").path, "Kits/x/");
    EXPECT_EQ (preset (folder (kits, ""), "y").path, "Kits//y");
}
