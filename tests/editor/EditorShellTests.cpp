/*
 * Tests the plugin editor as a window: the size it opens at and writes back into the processor
 * state, how it scales its fixed-size main panel, how keys reach the drum pads, and when the pad
 * strip and title repaint. Helpers open the editor from a processor, put it on the desktop and
 * wait until the pads hold the keyboard focus. PaintCounter children laid over an area count its
 * repaints, and pumpUntilQuiet waits for those counts to stop rising before a test starts
 * measuring. One test presses real keys through the xdotool program and skips itself when that
 * program cannot run.
 */
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "editor/PluginEditor.h"

#include <functional>

using namespace shelltest;

namespace
{
// The size tests set these two properties on the processor's state tree before opening the editor,
// and read them back afterwards.
const juce::Identifier widthId { "editorWidth" };
const juce::Identifier heightId { "editorHeight" };

// createEditor returns a base-class pointer; the cast checks that it is this plugin's editor, and
// ownership moves to a derived-type unique_ptr so tests can reach mainPanel.
std::unique_ptr<TamborixV2AudioProcessorEditor> openEditor (TamborixV2AudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* ours = dynamic_cast<TamborixV2AudioProcessorEditor*> (editor.get());
    EXPECT_NE (ours, nullptr);
    // The object is released before it is wrapped as ours, so it never has two owners at once.
    editor.release();
    return std::unique_ptr<TamborixV2AudioProcessorEditor> (ours);
}

/** Counts the paints of the area of its parent that it covers, without taking clicks. */
struct PaintCounter : juce::Component
{
    // Because the counter takes no clicks, mouse events fall through to the component underneath,
    // and counting paints does not change what a test's clicks hit.
    PaintCounter (juce::Component& parent, juce::Rectangle<int> area)
    {
        setInterceptsMouseClicks (false, false);
        parent.addAndMakeVisible (*this);
        setBounds (area);
    }

    // The counter removes itself from its parent, so the parent holds no dangling child once a
    // test's local counter goes out of scope.
    ~PaintCounter() override
    {
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }

    // As a child covering the area, the counter is painted whenever that part of its parent is
    // repainted, so paints counts the parent's repaints there.
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

/** Runs the message loop until the counters see 100 ms without a paint (a loaded machine can
    deliver a new window's first paints late), at most about three seconds. */
void pumpUntilQuiet (std::initializer_list<PaintCounter*> counters)
{
    // Thirty rounds of 100 ms bound the wait; the first round in which the summed counts do not
    // change returns early.
    for (int attempt = 0; attempt < 30; ++attempt)
    {
        int before = 0, after = 0;
        for (auto* c : counters)
            before += c->paints;
        pumpMessages (100);
        for (auto* c : counters)
            after += c->paints;
        if (after == before)
            return;
    }
}

/** An editor on screen whose pads hold the keyboard focus, as a musician finds it. */
std::unique_ptr<TamborixV2AudioProcessorEditor> openFocusedEditor (TamborixV2AudioProcessor& processor)
{
    auto editor = openEditor (processor);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Retries the focus grab every 20 ms for at most 500 rounds (about ten seconds), because the
    // display may grant focus late; the expectation below records a failure but still returns the
    // editor.
    for (int i = 0; i < 500 && ! editor->mainPanel.drumPads.hasKeyboardFocus (false); ++i)
    {
        if (auto* peer = editor->getPeer())
            peer->grabFocus();
        pumpMessages (20);
    }

    EXPECT_TRUE (editor->mainPanel.drumPads.hasKeyboardFocus (false));
    return editor;
}

/** Real key events on the test's display, to the window that has the focus. */
bool xdotool (const juce::StringArray& arguments)
{
    // Returns true only if xdotool starts, finishes within five seconds and exits with 0, so a
    // missing program or display reads as false.
    juce::ChildProcess process;
    auto command = arguments;
    command.insert (0, "xdotool");
    return process.start (command) && process.waitForProcessToFinish (5000) && process.getExitCode() == 0;
}
} // namespace

TEST (EditorWindow, OpensAtTheStoredSizeWithinTheLimitsAndWritesItBack)
{
    struct Case
    {
        const char* what;
        juce::var width, height;
        int expectedWidth, expectedHeight;
    };
    // The expected sizes keep the 1036:600 ratio. For 3000 x 1000 the height stays and the width
    // becomes 1000 * 1036 / 600 = 1726.7, rounded to 1727. For 500 x 290 the width rises to 800
    // and the height becomes 800 * 600 / 1036 = 463.3, so 463. For 2072 x 2072 the width stays and
    // the height becomes 1200. A missing or zero value gives the design size.
    const Case cases[] = {
        { "nothing stored", {}, {}, 1036, 600 },
        { "height only", {}, 900, 1036, 600 },
        { "width only", 1200, {}, 1036, 600 },
        { "zero width", 0, 600, 1036, 600 },
        { "design size", 1036, 600, 1036, 600 },
        { "one and a half", 1554, 900, 1554, 900 },
        { "too wide and off the ratio: the height fits", 3000, 1000, 1727, 1000 },
        { "too small", 500, 290, 800, 463 },
        { "square at the maximum width", 2072, 2072, 2072, 1200 },
        { "stored as text", "1554", "900", 1554, 900 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TamborixV2AudioProcessor processor;
        auto state = processor.apvts.state;
        // A void var means the property is left unset, so a case can test a missing property
        // rather than a stored value.
        if (! c.width.isVoid())
            state.setProperty (widthId, c.width, nullptr);
        if (! c.height.isVoid())
            state.setProperty (heightId, c.height, nullptr);

        auto editor = openEditor (processor);

        EXPECT_EQ (editor->getWidth(), c.expectedWidth);
        EXPECT_EQ (editor->getHeight(), c.expectedHeight);
        // Whatever type was stored, text included, the stored size must come back as integers.
        EXPECT_TRUE (state[widthId].isInt());
        EXPECT_TRUE (state[heightId].isInt());
        EXPECT_EQ ((int) state[widthId], c.expectedWidth);
        EXPECT_EQ ((int) state[heightId], c.expectedHeight);

        // The main panel keeps its 1036 x 600 bounds at every size; only its transform scales it,
        // by width / 1036, for example 1554 / 1036 = 1.5.
        EXPECT_EQ (editor->mainPanel.getBounds(), juce::Rectangle<int> (0, 0, 1036, 600));
        const auto scale = (float) c.expectedWidth / 1036.0f;
        EXPECT_TRUE (editor->mainPanel.getTransform() == juce::AffineTransform::scale (scale));
    }
}

TEST (EditorWindow, OpeningMarksTheKitChangedOnlyWhenTheStoredSizeChanges)
{
    TamborixV2AudioProcessor processor;
    // The flag is cleared before each opening, so each check sees only what that opening wrote.
    auto& dirty = processor.presetManager.isDirty;
    dirty.store (false);

    openEditor (processor).reset();
    EXPECT_TRUE (dirty.load()) << "a fresh processor gains the size properties";

    dirty.store (false);
    openEditor (processor).reset();
    EXPECT_FALSE (dirty.load()) << "the same size, stored as integers, is no change";

    processor.apvts.state.setProperty (widthId, "1036", nullptr);
    dirty.store (false);
    openEditor (processor).reset();
    EXPECT_TRUE (dirty.load()) << "a size read back as text is rewritten as integers";
}

TEST (EditorWindow, ResizingScalesThePanelAndKeepsItsLayout)
{
    TamborixV2AudioProcessor processor;
    auto editor = openEditor (processor);
    const auto padsAtDesignSize = editor->mainPanel.drumPads.getBounds();

    // At 1.5 times the design size the pads must keep their bounds in panel coordinates, growing
    // only through the panel's transform, and the state must store the new size.
    editor->setSize (1554, 900);

    EXPECT_TRUE (editor->mainPanel.getTransform() == juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (editor->mainPanel.drumPads.getBounds(), padsAtDesignSize);
    EXPECT_EQ ((int) processor.apvts.state[widthId], 1554);
    EXPECT_EQ ((int) processor.apvts.state[heightId], 900);
}

TEST (EditorWindow, AKeyPressedInTheShownWindowPlaysItsPad)
{
    TamborixV2AudioProcessor processor;
    auto editor = openEditor (processor);
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    // The window has the focus once the display says so; the panel then hands it to the pads.
    for (int i = 0; i < 500 && ! editor->mainPanel.drumPads.hasKeyboardFocus (false); ++i)
    {
        peer->grabFocus();
        pumpMessages (20);
    }
    ASSERT_TRUE (editor->mainPanel.drumPads.hasKeyboardFocus (false));

    // Drains the notes queued so far, so the notes read below come only from the two key presses.
    takeInjectedNotes (processor.keyboardState);
    // handleKeyPress returns whether the key was used; the checks below expect W to play note 38
    // and select sound 2.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('w')));
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress ('a'))) << "a key that plays nothing goes on to the host";

    const auto notes = takeInjectedNotes (processor.keyboardState);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_TRUE (notes[0].isNoteOn());
    EXPECT_EQ (notes[0].getNoteNumber(), 38);
    EXPECT_EQ (editor->mainPanel.drumPads.selectedSound, 2);

    peer->handleKeyUpOrDown (false);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 38)) << "W is not held on the display";
}

TEST (EditorWindow, AnIdlePadStripPaintsNothingOnScreen)
{
    TamborixV2AudioProcessor processor;
    auto editor = openEditor (processor);
    auto& pads = editor->mainPanel.drumPads;
    // The counter covers the whole pad strip, so it sees every repaint of it.
    PaintCounter counter (pads, pads.getLocalBounds());

    editor->addToDesktop (0);
    editor->setVisible (true);
    // 400 ms lets the new window paint at least once; pumpUntilQuiet then waits out any late
    // paints before idleness is measured.
    pumpMessages (400);
    ASSERT_GT (counter.paints, 0) << "the window painted the strip once";
    pumpUntilQuiet ({ &counter });

    counter.paints = 0;
    pumpMessages (300);
    EXPECT_EQ (counter.paints, 0) << "about eighteen timer steps with nothing playing";

    // Triggering and releasing pad 2 starts a fade, which must repaint more than five times in 300
    // ms.
    pads.triggerPad (2);
    pads.releasePad (2);
    pumpMessages (300);
    EXPECT_GT (counter.paints, 5) << "a fading pad repaints on the timer";
}

TEST (EditorWindow, ThePadsAndTheTitleFollowWhateverChangesTheProcessor)
{
    // The pads show each slot's mute, solo and name through the note map, and the sound panel's
    // title the selected slot's name; these change behind the editor's back.
    struct Case
    {
        const char* what;
        std::function<void (TamborixV2AudioProcessor&, MainPanel&)> change;
    };

    // The restored state comes from a separate fresh processor that has its own slot 0 name and
    // slot 3 solo, so restoring it replaces the mute, note map and name set below.
    const Case cases[] = {
        { "a kit loads", [] (TamborixV2AudioProcessor&, MainPanel& panel)
          { panel.applyPresetLoad ("Kits/Factory/Default/DnB Kit 01", 0); } },
        { "the host restores a state", [] (TamborixV2AudioProcessor& processor, MainPanel&)
          {
              TamborixV2AudioProcessor saved;
              saved.sounds[0].name = "Host Kick";
              saved.sounds[3].soloed.store (true);
              juce::MemoryBlock state;
              saved.getStateInformation (state);
              processor.setStateInformation (state.getData(), (int) state.getSize());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TamborixV2AudioProcessor processor;
        auto editor = openEditor (processor);
        auto& panel = editor->mainPanel;
        auto& sounds = processor.sounds;
        editor->addToDesktop (0);
        editor->setVisible (true);

        // What the musician did first: mute slot 1, point pad 4 at slot 5, rename slot 0.
        sounds[1].muted.store (true);
        processor.midiMapping[4].store (5);
        sounds[0].name = "Mine";

        PaintCounter pads (panel.drumPads, panel.drumPads.getLocalBounds());
        // The title counter covers the left half of the top 32 pixels of the sound controls.
        PaintCounter title (panel.soundControls, { 0, 0, panel.soundControls.getWidth() / 2, 32 });
        // Both counters wait until the window's first paints end and are then zeroed, so the
        // counts below come only from the change.
        pumpUntilQuiet ({ &pads, &title });
        pads.paints = title.paints = 0;

        c.change (processor, panel);
        ASSERT_FALSE (sounds[1].muted.load() || processor.midiMapping[4].load() != 4 || sounds[0].name == "Mine")
            << "the change replaced what the pads show";

        pumpMessages (100);
        EXPECT_GT (pads.paints, 0) << "the pads show the new mute, note map and names";
        EXPECT_GT (title.paints, 0) << "the title shows the slot's new name";

        pads.paints = title.paints = 0;
        pumpMessages (100);
        EXPECT_EQ (pads.paints, 0) << "and stay idle once they show it";
    }
}

TEST (EditorWindow, AKeyHeldWhenAnotherWindowTakesTheKeyboardIsReleased)
{
    TamborixV2AudioProcessor processor;
    auto editor = openFocusedEditor (processor);
    auto& panel = editor->mainPanel;
    auto& keyboard = processor.keyboardState;
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    // Per the checks below, Q holds note 36 on channel 1 (pad 0); the host note and the mouse
    // press add two more held notes that must survive the focus loss.
    ASSERT_TRUE (peer->handleKeyPress (juce::KeyPress ('q')));
    keyboard.noteOn (10, 40, 1.0f); // the host holds pad 4
    // x = 8 + 3 * 83 + 30 = 287 falls on pad 3, and the check below expects its note 39 held.
    panel.drumPads.mouseDown (shelltest::mouseEvent (panel.drumPads, { 8 + 3 * 83 + 30, 50 })); // the mouse holds pad 3
    pumpMessages (50);

    // The support window takes the keyboard: Q's release would go to it, not to the pads.
    panel.showSupportDialog();
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    // Moves focus to the dialog's peer, retrying every 20 ms for at most 100 rounds, until the
    // pads report that they have lost it.
    for (int i = 0; i < 100 && panel.drumPads.hasKeyboardFocus (false); ++i)
    {
        if (auto* dialogPeer = dialog->getPeer())
            dialogPeer->grabFocus();
        pumpMessages (20);
    }
    ASSERT_FALSE (panel.drumPads.hasKeyboardFocus (false));

    // Losing focus ends only the note the key started: note 36 stops and pad 0 goes inactive.
    EXPECT_FALSE (keyboard.isNoteOn (1, 36));
    EXPECT_FALSE (panel.drumPads.pads[0].isActive);
    EXPECT_TRUE (keyboard.isNoteOn (10, 40)) << "a host note is the host's to end";
    EXPECT_TRUE (keyboard.isNoteOn (1, 39)) << "the mouse button is still down on pad 3";

    // Closing the dialog and pumping messages leaves no modal window behind for later tests.
    dialog->exitModalState (0);
    pumpMessages (50);
}

TEST (EditorWindow, APadKeyPlaysWhateverModifierItIsHeldWith)
{
    TamborixV2AudioProcessor processor;
    auto editor = openFocusedEditor (processor);
    auto& keyboard = processor.keyboardState;
    if (! xdotool ({ "version" }))
        GTEST_SKIP() << "xdotool is needed to press real keys";

    struct Case
    {
        const char* keys;
        int note;
    };
    // Shift turns the digits into other characters ('@', '#', '%', '^', '&' on a US layout).
    const Case cases[] = {
        { "shift+2", 37 }, { "shift+3", 39 }, { "shift+5", 42 }, { "shift+6", 44 }, { "shift+7", 46 },
        { "shift+q", 36 }, { "ctrl+w", 38 }, { "alt+3", 39 },
    };

    // Each case holds a modifier with a pad key and expects exactly one note-on and one note-off
    // for that pad's note.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys);
        takeInjectedNotes (keyboard);

        ASSERT_TRUE (xdotool ({ "keydown", c.keys }));
        // runMessagesUntil only waits here; the assertions that follow decide whether the note
        // really started.
        presettest::runMessagesUntil ([&] { return keyboard.isNoteOn (1, c.note); });
        // Pads map to notes from 36 upward, so, for example, note 39 is pad index 3.
        EXPECT_TRUE (editor->mainPanel.drumPads.pads[(size_t) c.note - 36].isActive);
        auto notes = takeInjectedNotes (keyboard);
        ASSERT_EQ (notes.size(), 1u) << "one note-on";
        EXPECT_TRUE (notes[0].isNoteOn());
        EXPECT_EQ (notes[0].getNoteNumber(), c.note);

        ASSERT_TRUE (xdotool ({ "keyup", c.keys }));
        presettest::runMessagesUntil ([&] { return ! keyboard.isNoteOn (1, c.note); });
        notes = takeInjectedNotes (keyboard);
        ASSERT_EQ (notes.size(), 1u) << "one note-off";
        EXPECT_TRUE (notes[0].isNoteOff());
    }
}
