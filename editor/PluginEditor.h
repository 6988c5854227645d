#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "MainPanel.h"

class TamborixV2AudioProcessor;

/** The plug-in editor: a thin frame that scales the 1036 x 600 main panel uniformly to its own
    size at a fixed aspect ratio and keeps that size in the parameter state tree ("editorWidth",
    "editorHeight"), so the size travels with the host state and with saved kits. Owns the
    editor's tooltip window.

    Message thread only. The wrapper that asked createEditor for it deletes it before the
    processor. */
class TamborixV2AudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 1036;
    static constexpr int designHeight = 600;
    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 463;

    explicit TamborixV2AudioProcessorEditor (TamborixV2AudioProcessor&);
    ~TamborixV2AudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The size stored in the state tree, or the design size when none (or a zero one) is. */
    static juce::Point<int> storedSize (const juce::ValueTree& state);

    MainPanel mainPanel;
    juce::TooltipWindow tooltipWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamborixV2AudioProcessorEditor)
};
