#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamborix
{
/** The program's own name dialogs ("Save Preset", "Rename Sound") take typing at once and answer
    Return as their Return button does, wherever the keyboard focus is inside them.

    JUCE gives an AlertWindow's buttons the first place in its focus order, so a window that
    receives the focus from the window manager hands it to its first button, and a focused combo
    box opens its list again on Return. Here the focus order follows the window from top to
    bottom (the named field, any choice below it, then the buttons), the named field takes the
    focus with its text selected, and every focusable part of the window passes Return to the
    window's Return button.

    Call on the message thread once the window is modal and showing. */
void focusNameField (juce::AlertWindow& window, const juce::String& editorName);
} // namespace tamborix
