#include "MainPanel.h"
#include "engine/PluginProcessor.h"

// Placeholder: the pads arrive with the drum-pad work.
MainPanel::DrumPadComponent::DrumPadComponent (TamborixV2AudioProcessor& p, MainPanel& o) : processor (p), owner (o) {}
MainPanel::DrumPadComponent::~DrumPadComponent() = default;
void MainPanel::DrumPadComponent::triggerPad (int) {}
void MainPanel::DrumPadComponent::releasePad (int) {}
int MainPanel::DrumPadComponent::padIndexAt (juce::Point<float>) const { return -1; }
bool MainPanel::DrumPadComponent::handleKeyPress (int) { return false; }
void MainPanel::DrumPadComponent::handleKeyRelease() {}
void MainPanel::DrumPadComponent::resized() {}
void MainPanel::DrumPadComponent::paint (juce::Graphics&) {}
void MainPanel::DrumPadComponent::mouseDown (const juce::MouseEvent&) {}
void MainPanel::DrumPadComponent::mouseUp (const juce::MouseEvent&) {}
juce::String MainPanel::DrumPadComponent::getTooltip() { return {}; }
void MainPanel::DrumPadComponent::handleNoteOn (juce::MidiKeyboardState*, int, int, float) {}
void MainPanel::DrumPadComponent::handleNoteOff (juce::MidiKeyboardState*, int, int, float) {}
void MainPanel::DrumPadComponent::timerCallback() {}
