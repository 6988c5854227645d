#include "EditorTestEnvironment.h"

#include "editor/UpdateCheck.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace edtest
{
void ignoreXErrors()
{
    [[maybe_unused]] static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        auto* setHandler = x11 != nullptr ? reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")) : nullptr;
        if (setHandler != nullptr)
            setHandler ([] (void*, void*) { return 0; });
        return setHandler != nullptr;
    }();
}

int closedLoopbackPort()
{
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const auto port = socket.getBoundPort();
    socket.close();
    return port;
}

juce::String loopbackAddress (int port) { return "http://127.0.0.1:" + juce::String (port); }

namespace
{
/** Every panel that the program builds starts an update check; all of them go to a closed
    loopback port unless a test serves one itself. */
class EditorTestEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        ignoreXErrors();
        UpdateChecker::getInstance()->setServerAddress (loopbackAddress (closedLoopbackPort()));
    }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment (new EditorTestEnvironment);
} // namespace
} // namespace edtest
