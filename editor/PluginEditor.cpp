#include "engine/PluginProcessor.h"

juce::AudioProcessorEditor* TamborixV2AudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
