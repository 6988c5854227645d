#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

/** Kit and sound presets. (Placeholder: the hooks exist, loading does nothing yet.) */
class PresetManager : public juce::ValueTree::Listener
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state) : apvts (state) {}

    void loadPreset (const juce::String&, int) {}

    std::function<void (int, const juce::MemoryBlock&)> onSampleData;
    std::function<void (const juce::ValueTree&)> onKitLoaded;
    std::function<void (juce::ValueTree&)> onBeforeKitSave;
    std::function<void (const juce::ValueTree&)> onKitMetadataLoaded;

private:
    juce::AudioProcessorValueTreeState& apvts;
};
