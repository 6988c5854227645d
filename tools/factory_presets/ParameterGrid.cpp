#include "PresetDesign.h"

#include "engine/PluginProcessor.h"

namespace presetgen
{
// The parameters only exist inside a parameter state, which needs a processor to live in; this one
// holds the instrument's own layout and does nothing else.
struct ParameterGrid::Host : juce::AudioProcessor
{
    Host() : apvts (*this, nullptr, "Parameters", TamborixV2AudioProcessor::createParameterLayout()) {}

    const juce::String getName() const override { return "ParameterGrid"; }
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

    juce::RangedAudioParameter& parameter (size_t specIndex) const
    {
        auto* p = apvts.getParameter (tamborix::parameterId (0, tamborix::parameterSpecs()[specIndex].key));
        jassert (p != nullptr);
        return *p;
    }

    juce::AudioProcessorValueTreeState apvts;
};

ParameterGrid::ParameterGrid() : host (std::make_unique<Host>()) {}
ParameterGrid::~ParameterGrid() = default;

float ParameterGrid::snap (size_t specIndex, double value) const
{
    const auto& info = tamborix::parameterSpecs()[specIndex];
    value = juce::jlimit ((double) info.minValue, (double) info.maxValue, value);

    // Continuous parameters are still written with two decimals, so the documents stay readable.
    const auto step = info.step > 0.0f ? (double) info.step : 0.01;
    value = info.minValue + step * std::round ((value - info.minValue) / step);

    auto& p = host->parameter (specIndex);
    auto settled = (float) value;

    for (int i = 0; i < 8; ++i)
    {
        const auto next = p.convertFrom0to1 (p.convertTo0to1 (settled));
        if (next == settled)
            return settled;
        settled = next;
    }

    jassertfalse;
    return settled;
}

float ParameterGrid::defaultValue (size_t specIndex) const
{
    auto& p = host->parameter (specIndex);
    return p.convertFrom0to1 (p.getDefaultValue());
}
} // namespace presetgen
