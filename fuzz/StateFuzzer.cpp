// Feeds arbitrary bytes to the instrument as a host's saved state (setStateInformation), then
// renders one block in which every slot is hit. Whatever a block holds must never crash, hang,
// leak or exhaust memory, must leave the note map within the slots, and must not put anything but
// finite numbers on the buses. Whatever the instrument then holds comes back the same from its own
// state block: every parameter, the note map, each slot's name, mute and solo, the sample stored
// for each slot and the sample it plays, which must be the stored one.
//
// Bytes that cannot be a state block (no "VC2!" at the start, which setStateInformation refuses
// at once) are handed to slot 0 as the WAV data of a sound preset or paste instead
// (applySampleData), so the sample decoder is explored without the detour through Base64.

#include "engine/PluginProcessor.h"
#include "FuzzHome.h"
#include "HeldState.h"
#include "state/SafeXml.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace
{
constexpr int blockSize = 256;

struct Instrument
{
    Instrument()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        baseline = juce::ValueTree::fromXml (*juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()));

        for (int note = TamborixV2AudioProcessor::firstNote; note < TamborixV2AudioProcessor::firstNote + 12; ++note)
            hits.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
    }

    /** Back to the state the instrument had before the first input, samples and voices included,
        so that a finding reproduces from its input alone. */
    void reset()
    {
        for (int slot = 0; slot < TamborixV2AudioProcessor::numSounds; ++slot)
            processor.applySampleData (slot, {});

        // What setStateInformation does with the first block, without parsing it every time.
        processor.apvts.replaceState (baseline.createCopy());
        processor.restoreSamples (baseline);
        processor.restoreMidiMapping (baseline);
        processor.readSoundMetadata (baseline);
        processor.prepareToPlay (44100.0, blockSize);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TamborixV2AudioProcessor processor;
    juce::ValueTree baseline;
    juce::MidiBuffer hits;
    juce::AudioBuffer<float> output { 2 * TamborixV2AudioProcessor::numOutputBuses, blockSize };
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tamborix::fuzz::useFreshHome ("/tmp/tamborix-fuzz-state-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* instrument = new Instrument(); // lives until exit; JUCE's singletons outlive the run
    auto& processor = instrument->processor;

    instrument->reset();

    const auto isStateBlock = size >= 4 && std::memcmp (data, "VC2!", 4) == 0;

    if (isStateBlock)
        processor.setStateInformation (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));
    else
        processor.applySampleData (0, juce::MemoryBlock (data, size));

    for (const auto& entry : processor.midiMapping)
        if (! juce::isPositiveAndBelow (entry.load(), TamborixV2AudioProcessor::numSounds))
            std::abort();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    if (tamborix::getXmlFromStateBlock (saved.getData(), (int) saved.getSize()) == nullptr)
        std::abort();

    // A sample handed over on its own, as a paste or sound preset does after storing it, is not in
    // the state; everything a state block brings is.
    if (isStateBlock)
    {
        tamborix::fuzz::expectPlaysWhatIsStored (processor);
        const tamborix::fuzz::HeldState loaded (processor);

        instrument->reset();
        processor.setStateInformation (saved.getData(), (int) saved.getSize());

        if (! (tamborix::fuzz::HeldState (processor) == loaded))
            std::abort();
    }

    auto midi = instrument->hits;
    instrument->output.clear();
    processor.processBlock (instrument->output, midi);

    for (int channel = 0; channel < instrument->output.getNumChannels(); ++channel)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (instrument->output.getSample (channel, i)))
                std::abort();

    return 0;
}
