#pragma once

#include <juce_core/juce_core.h>

/** Preset paths ("Kits/...", "Sounds/...", "Kits/Factory/<category>/<name>") and their mapping
    onto files. Names reaching these functions are user input (a "Save As..." field, a path from
    the preset menu, a host automation of nothing we control), so every user path is rebuilt
    component by component and must end up inside the folder it is meant for.

    Pure functions of their arguments, except freePresetComponents, which looks at the disk, and
    reserveFreePresetComponents, which creates a file; any thread. */
namespace tamborix
{
/** True only for a path that names an embedded preset: "Kits/Factory/..." or "Sounds/Factory/...".
    A user sub-folder called Factory deeper in a path is an ordinary user folder. */
bool isFactoryPresetPath (const juce::String& path);

/** The stored file name of the embedded document that a factory path names:
    "Kits/Factory/Default/Zevedi" gives "Default__Zevedi.xml". Empty for other paths. */
juce::String factoryStoredFileName (const juce::String& path);

/** The path without one leading "Kits/" or, failing that, "Sounds/" (case-sensitive). */
juce::String removeKitsOrSoundsPrefix (const juce::String& path);

/** The characters that separate the components of a preset path: "/" always, and the platform's
    own separator where it is another one. On Linux a backslash is an ordinary file-name
    character, so a file "AC\DC.xml" is one preset. The catalogue, loading and saving all split
    here. */
juce::String presetPathSeparators();

/** Splits a relative preset name at presetPathSeparators, dropping empty and "." components and
    making each component a legal file name. Returns an empty array when the name must be refused:
    an absolute name (a leading separator of any platform, a drive letter), a ".." component on
    any platform, or nothing left to name a file. A leading "~" is an ordinary character: paths
    are joined as text, never through a home folder. */
juce::StringArray splitRelativePresetName (const juce::String& relativeName);

/** The components, below the kits or sounds folder, under which a preset typed as relativeName
    (without its "Kits/" or "Sounds/") is stored: splitRelativePresetName without leading "Factory"
    components, since a stored path below "Factory" would name an embedded preset and never load.
    A lone "Factory" stays: "Kits/Factory" is a user path. Empty when the name must be refused.
    Saving, the catalogue, the folder tidying and the name a save reports all go through here, so
    a preset is stored, listed and named alike. */
juce::StringArray storedPresetComponents (const juce::String& relativeName);

/** The preset path of the user preset stored under components (see storedPresetComponents):
    kind ("Kits" or "Sounds"), "/", and the components joined by the platform's separator, as the
    catalogue lists the file. */
juce::String userPresetPath (const juce::String& kind, const juce::StringArray& components);

/** components with " 2", " 3" ... appended to the last one: the first that names nothing below
    folder yet. Empty when there is none. */
juce::StringArray freePresetComponents (const juce::File& folder, juce::StringArray components);

/** components as they are, else with " 2", " 3" ... appended to the last one: the first whose
    preset file below folder this call creates (empty, see createNewFile), so that a second
    instance saving at the same moment takes another. The caller writes the file, or removes it
    when it cannot. Empty when no file could be created. */
juce::StringArray reserveFreePresetComponents (const juce::File& folder, juce::StringArray components);

/** True when a file at this relative path (without ".xml", the platform's separators) is stored
    under the name storedPresetComponents makes of the same text, so that listing it, loading it
    and saving under its name agree. An empty name never qualifies. */
bool namesItsOwnFile (const juce::String& relativePath);

/** folder / components..., joined as text (getChildFile would read a leading "~" as a home
    folder). Returns an empty File when the folder is empty, there are no components, a component
    is empty, "." or ".." or holds a separator, or the result would not lie inside the folder. */
juce::File fileInside (const juce::File& folder, const juce::StringArray& components);

/** fileInside with the last component given the extension ".xml". */
juce::File presetFileInside (const juce::File& folder, const juce::StringArray& components);
} // namespace tamborix
