#pragma once

#include <juce_core/juce_core.h>

namespace tamborix
{
/** The program's version: the version label, the support dialog and the update check's
    comparison. The build gives the deliverables the same number. */
inline const juce::String currentVersionString { "1.1.3" };
} // namespace tamborix
