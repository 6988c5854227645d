// Feeds arbitrary bytes to the instrument as a user's kit or sound file, loaded through
// PresetManager::loadPreset. Whatever a file holds must never crash, hang or leak; and what loads
// must come back the same from the program's own save: a kit saved and loaded again gives every
// parameter, the note map, each slot's name, mute and solo and each slot's stored and played
// sample back, and a sound loaded into a slot, saved and loaded into another slot gives that slot
// the same parameters and sample. Each slot plays the sample its node stores. (Saving syncs the
// file to disk, so each input saves once.)

#include "engine/PluginProcessor.h"
#include "FuzzHome.h"
#include "HeldState.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
struct Instrument
{
    /** Every input starts from the same kit and from voices without samples (a kit without a
        sample for a slot leaves the slot's voices as they were), so that a finding reproduces
        from its input alone. */
    void reset()
    {
        for (int slot = 0; slot < TamborixV2AudioProcessor::numSounds; ++slot)
            processor.applySampleData (slot, {});

        if (! processor.presetManager.loadPreset ("Kits/Factory/Default/Zevedi", -1))
            std::abort();
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TamborixV2AudioProcessor processor;
};

constexpr int soundSlot = 3, otherSoundSlot = 4;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tamborix::fuzz::useFreshHome ("/tmp/tamborix-fuzz-presets-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* instrument = new Instrument(); // lives until exit; JUCE's singletons outlive the run
    auto& processor = instrument->processor;
    auto& manager = processor.presetManager;

    instrument->reset();

    if (! PresetManager::getKitsFolder().getChildFile ("Fuzz.xml").replaceWithData (data, size))
        return 0;

    if (manager.loadPreset ("Kits/Fuzz", -1))
    {
        tamborix::fuzz::expectPlaysWhatIsStored (processor);
        const tamborix::fuzz::HeldState loaded (processor);

        if (! manager.saveKit ("Fuzzed"))
            std::abort();

        instrument->reset();

        if (! manager.loadPreset ("Kits/Fuzzed", -1) || ! (tamborix::fuzz::HeldState (processor) == loaded))
            std::abort();
    }
    else if (manager.loadPreset ("Kits/Fuzz", soundSlot))
    {
        tamborix::fuzz::expectPlaysWhatIsStored (processor);

        if (! manager.saveSound (soundSlot, "Sounds/Fuzzed") || ! manager.loadPreset ("Sounds/Fuzzed", otherSoundSlot))
            std::abort();

        if (! (tamborix::fuzz::HeldSound (processor, otherSoundSlot) == tamborix::fuzz::HeldSound (processor, soundSlot)))
            std::abort();
    }

    return 0;
}
