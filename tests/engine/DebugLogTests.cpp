#include "engine/AppDataFolder.h"
#include "engine/DebugLog.h"
#include "TestHome.h"

#include <gtest/gtest.h>
#include <regex>

namespace
{
juce::File logFile() { return tamborix::getApplicationDataFolder().getChildFile ("tamborix_debug.log"); }
}

// One process runs one test (CTest), so "No logs yet" is what a fresh process sees.
TEST (DebugLog, StartsWithNoLogsYetThenAppendsTimedLines)
{
    EXPECT_EQ (getLastLogMessage(), "No logs yet");
    EXPECT_FALSE (tamborix::getApplicationDataFolder().exists());
    EXPECT_EQ (tamborix::getApplicationDataFolder().getFullPathName(),
               juce::String (tamborixTestHome()) + "/.config/Tamborix V2");

    debugLog ("first");
    debugLog ("");
    EXPECT_EQ (getLastLogMessage(), "");

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\n"));
    EXPECT_FALSE (text.containsChar ('\r'));

    juce::StringArray lines;
    lines.addLines (text.trimCharactersAtEnd ("\n"));
    ASSERT_EQ (lines.size(), 2);

    // "3 Mar 2026 4:05:09pm: first"
    const juce::String timePattern ("^[1-9][0-9]? [A-Z][a-z]{2} [0-9]{4} (1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9](am|pm): ");
    std::regex re ((timePattern + "first$").toStdString());
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), re)) << lines[0];
    EXPECT_TRUE (std::regex_match (lines[1].toStdString(), std::regex ((timePattern + "$").toStdString()))) << lines[1];
}

TEST (DebugLog, UnwritableFileStillUpdatesTheLastMessage)
{
    // A folder where the file should be cannot be opened for appending, not even by root.
    ASSERT_TRUE (logFile().createDirectory());

    debugLog ("after");
    EXPECT_EQ (getLastLogMessage(), "after");
    EXPECT_TRUE (logFile().isDirectory());
}
