#pragma once

#include "engine/PluginProcessor.h"

namespace presetgen
{
/** The parameters only exist inside a parameter state, which needs a processor to live in; this one
    holds the instrument's own layout and does nothing else (no kit, no preset folders, no sound).
    The generator snaps values with it, and the factory-preset test checks documents against it. */
struct ParameterHost : juce::AudioProcessor
{
    ParameterHost() : apvts (*this, nullptr, "Parameters", TamborixV2AudioProcessor::createParameterLayout()) {}

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    /** The parameter of slot 0 with the key, which shares its range with every other slot's. */
    juce::RangedAudioParameter* parameterForKey (const juce::String& key) const
    {
        return apvts.getParameter (tamborix::parameterId (0, key));
    }

    juce::AudioProcessorValueTreeState apvts;
};
} // namespace presetgen
