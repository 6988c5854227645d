#include "PresetManager.h"
#include "FactoryPresetTable.h"

#include <cstring>

#include <sys/stat.h>

// The presets folder is tidied at every start. Everything here looks at the disk only, keeps no
// record of having run, never overwrites a file and never follows a symbolic link: a link inside
// the presets folder must not let the tidying move or delete what lies outside it, and a link
// cycle must not hang the construction of every instance.

namespace
{
bool hasFileType (const juce::File& file, mode_t type)
{
    struct stat info {};
    return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

/** A regular file that is not a symbolic link (nor a pipe or device that a read could block on). */
bool isPlainFile (const juce::File& file) { return hasFileType (file, S_IFREG); }

/** A directory that is not a symbolic link. */
bool isPlainFolder (const juce::File& folder) { return hasFileType (folder, S_IFDIR); }

bool somethingExistsAt (const juce::File& file)
{
    struct stat info {};
    return lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::Array<juce::File> findPresetFilesWithoutLinks (const juce::File& folder, bool recursive)
{
    juce::Array<juce::File> found;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, recursive, "*.xml",
                                                   juce::File::FollowSymlinks::no))
        if (isPlainFile (file))
            found.add (file);

    return found;
}

/** Removes the empty folders below folder, deepest first, then folder itself when it has become
    empty. Files of any kind, and links, stay where they are. Returns true when folder is gone. */
bool removeEmptyFolders (const juce::File& folder)
{
    bool isEmpty = true;

    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no))
        if (! (isPlainFolder (child) && removeEmptyFolders (child)))
            isEmpty = false;

    return isEmpty && folder.deleteFile();
}

bool haveSameContent (const juce::File& a, const juce::File& b)
{
    if (a.getSize() != b.getSize())
        return false;

    juce::MemoryBlock first, second;
    return a.loadFileAsData (first) && b.loadFileAsData (second) && first == second;
}

/** An older version saved edits of a factory preset into "Factory" below the kits or sounds
    folder. Unchanged copies go; the user's own files move to the same place without the
    "Factory" component, where a save of a factory path goes now, unless a file already sits
    there. Non-preset files and whatever cannot move stay, so nothing the user made is lost. */
void tidyLegacyFactoryFolder (const juce::File& parent)
{
    const auto legacy = parent.getChildFile ("Factory");

    if (! isPlainFolder (parent) || ! isPlainFolder (legacy))
        return;

    const auto legacyPrefix = legacy.getFileName() + juce::File::getSeparatorString();

    for (const auto& file : findPresetFilesWithoutLinks (legacy, true))
    {
        if (PresetManager::isFactoryPresetCopy (file))
        {
            file.deleteFile();
            continue;
        }

        // A "Factory" folder inside the legacy one would otherwise be moved into the legacy folder.
        auto relative = file.getRelativePathFrom (legacy);
        while (relative.startsWith (legacyPrefix))
            relative = relative.substring (legacyPrefix.length());

        PresetManager::moveFileIfNeeded (file, parent.getChildFile (relative));
    }

    removeEmptyFolders (legacy);
}

/** Where a sound from the old "Sounds_" folder belongs: the same sub-folder below "Sounds", and
    the name without a leading "Category__". */
juce::File targetForLegacySound (const juce::File& root, const juce::File& legacy, const juce::File& file)
{
    const auto relative = file.getRelativePathFrom (legacy);
    const auto separator = juce::File::getSeparatorString();
    const auto folder = relative.contains (separator) ? relative.upToLastOccurrenceOf (separator, false, false)
                                                      : juce::String();

    auto base = file.getFileNameWithoutExtension();
    if (base.contains ("__"))
        base = base.fromFirstOccurrenceOf ("__", false, false);

    auto target = root.getChildFile ("Sounds");
    if (folder.isNotEmpty())
        target = target.getChildFile (folder);

    return target.getChildFile (base + ".xml");
}

void moveLegacySounds (const juce::File& root)
{
    const auto legacy = root.getChildFile ("Sounds_");

    if (! isPlainFolder (legacy))
        return;

    for (const auto& file : findPresetFilesWithoutLinks (legacy, true))
        PresetManager::moveFileIfNeeded (file, targetForLegacySound (root, legacy, file));

    // Only emptied folders go: a sample or any other file kept there stays with its folders.
    removeEmptyFolders (legacy);
}
} // namespace

void PresetManager::migratePresetFolders()
{
    const auto root = getPresetsFolder();

    if (root.getFullPathName().isEmpty() || ! root.isDirectory())
        return;

    tidyLegacyFactoryFolder (root.getChildFile ("Kits"));
    tidyLegacyFactoryFolder (root.getChildFile ("Sounds"));

    for (const auto& file : findPresetFilesWithoutLinks (root, true))
        if (isFactoryPresetCopy (file))
            file.deleteFile();

    for (const auto& file : findPresetFilesWithoutLinks (root, false))
        moveFileIfNeeded (file, root.getChildFile ("Kits").getChildFile (file.getFileName()));

    moveLegacySounds (root);
}

void PresetManager::moveFileIfNeeded (const juce::File& source, const juce::File& target)
{
    if (source.getFullPathName().compareIgnoreCase (target.getFullPathName()) == 0)
        return;

    target.getParentDirectory().createDirectory();

    // Whatever already sits at the target is never replaced: an equal file makes the source
    // redundant, anything else leaves both where they are.
    if (somethingExistsAt (target))
    {
        if (target.existsAsFile() && haveSameContent (source, target))
            source.deleteFile();

        return;
    }

    source.moveFileTo (target);
}

bool PresetManager::isFactoryPresetCopy (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto size = file.getSize();

    // Name first and size next, so the many user files that cannot be copies are never read.
    juce::MemoryBlock contents;
    bool haveRead = false;

    for (int i = 0; i < tamborix::factory_table::size(); ++i)
    {
        const auto stored = tamborix::factory_table::storedName (i);

        if (! stored.endsWith (".xml"))
            continue;

        const auto shortName = stored.fromLastOccurrenceOf ("__", false, false);

        if (name != stored && name != shortName)
            continue;

        int count = 0;
        const auto* data = tamborix::factory_table::document (i, count);

        if (data == nullptr || count <= 0 || (juce::int64) count != size)
            continue;

        if (! haveRead)
        {
            if (! file.loadFileAsData (contents))
                return false;

            haveRead = true;
        }

        if (contents.getSize() == (size_t) count && std::memcmp (contents.getData(), data, (size_t) count) == 0)
            return true;
    }

    return false;
}
