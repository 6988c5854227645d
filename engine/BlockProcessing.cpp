#include "PluginProcessor.h"
#include "FastMath.h"

#include <chrono>

namespace
{
    constexpr float velocityScale = 0.007874016f; // the float nearest 1/127

    struct NoteOn
    {
        int note = 0;
        int velocity = 0;
    };

    /** A note-on with a non-zero velocity, or nothing (velocity 0 is a note-off). */
    bool readNoteOn (const juce::MidiMessageMetadata& event, NoteOn& noteOn)
    {
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0x90 || event.data[2] == 0)
            return false;

        noteOn.note = event.data[1];
        // A data byte above 127 is not valid MIDI; holding it at 127 keeps the voice within its range.
        noteOn.velocity = juce::jmin ((int) event.data[2], 127);
        return true;
    }

    /** Zeros a channel's first numSamples. */
    void clearChannel (juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept
    {
        if (numSamples > 0)
            tamborix::clearSamples (buffer.getWritePointer (channel), numSamples);
    }
} // namespace

void TamborixV2AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    ensureRenderBufferHolds (numSamples);

    // The standalone player may hand only the main bus's channels, so only the buffer's own
    // channels are touched. A buffer marked clear already holds zeros and must stay marked: the
    // first slot mixed into it is then copied, not added, which keeps a -0.0 that an addition
    // to +0.0 would turn into +0.0. Writing the zeros again would drop the mark.
    if (! buffer.hasBeenCleared())
        for (auto channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
            clearChannel (buffer, channel, numSamples);

    // An empty block has no sample to put injected notes on; they wait for the next block.
    keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, numSamples > 0);

    const auto start = std::chrono::steady_clock::now();

    updateParamSnapshot();
    const auto noteMap = loadNoteMap();

    // One pass over the MIDI buffer for the whole block; a slot then reads only the hits.
    numBlockHits = 0;
    firstHitOfSlot.fill (-1);
    const auto hitsGathered = forEachHit (midiMessages, noteMap, numSamples, [this] (const Hit& hit)
    {
        if (numBlockHits == maxHitsPerBlock)
            return false;

        const auto index = numBlockHits++;
        blockHits[(size_t) index] = hit;
        nextHitOfSlot[(size_t) index] = -1;

        auto& first = firstHitOfSlot[(size_t) hit.slot];
        auto& last = lastHitOfSlot[(size_t) hit.slot];
        (first < 0 ? first : nextHitOfSlot[(size_t) last]) = index;
        last = index;
        return true;
    });

    const auto fromTable = [this] (auto&& visit)
    {
        for (int k = 0; k < numBlockHits; ++k)
            visit (blockHits[(size_t) k]);
    };
    const auto fromBuffer = [&] (auto&& visit)
    {
        forEachHit (midiMessages, noteMap, numSamples, [&visit] (const Hit& hit) { visit (hit); return true; });
    };

    bool anySoloed = false;
    for (const auto& sound : sounds)
        anySoloed = sound.soloed.load (std::memory_order_relaxed) || anySoloed;

    int activeCount = 0;
    bool renderBufferHoldsSound = true;

    const auto mixIfAudible = [&] (int slot, int renderChannel)
    {
        const auto& sound = sounds[(size_t) slot];
        const auto audible = (! anySoloed || sound.soloed.load (std::memory_order_relaxed))
                             && ! sound.muted.load (std::memory_order_relaxed);
        if (audible)
            mixSlotIntoBus (slot, renderChannel, buffer, numSamples);

        if (sound.isActive())
            ++activeCount;
    };

    for (int slot = 0; slot < numSounds; ++slot)
    {
        auto& sound = sounds[(size_t) slot];

        // An unchanged snapshot was offered to the slot in the previous block already.
        if (snapshotChanged[(size_t) slot])
            sound.setParams (paramSnapshot[(size_t) slot]);

        // In a block without hits, two sounding slots render together (into channels 0 and 1 and
        // channels 2 and 3), their filters side by side as the lanes of one vector.
        if (numBlockHits == 0 && hitsGathered && slot + 1 < numSounds && sound.isActive() && sounds[(size_t) slot + 1].isActive())
        {
            auto& next = sounds[(size_t) slot + 1];
            if (snapshotChanged[(size_t) slot + 1])
                next.setParams (paramSnapshot[(size_t) slot + 1]);

            for (int channel = 0; channel < 4; ++channel)
                clearChannel (renderBuffer, channel, numSamples);

            juce::AudioBuffer<float> nextOut (renderBuffer.getArrayOfWritePointers() + 2, 2, numSamples);
            Sound::renderTogether (sound, renderBuffer, next, nextOut, numSamples);
            renderBufferHoldsSound = true;

            mixIfAudible (slot, 0);
            mixIfAudible (++slot, 2);
            continue;
        }

        // A slot that is silent at the block's start and gets no hit in it renders only zeros
        // (a choke leaves a silent slot alone): the render buffer then stays clear and there is
        // nothing to mix.
        const auto wasSounding = sound.isActive();

        if (renderBufferHoldsSound)
        {
            clearChannel (renderBuffer, 0, numSamples);
            clearChannel (renderBuffer, 1, numSamples);
        }

        const auto ownHits = [this, slot] (auto&& visit)
        {
            for (auto k = firstHitOfSlot[(size_t) slot]; k >= 0; k = nextHitOfSlot[(size_t) k])
                visit (blockHits[(size_t) k]);
        };

        const auto hit = ! hitsGathered ? renderSlot (slot, numSamples, fromBuffer)
                         : paramSnapshot[(size_t) slot].chokeGroup > 0 ? renderSlot (slot, numSamples, fromTable)
                                                                        : renderSlot (slot, numSamples, ownHits);
        renderBufferHoldsSound = wasSounding || hit;

        if (renderBufferHoldsSound)
        {
            mixIfAudible (slot, 0);
        }
        else if (sound.isActive())
        {
            ++activeCount;
        }
    }

    activeSoundCount.store (activeCount, std::memory_order_relaxed);

    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start);
    updateCpuLoad ((double) elapsed.count() / 1000.0, numSamples);
}

TamborixV2AudioProcessor::NoteMap TamborixV2AudioProcessor::loadNoteMap() const
{
    // Each entry is read once per block, so every slot of this block sees the same map even
    // while the message thread rewrites it.
    NoteMap map {};
    for (size_t k = 0; k < map.size(); ++k)
    {
        const auto slot = midiMapping[k].load (std::memory_order_relaxed);
        map[k] = juce::isPositiveAndBelow (slot, numSounds) ? slot : -1;
    }
    return map;
}

void TamborixV2AudioProcessor::ensureRenderBufferHolds (int numSamples)
{
    // Normally sized by prepareToPlay; a longer block than announced grows it here. A buffer that
    // was never prepared gets its channels too, so a slot always has two to render into.
    const auto channels = renderBuffer.getNumChannels() >= 2 ? renderBuffer.getNumChannels()
                                                             : juce::jmax (2 * numOutputBuses, getTotalNumOutputChannels());

    if (renderBuffer.getNumSamples() < numSamples || renderBuffer.getNumChannels() != channels)
        renderBuffer.setSize (channels, juce::jmax (numSamples, renderBuffer.getNumSamples()), true, true, true);
}

template <typename Visit>
bool TamborixV2AudioProcessor::forEachHit (const juce::MidiBuffer& midi, const NoteMap& noteMap, int numSamples, Visit&& visit)
{
    const auto lastSample = juce::jmax (0, numSamples - 1);

    for (const auto event : midi)
    {
        NoteOn noteOn;
        if (! readNoteOn (event, noteOn) || noteOn.note < firstNote || noteOn.note >= firstNote + numSounds)
            continue;

        const auto hitSlot = noteMap[(size_t) (noteOn.note - firstNote)];
        if (hitSlot < 0)
            continue;

        // Hosts may stamp events at or past the block's end; they belong to its last sample.
        const Hit hit { juce::jlimit (0, lastSample, event.samplePosition), hitSlot, noteOn.note,
                        (float) noteOn.velocity * velocityScale };
        if (! visit (hit))
            return false;
    }

    return true;
}

template <typename ForEach>
bool TamborixV2AudioProcessor::renderSlot (int slot, int numSamples, ForEach&& forEach)
{
    // A choke depends only on the choked slot's own state, so each slot can run through the
    // block on its own: its hits and the hits of the other slots of its choke group, in buffer
    // order, each at its own sample. Chokes thus land exactly where the choking note is, whichever
    // slot index is lower, and events on one sample keep the order the buffer gives them.
    auto& sound = sounds[(size_t) slot];
    const auto group = paramSnapshot[(size_t) slot].chokeGroup;
    int rendered = 0;
    bool hit = false;

    forEach ([&] (const Hit& blockHit)
    {
        const auto ownHit = blockHit.slot == slot;
        if (! ownHit && ! (group > 0 && paramSnapshot[(size_t) blockHit.slot].chokeGroup == group))
            return;

        if (rendered < blockHit.position)
        {
            sound.render (renderBuffer, rendered, blockHit.position - rendered);
            rendered = blockHit.position;
        }

        if (ownHit)
        {
            sound.trigger (blockHit.note, blockHit.velocity);
            hit = true;
        }
        else
        {
            sound.choke();
        }
    });

    if (rendered < numSamples)
        sound.render (renderBuffer, rendered, numSamples - rendered);

    return hit;
}

void TamborixV2AudioProcessor::mixSlotIntoBus (int slot, int renderChannel, juce::AudioBuffer<float>& buffer, int numSamples) const
{
    const auto busIndex = paramSnapshot[(size_t) slot].outputBus - 1;
    if (! juce::isPositiveAndBelow (busIndex, numBusesInLayout))
        return;

    const auto [firstChannel, channelsOfBus] = busChannels[(size_t) busIndex];

    if (channelsOfBus >= 2)
    {
        for (int c = 0; c < 2; ++c)
            if (firstChannel + c < buffer.getNumChannels())
                buffer.addFrom (firstChannel + c, 0, renderBuffer, renderChannel + c, 0, numSamples);
    }
    else if (channelsOfBus == 1 && firstChannel < buffer.getNumChannels())
    {
        buffer.addFrom (firstChannel, 0, renderBuffer, renderChannel, 0, numSamples, 0.5f);
        buffer.addFrom (firstChannel, 0, renderBuffer, renderChannel + 1, 0, numSamples, 0.5f);
    }
}

void TamborixV2AudioProcessor::updateCpuLoad (double elapsedMilliseconds, int numSamples)
{
    const auto sampleRate = getSampleRate();
    const auto blockMilliseconds = sampleRate > 0.0 ? numSamples * 1000.0 / sampleRate : 0.0;
    const auto load = blockMilliseconds > 0.0 ? (float) (elapsedMilliseconds / blockMilliseconds * 100.0) : 0.0f;

    cpuLoad.store (load * 0.01f + cpuLoad.load (std::memory_order_relaxed) * 0.99f, std::memory_order_relaxed);
}
