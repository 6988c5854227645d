#include "DebugLog.h"
#include "AppDataFolder.h"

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

        if (auto* file = std::fopen (logFile.getFullPathName().toRawUTF8(), "a"))
        {
            const auto time = juce::Time::getCurrentTime().toString (true, true, true, false);
            std::fprintf (file, "%s: %s\n", time.toRawUTF8(), message.toRawUTF8());
            std::fclose (file);
        }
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
