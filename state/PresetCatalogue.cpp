#include "PresetManager.h"
#include "FactoryPresetTable.h"
#include "FileAccess.h"
#include "PresetPaths.h"
#include "SafeXml.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace
{
/** A directory's identity, so a folder reached again through a symbolic link is recognised. */
using FolderIdentity = std::pair<dev_t, ino_t>;

bool getFolderIdentity (const juce::File& folder, FolderIdentity& identity)
{
    struct stat info {};

    if (stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;

    identity = { info.st_dev, info.st_ino };
    return true;
}

bool isPresetFileName (const juce::String& name)
{
    // The platform's own case rules: on Linux "X.XML" is not a preset file.
    return name.matchesWildcard ("*.xml", ! juce::File::areFileNamesCaseSensitive());
}

/** Every "*.xml" file below folder. Symbolic links are followed (a user may link a shared folder
    into the kits folder), but each real folder is scanned once, so a link back to an ancestor or
    a web of links can neither hang the menu nor make it explode. */
juce::Array<juce::File> findPresetFilesFollowingLinks (const juce::File& folder)
{
    juce::Array<juce::File> found;
    std::set<FolderIdentity> visited;
    std::vector<juce::File> pending { folder };

    while (! pending.empty())
    {
        const auto current = pending.back();
        pending.pop_back();

        FolderIdentity identity;
        if (! getFolderIdentity (current, identity) || ! visited.insert (identity).second)
            continue;

        std::vector<juce::File> linkedFolders, plainFolders;

        for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto& file = entry.getFile();

            if (entry.isDirectory())
                (file.isSymbolicLink() ? linkedFolders : plainFolders).push_back (file);
            else if (isPresetFileName (file.getFileName()))
                found.add (file);
        }

        // Popped last-in first-out: real sub-folders are scanned before linked ones, so a folder
        // that is both present and linked to is listed under its real path.
        pending.insert (pending.end(), linkedFolders.rbegin(), linkedFolders.rend());
        pending.insert (pending.end(), plainFolders.rbegin(), plainFolders.rend());
    }

    return found;
}

juce::String factoryEntryPath (const juce::String& storedName, const juce::String& text)
{
    const auto hasSound = text.containsIgnoreCase ("<TamborixSound");
    const auto hasKit = text.containsIgnoreCase ("<Parameters");

    const auto isSound = hasSound != hasKit ? hasSound
                                            : storedName.contains ("__") && ! storedName.containsIgnoreCase ("Kit");

    const auto base = storedName.upToLastOccurrenceOf (".", false, false).replace ("__", "/");
    return juce::String (isSound ? "Sounds" : "Kits") + "/Factory/" + base;
}

void addFactoryPresetPaths (juce::StringArray& list)
{
    for (int i = 0; i < tamborix::factory_table::size(); ++i)
    {
        const auto storedName = tamborix::factory_table::storedName (i);

        if (! storedName.endsWith (".xml"))
            continue;

        const auto text = tamborix::factory_table::documentText (i);

        if (text.isEmpty() || tamborix::parseUntrustedXml (text) == nullptr)
            continue;

        list.addIfNotAlreadyThere (factoryEntryPath (storedName, text));
    }
}

/** A file that loading would read under the path the catalogue gives it: a regular file (or a
    link to one) of a size loading reads, whose relative path the preset-name rule keeps as it
    is. */
bool loadsAsListed (const juce::File& file, const juce::String& relativePath)
{
    return tamborix::isRegularFile (file) && file.getSize() <= tamborix::maxDocumentBytes
           && tamborix::namesItsOwnFile (relativePath);
}
} // namespace

void PresetManager::collectPresetFiles (juce::StringArray& list, const juce::File& folder, const juce::String& prefix)
{
    if (! folder.exists())
        return;

    for (const auto& file : findPresetFilesFollowingLinks (folder))
    {
        const auto relative = file.getRelativePathFrom (folder).dropLastCharacters (4);
        const auto path = prefix + "/" + relative;

        // A user file below "Factory" would be listed under a path that names an embedded preset;
        // the embedded ones are listed on their own.
        if (loadsAsListed (file, relative) && ! tamborix::isFactoryPresetPath (path))
            list.add (path);
    }
}

juce::StringArray PresetManager::getAllPresetPaths()
{
    juce::StringArray list;

    collectPresetFiles (list, getKitsFolder(), "Kits");
    collectPresetFiles (list, getSoundsFolder(), "Sounds");

    const auto presetsFolder = getPresetsFolder();
    if (presetsFolder.isDirectory())
        for (const auto& file : presetsFolder.findChildFiles (juce::File::findFiles, false, "*.xml"))
            if (const auto name = file.getFileName().dropLastCharacters (4); loadsAsListed (file, name))
                list.add ("Kits/" + name);

    addFactoryPresetPaths (list);

    list.sort (true);
    return list;
}

PresetItem PresetManager::buildPresetTree()
{
    PresetItem root;
    root.name = "Presets";
    root.isFolder = true;

    for (const auto& path : getAllPresetPaths())
        addPresetPath (root, path);

    sortPresetTree (root);
    return root;
}

void PresetManager::addPresetPath (PresetItem& root, const juce::String& path)
{
    juce::StringArray components;
    components.addTokens (path, tamborix::presetPathSeparators(), "");

    auto* node = &root;

    for (int k = 0; k < components.size(); ++k)
    {
        // A folder and a preset may share a name ("Factory.xml" beside the folder "Factory"):
        // only a final component is a preset, so each finds its own kind and both stay visible.
        const auto isLast = k == components.size() - 1;
        const auto& component = components[k];

        auto& children = node->children;
        auto match = std::find_if (children.begin(), children.end(), [&] (const PresetItem& child)
        {
            return child.isFolder != isLast && child.name == component;
        });

        if (match == children.end())
        {
            PresetItem item;
            item.name = component;
            item.isFolder = ! isLast;
            item.path = isLast ? path : juce::String();
            children.push_back (std::move (item));
            match = std::prev (children.end());
        }

        node = &*match;
    }
}

bool PresetManager::comparePresetItems (const PresetItem& a, const PresetItem& b)
{
    if (a.isFolder != b.isFolder)
        return a.isFolder;

    return a.name.compareIgnoreCase (b.name) < 0;
}

void PresetManager::sortPresetTree (PresetItem& node)
{
    std::sort (node.children.begin(), node.children.end(), comparePresetItems);

    for (auto& child : node.children)
        if (child.isFolder)
            sortPresetTree (child);
}
