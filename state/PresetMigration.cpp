#include "PresetManager.h"
#include "FactoryPresetTable.h"

#include "FileAccess.h"
#include "PresetPaths.h"
#include "SafeXml.h"

#include <cstring>

// The presets folder is tidied at every start. Everything here looks at the disk only, keeps no
// record of having run, never overwrites a file and never follows a symbolic link: a link inside
// the presets folder must not let the tidying move or delete what lies outside it, and a link
// cycle must not hang the construction of every instance. Targets are joined from names as text
// (getChildFile reads a name starting with "~" as a home folder) and must lie inside the folder
// they are meant for; a pipe or device where a target would go is never opened.

namespace
{
using tamborix::isPlainFile;
using tamborix::isPlainFolder;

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
    juce::MemoryBlock first, second;
    return a.getSize() == b.getSize()
           && tamborix::readRegularFile (a, tamborix::maxDocumentBytes, first)
           && tamborix::readRegularFile (b, tamborix::maxDocumentBytes, second)
           && first == second;
}

/** The path of file below folder (which it lies in), without ".xml". */
juce::String nameBelow (const juce::File& folder, const juce::File& file)
{
    return file.getRelativePathFrom (folder).dropLastCharacters (4);
}

/** Moves file below another folder, under the name a save of relativeName would store (so the
    catalogue lists it as that name). A name that would be refused, or a target that would not lie
    inside that folder, leaves the file where it is; so does a target taken by another file, unless
    takeFreeName lets the file go under a free name beside it (" 2", " 3" ...). */
void moveBelow (const juce::File& file, const juce::File& folder, const juce::String& relativeName, bool takeFreeName = false)
{
    const auto components = tamborix::storedPresetComponents (relativeName);
    auto target = tamborix::presetFileInside (folder, components);

    if (takeFreeName && tamborix::somethingExistsAt (target) && ! (isPlainFile (target) && haveSameContent (file, target)))
        target = tamborix::presetFileInside (folder, tamborix::freePresetComponents (folder, components));

    if (target != juce::File())
        PresetManager::moveFileIfNeeded (file, target);
}

/** An older version saved edits of a factory preset into "Factory" below the kits or sounds
    folder. Unchanged copies go; the user's own files move to the same place without the
    "Factory" component, where a save of a factory path goes now, under a free name when another
    file already sits there. Non-preset files and whatever cannot move stay, so nothing the user
    made is lost. */
void tidyLegacyFactoryFolder (const juce::File& parent)
{
    const auto legacy = parent.getChildFile ("Factory");

    if (! isPlainFolder (parent) || ! isPlainFolder (legacy))
        return;

    for (const auto& file : findPresetFilesWithoutLinks (legacy, true))
    {
        if (PresetManager::isFactoryPresetCopy (file))
        {
            file.deleteFile();
            continue;
        }

        // The stored name drops leading "Factory" folders, so a "Factory" inside the legacy one
        // is not moved into the legacy folder again. Left here, the file could never be listed or
        // loaded, so a name already taken gives way to a free one.
        moveBelow (file, parent, nameBelow (legacy, file), true);
    }

    removeEmptyFolders (legacy);
}

/** Where a sound from the old "Sounds_" folder belongs, relative to "Sounds": the same
    sub-folder, and the name without a leading "Category__" (unless nothing would be left). */
juce::String targetForLegacySound (const juce::File& legacy, const juce::File& file)
{
    auto base = file.getFileNameWithoutExtension();
    if (base.fromFirstOccurrenceOf ("__", false, false).isNotEmpty())
        base = base.fromFirstOccurrenceOf ("__", false, false);

    const auto below = file.getParentDirectory().getRelativePathFrom (legacy);
    return file.getParentDirectory() == legacy ? base : below + juce::File::getSeparatorString() + base;
}

void moveLegacySounds (const juce::File& root)
{
    const auto legacy = root.getChildFile ("Sounds_");

    if (! isPlainFolder (legacy))
        return;

    for (const auto& file : findPresetFilesWithoutLinks (legacy, true))
        moveBelow (file, root.getChildFile ("Sounds"), targetForLegacySound (legacy, file));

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
        moveBelow (file, root.getChildFile ("Kits"), nameBelow (root, file));

    moveLegacySounds (root);
}

void PresetManager::moveFileIfNeeded (const juce::File& source, const juce::File& target)
{
    if (target.getFullPathName().isEmpty() || source.getFullPathName().compareIgnoreCase (target.getFullPathName()) == 0)
        return;

    target.getParentDirectory().createDirectory();

    // Whatever already sits at the target is never replaced: an equal file makes the source
    // redundant, anything else leaves both where they are.
    if (tamborix::somethingExistsAt (target))
    {
        if (isPlainFile (target) && haveSameContent (source, target))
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
            if (! tamborix::readRegularFile (file, count, contents))
                return false;

            haveRead = true;
        }

        if (contents.getSize() == (size_t) count && std::memcmp (contents.getData(), data, (size_t) count) == 0)
            return true;
    }

    return false;
}
