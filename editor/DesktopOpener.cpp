#include "DesktopOpener.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tamborix
{
bool openWithDesktop (const juce::String& folderOrAddress)
{
    // xdg-open hands the target on and exits; keeping the process objects lets isRunning() collect
    // those that ended, so no exited child is left behind as a zombie.
    static std::vector<std::unique_ptr<juce::ChildProcess>> launched;

    launched.erase (std::remove_if (launched.begin(), launched.end(), [] (const auto& p) { return ! p->isRunning(); }),
                    launched.end());

    auto process = std::make_unique<juce::ChildProcess>();

    if (! process->start (juce::StringArray { "xdg-open", folderOrAddress }, 0))
        return false;

    launched.push_back (std::move (process));
    return true;
}
} // namespace tamborix
