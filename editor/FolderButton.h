#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The top bar's small icon button that opens the presets folder: a folder outline on a rounded
    face. Message thread only. */
class FolderButton : public juce::Button
{
public:
    explicit FolderButton (const juce::String& name) : juce::Button (name) {}

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
