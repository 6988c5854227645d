// The standalone program's entry point: JUCE's own, with the settings files checked first.
// JUCE's standalone application opens its settings file while it builds the main window, parses
// it with JUCE's XML reader and decodes the kept state with JUCE's Base64 decoder; a file that
// would hang or abort the program there is moved aside before anything of JUCE runs.
#include "state/SettingsFiles.h"

#include <juce_events/juce_events.h>

#include <cstdio>

juce::JUCEApplicationBase* juce_CreateApplication();

extern "C" JUCE_MAIN_FUNCTION
{
    if (! tamborix::setAsideUnreadableSettings (tamborix::standaloneSettingsOptions()))
    {
        const auto file = tamborix::standaloneSettingsOptions().getDefaultFile();
        std::fprintf (stderr, "Tamborix V2 cannot start: its settings file %s cannot be read and could not be moved aside.\n",
                      file.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
