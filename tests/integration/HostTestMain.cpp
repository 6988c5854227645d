// The plug-in host's own test main: HOME and XDG_CONFIG_HOME point at a fresh temporary folder
// before JUCE starts, so the loaded module writes its log and presets there and never into a
// real user's folders. (The shared test main cannot be used: it brings the instrument's code and
// JUCE without plug-in hosting.)
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/tamborix-host-test-XXXXXX";
    if (mkdtemp (pattern) == nullptr)
        return 2;

    const std::string home = pattern;
    const auto config = home + "/.config";
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);

    testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (juce::String (home)).deleteRecursively();
    return result;
}
