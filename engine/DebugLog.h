#pragma once

#include <juce_core/juce_core.h>

/** The program's one diagnostic channel. Message thread only: it opens, appends to and closes
    the log file on every call, so it is never called from the audio thread. */

/** Keeps the message as the last log message and writes it to JUCE's logger, to standard error
    ("TamborixDebug: " prefix) and as one line "time: message" to
    ~/.config/Tamborix V2/tamborix_debug.log, but only into a regular file: a pipe or a link at
    that name gets nothing and never holds the call up. Failures are silent. */
void debugLog (const juce::String& message);

/** The latest message passed to debugLog in this process, or "No logs yet". */
juce::String getLastLogMessage();
