/*
 * Drives the drum processor block by block through Drums, which prepares a processor, calls
 * resetEverySlot on it, and renders MIDI hits placed at absolute sample positions across
 * consecutive blocks into a 24-channel buffer. Almost every check compares two renderings
 * sample-exactly, one built under test and one built with a reference setup, using channelsEqual,
 * fadesOut and isSilent. This avoids any stored audio values while still checking note timing,
 * note mapping, chokes, mute and solo, bus routing, active sound counts, oversized blocks and
 * sample-rate changes. The RealTime tests wrap steady-state processBlock calls in
 * ScopedAllocationCounter and demand zero allocations. They also feed random and non-finite
 * parameter values and demand finite output.
 */
#include "engine/PluginProcessor.h"
#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"
#include "SoundParamsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

namespace
{
constexpr int closedHat = 6; // note 42
constexpr int openHat = 10;  // note 46

// One note-on at an absolute sample of a render; velocity defaults to 100.
struct Hit
{
    int sample;
    int note;
    int velocity = 100;
};

/** A prepared processor whose every parameter, mute, solo and note-map entry is set to a known
    value, whatever kit the constructor loaded. */
class Drums
{
public:
    // Each Drums owns a separate processor, so a test can build one for the case and another as
    // its reference without any shared state.
    explicit Drums (double sampleRate = 44100.0, int blockSize = 512)
    {
        prepare (sampleRate, blockSize);
        resetEverySlot (processor);
    }

    void prepare (double sampleRate, int blockSize)
    {
        // The reported rate and size are set before prepareToPlay. Calling prepare again
        // re-prepares at a new rate, as ParametersFollowANewSampleRate does.
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void set (int slot, const char* key, float value) { setSlotParameter (processor, slot, key, value); }

    /** Processes one block with the given MIDI into a fresh buffer. */
    juce::AudioBuffer<float> process (juce::MidiBuffer& midi, int numSamples, int channels = 24)
    {
        // Cleared, so anything nonzero comes from processBlock. The 24 channels are twelve stereo
        // buses: bus n fills channels 2n-2 and 2n-1.
        juce::AudioBuffer<float> block (channels, numSamples);
        block.clear();
        processor.processBlock (block, midi);
        return block;
    }

    /** Renders numSamples in consecutive blocks, each hit placed at its absolute sample. */
    juce::AudioBuffer<float> render (int numSamples, const std::vector<Hit>& hits = {}, int blockSize = 512)
    {
        // Rendering 1000 samples with blocks of 512 runs one block at 0 of length 512, then one at
        // 512 of length 488, each copied into place.
        juce::AudioBuffer<float> result (24, numSamples);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const auto length = juce::jmin (blockSize, numSamples - start);
            juce::MidiBuffer midi;
            // Only the hits inside this block are sent, at offsets from its start; a hit at 562
            // lands in the second 512-sample block at offset 50.
            for (const auto& hit : hits)
                if (hit.sample >= start && hit.sample < start + length)
                    midi.addEvent (juce::MidiMessage::noteOn (1, hit.note, (juce::uint8) hit.velocity), hit.sample - start);

            const auto block = process (midi, length);
            for (int channel = 0; channel < 24; ++channel)
                result.copyFrom (channel, start, block, channel, 0, length);
        }

        return result;
    }

    // Public, so tests reach the processor's members directly.
    TamborixV2AudioProcessor processor;
};

bool isSilent (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    // Covers the half-open range start to end and treats only exact zeros as silence.
    for (int i = start; i < end; ++i)
        if (buffer.getSample (channel, i) != 0.0f)
            return false;
    return true;
}

bool hasSound (const juce::AudioBuffer<float>& buffer, int channel)
{
    return ! isSilent (buffer, channel, 0, buffer.getNumSamples());
}

/** Exact equality of one channel of a with one channel of b over a range, reporting the first difference. */
::testing::AssertionResult channelsEqual (const juce::AudioBuffer<float>& a, int channelA,
                                          const juce::AudioBuffer<float>& b, int channelB, int start, int end,
                                          int offsetB = 0)
{
    // offsetB shifts where b is read. With -100, sample 150 of a is compared with sample 50 of b,
    // which checks that a is b delayed by 100 samples.
    for (int i = start; i < end; ++i)
        if (a.getSample (channelA, i) != b.getSample (channelB, i + offsetB))
            return ::testing::AssertionFailure() << "sample " << i << ": " << a.getSample (channelA, i)
                                                 << " vs " << b.getSample (channelB, i + offsetB);
    return ::testing::AssertionSuccess();
}

/** From start on, 256 samples of the undisturbed signal under the linear fade 256/256 .. 1/256. */
::testing::AssertionResult fadesOut (const juce::AudioBuffer<float>& output, int channel,
                                     const juce::AudioBuffer<float>& undisturbed, int start)
{
    for (int k = 0; k < 256; ++k)
    {
        // At k = 0 the factor is 1 and at k = 255 it is 1/256. The comparison is exact, with no
        // tolerance.
        const auto expected = (float) (256 - k) / 256.0f * undisturbed.getSample (channel, start + k);
        if (output.getSample (channel, start + k) != expected)
            return ::testing::AssertionFailure() << "fade sample " << k << ": " << output.getSample (channel, start + k)
                                                 << " vs " << expected;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult allFinite (const juce::AudioBuffer<float>& buffer)
{
    // Scans every channel and sample, reporting the first NaN or infinity it finds.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return ::testing::AssertionFailure() << "channel " << channel << " sample " << i << " is "
                                                     << buffer.getSample (channel, i);
    return ::testing::AssertionSuccess();
}
} // namespace

//==============================================================================
TEST (BlockProcessing, NoteStartsAtItsExactSample)
{
    // Separate processors, so neither note's state can leak into the other rendering.
    Drums early, late;
    const auto fromZero = early.render (1024, { { 0, 36 } });
    const auto from100 = late.render (1024, { { 100, 36 } });

    ASSERT_TRUE (hasSound (fromZero, 0));
    for (int channel : { 0, 1 })
    {
        EXPECT_TRUE (isSilent (from100, channel, 0, 100));
        // Both channels of bus 1 must be the early rendering delayed by exactly 100 samples, with
        // silence before the note.
        EXPECT_TRUE (channelsEqual (from100, channel, fromZero, channel, 100, 1024, -100));
    }
}

TEST (BlockProcessing, OnlyNoteOnsOfNotes36To47WithVelocityPlay)
{
    struct Case
    {
        const char* reason;
        juce::MidiMessage message;
        std::function<void (Drums&)> setUp;
    };

    // Each case gets a fresh Drums and one note at offset 10. It must leave all 24 channels silent
    // and no sound active. The last case points note 36's entry at 12, which is past slots 0 to
    // 11.
    const std::vector<Case> silentCases {
        { "note 35 lies below the drum notes", juce::MidiMessage::noteOn (1, 35, (juce::uint8) 100), {} },
        { "note 48 lies above the drum notes", juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), {} },
        { "velocity 0 is a note-off", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 0), {} },
        { "a note-off never plays", juce::MidiMessage::noteOff (1, 36, (juce::uint8) 100), {} },
        { "a controller is not a note", juce::MidiMessage::controllerEvent (1, 36, 100), {} },
        { "a map entry that names no slot", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100),
          [] (Drums& d) { d.processor.midiMapping[0].store (12); } },
    };

    for (const auto& c : silentCases)
    {
        SCOPED_TRACE (c.reason);
        Drums drums;
        if (c.setUp)
            c.setUp (drums);

        juce::MidiBuffer midi;
        midi.addEvent (c.message, 10);
        const auto block = drums.process (midi, 512);

        for (int channel = 0; channel < 24; ++channel)
            EXPECT_TRUE (isSilent (block, channel, 0, 512)) << "channel " << channel;
        EXPECT_EQ (drums.processor.activeSoundCount.load(), 0);
    }

    // The edges of the range do play: note 36 on slot 1's bus, note 47 on slot 12's (routed to bus 12).
    Drums drums;
    // Slot 11 is note 47's slot. Routing it to bus 12 puts it on channels 22-23, apart from note
    // 36's bus 1.
    drums.set (11, "outputBus", 12.0f);
    const auto both = drums.render (512, { { 10, 36 }, { 10, 47 } });
    EXPECT_TRUE (hasSound (both, 0));
    EXPECT_TRUE (hasSound (both, 22));
    // Both edge notes are counted as active.
    EXPECT_EQ (drums.processor.activeSoundCount.load(), 2);
}

TEST (BlockProcessing, NotesPlayTheSlotTheirMapEntryNames)
{
    Drums drums;
    // The map index is the note minus 36. With both notes pointing at slot 5, only one slot
    // sounds, so the expected active count is 1.
    drums.processor.midiMapping[0].store (5); // note 36
    drums.processor.midiMapping[7].store (5); // note 43
    drums.set (5, "outputBus", 6.0f);         // channels 10-11

    const auto output = drums.render (1024, { { 0, 36 }, { 300, 43 } });

    // Only bus 6 may carry sound; no other channel, bus 1 included, receives either note.
    for (int channel = 0; channel < 24; ++channel)
        EXPECT_EQ (hasSound (output, channel), channel == 10 || channel == 11) << "channel " << channel;
    EXPECT_EQ (drums.processor.activeSoundCount.load(), 1);
}

TEST (BlockProcessing, HostPositionsOutsideTheBlockAreClampedIntoIt)
{
    struct Case { int position; int expected; };

    // Offsets before the block act as sample 0, and offsets at or past its end act as the last
    // sample, 511. So 512 and 100000 both behave like a note placed at 511.
    for (auto c : { Case { -5, 0 }, Case { 511, 511 }, Case { 512, 511 }, Case { 600, 511 }, Case { 100000, 511 } })
    {
        SCOPED_TRACE ("position " + std::to_string (c.position));

        Drums drums;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), c.position);
        juce::AudioBuffer<float> output (24, 1024);
        // Only channel 0 is assembled from the two blocks. The second block carries no MIDI, so
        // the tail across the boundary must also match the reference.
        output.copyFrom (0, 0, drums.process (midi, 512), 0, 0, 512);
        juce::MidiBuffer none;
        output.copyFrom (0, 512, drums.process (none, 512), 0, 0, 512);

        Drums reference;
        // The reference places the note at the clamped position directly.
        const auto expected = reference.render (1024, { { c.expected, 36 } });

        ASSERT_TRUE (hasSound (expected, 0));
        EXPECT_TRUE (channelsEqual (output, 0, expected, 0, 0, 1024));
    }
}

TEST (BlockProcessing, InjectedKeyboardNoteLandsAtTheBlockStart)
{
    Drums drums;
    // The buffer passed in is empty, yet the test expects it to hold one event afterwards. This
    // shows the keyboard note was added to the caller's MIDI at offset 0.
    drums.processor.keyboardState.noteOn (1, 36, 0.8f); // velocity byte 102

    juce::MidiBuffer midi;
    const auto output = drums.process (midi, 512);

    Drums reference;
    const auto expected = reference.render (512, { { 0, 36, 102 } });

    ASSERT_TRUE (hasSound (expected, 0));
    EXPECT_TRUE (channelsEqual (output, 0, expected, 0, 0, 512));
    EXPECT_EQ (midi.getNumEvents(), 1);
}

//==============================================================================
// Closed hat (slot 6, note 42) on bus 1, open hat (slot 10, note 46) on bus 2, so each slot's output
// can be compared with the same slot played alone: equal up to the choke, the 256-sample linear
// fade of that same signal after it, and silence once the fade has ended.
TEST (ChokeGroups, ChokeActsAtTheSampleOfTheChokingNoteInBothDirections)
{
    // choked names the slot expected to fade at chokeSample. Every other slot must match its solo
    // rendering unchanged.
    struct Case
    {
        const char* reason;
        int closedGroup, openGroup;
        std::vector<Hit> hits;
        int choked;      // slot index, or -1 when nothing is choked
        int chokeSample;
    };

    // In the same-sample cases, the event later in the buffer chokes the earlier one. The
    // later-block case uses group 2 and a choke at 562, offset 50 of the second block.
    const std::vector<Case> cases {
        { "lower slot's later note chokes the higher slot", 1, 1, { { 100, 46 }, { 300, 42 } }, openHat, 300 },
        { "higher slot's later note chokes the lower slot", 1, 1, { { 100, 42 }, { 300, 46 } }, closedHat, 300 },
        { "same sample, open first: closed chokes open", 1, 1, { { 200, 46 }, { 200, 42 } }, openHat, 200 },
        { "same sample, closed first: open chokes closed", 1, 1, { { 200, 42 }, { 200, 46 } }, closedHat, 200 },
        { "fade runs across the block boundary", 1, 1, { { 100, 46 }, { 400, 42 } }, openHat, 400 },
        { "choke in a later block", 2, 2, { { 100, 46 }, { 562, 42 } }, openHat, 562 },
        { "different groups do not choke", 1, 2, { { 100, 46 }, { 300, 42 } }, -1, 0 },
        { "group 0 never chokes", 0, 0, { { 100, 46 }, { 300, 42 } }, -1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);

        // Applied to both the combined rendering and each solo reference, so their settings match.
        // The open hat moves to bus 2 (channels 2-3) while the closed hat stays on bus 1.
        auto setUp = [&c] (Drums& d)
        {
            d.set (closedHat, "chokeGroup", (float) c.closedGroup);
            d.set (openHat, "chokeGroup", (float) c.openGroup);
            d.set (openHat, "outputBus", 2.0f);
        };

        Drums drums;
        setUp (drums);
        const auto output = drums.render (1024, c.hits);

        // Each tuple gives a slot, its note, and the first channel of its bus.
        for (auto [slot, note, channel] : { std::tuple { closedHat, 42, 0 }, std::tuple { openHat, 46, 2 } })
        {
            // The reference plays only this slot's own hits, showing how it sounds when nothing
            // chokes it.
            std::vector<Hit> ownHits;
            for (const auto& hit : c.hits)
                if (hit.note == note)
                    ownHits.push_back (hit);

            Drums alone;
            setUp (alone);
            const auto expected = alone.render (1024, ownHits);
            ASSERT_TRUE (hasSound (expected, channel));

            for (int ch = channel; ch < channel + 2; ++ch)
            {
                if (slot != c.choked)
                {
                    EXPECT_TRUE (channelsEqual (output, ch, expected, ch, 0, 1024)) << "slot " << slot << " rings on";
                    continue;
                }

                // The choked slot must match its solo rendering up to the choke, fade over the
                // next 256 samples, then stay silent. A choke at 400 fades through sample 655,
                // across the block boundary at 512.
                EXPECT_TRUE (channelsEqual (output, ch, expected, ch, 0, c.chokeSample)) << "before the choke";
                EXPECT_TRUE (fadesOut (output, ch, expected, c.chokeSample));
                // For a choke at 300, silence is checked from 556 to 1023.
                EXPECT_TRUE (isSilent (output, ch, c.chokeSample + 256, 1024)) << "after the fade";
            }
        }
    }
}

TEST (ChokeGroups, HitsBeyondAThousandInOneBlockStillPlayAndChoke)
{
    // Far more note-ons than any host sends in one block: the hits after them must still play
    // and choke exactly as in a block without them.
    auto renderOpenHat = [] (int fillerHits)
    {
        Drums drums;
        drums.set (closedHat, "chokeGroup", 1.0f);
        drums.set (openHat, "chokeGroup", 1.0f);
        drums.set (openHat, "outputBus", 2.0f);

        // 3000 identical note-36 hits at sample 50 come before the hat hits in the same first
        // block.
        std::vector<Hit> hits (fillerHits, Hit { 50, 36 });
        hits.push_back ({ 100, 46 });
        hits.push_back ({ 300, 42 });
        return drums.render (1024, hits);
    };

    const auto plain = renderOpenHat (0);
    const auto crowded = renderOpenHat (3000);

    ASSERT_TRUE (hasSound (plain, 2));
    // Confirms the plain rendering really chokes, so equality with it means the crowded rendering
    // chokes too.
    EXPECT_TRUE (isSilent (plain, 2, 300 + 256, 1024)) << "the open hat is choked";
    for (int channel = 2; channel < 4; ++channel)
        EXPECT_TRUE (channelsEqual (crowded, channel, plain, channel, 0, 1024));
}

TEST (BlockProcessing, SlotsNoHitTouchesSoundTheSameWhateverElsePlaysInTheirBlocks)
{
    // Slots 0 and 1 sound from the first block on; later blocks carry hits of other slots, or
    // none. What the untouched pair renders must not depend on them, nor on how their walks run.
    struct Case
    {
        const char* what;
        std::vector<Hit> others;
    };
    // 1100 identical note-41 hits at sample 700 followed by a closed hat at 900, all in the second
    // block.
    std::vector<Hit> crowd (1100, Hit { 700, 41 });
    crowd.push_back ({ 900, 42 });

    const std::vector<Case> cases {
        { "a hit on a slot outside every choke group", { { 600, 41 }, { 1500, 41 } } },
        { "hits within another slot's choke group", { { 600, 42 }, { 610, 46 }, { 1600, 42 } } },
        { "more hits in one block than the table holds", crowd },
    };

    auto render = [] (const std::vector<Hit>& others)
    {
        Drums drums;
        // oscDecay 4 keeps slots 0 and 1 sounding throughout. Slots 0 and 1 go to buses 1 and 2,
        // and every other slot goes to bus 12, so their sound never reaches channels 0-3.
        for (int slot = 0; slot < 12; ++slot)
        {
            drums.set (slot, "oscDecay", 4.0f);
            drums.set (slot, "outputBus", slot < 2 ? (float) (slot + 1) : 12.0f);
        }
        drums.set (closedHat, "chokeGroup", 1.0f);
        drums.set (openHat, "chokeGroup", 1.0f);

        // The untouched pair is hit only at sample 0.
        std::vector<Hit> hits { { 0, 36 }, { 0, 37 } };
        hits.insert (hits.end(), others.begin(), others.end());
        return drums.render (2048, hits);
    };

    const auto quiet = render ({});
    ASSERT_TRUE (hasSound (quiet, 0) && hasSound (quiet, 2));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto busy = render (c.others);
        // Channels 0-3 are buses 1 and 2, which carry only slots 0 and 1.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_TRUE (channelsEqual (busy, channel, quiet, channel, 0, 2048)) << "channel " << channel;
    }
}

//==============================================================================
TEST (MuteAndSolo, DecideWhichSlotsReachTheirBus)
{
    struct Case
    {
        const char* reason;
        bool mute0, solo0, mute1, solo1;
        bool hear0, hear1;
    };

    // In the fifth case, a slot that is soloed and muted stays silent, yet its solo still silences
    // slot 1.
    const Case cases[] {
        { "nothing set", false, false, false, false, true, true },
        { "a muted slot is silent", true, false, false, false, false, true },
        { "solo silences the unsoloed", false, false, false, true, false, true },
        { "two soloed slots both sound", false, true, false, true, true, true },
        { "soloed and muted: silent, and still silences the others", true, true, false, false, false, false },
        { "solo beside a muted slot", false, true, true, false, true, false },
    };

    Drums plain;
    plain.set (1, "outputBus", 2.0f);
    // Unmuted, unsoloed reference. Heard slots must equal it exactly, so mute and solo only switch
    // a slot fully on or off.
    const auto expected = plain.render (512, { { 0, 36 }, { 0, 37 } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        Drums drums;
        drums.set (1, "outputBus", 2.0f);
        drums.processor.sounds[0].muted = c.mute0;
        drums.processor.sounds[0].soloed = c.solo0;
        drums.processor.sounds[1].muted = c.mute1;
        drums.processor.sounds[1].soloed = c.solo1;

        const auto output = drums.render (512, { { 0, 36 }, { 0, 37 } });

        for (auto [heard, channel] : { std::pair { c.hear0, 0 }, std::pair { c.hear1, 2 } })
            for (int ch = channel; ch < channel + 2; ++ch)
            {
                if (heard)
                    EXPECT_TRUE (channelsEqual (output, ch, expected, ch, 0, 512)) << "channel " << ch;
                else
                    EXPECT_TRUE (isSilent (output, ch, 0, 512)) << "channel " << ch;
            }

        // Mute and solo affect the output only, not the active count.
        EXPECT_EQ (drums.processor.activeSoundCount.load(), 2) << "silenced slots still count";
    }
}

//==============================================================================
TEST (Routing, OutputBusThreeFillsChannelsFourAndFiveOnly)
{
    Drums onBus1;
    const auto expected = onBus1.render (1024, { { 20, 36 } });

    Drums onBus3;
    // Bus 3 fills channels 4 and 5 by the 2n-2 rule.
    onBus3.set (0, "outputBus", 3.0f);
    const auto output = onBus3.render (1024, { { 20, 36 } });

    ASSERT_TRUE (hasSound (expected, 0));
    // Bus 3 must carry exactly what bus 1 carries for the same hit.
    EXPECT_TRUE (channelsEqual (output, 4, expected, 0, 0, 1024));
    EXPECT_TRUE (channelsEqual (output, 5, expected, 1, 0, 1024));
    for (int channel = 0; channel < 24; ++channel)
        if (channel != 4 && channel != 5)
            EXPECT_TRUE (isSilent (output, channel, 0, 1024)) << "channel " << channel;
}

TEST (Routing, TwoChannelHostBufferReceivesOnlyTheMainBus)
{
    // The standalone player hands two channels although the processor declares twenty-four.
    Drums reference;
    const auto expected = reference.render (512, { { 0, 36 } });

    Drums drums;
    // Slots 1 and 2 go to buses that have no channels in a two-channel buffer, yet all three notes
    // are still expected to count as active.
    drums.set (1, "outputBus", 2.0f);
    drums.set (2, "outputBus", 12.0f);

    juce::MidiBuffer midi;
    for (int note : { 36, 37, 38 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    juce::AudioBuffer<float> stereo (2, 512);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (stereo.getWritePointer (channel), 0.25f, 512); // stale content
    drums.processor.processBlock (stereo, midi);

    ASSERT_TRUE (hasSound (expected, 0));
    // The 0.25 fill is replaced entirely. Only slot 0 reaches the pair, matching the single-slot
    // reference exactly.
    EXPECT_TRUE (channelsEqual (stereo, 0, expected, 0, 0, 512));
    EXPECT_TRUE (channelsEqual (stereo, 1, expected, 1, 0, 512));
    EXPECT_EQ (drums.processor.activeSoundCount.load(), 3);

    // Nothing routed to the main bus: the two channels are cleared and stay silent.
    Drums elsewhere;
    // Bus 7 would be channels 12-13, which the two-channel buffer lacks.
    elsewhere.set (0, "outputBus", 7.0f);
    juce::MidiBuffer one;
    one.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    juce::AudioBuffer<float> stale (2, 512);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (stale.getWritePointer (channel), 0.25f, 512);
    elsewhere.processor.processBlock (stale, one);
    EXPECT_TRUE (isSilent (stale, 0, 0, 512));
    EXPECT_TRUE (isSilent (stale, 1, 0, 512));
}

//==============================================================================
TEST (ActiveSoundCount, CountsSoundingVoicesAndFadingTails)
{
    Drums drums;
    for (int slot : { 0, 3, 5 })
    {
        drums.set (slot, "oscDecay", 0.001f);   // about 90 samples from attack to silence
        drums.set (slot, "noiseDecay", 0.001f);
    }
    drums.set (0, "pitchEnvDecay", 10.0f);      // a running pitch envelope alone does not count
    drums.processor.sounds[3].muted = true;     // muted slots still count

    for (auto [slot, group] : { std::pair { closedHat, 1 }, std::pair { openHat, 1 } })
        drums.set (slot, "chokeGroup", (float) group);
    drums.set (closedHat, "oscDecay", 0.001f);
    drums.set (closedHat, "noiseDecay", 0.001f);

    struct Step { const char* reason; std::vector<Hit> hits; int expected; };
    // Every step renders one 512-sample block on the same processor, in order. The choke at 511
    // leaves the open hat's 256-sample fade running into the next block, so its tail still counts
    // beside the closed hat.
    const Step steps[] {
        { "nothing played", {}, 0 },
        { "three hits near the block's end", { { 500, 36 }, { 500, 39 }, { 500, 41 } }, 3 },
        { "all three decayed", {}, 0 },
        { "open hat choked on the last sample: its tail and the closed hat", { { 0, 46 }, { 511, 42 } }, 2 },
        { "tail finished, closed hat decayed", {}, 0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.reason);
        drums.render (512, step.hits);
        // Read after each block, so it reflects what is still sounding at the block's end.
        EXPECT_EQ (drums.processor.activeSoundCount.load(), step.expected);
    }
}

//==============================================================================
TEST (BlockProcessing, BlockLongerThanPreparedIsRenderedWhole)
{
    Drums small (44100.0, 64);
    // Prepared for 64 but handed a single 1000-sample block. The render buffer must grow to hold
    // it, and the output must match a processor prepared for 1024.
    const auto output = small.render (1000, { { 900, 36 } }, 1000);

    Drums large (44100.0, 1024);
    const auto expected = large.render (1000, { { 900, 36 } }, 1000);

    EXPECT_GE (small.processor.renderBuffer.getNumSamples(), 1000);
    ASSERT_TRUE (hasSound (expected, 0));
    EXPECT_TRUE (channelsEqual (output, 0, expected, 0, 0, 1000));
    EXPECT_TRUE (channelsEqual (output, 1, expected, 1, 0, 1000));
}

TEST (BlockProcessing, ParametersFollowANewSampleRate)
{
    // The noise hold period and colour depend on the rate; a re-prepared processor must sound like
    // one prepared at that rate from the start, although no parameter value changed.
    auto setUp = [] (Drums& d)
    {
        d.set (0, "sourceMix", 1.0f);
        d.set (0, "noiseFilterCutoff", 1000.0f);
        d.set (0, "eqFreq", 3000.0f);
        d.set (0, "eqGain", 9.0f);
    };

    Drums moved;
    setUp (moved);
    // A note at 44100 leaves state from the old rate before the processor is re-prepared at 96000.
    moved.render (512, { { 0, 36 } });
    moved.prepare (96000.0, 512);
    // Must equal a processor prepared at 96000 from the start with the same parameter values.
    const auto output = moved.render (1024, { { 0, 36 } });

    Drums fresh (96000.0, 512);
    setUp (fresh);
    const auto expected = fresh.render (1024, { { 0, 36 } });

    ASSERT_TRUE (hasSound (expected, 0));
    EXPECT_TRUE (channelsEqual (output, 0, expected, 0, 0, 1024));
}

TEST (BlockProcessing, ValuesEqualToTheEngineStartingPointAreApplied)
{
    // SoundParams' own defaults are what a slot believes it has applied; parameter values equal to
    // them must still reach the voices on the first block.
    auto setUp = [] (Drums& d)
    {
        // A default-constructed SoundParams supplies the starting values written into every field
        // of slot 0.
        const SoundParams engineDefaults;
        for (int f = 0; f < tamborix::numParamsPerSound; ++f)
            d.set (0, tamborix::soundParamFields()[(size_t) f].key, tamborix::getSoundParamField (engineDefaults, f));
    };

    Drums direct;
    setUp (direct);
    const auto output = direct.render (1024, { { 0, 36 } });

    Drums viaChange;
    setUp (viaChange);
    // These two fields move away from the defaults and a block applies them. The following setUp
    // then restores every default, so those two reach slot 0 as real changes.
    viaChange.set (0, "eqGain", 12.0f);
    viaChange.set (0, "noiseFilterCutoff", 500.0f);
    viaChange.render (512);
    setUp (viaChange);
    const auto expected = viaChange.render (1024, { { 0, 36 } });

    ASSERT_TRUE (hasSound (expected, 0));
    // Writing the defaults on the first block must sound the same as reaching them through a
    // change.
    EXPECT_TRUE (channelsEqual (output, 0, expected, 0, 0, 1024));
}

//==============================================================================
namespace
{
juce::AudioBuffer<float> testSample (double sampleRate)
{
    // A 4000-sample, 220 Hz sine at amplitude 0.8 for the given rate.
    juce::AudioBuffer<float> sample (1, 4000);
    for (int i = 0; i < sample.getNumSamples(); ++i)
        sample.setSample (0, i, 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / sampleRate));
    return sample;
}

/** Every slot sounding with long envelopes, its oscillator waveform by slot (the sample on 5 and 11),
    noise, clapper, filter envelope, drive and EQ all in use. */
void setBusyKit (Drums& drums)
{
    for (int slot = 0; slot < 12; ++slot)
    {
        // slot % 6 repeats the six waveform values, so slots 5 and 11 get the same one.
        drums.set (slot, "oscWaveform", (float) (slot % 6));
        drums.set (slot, "oscDecay", 10.0f);
        drums.set (slot, "noiseDecay", 10.0f);
        drums.set (slot, "pitchEnvAmount", 12.0f);
        drums.set (slot, "pitchEnvDecay", 0.3f);
        drums.set (slot, "xModAmount", 0.3f);
        drums.set (slot, "noiseStereo", 1.0f);
        drums.set (slot, "stutterStrength", 0.8f);
        drums.set (slot, "stutterLength", 1.0f);
        drums.set (slot, "filterEnvAmount", 0.7f);
        drums.set (slot, "filterCutoff", 3000.0f);
        drums.set (slot, "filterType", 1.5f);
        drums.set (slot, "distDrive", 6.0f);
        drums.set (slot, "eqGain", 6.0f);
        // Each slot goes to its own bus, slot + 1.
        drums.set (slot, "outputBus", (float) (slot + 1));
    }

    const auto sample = testSample (44100.0);
    // Declared at the rate it was generated at.
    drums.processor.sounds[5].setSample (sample, 44100.0);
    drums.processor.sounds[11].setSample (sample, 44100.0);
}
} // namespace

TEST (RealTime, SteadyStateProcessBlockDoesNotAllocate)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation hooks are unavailable under a sanitizer";

    {
        ScopedAllocationCounter selfCheck;
        juce::AudioBuffer<float> probe (2, 1000);
        // A 2 by 1000 AudioBuffer must allocate, which proves the hooks count on this thread
        // before a zero can be trusted.
        ASSERT_GT (selfCheck.getCount(), 0) << "the allocation hooks count nothing";
    }

    Drums drums (48000.0, 256);
    setBusyKit (drums);

    // All twelve retriggered at the start of every block, so twelve tails fade beside twelve hits.
    juce::MidiBuffer retrigger;
    for (int note = 36; note < 48; ++note)
        retrigger.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (60 + note)), 0);
    juce::AudioBuffer<float> block (24, 256);

    auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // A changing value makes the slots recompute their coefficients on the audio thread.
            drums.set (b % 12, "filterCutoff", b % 2 == 0 ? 2000.0f : 2500.0f);
            drums.processor.processBlock (block, retrigger);
        }
    };

    // Four warm-up blocks let any first-use allocation happen before counting, and bring all
    // twelve slots to active.
    run (4);
    ASSERT_EQ (drums.processor.activeSoundCount.load(), 12);

    ScopedAllocationCounter counter;
    run (32);
    EXPECT_EQ (counter.getCount(), 0);
    EXPECT_EQ (drums.processor.activeSoundCount.load(), 12);
}

TEST (RealTime, BlocksLongerThanPreparedAllocateNothingForTheirTails)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation hooks are unavailable under a sanitizer";

    // A host may announce no block size, or a small one, and then pass long blocks. Only the
    // render buffer may grow on the first of them; a fade never needs more than its 256 samples.
    for (int prepared : { 0, 16 })
    {
        SCOPED_TRACE ("prepared for blocks of " + std::to_string (prepared));
        // A prepared size of 0 or 16, then blocks of 1024.
        Drums drums (48000.0, prepared);
        setBusyKit (drums);

        juce::MidiBuffer none, retriggers;
        for (int note = 36; note < 48; ++note)
            for (int position : { 0, 700 })
                retriggers.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);

        juce::AudioBuffer<float> block (24, 1024);
        // This first long block may grow the render buffer; it runs before the counter exists.
        drums.processor.processBlock (block, none);

        ScopedAllocationCounter counter;
        for (int b = 0; b < 4; ++b)
            drums.processor.processBlock (block, retriggers);
        EXPECT_EQ (counter.getCount(), 0);
        EXPECT_EQ (drums.processor.activeSoundCount.load(), 12);
    }
}

TEST (RealTime, RandomParametersNeverProduceNonFiniteOutput)
{
    // A fixed seed makes each run draw the same values.
    std::mt19937 random (20240517);
    auto uniform = [&random] { return std::uniform_real_distribution<float> (0.0f, 1.0f) (random); };

    for (double sampleRate : { 22050.0, 32000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE ("sample rate " + std::to_string (sampleRate));
        Drums drums (sampleRate, 256);
        const auto sample = testSample (sampleRate);
        for (auto& sound : drums.processor.sounds)
            sound.setSample (sample, 48000.0);

        for (int round = 0; round < 6; ++round)
        {
            // Each parameter at its minimum, its maximum or anywhere between, through the host's
            // normalised interface; a few raw values that are not numbers at all.
            for (auto* parameter : drums.processor.getParameters())
            {
                const auto pick = uniform();
                // About 20% of draws give 0, 20% give 1, and the rest a fresh uniform value.
                parameter->setValueNotifyingHost (pick < 0.2f ? 0.0f : pick > 0.8f ? 1.0f : uniform());
            }
            for (int k = 0; k < 8; ++k)
            {
                const auto slot = (int) (random() % 12);
                const auto field = (int) (random() % tamborix::numParamsPerSound);
                const float junk[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(), 1.0e30f };
                // Writes a NaN, an infinity or 1e30 into a random field of a random slot.
                RawParameterStore::store (drums.processor, slot, field, junk[random() % 4]);
            }

            for (int b = 0; b < 48; ++b)
            {
                // Lengths from 1 to 400, so some blocks exceed the 256 prepared for.
                const auto length = 1 + (int) (random() % 400); // past the prepared size at times
                juce::MidiBuffer midi;
                for (int n = (int) (random() % 4); n > 0; --n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (int) (random() % 12), (juce::uint8) (1 + random() % 127)),
                                   (int) (random() % (unsigned) length));

                const auto output = drums.process (midi, length);
                ASSERT_TRUE (allFinite (output)) << "round " << round << " block " << b;
            }
        }

        // The load figure must also stay finite and non-negative after the random blocks.
        EXPECT_TRUE (std::isfinite (drums.processor.cpuLoad.load()));
        EXPECT_GE (drums.processor.cpuLoad.load(), 0.0f);
    }
}
