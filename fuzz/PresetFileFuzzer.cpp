// Feeds arbitrary bytes to the instrument as a user's kit or sound file: loaded through
// PresetManager::loadPreset (as a kit, or as a sound into a slot), the slot saved again as a sound
// file and that loaded back into another slot. Whatever a file holds must never crash, hang or
// leak, and a kit that loads must save and load again. (Saving syncs the file to disk, so inputs
// save once, or twice when they load as a kit.)

#include "engine/PluginProcessor.h"
#include "FuzzHome.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
struct Instrument
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TamborixV2AudioProcessor processor;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tamborix::fuzz::useFreshHome ("/tmp/tamborix-fuzz-presets-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* instrument = new Instrument(); // lives until exit; JUCE's singletons outlive the run
    auto& manager = instrument->processor.presetManager;

    if (! PresetManager::getKitsFolder().getChildFile ("Fuzz.xml").replaceWithData (data, size))
        return 0;

    const auto loadedAsKit = manager.loadPreset ("Kits/Fuzz", -1);

    if (loadedAsKit && ! (manager.saveKit ("Fuzzed") && manager.loadPreset ("Kits/Fuzzed", -1)))
        std::abort();

    manager.loadPreset ("Kits/Fuzz", 3);
    manager.saveSound (3, "Sounds/Fuzzed");
    manager.loadPreset ("Sounds/Fuzzed", 4);

    // Start every input from the same kit, so a crash reproduces from its input alone.
    manager.loadPreset ("Kits/Factory/Default/Zevedi", -1);
    return 0;
}
