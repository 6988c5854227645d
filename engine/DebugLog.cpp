#include "DebugLog.h"
#include "AppDataFolder.h"
#include "state/FileAccess.h"

#include <cstdio>

namespace
{
    juce::String& lastLogMessage()
    {
        static juce::String message ("No logs yet");
        return message;
    }

    void appendToLogFile (const juce::String& message)
    {
        const auto folder = tamborix::getApplicationDataFolder();
        if (folder == juce::File())
            return;

        const auto logFile = folder.getChildFile ("tamborix_debug.log");
        logFile.getParentDirectory().createDirectory();

        // Whatever stands at the log's name (a pipe, a link to another file) is never waited on
        // nor written through: the line then only misses from the file.
        const auto time = juce::Time::getCurrentTime().toString (true, true, true, false);
        const auto line = time + ": " + message + "\n";
        tamborix::appendToRegularFile (logFile, line.toRawUTF8(), line.getNumBytesAsUTF8());
    }
} // namespace

void debugLog (const juce::String& message)
{
    lastLogMessage() = message;
    juce::Logger::writeToLog ("TamborixDebug: " + message);
    std::fprintf (stderr, "TamborixDebug: %s\n", message.toRawUTF8());
    std::fflush (stderr);
    appendToLogFile (message);
}

juce::String getLastLogMessage()
{
    return lastLogMessage();
}
