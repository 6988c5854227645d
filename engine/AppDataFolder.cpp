/*
 * Finds the program's folder under the user's application-data folder, and returns none when that
 * folder is empty or the root.
 */
#include "AppDataFolder.h"

namespace tamborix
{
juce::File getApplicationDataFolder()
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (base.getFullPathName().isEmpty() || base == juce::File ("/"))
        return {};

    return base.getChildFile ("Tamborix V2");
}
} // namespace tamborix
