#pragma once

#include <juce_core/juce_core.h>

namespace tamborix
{
/** Opens a folder or a web address with the desktop's default handler by running xdg-open with
    the target as its one argument (no shell, so nothing in the target is interpreted). Returns
    whether xdg-open started. Message thread only. */
bool openWithDesktop (const juce::String& folderOrAddress);
} // namespace tamborix
