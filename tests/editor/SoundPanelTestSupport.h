#pragma once

#include <gtest/gtest.h>

#include "editor/SoundControlsComponent.h"
#include "editor/SoundControlsWidgets.h"
#include "engine/PluginProcessor.h"
#include "tests/engine/ProcessorTestSupport.h"
#include "tests/state/PresetTestSupport.h"
#include "tests/state/StateTestSupport.h"
#include "EditorTestEnvironment.h"

#include <atomic>

namespace soundpanel
{
/** Dispatches pending messages (posted calls, clicks, modal callbacks) for about the given time. */
inline void runMessages (int milliseconds = 60) { presettest::runMessageLoopFor (milliseconds); }

/** Dispatches messages until the condition holds (at most ten seconds), then a little longer so
    that whatever else the same action posted has run too. */
template <typename Condition>
bool runMessagesUntil (Condition condition)
{
    presettest::runMessagesUntil (condition);
    runMessages (30);
    return condition();
}

/** A 16-bit mono WAV file of a decaying 220 Hz tone. */
inline juce::File writeWav (const juce::File& file, int numSamples = 4800, double sampleRate = 48000.0)
{
    juce::AudioBuffer<float> buffer (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, 0.8f * std::exp (-3.0f * (float) i / (float) numSamples)
                                    * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / (float) sampleRate));

    const auto bytes = statetest::writeWav (buffer, sampleRate);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

inline float raw (TamborixV2AudioProcessor& processor, int slot, const char* key)
{
    return processor.apvts.getRawParameterValue (tamborix::parameterId (slot, key))->load();
}

/** Stores a value the parameter itself could not hold (out of range, between whole numbers). */
inline void setRaw (TamborixV2AudioProcessor& processor, int slot, const char* key, float value)
{
    setSlotParameter (processor, slot, key, value);
}

/** Sets a parameter the way the host does (plain value, normalised by its own range). */
inline void setParameter (TamborixV2AudioProcessor& processor, int slot, const char* key, float value)
{
    auto* parameter = processor.apvts.getParameter (tamborix::parameterId (slot, key));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Counts the host notifications per parameter index. */
struct HostNotifications : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++counts[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int countFor (TamborixV2AudioProcessor& processor, int slot, const char* key)
    {
        auto* parameter = processor.apvts.getParameter (tamborix::parameterId (slot, key));
        return counts[parameter->getParameterIndex()];
    }

    std::map<int, int> counts;
};

/** A processor and its sound panel at the design size, no slot shown yet. */
class SoundPanelTest : public testing::Test
{
protected:
    SoundPanelTest() { panel.setSize (1012, 430); }

    TamborixV2AudioProcessor processor;
    SoundControlsComponent panel { processor };
};
} // namespace soundpanel
