#include "MainPanel.h"
#include "engine/PluginProcessor.h"

// Placeholder: the panel's construction, layout, painting, keys and focus arrive with the
// main-panel work.
MainPanel::MainPanel (TamborixV2AudioProcessor& p) : processor (p), soundControls (p), drumPads (p, *this)
{
    addAndMakeVisible (soundControls);
    addAndMakeVisible (drumPads);
    selectSound (0);
}

MainPanel::~MainPanel() { setLookAndFeel (nullptr); }

void MainPanel::selectSound (int slot)
{
    drumPads.selectedSound = slot;
    drumPads.repaint();
    soundControls.setSound (slot);
}

void MainPanel::updateVersionLabel() {}
void MainPanel::paint (juce::Graphics&) {}

void MainPanel::resized()
{
    drumPads.setBounds (12, 478, 1012, 110);
    soundControls.setBounds (12, 48, 1012, 430);
}

bool MainPanel::keyPressed (const juce::KeyPress&) { return false; }
bool MainPanel::keyStateChanged (bool) { return false; }
void MainPanel::mouseDown (const juce::MouseEvent&) {}
void MainPanel::focusGained (FocusChangeType) {}
void MainPanel::timerCallback() {}
