#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

/** Asks the update server for the newest version on a background thread and returns at once.
    onResult runs later on the message thread, at most once, and only with true and a version
    newer than this program's. Call on the message thread. */
void checkForUpdates (juce::ApplicationProperties& properties, std::function<void (bool, juce::String)> onResult);

/** The dot-separated parts of a version, each read like atoi. */
std::vector<int> parseVersion (const juce::String& text);
