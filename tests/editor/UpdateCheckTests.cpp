/*
 * Tests the update check: how version text is parsed, compared and filtered, and the full path
 * from a request to a loopback HTTP server through to the panel's update button. A LoopbackServer
 * thread answers each GET with one fixed reply, or holds the connection until released, and
 * records every request line. The UpdateCheck fixture points the shared UpdateChecker singleton at
 * such a server and starts a check through a SafePointer-guarded callback. It then waits for the
 * checker to go idle and pumps the message loop before asserting. A Watchdog ends the process if
 * an editor hangs while opening beside an unreadable settings file.
 */
#include "editor/MainPanel.h"
#include "editor/PluginEditor.h"
#include "editor/UpdateCheck.h"
#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "tests/state/PresetTestSupport.h"
#include "EditorTestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using presettest::runMessageLoopFor;

namespace
{
using edtest::closedLoopbackPort;
using edtest::loopbackAddress;

/** A tiny HTTP server on 127.0.0.1 that answers every GET with one fixed reply, or holds the
    connection open without answering until it is released or stopped. It records the request
    lines it saw. Everything it does is bounded by short waits, so a stop always ends it. */
class LoopbackServer : private juce::Thread
{
public:
    // A status other than 200 is sent with the reason " Not Found"; answers false makes the server
    // hold each connection unanswered.
    struct Reply
    {
        int status = 200;
        juce::String body;
        bool answers = true;
    };

    explicit LoopbackServer (Reply replyToSend) : juce::Thread ("Loopback server"), reply (std::move (replyToSend))
    {
        // Port 0 lets the system pick a free port, which address() reads back with getBoundPort.
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~LoopbackServer() override
    {
        // Each wait in run lasts at most 20 ms, so the thread sees the stop request quickly; the
        // listener closes only after the thread has ended, so run never uses a closed socket.
        stopThread (4000);
        listener.close();
    }

    juce::String address() const { return loopbackAddress (listener.getBoundPort()); }

    /** Lets a server that holds its connections answer them. */
    void release() { released = true; }

    juce::StringArray requestLines() const
    {
        const juce::ScopedLock sl (lock);
        return lines;
    }

private:
    void run() override
    {
        std::vector<std::unique_ptr<juce::StreamingSocket>> held;

        while (! threadShouldExit())
        {
            // Held connections are answered at the top of each pass once released is set, so a
            // release takes effect within about one 20 ms wait; connections still held when the
            // thread stops are dropped unanswered.
            for (auto it = held.begin(); released && it != held.end();)
            {
                respond (**it);
                it = held.erase (it);
            }

            // Only a ready listener goes on to accept; a timeout loops back so exit and release
            // are checked again.
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

            if (connection == nullptr)
                continue;

            // The request is read before any reply is decided, so even a held connection records
            // its request line, which waitForFirstRequest relies on.
            readRequest (*connection);

            if (reply.answers)
                respond (*connection);
            else
                held.push_back (std::move (connection));
        }
    }

    void readRequest (juce::StreamingSocket& connection)
    {
        juce::MemoryBlock request;
        const auto end = juce::Time::getMillisecondCounter() + 2000;

        // Reads until the blank line that ends the headers or until 2000 ms pass; a failed or
        // closed read stops early, and whatever arrived is still recorded, possibly as an empty
        // line.
        while (! request.toString().contains ("\r\n\r\n") && juce::Time::getMillisecondCounter() < end)
        {
            if (connection.waitUntilReady (true, 20) != 1)
                continue;

            char buffer[512];
            const auto got = connection.read (buffer, (int) sizeof (buffer), false);

            if (got <= 0)
                break;

            request.append (buffer, (size_t) got);
        }

        const juce::ScopedLock sl (lock);
        // Only the request line is kept, under the lock because tests read lines from another
        // thread.
        lines.add (request.toString().upToFirstOccurrenceOf ("\r\n", false, false));
    }

    void respond (juce::StreamingSocket& connection)
    {
        const auto body = reply.body.toStdString();
        // Content-Length counts the bytes of the body as sent, and the closed connection marks the
        // end of the reply.
        const auto head = "HTTP/1.1 " + juce::String (reply.status) + (reply.status == 200 ? " OK" : " Not Found")
                          + "\r\nContent-Type: text/plain\r\nContent-Length: " + juce::String ((int) body.size())
                          + "\r\nConnection: close\r\n\r\n";
        const auto text = head.toStdString() + body;
        connection.write (text.data(), (int) text.size());
        connection.close();
    }

    Reply reply;
    juce::StreamingSocket listener;
    std::atomic<bool> released { false };
    juce::CriticalSection lock;
    juce::StringArray lines;
};

/** Ends the test process with a failure when what it guards takes longer than the given time:
    a hang then fails at once instead of holding the run until the test runner's limit. */
class Watchdog
{
public:
    // The thread waits for done; if the deadline passes first, _Exit ends the process at once
    // without destructors or test teardown, so the failure line on stderr is the only report.
    Watchdog (int seconds, const char* failure)
        : thread ([this, seconds, failure]
                  {
                      std::unique_lock<std::mutex> lock (mutex);
                      if (! released.wait_for (lock, std::chrono::seconds (seconds), [this] { return done; }))
                      {
                          std::fprintf (stderr, "Failure: %s within %d s\n", failure, seconds);
                          std::_Exit (1);
                      }
                  })
    {
    }

    // done is set under the mutex before notifying, so the waiting thread cannot miss the wakeup;
    // the join ensures the lambda, which uses these members, has finished before they are
    // destroyed.
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        released.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    // Declared last so the thread starts only after the mutex, the condition variable and done
    // exist.
    std::thread thread;
};

class UpdateCheck : public testing::Test
{
protected:
    // These parameters decide where the settings file lives; the last test builds the same path by
    // hand.
    UpdateCheck()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tamborix V2";
        options.filenameSuffix = ".settings";
        options.folderName = "Radevudu Vaviz";
        properties.setStorageParameters (options);
    }

    // The checker is shared across tests, so each test leaves it aimed at a closed port and the
    // next panel's own check reaches no server left from this one.
    ~UpdateCheck() override { UpdateChecker::getInstance()->setServerAddress (loopbackAddress (closedLoopbackPort())); }

    /** Starts a check the way the panel does: its result reaches the panel only while it exists. */
    void startCheck (MainPanel& panel)
    {
        // The count rises before the null check, so a test can tell a result dropped for a closed
        // panel from one never delivered.
        checkForUpdates (properties, [safePanel = juce::Component::SafePointer<MainPanel> (&panel), this] (bool available, juce::String version)
                         {
                             ++resultsDelivered;
                             if (safePanel != nullptr)
                                 safePanel->onUpdateCheckResult (available, version);
                         });
    }

    static bool waitForFirstRequest (const LoopbackServer& server)
    {
        // Polls up to 500 times with 10 ms of message loop each, about 5 s in all.
        for (int i = 0; i < 500 && server.requestLines().isEmpty(); ++i)
            runMessageLoopFor (10);
        return ! server.requestLines().isEmpty();
    }

    void finishChecks()
    {
        // After the checker goes idle, 60 ms of message loop lets results posted to the message
        // thread reach the panel before anything is asserted.
        ASSERT_TRUE (UpdateChecker::getInstance()->waitUntilIdle (15000));
        runMessageLoopFor (60);
    }

    TamborixV2AudioProcessor processor;
    juce::ApplicationProperties properties;
    int resultsDelivered = 0;
};
} // namespace

TEST (VersionParsing, PartsReadLikeAtoiAndNeverOverflow)
{
    struct Case
    {
        const char* text;
        std::vector<int> parts;
    };

    // Each part reads like atoi: optional space and sign, then digits until a non-digit, so "3b"
    // gives 3 and "v1" gives 0; an empty part gives 0, and values past the int range clamp to
    // INT_MAX or INT_MIN.
    const Case cases[] = {
        { "1.1.3", { 1, 1, 3 } },
        { "", {} },
        { "1..2", { 1, 0, 2 } },
        { "3b.v1", { 3, 0 } },
        { " 7.-2.+4", { 7, -2, 4 } },
        { "99999999999.1", { INT_MAX, 1 } },
        { "-99999999999", { INT_MIN } },
        { "2147483647.2147483648", { INT_MAX, INT_MAX } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseVersion (c.text), c.parts) << c.text;
}

TEST (VersionParsing, OnlyAHigherPartMakesAVersionNewer)
{
    for (const auto* newer : { "1.1.4", "1.2", "2", "1.1.3.1", "1.10", "2.0-beta", "99999999999" })
        EXPECT_TRUE (isNewerVersion (newer, "1.1.3")) << newer;

    for (const auto* notNewer : { "1.1.3", "1.1.3.0", "1.1", "1.0.9", "0.9", "", "v2.0", "-2" })
        EXPECT_FALSE (isNewerVersion (notNewer, "1.1.3")) << notNewer;
}

TEST (VersionParsing, OnlyPlainVersionTextCountsAsAnAnswer)
{
    // Fourteen dot-separated parts pass while fifteen fail; a suffix must be short and free of
    // spaces and markup.
    for (const auto* plain : { "1.2.0", "2", "2.0-beta", "1.2rc1", "10.20.30+build.7", "1.2.3.4.5.6.7.8.9.10.11.12.13.14" })
        EXPECT_TRUE (isPlainVersionText (plain)) << plain;

    for (const auto* other : { "", "v2.0", "2 beta", "1..2", "1.", ".1", "404 page not found", "1.2.0-", "1.2.0-a b",
                               "1.2.0<b>", "1.2.0-averyveryverylongsuffix", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15",
                               "-1.2", "1.2\n3", "\xd9\xa1.2" })
        EXPECT_FALSE (isPlainVersionText (juce::String::fromUTF8 (other))) << other;
}

TEST_F (UpdateCheck, OnlyANewerPlainVersionSentWithStatus200ShowsTheButton)
{
    struct Case
    {
        const char* why;
        LoopbackServer::Reply reply;
        bool serverRuns;
        juce::String shown; // empty: the button stays hidden
    };

    // The over-long body trims to a newer version yet is rejected; in the never-answers case the
    // server is only stopped after finishChecks, so the checker must give up on its own within 15
    // s.
    const Case cases[] = {
        { "newer", { 200, "1.2.0" }, true, "Update to v1.2.0!" },
        { "trimmed", { 200, "  1.2.0\r\n" }, true, "Update to v1.2.0!" },
        { "a suffix is kept", { 200, "2.0-beta" }, true, "Update to v2.0-beta!" },
        { "same", { 200, "1.1.3" }, true, {} },
        { "older", { 200, "1.0.9" }, true, {} },
        { "empty", { 200, "" }, true, {} },
        { "not a version", { 200, "2 beta" }, true, {} },
        { "an error page", { 404, "404 page not found" }, true, {} },
        { "an error status, even with a version", { 404, "9.9.9" }, true, {} },
        { "over-long", { 200, "1.2.0" + juce::String::repeatedString (" ", 2000) }, true, {} },
        { "closed port", {}, false, {} },
        { "never answers", { 200, "1.2.0", false }, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // The panel's own check goes to the closed port the test program set; the one under test
        // starts below, once the address points at this case's server.
        MainPanel panel (processor);
        std::unique_ptr<LoopbackServer> server;

        if (c.serverRuns)
        {
            server = std::make_unique<LoopbackServer> (c.reply);
            // The address is set before startCheck so the check under test goes to this case's
            // server.
            UpdateChecker::getInstance()->setServerAddress (server->address());
        }
        else
        {
            UpdateChecker::getInstance()->setServerAddress (loopbackAddress (closedLoopbackPort()));
        }

        startCheck (panel);
        finishChecks();

        EXPECT_EQ (panel.updateButton.isVisible(), c.shown.isNotEmpty());
        if (c.shown.isNotEmpty())
            EXPECT_EQ (panel.updateButton.getButtonText(), c.shown);
        // One request line shows that this check asked exactly once, since the panel's own check
        // went to the closed port.
        if (server != nullptr)
            EXPECT_EQ (server->requestLines().size(), 1);
    }
}

TEST_F (UpdateCheck, ANewerVersionWidensTheToolbarRow)
{
    MainPanel panel (processor);
    // The expected positions hold for this width only: a newer version moves prevButton left by 72
    // pixels, from 201 to 129, to make room for the 110-pixel button.
    panel.setSize (1036, 600);

    EXPECT_EQ (panel.prevButton.getX(), 201);
    panel.onUpdateCheckResult (true, "1.2.0");
    EXPECT_EQ (panel.prevButton.getX(), 129);
    EXPECT_EQ (panel.updateButton.getBounds(), juce::Rectangle<int> (797, 4, 110, 28));
}

TEST_F (UpdateCheck, EachRequestAsksForTheVersionFileWithItsOwnRandomValue)
{
    MainPanel panel (processor);
    LoopbackServer server ({ 200, "1.1.3" });
    UpdateChecker::getInstance()->setServerAddress (server.address());
    startCheck (panel);
    // Both checks reach the same server, so differing request lines show that the r value changes
    // per request.
    startCheck (panel);
    finishChecks();

    const auto lines = server.requestLines();
    ASSERT_EQ (lines.size(), 2);

    for (const auto& line : lines)
    {
        EXPECT_TRUE (line.startsWith ("GET /latest_version.txt?r=")) << line;
        EXPECT_TRUE (line.endsWith (" HTTP/1.1")) << line;
    }

    EXPECT_NE (lines[0], lines[1]);
}

TEST_F (UpdateCheck, APanelClosedBeforeTheReplyIsLeftAlone)
{
    auto panel = std::make_unique<MainPanel> (processor);
    // The server holds the connection so the panel can be deleted while the request is still open.
    LoopbackServer server ({ 200, "1.2.0", false });
    UpdateChecker::getInstance()->setServerAddress (server.address());
    startCheck (*panel);

    // Waiting for the request line proves the request is in flight before the panel goes.
    ASSERT_TRUE (waitForFirstRequest (server));

    panel.reset();
    server.release();
    finishChecks();

    // The callback still runs once, but its null SafePointer keeps it away from the deleted panel.
    EXPECT_EQ (resultsDelivered, 1) << "the reply arrived and found no panel";
}

TEST_F (UpdateCheck, ShuttingDownCancelsARequestInFlight)
{
    MainPanel panel (processor);
    LoopbackServer server ({ 200, "1.2.0", false });
    UpdateChecker::getInstance()->setServerAddress (server.address());
    startCheck (panel);

    ASSERT_TRUE (waitForFirstRequest (server));

    // What JUCE's shutdown does before the module can go: the request is cancelled and joined.
    UpdateChecker::deleteInstance();
    // The release comes after the checker is deleted, and the 200 ms loop gives any late result a
    // chance to arrive; a count of 0 shows none did.
    server.release();
    runMessageLoopFor (200);

    EXPECT_EQ (resultsDelivered, 0);
    EXPECT_FALSE (panel.updateButton.isVisible());
}

TEST_F (UpdateCheck, AnEditorOpensBesideASettingsFileThatJuceCannotRead)
{
    // Where the panel keeps the settings that its check asks JUCE for.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile (".config/Radevudu Vaviz/Tamborix V2.settings");
    // The unreadable file is expected to be moved to this sibling name rather than deleted.
    const auto aside = file.getSiblingFile ("Tamborix V2.settings.unreadable");

    struct Case
    {
        const char* what;
        std::function<bool()> make;
    };

    // The pipe has no writer, so opening it to read could block, which the watchdog guards
    // against.
    const Case cases[] = {
        { "a processing instruction before text", [&] { return file.replaceWithText ("<PROPERTIES><?x?>a</PROPERTIES>"); } },
        { "a processing instruction behind an overlong '<'", [&] { return file.replaceWithData ("<PROPERTIES>\xc0\xbc?x?>a</PROPERTIES>", 32); } },
        { "a pipe without a writer", [&] { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh directory for each case keeps an earlier case's moved file from satisfying this
        // one.
        ASSERT_TRUE (file.getParentDirectory().deleteRecursively() && file.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make());

        {
            // A panel that hangs as it opens fails here rather than at the test runner's limit.
            const Watchdog watchdog (60, "the editor did not open");
            // The editor lives inside the watchdog's scope and is destroyed first, so a hang while
            // closing it is caught too.
            TamborixV2AudioProcessorEditor editor (processor);
            EXPECT_EQ (editor.getWidth(), 1036);
        }

        // After the editor closes, the file must have been moved aside and a log message written
        // about it.
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (aside.exists()) << "the file was kept";
        EXPECT_TRUE (getLastLogMessage().startsWith ("The settings file")) << getLastLogMessage();
    }
}
