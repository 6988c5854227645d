#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

TEST (EditorShell, CreateEditorReturnsTheInstrumentsOwnEditor)
{
    TamborixV2AudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<TamborixV2AudioProcessorEditor*> (editor.get()), nullptr);
}
