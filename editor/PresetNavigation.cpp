#include "MainPanel.h"
#include "engine/PluginProcessor.h"

// Placeholder: preset navigation and the dialogs arrive with their own work.
void MainPanel::showPresetMenu() {}
void MainPanel::addPresetSubMenu (juce::PopupMenu&, const PresetItem&, int&) {}
void MainPanel::handlePresetMenuResult (int) {}
void MainPanel::loadPresetWithCheck (const juce::String&, int) {}
void MainPanel::applyPresetLoad (const juce::String&, int) {}
void MainPanel::loadPreviousKit() {}
void MainPanel::loadNextKit() {}
void MainPanel::saveCurrentPreset() {}
void MainPanel::showSaveAsDialog() {}
void MainPanel::handleSaveAsResult (int, juce::AlertWindow* window) { delete window; }
void MainPanel::openPresetsFolder() {}
void MainPanel::showSupportDialog() {}
void MainPanel::onUpdateCheckResult (bool, const juce::String&) {}
void MainPanel::openWebsite() {}
