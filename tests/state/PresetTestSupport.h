#pragma once

// Small fixtures shared by the kit and sound file tests.

#include "engine/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace juce
{
// JUCE's own message pump (what runDispatchLoop calls), which this build does not otherwise
// expose for a bounded run.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace presettest
{
/** Runs the message loop (timers included) on this, the message thread, for a while. */
inline void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Runs the message loop until the condition holds, at most about ten seconds (a display under
    load can take seconds to hand over the focus); returns whether it holds. */
template <typename Condition>
bool runMessagesUntil (Condition condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        runMessageLoopFor (5);

    return condition();
}

inline float plainValue (TamborixV2AudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

/** Sets a parameter the way a knob does and lets the parameter state write it into its tree. */
inline void setPlainValue (TamborixV2AudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    processor.apvts.copyState();
}

/** A short stereo 16-bit WAV file in memory, different for every seed. */
inline juce::MemoryBlock makeWav (int seed, double sampleRate = 44100.0, int frames = 64)
{
    juce::AudioBuffer<float> buffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, (float) ((i * (seed + 3) + ch * 7) % 21 - 10) / 16.0f);

    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), sampleRate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    return block;
}

/** Puts WAV bytes for a slot into the live tree, as loading a user sample does. */
inline void putSampleIntoTree (TamborixV2AudioProcessor& processor, int slot, const juce::MemoryBlock& wav)
{
    auto& state = processor.apvts.state;
    auto samples = state.getOrCreateChildWithName ("Samples", nullptr);
    auto node = samples.getChildWithProperty ("voiceIndex", slot);
    if (! node.isValid())
    {
        node = juce::ValueTree ("Sample");
        node.setProperty ("voiceIndex", slot, nullptr);
        samples.appendChild (node, nullptr);
    }
    node.setProperty ("data", wav, nullptr);
}

inline const juce::MemoryBlock* sampleInTree (TamborixV2AudioProcessor& processor, int slot)
{
    return processor.apvts.state.getChildWithName ("Samples")
        .getChildWithProperty ("voiceIndex", slot)
        .getProperty ("data")
        .getBinaryData();
}

inline void writeText (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory()) << file.getFullPathName();
    ASSERT_TRUE (file.replaceWithText (text)) << file.getFullPathName();
}

/** A kit document that sets slot 1's pitch, so tests can tell which file a load read. */
inline juce::String kitWithPitch (float pitch)
{
    return "<Parameters><PARAM id=\"s01_oscPitch\" value=\"" + juce::String (pitch) + "\"/></Parameters>";
}

inline bool anyFlagSet (const PresetManager& manager)
{
    bool any = manager.isDirty.load();
    for (const auto& flag : manager.soundDirty)
        any = any || flag.load();
    return any;
}

inline void setAllFlags (PresetManager& manager)
{
    manager.isDirty = true;
    for (auto& flag : manager.soundDirty)
        flag = true;
}

inline bool allFlagsSet (const PresetManager& manager)
{
    bool all = manager.isDirty.load();
    for (const auto& flag : manager.soundDirty)
        all = all && flag.load();
    return all;
}

/** Everything a failed load or save must leave alone: the state as XML, the name and the flags. */
struct Snapshot
{
    explicit Snapshot (TamborixV2AudioProcessor& p)
        : state (p.apvts.copyState().toXmlString()),
          name (p.presetManager.currentPresetName),
          flagsAllSet (allFlagsSet (p.presetManager))
    {
    }

    bool operator== (const Snapshot& other) const
    {
        return state == other.state && name == other.name && flagsAllSet == other.flagsAllSet;
    }

    juce::String state, name;
    bool flagsAllSet;
};

/** Every file below a folder, as paths relative to it. */
inline juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        paths.add (f.getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}
} // namespace presettest
