#include "engine/PluginProcessor.h"

void TamborixV2AudioProcessor::loadSampleIntoSlot (int, const juce::File&) {}
void TamborixV2AudioProcessor::applySampleData (int, const juce::MemoryBlock&) {}
