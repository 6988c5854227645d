#include "PresetPaths.h"

namespace tamborix
{
namespace
{
const juce::String kitsPrefix { "Kits/" };
const juce::String soundsPrefix { "Sounds/" };
const juce::String factoryKitsPrefix { "Kits/Factory/" };
const juce::String factorySoundsPrefix { "Sounds/Factory/" };

bool isAbsoluteOrHomeRelative (const juce::String& name)
{
    const auto first = name[0];

    if (first == '/' || first == '\\' || first == '~')
        return true;

    // "C:/..." or "C:\..." names a drive, whatever platform we are on.
    return juce::CharacterFunctions::isLetter (first) && name[1] == ':' && (name[2] == '/' || name[2] == '\\');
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

    return path.fromFirstOccurrenceOf ("/Factory/", false, false).replace ("/", "__") + ".xml";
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
    if (isAbsoluteOrHomeRelative (relativeName))
        return {};

    juce::StringArray raw;
    raw.addTokens (relativeName, "/\\", {});

    juce::StringArray components;

    for (const auto& token : raw)
    {
        if (token == "..")
            return {};

        if (token.isEmpty() || token == ".")
            continue;

        const auto legal = makeLegalComponent (token);

        // Legalising must not turn a component into a folder reference either.
        if (legal == "..")
            return {};

        if (legal.isNotEmpty() && legal != ".")
            components.add (legal);
    }

    return components;
}

juce::File presetFileInside (const juce::File& folder, const juce::StringArray& components)
{
    if (folder.getFullPathName().isEmpty() || components.isEmpty())
        return {};

    // Joined as text rather than through getChildFile, which would treat a component that starts
    // with "~" as a home folder.
    auto path = folder.getFullPathName();

    for (int i = 0; i < components.size(); ++i)
        path << juce::File::getSeparatorString() << components[i] << (i == components.size() - 1 ? ".xml" : "");

    const juce::File file (path);
    return file.isAChildOf (folder) ? file : juce::File();
}
} // namespace tamborix
