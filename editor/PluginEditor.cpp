#include "PluginEditor.h"
#include "engine/PluginProcessor.h"

// Placeholder: the window's sizing arrives with the editor-window work.
TamborixV2AudioProcessorEditor::TamborixV2AudioProcessorEditor (TamborixV2AudioProcessor& p)
    : juce::AudioProcessorEditor (p), mainPanel (p)
{
    addAndMakeVisible (mainPanel);
    setSize (designWidth, designHeight);
}

TamborixV2AudioProcessorEditor::~TamborixV2AudioProcessorEditor() = default;

void TamborixV2AudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff101116)); }

void TamborixV2AudioProcessorEditor::resized() { mainPanel.setBounds (0, 0, designWidth, designHeight); }

juce::AudioProcessorEditor* TamborixV2AudioProcessor::createEditor()
{
    return new TamborixV2AudioProcessorEditor (*this);
}
