#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "ParameterTable.h"
#include "Sound.h"
#include "SoundParams.h"
#include "state/PresetManager.h"

#include <array>
#include <atomic>

/** The instrument: twelve drum slots played by MIDI notes 36-47 and routed to twelve stereo
    output buses.

    Threads: construction, destruction, the state functions, the hooks, sample loading and the
    bus-layout negotiation run on the message thread; processBlock runs on the audio thread and
    reaches parameters only through paramPointers (re-reading a slot's values only after the
    parameter tree has reported a change to one of them), mute/solo and midiMapping only through
    atomics. prepareToPlay and releaseResources are never called while processBlock runs. */
class TamborixV2AudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numSounds = tamborix::numSounds;
    static constexpr int firstNote = tamborix::firstNote;
    static constexpr int numOutputBuses = tamborix::numOutputBuses;

    TamborixV2AudioProcessor();
    ~TamborixV2AudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    /** The 444 parameters, 37 per slot, slot 01 first. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Host state and kit hooks (message thread).
    void writeMidiMapping (juce::ValueTree& tree);
    void restoreMidiMapping (const juce::ValueTree& tree);
    void writeSoundMetadata (juce::ValueTree& tree);
    void readSoundMetadata (const juce::ValueTree& tree);
    void restoreSamples (const juce::ValueTree& tree);

    // User samples (message thread).
    /** True when the file's sample now plays in the slot and travels in the state; on false
        nothing changed. */
    bool loadSampleIntoSlot (int soundIndex, const juce::File& file);
    void applySampleData (int soundIndex, const juce::MemoryBlock& wavData);

    juce::MidiKeyboardState keyboardState;

    /** Entry k is the slot (0..11) that MIDI note 36 + k plays; writers store only 0..11. */
    std::array<std::atomic<int>, numSounds> midiMapping;

    juce::AudioProcessorValueTreeState apvts;
    std::array<Sound, numSounds> sounds;

    /** Audio thread only. */
    juce::AudioBuffer<float> renderBuffer;
    std::array<SoundParams, numSounds> paramSnapshot;

    /** The raw value of a slot's parameter that processBlock reads, by SoundParams field
        (declaration order). Values change through the parameters, which report the change. */
    const std::atomic<float>& rawParameterValue (int slot, int field) const noexcept
    {
        return *paramPointers[(size_t) slot][(size_t) field];
    }

    std::atomic<float> cpuLoad { 0.0f };
    std::atomic<int> activeSoundCount { 0 };

    PresetManager presetManager;

private:
    static BusesProperties makeBusesProperties();

    /** Per slot and SoundParams field (declaration order), the parameter's raw value. Written once
        by the constructor. */
    std::array<std::array<std::atomic<float>*, tamborix::numParamsPerSound>, numSounds> paramPointers {};

    /** Has the next block read the slot's raw values again. The parameter tree calls it after it
        has stored a changed value (from any thread). */
    void parameterValuesChanged (int slot) noexcept;

    /** Tests and benchmarks store raw values that no parameter would hold (unquantised, out of
        range, not finite) straight into the parameters; this one helper of theirs stores a value
        and reports the change as the parameter tree does. */
    friend struct RawParameterStore;

    /** Brings paramSnapshot up to date: reads the raw values of each slot with a reported change
        (of every slot after prepareToPlay) once. A slot whose values are bit for bit those it had
        keeps its snapshot, and is marked unchanged so that its parameters need not be compared
        again. */
    void updateParamSnapshot();

    /** Per slot the raw values' bits the snapshot was made from, and whether this block's
        snapshot differs from the previous block's (or the slots were prepared since). */
    std::array<std::array<std::uint32_t, tamborix::numParamsPerSound>, numSounds> snapshotSources {};
    std::array<bool, numSounds> snapshotChanged {};
    bool snapshotValid = false;

    /** Bit k set: slot k's raw values may have changed since the audio thread last read them.
        Raised after the new value is stored (release), taken by the audio thread (acquire). */
    std::atomic<std::uint32_t> slotsWithNewValues { 0 };

    /** Tells the processor of a change to any of one slot's parameters. */
    struct SlotParameterListener final : juce::AudioProcessorValueTreeState::Listener
    {
        TamborixV2AudioProcessor* processor = nullptr;
        int slot = 0;

        void parameterChanged (const juce::String&, float) override { processor->parameterValuesChanged (slot); }
    };
    std::array<SlotParameterListener, numSounds> slotParameterListeners;

    /** Where each output bus's channels start in processBlock's buffer, and how many it has.
        Worked out again whenever the layout changes, which never happens while processBlock
        runs, so mixing does not walk the buses for every slot. */
    struct BusChannels
    {
        int first = 0;
        int count = 0;
    };
    std::array<BusChannels, numOutputBuses> busChannels {};
    int numBusesInLayout = 0;
    void updateBusChannels() noexcept;

    /** Slot index per note 36..47 for one block, or -1 for an entry that names no slot. */
    using NoteMap = std::array<int, numSounds>;

    /** A note-on of the block that plays a slot, at its sample. */
    struct Hit
    {
        int position = 0;
        int slot = 0;
        int note = 0;
        float velocity = 0.0f;
    };

    /** The hits a slot plays through in a block, in buffer order, are its walk. A slot outside
        every choke group walks its own hits (walk = slot index); the slots of a choke group share
        one walk (walk = numSounds + group - 1), the hits of every slot in the group: a slot's own
        hits trigger it, the others' choke it. */
    static constexpr int numChokeGroups = tamborix::numChokeGroups;
    static constexpr int numWalks = numSounds + numChokeGroups;

    /** The block's hits, gathered in one pass over its MIDI buffer, each chained to the previous
        hit of its walk: firstHitOfWalk holds a walk's first hit in blockHits (-1 for none),
        nextHitOfWalk after each hit its walk's next one (-1 after the last). The table is sized
        once: the hits beyond it (no host sends so many) stay in the MIDI buffer from
        hitsNotGathered to endOfMidi, where every walk reads them after the gathered ones. All of
        this holds for the block that processBlock is working on only. */
    static constexpr int maxHitsPerBlock = 1024;
    std::array<Hit, maxHitsPerBlock> blockHits {};
    int numBlockHits = 0;
    std::array<int, numWalks> firstHitOfWalk {};
    std::array<int, numWalks> lastHitOfWalk {};
    std::array<int, maxHitsPerBlock> nextHitOfWalk {};
    juce::MidiBufferIterator hitsNotGathered, endOfMidi;
    NoteMap blockNoteMap {};
    int lastSampleOfBlock = 0;

    /** Offers the slot this block's snapshot when it changed. */
    void applySnapshot (int slot);
    NoteMap loadNoteMap() const;
    void ensureRenderBufferHolds (int numSamples);
    int walkOf (int slot) const noexcept;
    /** The hit that a MIDI event of this block is, if it is one. */
    bool readHit (const juce::MidiMessageMetadata& event, Hit& hit) const noexcept;
    /** Builds the hit table and its walks for the block. */
    void gatherHits (const juce::MidiBuffer& midi, int numSamples);
    /** Calls visit (hit) for every hit of the walk, in buffer order. */
    template <typename Visit>
    void forEachHitOfWalk (int walk, Visit&& visit) const;
    /** True when no hit of the block plays or chokes the slot. */
    bool isUntouchedByHits (int slot) const noexcept;
    /** Renders one slot's block into renderBuffer's channels 0 and 1, playing the hits of its
        walk; true when the slot was hit. */
    bool renderSlot (int slot, int numSamples);
    /** Adds the slot's render from renderBuffer's channels renderChannel and renderChannel + 1 to its bus. */
    void mixSlotIntoBus (int slot, int renderChannel, juce::AudioBuffer<float>& buffer, int numSamples) const;
    void updateCpuLoad (double elapsedMilliseconds, int numSamples);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamborixV2AudioProcessor)
};
