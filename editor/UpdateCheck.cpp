#include "UpdateCheck.h"

// Placeholder: the update check arrives with its own work.
void checkForUpdates (juce::ApplicationProperties&, std::function<void (bool, juce::String)>) {}

std::vector<int> parseVersion (const juce::String&) { return {}; }
