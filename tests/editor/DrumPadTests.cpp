/*
 * Tests the drum pad strip that MainPanel shows, driving it directly through mouseDown, mouseUp,
 * triggerPad, releasePad and advanceFlash rather than a real timer or window. Each test builds its
 * own Panel fixture, which holds the strip and the processor whose sounds, midiMapping and
 * keyboardState the pads read and write. A click on a pad acts on the slot that pad's note-map
 * entry names, while a played note depends only on the pad's position. Notes the pads inject into
 * the keyboard state are drained with takeInjectedNotes before each action, so that only the
 * action's own notes are counted.
 */
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "tests/engine/AllocationCounter.h"

#include <thread>

using namespace shelltest;

namespace
{
using Pads = MainPanel::DrumPadComponent;

// Pad p's top-left corner at the strip's design size of 1012 x 110.
juce::Point<float> padAt (int pad, float dx, float dy) { return { 8.0f + 83.0f * (float) pad + dx, 8.0f + dy }; }

// Each call is one timer tick of the flash animation, so tests can count ticks exactly.
void tick (Pads& pads, int times = 1)
{
    for (int i = 0; i < times; ++i)
        pads.advanceFlash();
}

/** Plays a MIDI buffer through the keyboard state on another thread, as processBlock does, and
    answers how many heap allocations that thread made. */
long playOnAudioThread (juce::MidiKeyboardState& keyboard, const juce::MidiBuffer& midi)
{
    long allocations = -1;
    std::thread audio ([&]
    {
        // The copy is made before the counter starts, so the buffer's own allocation is not
        // charged to the keyboard state; processNextMidiBuffer also needs a non-const buffer.
        auto copy = midi;
        ScopedAllocationCounter counter;
        // Passing false keeps notes injected from the UI out of this buffer, so only the host's
        // events reach the keyboard state, as in processBlock.
        keyboard.processNextMidiBuffer (copy, 0, 512, false);
        allocations = counter.getCount();
    });
    // Joining before returning makes the count written by the audio thread visible to the caller.
    audio.join();
    return allocations;
}
} // namespace

// The pads sit 83 pixels apart from x 8, so pad 11 starts at 8 + 83 * 11 = 921. Inside a 3-pixel
// rim, the header is 20 high, with 18-wide mute and solo boxes at its ends and the note area
// between them (29 to 64). The body starts 4 pixels below the header and is split into a hit area
// above a 25-high name band.
TEST (DrumPads, RegionsOfAPadAtTheDesignSize)
{
    Panel fixture;
    const auto& pads = fixture.pads.pads;
    EXPECT_EQ (pads[0].bounds, juce::Rectangle<int> (8, 8, 77, 94));
    EXPECT_EQ (pads[1].bounds.getX(), 91);
    EXPECT_EQ (pads[11].bounds, juce::Rectangle<int> (921, 8, 77, 94));

    const auto r = Pads::regionsOf (pads[0].bounds);
    EXPECT_EQ (r.inner, juce::Rectangle<int> (11, 11, 71, 88));
    EXPECT_EQ (r.header, juce::Rectangle<int> (11, 11, 71, 20));
    EXPECT_EQ (r.muteBox, juce::Rectangle<int> (11, 11, 18, 20));
    EXPECT_EQ (r.soloBox, juce::Rectangle<int> (64, 11, 18, 20));
    EXPECT_EQ (r.noteArea, juce::Rectangle<int> (29, 11, 35, 20));
    EXPECT_EQ (r.body, juce::Rectangle<int> (11, 35, 71, 64));
    EXPECT_EQ (r.hitArea, juce::Rectangle<int> (11, 35, 71, 39));
    EXPECT_EQ (r.nameBand, juce::Rectangle<int> (11, 74, 71, 25));
}

TEST (DrumPads, AStripTooNarrowForPadsHitsNothing)
{
    Panel fixture;
    fixture.pads.setSize (16, 110);
    // At this width each pad has a negative width, yet hit-testing must still find no pad and
    // painting must still produce an image.
    EXPECT_EQ (fixture.pads.pads[0].bounds.getWidth(), -5);
    for (const auto point : { juce::Point<float> (8, 50), juce::Point<float> (3, 3), juce::Point<float> (10, 100) })
        EXPECT_EQ (fixture.pads.padIndexAt (point), -1);
    EXPECT_TRUE (paintOf (fixture.pads).isValid());
}

TEST (DrumPads, ClicksActOnTheRegionUnderThePointer)
{
    enum class Effect { none, select, mute, solo, mapping, play };
    struct Case
    {
        const char* what;
        int pad;
        float dx, dy;
        juce::ModifierKeys::Flags button;
        int startMapping;
        Effect effect;
        int expected; // the selected slot, the new note-map entry, or the played note
    };
    using M = juce::ModifierKeys;
    // dx and dy are offsets from the pad's top-left corner (padAt). For example, "gap below the
    // header" lands at y 8 + 24 = 32, between the header's bottom at 31 and the body's top at 35.
    // "hit area" on pad 4 plays note 36 + 4 = 40, not the mapped slot 9.
    const Case cases[] = {
        { "note area selects the mapped slot", 2, 30, 10, M::leftButtonModifier, 7, Effect::select, 7 },
        { "mute box", 2, 5, 5, M::leftButtonModifier, 7, Effect::mute, 7 },
        { "mute box's rim", 2, 3, 3, M::leftButtonModifier, 7, Effect::none, 0 },
        { "solo box", 2, 60, 5, M::leftButtonModifier, 7, Effect::solo, 7 },
        { "solo box's rim", 2, 73, 5, M::leftButtonModifier, 7, Effect::none, 0 },
        { "name band, left button steps up", 3, 30, 80, M::leftButtonModifier, 3, Effect::mapping, 4 },
        { "name band, left button wraps past 11", 11, 30, 80, M::leftButtonModifier, 11, Effect::mapping, 0 },
        { "name band, right button steps down", 3, 30, 80, M::rightButtonModifier, 3, Effect::mapping, 2 },
        { "name band, right button wraps below 0", 0, 30, 90, M::rightButtonModifier, 0, Effect::mapping, 11 },
        { "hit area, left button", 4, 30, 40, M::leftButtonModifier, 9, Effect::play, 40 },
        { "hit area, right button", 4, 30, 64, M::rightButtonModifier, 9, Effect::play, 40 },
        { "hit area, middle button", 4, 70, 30, M::middleButtonModifier, 9, Effect::play, 40 },
        { "pad's outer rim", 5, 1, 50, M::leftButtonModifier, 5, Effect::none, 0 },
        { "gap below the header", 5, 30, 24, M::leftButtonModifier, 5, Effect::none, 0 },
        { "right of the last pad", 11, 80, 50, M::leftButtonModifier, 11, Effect::none, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Panel fixture;
        auto& processor = fixture.processor;
        processor.midiMapping[(size_t) c.pad].store (c.startMapping);
        // Drains whatever the fixture left in the keyboard state, so the next read holds only this
        // click's notes.
        takeInjectedNotes (processor.keyboardState);

        fixture.pads.mouseDown (mouseEvent (fixture.pads, padAt (c.pad, c.dx, c.dy), c.button));
        const auto notes = takeInjectedNotes (processor.keyboardState);

        const auto slot = c.startMapping;
        // Selection moves to the mapped slot only on select or play, and otherwise stays at the
        // fixture's 0. Mute and solo are checked on the mapped slot, not on the pad index.
        EXPECT_EQ (fixture.pads.selectedSound, c.effect == Effect::select || c.effect == Effect::play ? c.startMapping : 0);
        EXPECT_EQ (processor.sounds[(size_t) slot].muted.load(), c.effect == Effect::mute);
        EXPECT_EQ (processor.sounds[(size_t) slot].soloed.load(), c.effect == Effect::solo);
        EXPECT_EQ (processor.midiMapping[(size_t) c.pad].load(), c.effect == Effect::mapping ? c.expected : c.startMapping);
        ASSERT_EQ (notes.size(), c.effect == Effect::play ? 1u : 0u);
        if (c.effect == Effect::play)
        {
            EXPECT_EQ (notes[0].getNoteNumber(), c.expected);
            EXPECT_TRUE (fixture.pads.pads[(size_t) c.pad].isActive);
        }
    }
}

// Pad 0 is mapped to slot 4, so its mute box must toggle slot 4 and leave slot 0 alone.
TEST (DrumPads, MuteAndNameFollowTheNoteMapNotThePad)
{
    Panel fixture;
    auto& processor = fixture.processor;
    processor.sounds[4].name = {};
    processor.midiMapping[0].store (4);

    fixture.pads.mouseDown (mouseEvent (fixture.pads, padAt (0, 5, 5)));
    EXPECT_TRUE (processor.sounds[4].muted.load());
    EXPECT_FALSE (processor.sounds[0].muted.load());

    fixture.pads.mouseDown (mouseEvent (fixture.pads, padAt (0, 5, 5)));
    EXPECT_FALSE (processor.sounds[4].muted.load()) << "a second click unmutes";
}

TEST (DrumPads, ThePressedPadIsReleasedWhereverTheButtonComesUp)
{
    Panel fixture;
    auto& pads = fixture.pads;
    auto& keyboard = fixture.processor.keyboardState;
    const auto onPad3 = padAt (3, 30, 40);
    takeInjectedNotes (keyboard);

    // The release point is first another pad and then a point outside the strip. Either way,
    // mouseUp releases note 39 (pad 3, taken from the mouse-down position) and only that note.
    for (const auto releaseAt : { padAt (5, 30, 40), juce::Point<float> (-20, 300) })
    {
        pads.mouseDown (mouseEvent (pads, onPad3));
        keyboard.noteOn (1, 41, 1.0f); // pad 5 held by someone else
        pads.mouseUp (mouseEvent (pads, releaseAt, {}, onPad3));

        EXPECT_FALSE (keyboard.isNoteOn (1, 39));
        EXPECT_FALSE (pads.pads[3].isActive);
        EXPECT_TRUE (keyboard.isNoteOn (1, 41)) << "pad 5 is untouched";
        keyboard.noteOff (1, 41, 0.0f);
    }

    takeInjectedNotes (keyboard);
    // x 1000 lies right of pad 11, which ends at 921 + 77 = 998.
    pads.mouseDown (mouseEvent (pads, { 1000, 50 }));
    pads.mouseUp (mouseEvent (pads, { 1000, 50 }));
    EXPECT_TRUE (takeInjectedNotes (keyboard).empty()) << "a press beside every pad plays and releases nothing";
}

TEST (DrumPads, HostNotesLightThePadsOnTheTimerWithoutAllocatingOnTheAudioThread)
{
    Panel fixture;
    auto& pads = fixture.pads;
    auto& keyboard = fixture.processor.keyboardState;
    tick (pads);

    juce::MidiBuffer noteOn;
    // Note 40 on channel 10 maps to pad 4. Notes 35 and 48 fall just below and just above 36..47,
    // the range pads 0 to 11 cover.
    noteOn.addEvent (juce::MidiMessage::noteOn (10, 40, (juce::uint8) 90), 0);
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 35, (juce::uint8) 90), 1);
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 90), 2);
    const auto allocations = playOnAudioThread (keyboard, noteOn);
    if (ScopedAllocationCounter::isAvailable())
        EXPECT_EQ (allocations, 0);

    EXPECT_FALSE (pads.pads[4].isActive) << "nothing changes before the timer";
    tick (pads);
    EXPECT_TRUE (pads.pads[4].isActive);
    EXPECT_EQ (pads.pads[4].flashLevel, 1.0f);
    for (size_t pad = 0; pad < 12; ++pad)
        if (pad != 4)
            EXPECT_FALSE (pads.pads[pad].isActive || pads.pads[pad].flashLevel > 0.0f) << "notes 35 and 48 light nothing";

    tick (pads, 10);
    EXPECT_EQ (pads.pads[4].flashLevel, 1.0f) << "a held note keeps its pad lit";

    juce::MidiBuffer noteOff;
    noteOff.addEvent (juce::MidiMessage::noteOff (10, 40), 0);
    // A count of zero is required only where the counter can count at all.
    EXPECT_TRUE (playOnAudioThread (keyboard, noteOff) == 0 || ! ScopedAllocationCounter::isAvailable());
    tick (pads);
    EXPECT_FALSE (pads.pads[4].isActive);

    juce::MidiBuffer shortNote;
    // The note starts and stops inside one buffer, so by the tick it is already off. Pad 11 (note
    // 47) must still flash at full level while showing as inactive.
    shortNote.addEvent (juce::MidiMessage::noteOn (1, 47, (juce::uint8) 90), 0);
    shortNote.addEvent (juce::MidiMessage::noteOff (1, 47), 10);
    playOnAudioThread (keyboard, shortNote);
    tick (pads);
    EXPECT_FALSE (pads.pads[11].isActive);
    EXPECT_EQ (pads.pads[11].flashLevel, 1.0f) << "a note shorter than a tick still flashes";
}

// Triggering and ticking once makes the pad active first, so the fade counts from the release:
// after 42 ticks some light remains, and the 43rd tick ends it.
TEST (DrumPads, AReleasedPadFadesOutInFortyThreeTicks)
{
    Panel fixture;
    auto& pads = fixture.pads;
    pads.triggerPad (6);
    tick (pads);
    pads.releasePad (6);

    tick (pads, 42);
    EXPECT_GT (pads.pads[6].flashLevel, 0.0f);
    tick (pads);
    EXPECT_EQ (pads.pads[6].flashLevel, 0.0f);
    EXPECT_FALSE (pads.pads[6].isActive);
}

TEST (DrumPads, TriggerAndReleaseIgnorePadsOutsideTheStrip)
{
    Panel fixture;
    takeInjectedNotes (fixture.processor.keyboardState);
    // These values lie outside 0..11, so triggering and releasing them must inject no note and
    // leave the selection unchanged.
    for (const auto pad : { -1, 12, 1000 })
    {
        fixture.pads.triggerPad (pad);
        fixture.pads.releasePad (pad);
    }
    EXPECT_TRUE (takeInjectedNotes (fixture.processor.keyboardState).empty());
    EXPECT_EQ (fixture.pads.selectedSound, 0);
}

TEST (DrumPads, BoxesAndBodyShowMuteSoloSelectionAndFlash)
{
    Panel fixture;
    auto& processor = fixture.processor;
    processor.sounds[1].muted.store (true);
    processor.sounds[2].soloed.store (true);
    processor.midiMapping[3].store (0); // pad 3 shows the selected slot 0 like pad 0
    fixture.pads.pads[5].flashLevel = 1.0f;

    const auto image = paintOf (fixture.pads);
    // Uses the same pad-relative offsets as padAt. Pad 0 at dx 80 gives x 88, which lies in the
    // strip between pad 0 (ending at 85) and pad 1 (starting at 91).
    const auto at = [&] (int pad, int dx, int dy) { return hex (image.getPixelAt (8 + 83 * pad + dx, 8 + dy)); };

    struct Probe
    {
        const char* what;
        int pad, dx, dy;
        juce::uint32 colour;
    };
    // Text-free points: the corners of the boxes' faces, the note area's left end, the body's
    // upper left inside its outlines.
    const Probe probes[] = {
        { "unmuted box", 0, 5, 5, 0xff3a3f4b },
        { "muted box", 1, 5, 5, 0xffff0000 },
        { "unsoloed box", 1, 60, 5, 0xff3a3f4b },
        { "soloed box", 2, 60, 5, 0xffffff00 },
        { "note area of the selected slot", 0, 23, 12, 0xff34d1ff },
        { "note area of another pad on the selected slot", 3, 23, 12, 0xff34d1ff },
        { "note area of an unselected slot", 1, 23, 12, 0xff3a3f4b },
        { "unlit body", 1, 10, 34, 0xff1c1f26 },
        { "lit body", 5, 10, 34, 0xff34d1ff },
        { "strip between pads", 0, 80, 50, 0xff111317 },
    };

    for (const auto& probe : probes)
        EXPECT_EQ (at (probe.pad, probe.dx, probe.dy), hex (juce::Colour (probe.colour))) << probe.what;
}

TEST (DrumPads, TooltipsNameWhatAClickDoes)
{
    Panel fixture;
    auto& pads = fixture.pads;

    struct Case
    {
        juce::Point<float> at;
        const char* tip;
    };
    const Case cases[] = {
        { padAt (0, 5, 5), "Mute Sound" },   { padAt (0, 60, 5), "Solo Sound" },
        { padAt (0, 30, 10), "Edit Sound" }, { padAt (0, 30, 24), "Trigger Sound" },
        { padAt (0, 30, 40), "Trigger Sound" }, { padAt (0, 30, 80), "Trigger Sound" },
        { padAt (0, 3, 3), "" },             { padAt (0, 1, 50), "" }, { { 1005, 50 }, "" },
    };

    // getTooltip reads where the main mouse source is. Each case therefore moves that source to
    // the case's point, converted to screen coordinates.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& c : cases)
    {
        mouse.setScreenPosition (pads.localPointToGlobal (c.at));
        EXPECT_EQ (pads.getTooltip(), c.tip) << c.at.toString();
    }
}
