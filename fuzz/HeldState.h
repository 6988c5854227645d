#pragma once

// What the instrument holds that its own save must give back: every parameter, the note map,
// each slot's name, mute and solo, the sample stored in the slot's node of the state and the
// sample its voices play.

#include "engine/PluginProcessor.h"
#include "state/SampleDecoding.h"
#include "state/StateTree.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tamborix::fuzz
{
/** A sample as the voices hold it, as bytes (rate, channels, then every value); empty for none. */
inline juce::MemoryBlock sampleBytes (const UserSample* sample)
{
    juce::MemoryBlock bytes;

    if (sample != nullptr)
    {
        const auto channels = sample->buffer.getNumChannels();
        bytes.append (&sample->sourceRate, sizeof (double));
        bytes.append (&channels, sizeof (int));

        for (int c = 0; c < channels; ++c)
            bytes.append (sample->buffer.getReadPointer (c), sizeof (float) * (size_t) sample->buffer.getNumSamples());
    }

    return bytes;
}

inline juce::MemoryBlock playedSample (const TamborixV2AudioProcessor& processor, int slot)
{
    return sampleBytes (processor.sounds[(size_t) slot].getSample());
}

/** The bytes of slot's sample node in the live state; empty without one. */
inline juce::MemoryBlock storedSample (TamborixV2AudioProcessor& processor, int slot)
{
    const auto* data = tree::findSampleNode (processor.apvts.state, slot).getProperty (tree::dataProperty).getBinaryData();
    return data != nullptr ? *data : juce::MemoryBlock();
}

/** One slot's sound as a sound file carries it: its parameters and its sample. */
struct HeldSound
{
    std::vector<float> parameters;  // normalised, in the parameter table's order
    juce::MemoryBlock stored, played;

    HeldSound (TamborixV2AudioProcessor& processor, int slot)
        : stored (storedSample (processor, slot)), played (playedSample (processor, slot))
    {
        for (const auto& info : parameterSpecs())
            parameters.push_back (processor.apvts.getParameter (parameterId (slot, info.key))->getValue());
    }

    bool operator== (const HeldSound& other) const
    {
        return parameters == other.parameters && stored == other.stored && played == other.played;
    }
};

/** Everything a host state or a kit carries. */
struct HeldState
{
    std::vector<float> parameters;  // normalised, in the processor's order
    std::vector<HeldSound> sounds;
    std::array<int, numSounds> mapping {};
    std::array<juce::String, numSounds> names;
    std::array<bool, numSounds> muted {}, soloed {};

    explicit HeldState (TamborixV2AudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            parameters.push_back (parameter->getValue());

        for (int slot = 0; slot < numSounds; ++slot)
        {
            sounds.emplace_back (processor, slot);
            mapping[(size_t) slot] = processor.midiMapping[(size_t) slot].load();
            names[(size_t) slot] = processor.sounds[(size_t) slot].name;
            muted[(size_t) slot] = processor.sounds[(size_t) slot].muted.load();
            soloed[(size_t) slot] = processor.sounds[(size_t) slot].soloed.load();
        }
    }

    bool operator== (const HeldState& other) const
    {
        return parameters == other.parameters && sounds == other.sounds && mapping == other.mapping
               && names == other.names && muted == other.muted && soloed == other.soloed;
    }
};

/** Aborts unless each slot plays what its node stores: the decoded bytes, or nothing when they
    do not decode (the voices start without samples). */
inline void expectPlaysWhatIsStored (TamborixV2AudioProcessor& processor)
{
    for (int slot = 0; slot < numSounds; ++slot)
    {
        const auto stored = storedSample (processor, slot);
        const auto decoded = stored.isEmpty() ? std::nullopt : decodeWavData (stored.getData(), stored.getSize());

        const auto expected = decoded ? sampleBytes (std::make_unique<UserSample> (decoded->buffer, decoded->sampleRate).get())
                                      : juce::MemoryBlock();

        if (playedSample (processor, slot) != expected)
            std::abort();
    }
}
} // namespace tamborix::fuzz
