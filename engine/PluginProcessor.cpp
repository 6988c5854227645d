/*
 * Builds the 444 parameters and twelve stereo output buses, wires the preset manager's hooks, and
 * keeps an audio-thread copy of each slot's parameter values. The constructor caches a raw value
 * pointer per slot and field and registers one listener object per slot on each of its 37
 * parameters. A change sets that slot's bit in slotsWithNewValues. updateParamSnapshot later takes
 * those bits and rebuilds paramSnapshot only for slots whose stored bits differ. The bus channel
 * table is refreshed in the constructor, in prepareToPlay and on layout change.
 */
#include "PluginProcessor.h"
#include "DebugLog.h"

#include <cstring>

namespace
{
    // Indexed by slot: entry s names slot s, so the order must match the slots' default sounds.
    const char* const defaultSoundNames[] = { "Kick", "Rim", "Snare", "Clap", "Snare 2", "Tom Low",
                                              "Hat Closed", "Tom Mid", "Hat Pedal", "Tom High",
                                              "Hat Open", "Crash" };
} // namespace

juce::AudioProcessor::BusesProperties TamborixV2AudioProcessor::makeBusesProperties()
{
    BusesProperties buses;
    // The true argument enables each bus by default; the buses are named "Output 1" to "Output
    // 12".
    for (int i = 1; i <= numOutputBuses; ++i)
        buses = buses.withOutput ("Output " + juce::String (i), juce::AudioChannelSet::stereo(), true);
    return buses;
}

TamborixV2AudioProcessor::TamborixV2AudioProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      presetManager (apvts)
{
    // Identity mapping to start with: note 36 + k plays slot k.
    for (int k = 0; k < numSounds; ++k)
        midiMapping[(size_t) k].store (k, std::memory_order_relaxed);

    for (int s = 0; s < numSounds; ++s)
        sounds[(size_t) s].name = defaultSoundNames[s];

    presetManager.onSampleData = [this] (int slot, const juce::MemoryBlock& data) { applySampleData (slot, data); };
    // Samples are restored before the MIDI mapping, in that order, whenever a kit is loaded.
    presetManager.onKitLoaded = [this] (const juce::ValueTree& tree)
    {
        restoreSamples (tree);
        restoreMidiMapping (tree);
    };
    // Runs before a kit is written, so the tree carries slot names and the mapping alongside the
    // parameters.
    presetManager.onBeforeKitSave = [this] (juce::ValueTree& tree)
    {
        writeSoundMetadata (tree);
        writeMidiMapping (tree);
    };
    presetManager.onKitMetadataLoaded = [this] (const juce::ValueTree& tree) { readSoundMetadata (tree); };

    // Done here so storeSoundParams finds its table ready on the first block.
    tamborix::prepareSoundParamFields();

    const auto& fields = tamborix::soundParamFields();
    for (int s = 0; s < numSounds; ++s)
    {
        auto& listener = slotParameterListeners[(size_t) s];
        listener.processor = this;
        listener.slot = s;

        // Field f follows SoundParams declaration order, so paramPointers[s][f] is the value that
        // storeSoundParams fills field f from. For example, slot 9 with key "pan" gives "s10_pan".
        for (size_t f = 0; f < fields.size(); ++f)
        {
            const auto id = tamborix::parameterId (s, fields[f].key);
            paramPointers[(size_t) s][f] = apvts.getRawParameterValue (id);
            // A null pointer means a field key has no parameter in the layout; updateParamSnapshot
            // dereferences every pointer without checking.
            jassert (paramPointers[(size_t) s][f] != nullptr);
            // The same listener serves all 37 parameters of the slot, since parameterChanged
            // ignores which one changed.
            apvts.addParameterListener (id, &listener);
        }
    }

    // Filled before any block runs; prepareToPlay and processorLayoutsChanged refresh it later.
    updateBusChannels();
    // Runs last, after the hooks and listeners are in place, so the kit's samples, mapping and
    // parameter changes reach the processor.
    presetManager.loadPreset ("Kits/Factory/Default/Zevedi", -1);
}

TamborixV2AudioProcessor::~TamborixV2AudioProcessor()
{
    // Undoes each registration the constructor made, using the same IDs and listener objects.
    const auto& fields = tamborix::soundParamFields();
    for (int s = 0; s < numSounds; ++s)
        for (const auto& field : fields)
            apvts.removeParameterListener (tamborix::parameterId (s, field.key), &slotParameterListeners[(size_t) s]);
}

juce::AudioProcessorValueTreeState::ParameterLayout TamborixV2AudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Slot-major order: all 37 parameters of slot 0, then slot 1, and so on, each with ID version
    // 0.
    for (int s = 0; s < numSounds; ++s)
    {
        for (const auto& info : tamborix::parameterSpecs())
        {
            const juce::ParameterID id { tamborix::parameterId (s, info.key), 0 };
            const auto name = tamborix::parameterName (s, info.label);

            // Integer parameters take min, max and default by truncation; their step and skew are
            // not used.
            if (info.isInt)
                layout.add (std::make_unique<juce::AudioParameterInt> (id, name, (int) info.minValue,
                                                                       (int) info.maxValue, (int) info.defaultValue));
            else
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, name, juce::NormalisableRange<float> (info.minValue, info.maxValue, info.step, info.skew),
                    info.defaultValue));
        }
    }

    return layout;
}

void TamborixV2AudioProcessor::parameterValuesChanged (int slot) noexcept
{
    // A slot outside 0..11 is ignored, which keeps the shift within the 12 low bits. The release
    // store pairs with the acquire exchange in updateParamSnapshot.
    if (juce::isPositiveAndBelow (slot, numSounds))
        slotsWithNewValues.fetch_or (1u << slot, std::memory_order_release);
}

void TamborixV2AudioProcessor::updateParamSnapshot()
{
    // Reading the 444 values costs a short block more than its slots' set-up, and values change
    // seldom: only the slots with a reported change are read. The flag is taken before the
    // values are loaded, so a change stored after the load raises it again for the next block.
    constexpr auto allSlots = (1u << numSounds) - 1u;
    // The relaxed load skips the read-modify-write in the common case where nothing changed. For
    // example, a change to slot 3 leaves 0x8, which the exchange returns while clearing it.
    auto toRead = slotsWithNewValues.load (std::memory_order_relaxed) != 0
                      ? slotsWithNewValues.exchange (0, std::memory_order_acquire)
                      : 0u;
    // After prepareToPlay every slot is read, and at the check below each is marked changed even
    // when its bits match.
    if (! snapshotValid)
        toRead = allSlots;

    for (size_t s = 0; s < (size_t) numSounds; ++s)
    {
        // Cleared for every slot, so a slot that is not read this block reports no change.
        snapshotChanged[s] = false;
        if ((toRead & (1u << s)) == 0)
            continue;

        // Each value is loaded once and compared as it arrives; the snapshot is rebuilt from the
        // stored bits only when one of them changed. Bits, not values: a NaN equals nothing, yet
        // converts to the same default every time.
        auto& sources = snapshotSources[s];
        const auto& pointers = paramPointers[s];
        std::uint32_t differing = 0;

        for (size_t f = 0; f < (size_t) tamborix::numParamsPerSound; ++f)
        {
            const float value = pointers[f]->load (std::memory_order_relaxed);
            std::uint32_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            // XOR leaves bits set only where this value's bits differ from the ones the snapshot
            // was built from; the OR collects them across all 37 fields.
            differing |= bits ^ sources[f];
            sources[f] = bits;
        }

        snapshotChanged[s] = differing != 0 || ! snapshotValid;

        if (snapshotChanged[s])
        {
            // Rebuilt from the stored bits, so the floats passed on are exactly the ones that were
            // compared.
            float raw[tamborix::numParamsPerSound];
            std::memcpy (raw, sources.data(), sizeof (raw));
            tamborix::storeSoundParams (paramSnapshot[s], raw);
        }
    }

    snapshotValid = true;
}

const juce::String TamborixV2AudioProcessor::getName() const { return "Tamborix V2"; }
double TamborixV2AudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TamborixV2AudioProcessor::acceptsMidi() const { return true; }
bool TamborixV2AudioProcessor::producesMidi() const { return false; }
bool TamborixV2AudioProcessor::isMidiEffect() const { return false; }
bool TamborixV2AudioProcessor::hasEditor() const { return true; }
int TamborixV2AudioProcessor::getNumPrograms() { return 1; }
int TamborixV2AudioProcessor::getCurrentProgram() { return 0; }
void TamborixV2AudioProcessor::setCurrentProgram (int) {}
const juce::String TamborixV2AudioProcessor::getProgramName (int) { return {}; }
void TamborixV2AudioProcessor::changeProgramName (int, const juce::String&) {}
void TamborixV2AudioProcessor::releaseResources() {}

void TamborixV2AudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // At least 24 channels (two per bus) even when the host's layout has fewer, sized for the
    // largest block.
    const auto channels = juce::jmax (2 * numOutputBuses, getTotalNumOutputChannels());
    renderBuffer.setSize (channels, maximumExpectedSamplesPerBlock);

    // Forces the next block to re-read every slot and re-apply its snapshot.
    snapshotValid = false;
    updateBusChannels();

    for (auto& sound : sounds)
        sound.prepare (sampleRate);
}

void TamborixV2AudioProcessor::processorLayoutsChanged()
{
    updateBusChannels();
}

void TamborixV2AudioProcessor::updateBusChannels() noexcept
{
    // Buses missing from the current layout get first 0 and count 0.
    numBusesInLayout = juce::jmin (getBusCount (false), numOutputBuses);
    for (int bus = 0; bus < numOutputBuses; ++bus)
    {
        const auto inLayout = bus < numBusesInLayout;
        busChannels[(size_t) bus] = { inLayout ? getChannelIndexInProcessBlockBuffer (false, bus, 0) : 0,
                                      inLayout ? getChannelCountOfBus (false, bus) : 0 };
    }
}

bool TamborixV2AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto numBuses = layouts.outputBuses.size();

    // Accepts from 3 to 12 output buses; the debug log records why a layout was refused.
    if (numBuses < 3 || numBuses > numOutputBuses)
    {
        debugLog ("REJECT: Bus count out of range (3-12): " + juce::String (numBuses));
        return false;
    }

    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
    {
        debugLog ("REJECT: Main output not stereo");
        return false;
    }

    // Every bus, not only the main one, must be stereo.
    for (int i = 0; i < numBuses; ++i)
    {
        if (layouts.outputBuses.getReference (i) != juce::AudioChannelSet::stereo())
        {
            debugLog ("REJECT: Output bus " + juce::String (i) + " not stereo");
            return false;
        }
    }

    debugLog ("ACCEPT: Layout with " + juce::String (numBuses) + " buses");
    return true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TamborixV2AudioProcessor();
}
