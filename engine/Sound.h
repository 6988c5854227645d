#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "SoundParams.h"
#include <atomic>

/** One drum slot. (Placeholder until the synthesis voices arrive: it renders nothing.) */
class Sound
{
public:
    void prepare (double newSampleRate, int maxBlockSize);
    void setParams (const SoundParams& newParams) { params = newParams; }
    void trigger (int, float) {}
    void choke() {}
    void render (juce::AudioBuffer<float>&, int, int) {}
    bool isActive() const { return false; }
    void setSample (const juce::AudioBuffer<float>&, double) {}

    double sampleRate = 44100.0;
    SoundParams params;
    juce::String name;
    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };
};
