#include "engine/PluginProcessor.h"

void TamborixV2AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TamborixV2AudioProcessor::setStateInformation (const void*, int) {}
void TamborixV2AudioProcessor::writeMidiMapping (juce::ValueTree&) {}
void TamborixV2AudioProcessor::restoreMidiMapping (const juce::ValueTree&) {}
void TamborixV2AudioProcessor::writeSoundMetadata (juce::ValueTree&) {}
void TamborixV2AudioProcessor::readSoundMetadata (const juce::ValueTree&) {}
void TamborixV2AudioProcessor::restoreSamples (const juce::ValueTree&) {}
