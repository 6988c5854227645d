#include "PluginProcessor.h"

void TamborixV2AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The standalone player may hand fewer channels than the processor declares.
    buffer.clear();
    updateParamSnapshot();
}
