#include "UpdateCheck.h"
#include "EditorSettings.h"
#include "state/SettingsFiles.h"

#include <algorithm>
#include <climits>

namespace
{
constexpr int connectionTimeoutMs = 3000;
constexpr int maxRedirects = 5;
constexpr int maxReplyBytes = 1024;
constexpr int maxVersionLength = 32;
constexpr int maxSuffixLength = 16;

/** atoi on one part, saturating instead of overflowing. */
int readLeadingInt (const juce::String& part)
{
    auto p = part.getCharPointer();

    while (p.isWhitespace())
        ++p;

    const auto negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    long long value = 0;

    for (; p.isDigit(); ++p)
        value = juce::jmin (value * 10 + (long long) (*p - '0'), (long long) INT_MAX + 1);

    if (negative)
        return (int) juce::jmax (-value, (long long) INT_MIN);

    return (int) juce::jmin (value, (long long) INT_MAX);
}

bool isAsciiDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter (juce::juce_wchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
} // namespace

std::vector<int> parseVersion (const juce::String& text)
{
    std::vector<int> parts;

    for (const auto& part : juce::StringArray::fromTokens (text, ".", ""))
        parts.push_back (readLeadingInt (part));

    return parts;
}

bool isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    const auto c = parseVersion (current);
    const auto l = parseVersion (candidate);

    for (size_t i = 0; i < std::max (c.size(), l.size()); ++i)
    {
        const auto mine = i < c.size() ? c[i] : 0;
        const auto theirs = i < l.size() ? l[i] : 0;

        if (mine != theirs)
            return mine < theirs;
    }

    return false;
}

bool isPlainVersionText (const juce::String& text)
{
    if (text.isEmpty() || text.length() > maxVersionLength)
        return false;

    auto p = text.getCharPointer();

    // Numbers separated by single dots...
    for (;;)
    {
        if (! isAsciiDigit (*p))
            return false;

        while (isAsciiDigit (*p))
            ++p;

        if (*p != '.' || ! isAsciiDigit (p[1]))
            break;

        ++p;
    }

    if (p.isEmpty())
        return true;

    // ...then at most a short suffix: an optional '-' or '+', a letter, letters, digits and dots.
    if (*p == '-' || *p == '+')
        ++p;

    if (! isAsciiLetter (*p))
        return false;

    const auto suffix = juce::String (p);

    if (suffix.length() > maxSuffixLength)
        return false;

    return suffix.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.");
}

/** One GET of the version file. The stream is created, read and released on the request's own
    thread; the lock lets the owner cancel it from outside while it connects or reads. */
class UpdateChecker::Request : public juce::Thread
{
public:
    Request (juce::URL urlToAsk, std::function<void (bool, juce::String)> callback)
        : juce::Thread ("Update check"), url (std::move (urlToAsk)), onResult (std::move (callback))
    {
    }

    ~Request() override
    {
        cancel();
        // A cancelled stream returns within one step of curl's loop; the time-out is only a bound.
        stopThread (connectionTimeoutMs + 2000);
    }

    void cancel()
    {
        signalThreadShouldExit();

        const juce::ScopedLock sl (streamLock);

        if (stream != nullptr)
            stream->cancel();
    }

    void run() override
    {
        const auto version = fetchVersion();

        if (version.isEmpty() || threadShouldExit() || ! isNewerVersion (version, tamborix::currentVersionString))
            return;

        juce::MessageManager::callAsync ([callback = onResult, version] { callback (true, version); });
    }

private:
    /** The trimmed reply when it is a plain version sent with status 200; empty otherwise. */
    juce::String fetchVersion()
    {
        {
            const juce::ScopedLock sl (streamLock);

            if (threadShouldExit())
                return {};

            stream = std::make_unique<juce::WebInputStream> (url, false);
            stream->withConnectionTimeout (connectionTimeoutMs)
                .withNumRedirectsToFollow (maxRedirects)
                .withCustomRequestCommand ("GET");
        }

        const auto text = readReply (*stream);

        const juce::ScopedLock sl (streamLock);
        stream.reset();

        const auto trimmed = text.trim();
        return isPlainVersionText (trimmed) ? trimmed : juce::String();
    }

    juce::String readReply (juce::WebInputStream& in)
    {
        if (! in.connect (nullptr) || in.isError() || in.getStatusCode() != 200)
            return {};

        // One byte more than allowed tells an over-long reply from one that just fits.
        juce::MemoryBlock body;
        char buffer[256];

        while (! threadShouldExit() && (int) body.getSize() <= maxReplyBytes)
        {
            const auto wanted = juce::jmin ((int) sizeof (buffer), maxReplyBytes + 1 - (int) body.getSize());
            const auto got = in.read (buffer, wanted);

            if (got <= 0)
                break;

            body.append (buffer, (size_t) got);
        }

        if (threadShouldExit() || in.isError() || (int) body.getSize() > maxReplyBytes)
            return {};

        return juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
    }

    const juce::URL url;
    const std::function<void (bool, juce::String)> onResult;

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;
};

JUCE_IMPLEMENT_SINGLETON (UpdateChecker)

UpdateChecker::UpdateChecker() : serverAddress (tamborix::updateServerAddress) {}

UpdateChecker::~UpdateChecker()
{
    // Cancel all first, then join, so the requests end together rather than one after another.
    for (auto& request : requests)
        request->cancel();

    requests.clear();
    clearSingletonInstance();
}

void UpdateChecker::start (std::function<void (bool, juce::String)> onResult)
{
    forgetFinishedRequests();

    const auto url = juce::URL (serverAddress + "/latest_version.txt")
                         .withParameter ("r", juce::String (juce::Random().nextInt()));

    requests.push_back (std::make_unique<Request> (url, std::move (onResult)));
    requests.back()->startThread();
}

void UpdateChecker::setServerAddress (const juce::String& address) { serverAddress = address; }

juce::String UpdateChecker::getServerAddress() const { return serverAddress; }

bool UpdateChecker::waitUntilIdle (int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    for (auto& request : requests)
    {
        const auto left = (int) (end - juce::Time::getMillisecondCounter());

        if (left <= 0 || ! request->waitForThreadToExit (left))
            return false;
    }

    return true;
}

void UpdateChecker::forgetFinishedRequests()
{
    requests.erase (std::remove_if (requests.begin(), requests.end(),
                                    [] (const auto& request) { return ! request->isThreadRunning(); }),
                    requests.end());
}

void checkForUpdates (juce::ApplicationProperties& properties, std::function<void (bool, juce::String)> onResult)
{
    // JUCE parses the settings files with its own reader when they are first asked for: one it
    // would hang on is moved aside before, and one that cannot be moved is not opened at all.
    if (! tamborix::setAsideUnreadableSettings (properties.getStorageParameters()))
        return;

    if (properties.getUserSettings() == nullptr)
        return;

    UpdateChecker::getInstance()->start (std::move (onResult));
}
