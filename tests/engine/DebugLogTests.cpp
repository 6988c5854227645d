/*
 * Checks the debug log: the message it reports before anything is logged, the timestamped lines it
 * appends to a file in the application data folder under the test home, and what it does when a
 * directory, a pipe or a symbolic link already holds the log file's name. Each test counts on
 * running in a fresh process, so the last message starts at its initial text and the data folder
 * does not yet exist. Every case checks that the last message is updated even when nothing can be
 * written.
 */
#include "engine/AppDataFolder.h"
#include "engine/DebugLog.h"
#include "state/FileAccess.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// The path is rebuilt on every call, so it follows whatever folder getApplicationDataFolder
// reports at that moment.
juce::File logFile() { return tamborix::getApplicationDataFolder().getChildFile ("tamborix_debug.log"); }
}

// One process runs one test (CTest), so "No logs yet" is what a fresh process sees.
TEST (DebugLog, StartsWithNoLogsYetThenAppendsTimedLines)
{
    EXPECT_EQ (getLastLogMessage(), "No logs yet");
    // The data folder must not exist before the first log call, and it lies under the test home,
    // so these tests never touch the real user's configuration.
    EXPECT_FALSE (tamborix::getApplicationDataFolder().exists());
    EXPECT_EQ (tamborix::getApplicationDataFolder().getFullPathName(),
               juce::String (tamborixTestHome()) + "/.config/Tamborix V2");

    debugLog ("first");
    // An empty message still appends a line that holds only the time stamp, and it replaces
    // "first" as the last message.
    debugLog ("");
    EXPECT_EQ (getLastLogMessage(), "");

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\n"));
    EXPECT_FALSE (text.containsChar ('\r'));

    juce::StringArray lines;
    // Trimming the final newline keeps addLines from producing an empty third entry, so two lines
    // means exactly one line per call.
    lines.addLines (text.trimCharactersAtEnd ("\n"));
    ASSERT_EQ (lines.size(), 2);

    // "3 Mar 2026 4:05:09pm: first"
    const juce::String timePattern ("^[1-9][0-9]? [A-Z][a-z]{2} [0-9]{4} (1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9](am|pm): ");
    // regex_match must match the whole line, so nothing may follow the message and nothing may
    // precede the time stamp.
    std::regex re ((timePattern + "first$").toStdString());
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), re)) << lines[0];
    EXPECT_TRUE (std::regex_match (lines[1].toStdString(), std::regex ((timePattern + "$").toStdString()))) << lines[1];
}

TEST (DebugLog, UnwritableFileStillUpdatesTheLastMessage)
{
    // A folder where the file should be cannot be opened for appending, not even by root.
    ASSERT_TRUE (logFile().createDirectory());

    // Appending fails because a directory stands at the name, yet the call still records the
    // message and leaves the directory where it is.
    debugLog ("after");
    EXPECT_EQ (getLastLogMessage(), "after");
    EXPECT_TRUE (logFile().isDirectory());
}

TEST (DebugLog, APipeOrALinkAtTheLogsNameGetsNothingAndHoldsNothingUp)
{
    // A description for the trace, and a function that puts something at the log's name and
    // returns false if it could not.
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File& log, const juce::File& elsewhere)> make;
    };

    const Case cases[] = {
        { "a pipe without a reader", [] (const juce::File& log, const juce::File&)
          { return ::mkfifo (log.getFullPathName().toRawUTF8(), 0644) == 0; } },
        { "a link to another file", [] (const juce::File& log, const juce::File& elsewhere)
          { return elsewhere.replaceWithText ("") && elsewhere.createSymbolicLink (log, false); } },
        { "a link to nowhere", [] (const juce::File& log, const juce::File& elsewhere)
          { return elsewhere.createSymbolicLink (log, false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = logFile().getParentDirectory();
        // Each case starts from an empty folder, so nothing the previous case left at the log's
        // name carries over.
        ASSERT_TRUE (folder.deleteRecursively() && folder.createDirectory());
        const auto elsewhere = folder.getSiblingFile ("elsewhere.txt");
        elsewhere.deleteFile();
        ASSERT_TRUE (c.make (logFile(), elsewhere));

        // The call runs on a thread of its own, so a call that blocks fails here instead of
        // holding the test; opening the pipe for reading then lets it go.
        std::promise<void> returned;
        auto done = returned.get_future();
        // The thread is detached so the test never joins a call that may be stuck; the future
        // tells whether it returned within ten seconds.
        std::thread ([&returned] { debugLog ("to nowhere"); returned.set_value(); }).detach();
        const auto prompt = done.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
        EXPECT_TRUE (prompt) << "the call waited on what stands at the log's name";
        if (! prompt)
        {
            // A writer blocked opening a pipe is released once a reader opens it, so done.wait()
            // returns and the loop can go on.
            const int reader = ::open (logFile().getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
            done.wait();
            ::close (reader);
        }

        EXPECT_EQ (getLastLogMessage(), "to nowhere");
        EXPECT_FALSE (tamborix::isPlainFile (logFile())) << "no log file took the place of what was there";
        // A dangling link's target may never have been created, which counts here as size zero.
        EXPECT_EQ (elsewhere.existsAsFile() ? elsewhere.getSize() : 0, 0) << "nothing was written through the link";
    }
}
