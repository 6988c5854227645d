#pragma once

#include <juce_core/juce_core.h>

namespace tamborix
{
/** The program's folder under the user's application-data folder ("~/.config/Tamborix V2"),
    where the debug log and the presets live. Nothing is created here. Returns a
    default-constructed (empty) File when the application-data folder cannot be found, so callers
    never write below the file-system root. */
juce::File getApplicationDataFolder();
} // namespace tamborix
