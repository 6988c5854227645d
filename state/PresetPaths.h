#pragma once

#include <juce_core/juce_core.h>

/** Preset paths ("Kits/...", "Sounds/...", "Kits/Factory/<category>/<name>") and their mapping
    onto files. Names reaching these functions are user input (a "Save As..." field, a path from
    the preset menu, a host automation of nothing we control), so every user path is rebuilt
    component by component and must end up inside the folder it is meant for.

    Pure functions of their arguments; any thread. */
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

/** Splits a relative preset name at "/" and "\", dropping empty and "." components and making
    each component a legal file name. Returns an empty array when the name must be refused: an
    absolute or home-relative name, a ".." component, or nothing left to name a file. */
juce::StringArray splitRelativePresetName (const juce::String& relativeName);

/** folder / components..., the last component given the extension ".xml". Returns an empty File
    when the folder is empty, there are no components, or the result would not lie inside the
    folder. */
juce::File presetFileInside (const juce::File& folder, const juce::StringArray& components);
} // namespace tamborix
