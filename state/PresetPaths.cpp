/*
 * Turns preset paths and user-typed names into checked file-name components, and then into files
 * that must lie inside a given folder. splitRelativePresetName refuses absolute or climbing names,
 * drops empty and "." tokens, and strips characters a file name cannot hold.
 * storedPresetComponents also drops leading "Factory" folders. fileInside joins components as text
 * and accepts the result only as a child of the folder. The two numbering helpers search for a
 * free name beside a taken one; only reserveFreePresetComponents claims that name by creating the
 * file.
 */
#include "PresetPaths.h"
#include "FileAccess.h"

namespace tamborix
{
namespace
{
const juce::String kitsPrefix { "Kits/" };
const juce::String soundsPrefix { "Sounds/" };
const juce::String factoryKitsPrefix { "Kits/Factory/" };
const juce::String factorySoundsPrefix { "Sounds/Factory/" };
const juce::String factoryFolderName { "Factory" };

/** A name that some platform reads as absolute. A preset folder copied between systems keeps its
    names, so what is absolute anywhere is refused everywhere. */
bool isAbsolute (const juce::String& name)
{
    // Short-circuiting keeps each index at most the string's length, where the terminating zero is
    // read, so an empty name is simply not absolute.
    const auto first = name[0];

    if (first == '/' || first == '\\')
        return true;

    // "C:/..." or "C:\..." names a drive, whatever platform we are on.
    return juce::CharacterFunctions::isLetter (first) && name[1] == ':' && (name[2] == '/' || name[2] == '\\');
}

/** ".." as a component under either platform's rule ("..\\x" climbs up on Windows). */
bool climbsUp (const juce::String& name)
{
    // Splitting on both separators catches "..\\x" even where a backslash is an ordinary
    // character.
    juce::StringArray anyPlatform;
    anyPlatform.addTokens (name, "/\\", {});
    return anyPlatform.contains ("..");
}

juce::String makeLegalComponent (const juce::String& component)
{
    juce::String legal;

    for (auto p = component.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c < 0x20 || c == 0x7f)
            continue;

       #if JUCE_WINDOWS
        if (juce::String ("\"*:<>?|").containsChar (c))
            continue;
       #endif

        legal += juce::String::charToString (c);
    }

   #if JUCE_WINDOWS
    // Windows silently strips trailing dots and blanks, which would make two names one file.
    legal = legal.trimCharactersAtEnd (". ");
   #endif

    return legal;
}
} // namespace

bool isFactoryPresetPath (const juce::String& path)
{
    return path.startsWith (factoryKitsPrefix) || path.startsWith (factorySoundsPrefix);
}

juce::String factoryStoredFileName (const juce::String& path)
{
    if (! isFactoryPresetPath (path))
        return {};

    // "Kits/Factory/Default/Zevedi" gives "Default/Zevedi" and then "Default__Zevedi.xml".
    return path.fromFirstOccurrenceOf ("/Factory/", false, false).replace ("/", "__") + ".xml";
}

juce::String presetPathSeparators()
{
    const juce::String platform (juce::File::getSeparatorString());
    // "/" on POSIX systems, and "/" plus "\\" on Windows.
    return platform == "/" ? platform : "/" + platform;
}

juce::String removeKitsOrSoundsPrefix (const juce::String& path)
{
    if (path.startsWith (kitsPrefix))
        return path.substring (kitsPrefix.length());

    if (path.startsWith (soundsPrefix))
        return path.substring (soundsPrefix.length());

    return path;
}

juce::StringArray splitRelativePresetName (const juce::String& relativeName)
{
    // These whole-string checks run first, because tokenising on this platform's separators alone
    // would keep "..\\x" as one token on POSIX.
    if (isAbsolute (relativeName) || climbsUp (relativeName))
        return {};

    juce::StringArray raw;
    raw.addTokens (relativeName, presetPathSeparators(), {});

    juce::StringArray components;

    for (const auto& token : raw)
    {
        if (token == "..")
            return {};

        if (token.isEmpty() || token == ".")
            continue;

        // A token made only of control characters becomes empty and is dropped. Two dots followed
        // by a control character become "..", which the next check refuses.
        const auto legal = makeLegalComponent (token);

        // Legalising must not turn a component into a folder reference either.
        if (legal == "..")
            return {};

        if (legal.isNotEmpty() && legal != ".")
            components.add (legal);
    }

    return components;
}

juce::StringArray storedPresetComponents (const juce::String& relativeName)
{
    auto components = splitRelativePresetName (relativeName);

    // The size check keeps a lone "Factory" as a name; "Factory/Factory/x" gives just "x".
    while (components.size() > 1 && components[0] == factoryFolderName)
        components.remove (0);

    return components;
}

juce::String userPresetPath (const juce::String& kind, const juce::StringArray& components)
{
    // Components are joined with the platform separator, so ["Drums", "A"] gives "Kits/Drums/A" on
    // POSIX and "Kits/Drums\\A" on Windows.
    return kind + "/" + components.joinIntoString (juce::File::getSeparatorString());
}

namespace
{
/** The first of components with " <first>", " <first + 1>" ... appended to the last one (or, for
    a first of 1, components as they are) that take accepts; stops early when take gives up. */
template <typename Take>
juce::StringArray firstNumberedComponents (const juce::File& folder, juce::StringArray components, int first, Take&& take)
{
    if (components.isEmpty())
        return {};

    const auto base = components[components.size() - 1];

    // After 9999 tries with no free name, the answer is empty components, which callers treat as a
    // refusal.
    for (int n = first; n < 10000; ++n)
    {
        // A first of 1 tries the name itself; a first of 2 starts at "Zevedi 2", then "Zevedi 3".
        components.set (components.size() - 1, n == 1 ? base : base + " " + juce::String (n));

        switch (take (presetFileInside (folder, components)))
        {
            case NewFile::created:      return components;
            case NewFile::alreadyThere: break;
            case NewFile::failed:       return {};
        }
    }

    return {};
}
} // namespace

juce::StringArray freePresetComponents (const juce::File& folder, juce::StringArray components)
{
    return firstNumberedComponents (folder, std::move (components), 2, [] (const juce::File& file)
    {
        // The test only looks at the disk and creates nothing, so the name it finds is not held.
        return somethingExistsAt (file) ? NewFile::alreadyThere : NewFile::created;
    });
}

juce::StringArray reserveFreePresetComponents (const juce::File& folder, juce::StringArray components)
{
    // createNewFile decides each step: created holds the name, alreadyThere moves on to the next
    // number, and failed gives up with empty components.
    return firstNumberedComponents (folder, std::move (components), 1, createNewFile);
}

bool namesItsOwnFile (const juce::String& relativePath)
{
    const auto components = storedPresetComponents (relativePath);
    // True only for a path already in stored form; "Factory/x" stores as "x" and "a//b" as "a/b",
    // so both give false.
    return ! components.isEmpty() && components.joinIntoString (juce::File::getSeparatorString()) == relativePath;
}

juce::File fileInside (const juce::File& folder, const juce::StringArray& components)
{
    if (folder.getFullPathName().isEmpty() || components.isEmpty())
        return {};

    auto path = folder.getFullPathName();

    for (const auto& component : components)
    {
        // Components are checked again here, since callers may pass an array that did not come
        // from splitRelativePresetName.
        if (component.isEmpty() || component == "." || component == ".." || component.containsAnyOf (presetPathSeparators()))
            return {};

        // The path is joined as text rather than with getChildFile, so a component starting with
        // "~" stays a plain name inside the folder.
        path << juce::File::getSeparatorString() << component;
    }

    const juce::File file (path);
    return file.isAChildOf (folder) ? file : juce::File();
}

juce::File presetFileInside (const juce::File& folder, const juce::StringArray& components)
{
    auto withExtension = components;

    // Only the last component gets ".xml"; the components before it are folders.
    if (! withExtension.isEmpty())
        withExtension.set (withExtension.size() - 1, withExtension[withExtension.size() - 1] + ".xml");

    return fileInside (folder, withExtension);
}
} // namespace tamborix
