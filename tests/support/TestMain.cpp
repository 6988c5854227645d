// Every test process runs with HOME and XDG_CONFIG_HOME pointing at a fresh temporary folder, set
// before JUCE starts, so no test reads or writes a real user's presets or log.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "TestHome.h"

namespace
{
std::string& homeFolder()
{
    static std::string folder;
    return folder;
}
} // namespace

std::string tamborixTestHome() { return homeFolder(); }

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/tamborix-test-XXXXXX";
    if (mkdtemp (pattern) == nullptr)
        return 2;

    homeFolder() = pattern;
    const auto config = homeFolder() + "/.config";
    setenv ("HOME", pattern, 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);

    testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (juce::String (homeFolder())).deleteRecursively();
    return result;
}
