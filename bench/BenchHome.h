#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points HOME and XDG_CONFIG_HOME at a new temporary folder, so that a processor's default kit,
    presets folder and log stay away from the user's own configuration. Call before JUCE starts;
    delete the folder when done. An empty string when no folder could be made. */
inline juce::String makeBenchHome()
{
    char home[] = "/tmp/tamborix-bench-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return {};

    const auto config = juce::String (home) + "/.config";
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", config.toRawUTF8(), 1);
    return home;
}
