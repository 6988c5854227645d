#pragma once

// What every test of the editor program shares: windows on a display without a window manager,
// and update checks that never leave this machine.

#include <juce_core/juce_core.h>

namespace edtest
{
/** A window on a bare X server meets X errors (atoms only a window manager creates) that Xlib's
    default handler answers by ending the process. JUCE's standalone program installs its own
    lenient handler and a plug-in relies on its host's; the test program does as the standalone
    program does, once, before any test runs. */
void ignoreXErrors();

/** A port on 127.0.0.1 that nothing listens on (bound for a moment, then released). */
int closedLoopbackPort();

juce::String loopbackAddress (int port);
} // namespace edtest
