#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

/** Asks the update server for the newest version on a background thread and returns at once.
    onResult runs later on the message thread, at most once, and only with true and a version
    newer than this program's; it must reach its component through a SafePointer. The settings
    files are checked before JUCE opens them (see setAsideUnreadableSettings); nothing runs when
    one that JUCE cannot read stays in place, or the properties yield no user settings file. Call
    on the message thread. */
void checkForUpdates (juce::ApplicationProperties& properties, std::function<void (bool, juce::String)> onResult);

/** The dot-separated parts of a version, each read like atoi (leading blanks, a sign, the digits
    up to the first non-digit, 0 without digits) but clamped to the int range instead of
    overflowing. "1..2" gives three parts, an empty text none. */
std::vector<int> parseVersion (const juce::String& text);

/** True when candidate is a higher version than current, part by part, a missing part counting 0. */
bool isNewerVersion (const juce::String& candidate, const juce::String& current);

/** The server's reply is outside input: only digits separated by single dots, optionally followed
    by a short suffix of letters, digits and dots ("2.0-beta", "1.2rc1"), at most 32 characters in
    all, counts as a version. */
bool isPlainVersionText (const juce::String& text);

/** Owns the update requests in flight, each on its own thread. It lives until JUCE shuts down,
    which happens before the standalone program ends or the plug-in module can be unloaded; its
    destructor cancels every request and joins its thread, so no request outlives the code it runs.

    Message thread: start, setServerAddress, waitUntilIdle. The request threads touch only their
    own copies and post their one result with MessageManager::callAsync. */
class UpdateChecker : private juce::DeletedAtShutdown
{
public:
    ~UpdateChecker() override;

    /** Starts one request against the current server address. */
    void start (std::function<void (bool, juce::String)> onResult);

    /** The configured server unless changed here; tests point it at a local server. */
    void setServerAddress (const juce::String& address);
    juce::String getServerAddress() const;

    /** Waits for every request started so far to end; true when all did within the time. */
    bool waitUntilIdle (int timeoutMilliseconds);

    JUCE_DECLARE_SINGLETON (UpdateChecker, false)

private:
    UpdateChecker();

    class Request;

    void forgetFinishedRequests();

    juce::String serverAddress;
    std::vector<std::unique_ptr<Request>> requests;

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};
