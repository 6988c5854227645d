#include "PluginProcessor.h"
#include "FastMath.h"

#include <chrono>

namespace
{
    constexpr float velocityScale = 0.007874016f; // the float nearest 1/127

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
    gatherHits (midiMessages, numSamples);

    bool anySoloed = false;
    for (const auto& sound : sounds)
        anySoloed = sound.soloed.load (std::memory_order_relaxed) || anySoloed;

    int activeCount = 0;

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

    // Whether channels 0 and 1 of the render buffer may hold anything but zeros.
    bool renderBufferHoldsSound = true;

    // Slot by slot in index order, each through the whole block. Two neighbours that both sound
    // and that no hit of the block touches render together (into channels 0 and 1 and channels 2
    // and 3), their filters side by side as the lanes of one vector; every other slot renders
    // alone, playing the hits of its walk.
    int slot = 0;
    while (slot < numSounds)
    {
        auto& sound = sounds[(size_t) slot];
        applySnapshot (slot);

        if (slot + 1 < numSounds && isUntouchedByHits (slot) && isUntouchedByHits (slot + 1)
            && sound.isActive() && sounds[(size_t) slot + 1].isActive())
        {
            auto& next = sounds[(size_t) slot + 1];
            applySnapshot (slot + 1);

            for (int channel = 0; channel < 4; ++channel)
                clearChannel (renderBuffer, channel, numSamples);

            juce::AudioBuffer<float> nextOut (renderBuffer.getArrayOfWritePointers() + 2, 2, numSamples);
            Sound::renderTogether (sound, renderBuffer, next, nextOut, numSamples);
            renderBufferHoldsSound = true;

            mixIfAudible (slot, 0);
            mixIfAudible (slot + 1, 2);
            slot += 2;
        }
        else
        {
            // A slot that is silent at the block's start and gets no hit in it renders only zeros
            // (a choke leaves a silent slot alone) and stays silent: the render buffer then stays
            // clear, and the slot has nothing to mix and does not count as active.
            const auto wasSounding = sound.isActive();

            if (renderBufferHoldsSound)
            {
                clearChannel (renderBuffer, 0, numSamples);
                clearChannel (renderBuffer, 1, numSamples);
            }

            const auto hit = renderSlot (slot, numSamples);
            renderBufferHoldsSound = wasSounding || hit;

            if (renderBufferHoldsSound)
                mixIfAudible (slot, 0);

            slot += 1;
        }
    }

    activeSoundCount.store (activeCount, std::memory_order_relaxed);

    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start);
    updateCpuLoad ((double) elapsed.count() / 1000.0, numSamples);
}

void TamborixV2AudioProcessor::applySnapshot (int slot)
{
    // An unchanged snapshot was offered to the slot in the previous block already.
    if (snapshotChanged[(size_t) slot])
        sounds[(size_t) slot].setParams (paramSnapshot[(size_t) slot]);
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

int TamborixV2AudioProcessor::walkOf (int slot) const noexcept
{
    // The snapshot holds chokeGroup within its parameter's range, 0 .. numChokeGroups, the
    // figure the walks are counted by.
    const auto group = paramSnapshot[(size_t) slot].chokeGroup;
    jassert (group >= 0 && group <= numChokeGroups);
    return group > 0 ? numSounds + group - 1 : slot;
}

bool TamborixV2AudioProcessor::readHit (const juce::MidiMessageMetadata& event, Hit& hit) const noexcept
{
    // A note-on on any channel; velocity 0 is a note-off.
    if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0x90 || event.data[2] == 0)
        return false;

    const auto note = (int) event.data[1];
    if (note < firstNote || note >= firstNote + numSounds)
        return false;

    const auto slot = blockNoteMap[(size_t) (note - firstNote)];
    if (slot < 0)
        return false;

    // Hosts may stamp events at or past the block's end; they belong to its last sample. A data
    // byte above 127 is not valid MIDI; holding it at 127 keeps the voice within its range.
    const auto velocity = juce::jmin ((int) event.data[2], 127);
    hit = { juce::jlimit (0, lastSampleOfBlock, event.samplePosition), slot, note, (float) velocity * velocityScale };
    return true;
}

void TamborixV2AudioProcessor::gatherHits (const juce::MidiBuffer& midi, int numSamples)
{
    blockNoteMap = loadNoteMap();
    lastSampleOfBlock = juce::jmax (0, numSamples - 1);
    numBlockHits = 0;
    firstHitOfWalk.fill (-1);
    hitsNotGathered = endOfMidi = midi.cend();

    for (auto event = midi.cbegin(); event != endOfMidi; ++event)
    {
        Hit hit;
        if (! readHit (*event, hit))
            continue;

        if (numBlockHits == maxHitsPerBlock)
        {
            hitsNotGathered = event;
            return;
        }

        const auto index = numBlockHits++;
        blockHits[(size_t) index] = hit;
        nextHitOfWalk[(size_t) index] = -1;

        const auto walk = (size_t) walkOf (hit.slot);
        if (firstHitOfWalk[walk] < 0)
            firstHitOfWalk[walk] = index;
        else
            nextHitOfWalk[(size_t) lastHitOfWalk[walk]] = index;
        lastHitOfWalk[walk] = index;
    }
}

template <typename Visit>
void TamborixV2AudioProcessor::forEachHitOfWalk (int walk, Visit&& visit) const
{
    for (auto k = firstHitOfWalk[(size_t) walk]; k >= 0; k = nextHitOfWalk[(size_t) k])
        visit (blockHits[(size_t) k]);

    // The hits that did not fit the table come after every gathered one.
    for (auto event = hitsNotGathered; event != endOfMidi; ++event)
    {
        Hit hit;
        if (readHit (*event, hit) && walkOf (hit.slot) == walk)
            visit (hit);
    }
}

bool TamborixV2AudioProcessor::isUntouchedByHits (int slot) const noexcept
{
    return firstHitOfWalk[(size_t) walkOf (slot)] < 0 && hitsNotGathered == endOfMidi;
}

bool TamborixV2AudioProcessor::renderSlot (int slot, int numSamples)
{
    // A choke depends only on the choked slot's own state, so each slot can run through the
    // block on its own: the hits of its walk, in buffer order, each at its own sample. Chokes
    // thus land exactly where the choking note is, whichever slot index is lower, and events on
    // one sample keep the order the buffer gives them.
    auto& sound = sounds[(size_t) slot];
    int rendered = 0;
    bool hit = false;

    forEachHitOfWalk (walkOf (slot), [&] (const Hit& blockHit)
    {
        if (rendered < blockHit.position)
        {
            sound.render (renderBuffer, rendered, blockHit.position - rendered);
            rendered = blockHit.position;
        }

        if (blockHit.slot == slot)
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
