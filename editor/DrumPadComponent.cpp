/*
 * Shows a strip of twelve drum pads where pad i plays MIDI note 36 + i and shows the sound slot
 * that the processor's midiMapping assigns to it. Mouse clicks and pad keys send note-on and
 * note-off through the processor's keyboardState and select the mapped sound. Note events reported
 * back by that state are folded into per-pad atomic flags instead of touching pad state directly.
 * A 16 ms timer drains those flags into each pad's flash and active state and repaints. It also
 * repaints when a snapshot of mapping, mute, solo and names no longer matches the processor.
 * regionsOf splits a pad into boxes that paint, mouseDown and getTooltip all share, so clicks land
 * on what is drawn.
 */
#include "MainPanel.h"
#include "engine/PluginProcessor.h"

namespace
{
constexpr int numPads = 12;
// Pad i plays note firstNote + i, so the strip covers notes 36 to 47.
constexpr int firstNote = 36;
constexpr int stripMargin = 8;
constexpr int padGap = 6;

// Key codes as JUCE reports the upper-case character or digit, in pad order.
constexpr int padKeys[numPads] = { 'Q', '2', 'W', '3', 'E', 'R', '5', 'T', '6', 'Y', '7', 'U' };

const juce::Colour stripColour { 0xff111317 };
const juce::Colour stripOutline { 0xff2d313a };
const juce::Colour unlitBox { 0xff3a3f4b };
const juce::Colour bodyColour { 0xff1c1f26 };
const juce::Colour bodyOutline { 0xff343946 };
const juce::Colour accent { 0xff34d1ff };

// Rejects the -1 that padIndexAt returns for a miss and any note outside the strip.
bool isPad (int pad) { return pad >= 0 && pad < numPads; }

// JUCE on Linux reports the typed character as the key code, so an unshifted q arrives as 'q'.
int upperCaseKeyCode (int keyCode)
{
    // Only lower-case letters change, so 'q' becomes 'Q' and a digit such as '2' passes through as
    // it is.
    return (keyCode >= 'a' && keyCode <= 'z') ? keyCode - 'a' + 'A' : keyCode;
}

void drawBox (juce::Graphics& g, juce::Rectangle<int> box, bool isOn, juce::Colour onColour, const juce::String& letter)
{
    // The one-pixel inset keeps a dark rim between the box and the header around it.
    const auto face = box.reduced (1);
    g.setColour (isOn ? onColour : unlitBox);
    g.fillRect (face);
    g.setColour (isOn ? juce::Colours::black : juce::Colours::white);
    g.drawText (letter, face.toFloat(), juce::Justification::centred, true);
}
} // namespace

MainPanel::DrumPadComponent::DrumPadComponent (TamborixV2AudioProcessor& p, MainPanel& o) : processor (p), owner (o)
{
    // Focus is needed for key handling here and for focusLost, which releases held keys.
    setWantsKeyboardFocus (true);

    // Maps each pad key to its note, so 'W', the third key, plays note 38.
    for (int pad = 0; pad < numPads; ++pad)
        keyToNote[padKeys[pad]] = firstNote + pad;

    // Starting from the current snapshot keeps the first timer step from repainting for no change.
    shown = readProcessorState();
    processor.keyboardState.addListener (this);
    // About 60 flash steps per second.
    startTimer (16);
}

MainPanel::DrumPadComponent::~DrumPadComponent()
{
    // Unregisters first so keyboardState never calls back into a destroyed pad strip.
    processor.keyboardState.removeListener (this);
    stopTimer();
}

MainPanel::DrumPadComponent::Regions MainPanel::DrumPadComponent::regionsOf (juce::Rectangle<int> padBounds)
{
    Regions r;
    // A 3-pixel inset on each side, clamped at zero so very small pads give empty rather than
    // negative rectangles.
    r.inner = { padBounds.getX() + 3, padBounds.getY() + 3,
                juce::jmax (0, padBounds.getWidth() - 6), juce::jmax (0, padBounds.getHeight() - 6) };

    auto rest = r.inner;
    r.header = rest.removeFromTop (juce::jmin (20, rest.getHeight()));

    auto header = r.header;
    // The header keeps 18-pixel boxes at both ends and the note name between them; with an
    // 80-pixel-wide inner area, mute spans 0–18, solo spans 62–80 and the note area is the 44
    // pixels in between.
    r.muteBox = header.removeFromLeft (juce::jmin (18, header.getWidth()));
    r.soloBox = header.removeFromRight (juce::jmin (18, header.getWidth()));
    r.noteArea = header;

    // A gap of up to 4 pixels separates the header from the body.
    rest.removeFromTop (juce::jmin (4, rest.getHeight()));
    r.body = rest;
    r.hitArea = rest;
    // The name band takes the bottom 40% of the body; with a body 100 pixels tall it is 40 high
    // and the hit area keeps the top 60.
    r.nameBand = r.hitArea.removeFromBottom ((int) ((float) rest.getHeight() * 0.4f));
    return r;
}

void MainPanel::DrumPadComponent::triggerPad (int pad)
{
    if (! isPad (pad))
        return;

    // The pad lights at once rather than waiting for the next timer step.
    pads[(size_t) pad].isActive = true;
    pads[(size_t) pad].flashLevel = 1.0f;
    processor.keyboardState.noteOn (1, firstNote + pad, 1.0f);
    owner.selectSound (processor.midiMapping[(size_t) pad].load());
    repaint();
}

void MainPanel::DrumPadComponent::releasePad (int pad)
{
    if (! isPad (pad))
        return;

    pads[(size_t) pad].isActive = false;
    // Clearing the key hold lets the next press of that key count as a new press rather than a
    // repeat.
    heldByKey[(size_t) pad] = false;
    processor.keyboardState.noteOff (1, firstNote + pad, 0.0f);
    repaint();
}

int MainPanel::DrumPadComponent::padIndexAt (juce::Point<float> position) const
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto b = pads[(size_t) pad].bounds.toFloat();
        // The right and bottom edges are excluded, so a point in a gap between pads returns -1.
        if (position.x >= b.getX() && position.y >= b.getY() && position.x < b.getRight() && position.y < b.getBottom())
            return pad;
    }

    return -1;
}

bool MainPanel::DrumPadComponent::handleKeyPress (int keyCode)
{
    const auto code = upperCaseKeyCode (keyCode);

    // The plain key code of a pad key is matched first.
    if (const auto found = keyToNote.find (code); found != keyToNote.end())
    {
        triggerPadFromKey (found->second - firstNote, code);
        return true;
    }

    // With a modifier a pad key can arrive as another character (Shift+2 is '@' on many layouts),
    // so the physical keys decide: a pad key that is down and not yet playing was just pressed,
    // and one that plays from this same character is repeating.
    auto played = false;

    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto isRepeat = heldByKey[(size_t) pad] && heldKeyCode[(size_t) pad] == code;

        // A pad held from a different character is skipped, so one chord cannot retrigger pads
        // that another key is holding.
        if ((isRepeat || ! heldByKey[(size_t) pad]) && juce::KeyPress::isKeyCurrentlyDown (padKeys[pad]))
        {
            triggerPadFromKey (pad, code);
            played = true;
        }
    }

    return played;
}

void MainPanel::DrumPadComponent::triggerPadFromKey (int pad, int keyCode)
{
    triggerPad (pad);
    heldByKey[(size_t) pad] = true;
    heldKeyCode[(size_t) pad] = keyCode;
}

void MainPanel::DrumPadComponent::handleKeyRelease()
{
    // The released key is not known here, so every pad key that is no longer down and whose pad is
    // active gets its note-off; pads held by the mouse are not tested against any key and may be
    // released too.
    for (const auto& [keyCode, note] : keyToNote)
    {
        const auto pad = note - firstNote;
        if (! isPad (pad) || juce::KeyPress::isKeyCurrentlyDown (keyCode) || ! pads[(size_t) pad].isActive)
            continue;

        processor.keyboardState.noteOff (1, note, 0.0f);
        pads[(size_t) pad].isActive = false;
        heldByKey[(size_t) pad] = false;
    }

    repaint();
}

void MainPanel::DrumPadComponent::releaseKeyHeldPads()
{
    // Only pads pressed from the keyboard are released; a pad held by the mouse keeps sounding.
    for (int pad = 0; pad < numPads; ++pad)
        if (heldByKey[(size_t) pad])
            releasePad (pad);
}

void MainPanel::DrumPadComponent::focusLost (FocusChangeType)
{
    // Once focus is lost, key-up events stop arriving, so held pads would otherwise keep playing.
    releaseKeyHeldPads();
}

void MainPanel::DrumPadComponent::resized()
{
    // The width left after margins and the eleven gaps is split by integer division; at 300 pixels
    // each pad is (284 − 66) / 12 = 18 wide, and the leftover pixels stay at the right end.
    const auto padWidth = (juce::jmax (0, getWidth() - 2 * stripMargin) - (numPads - 1) * padGap) / numPads;
    const auto padHeight = juce::jmax (0, getHeight() - 2 * stripMargin);

    for (int pad = 0; pad < numPads; ++pad)
        pads[(size_t) pad].bounds = { stripMargin + pad * (padWidth + padGap), stripMargin, padWidth, padHeight };
}

void MainPanel::DrumPadComponent::paint (juce::Graphics& g)
{
    const auto strip = getLocalBounds().toFloat();
    g.setColour (stripColour);
    g.fillRoundedRectangle (strip, 10.0f);
    g.setColour (stripOutline);
    g.drawRoundedRectangle (strip, 10.0f, 1.0f);

    for (int pad = 0; pad < numPads; ++pad)
        if (pads[(size_t) pad].bounds.getWidth() > 0 && pads[(size_t) pad].bounds.getHeight() > 0)
            paintPad (g, pad);
}

void MainPanel::DrumPadComponent::paintPad (juce::Graphics& g, int pad)
{
    const auto& state = pads[(size_t) pad];
    // The mapping is clamped to a valid slot before it is used to index sounds.
    const auto slot = juce::jlimit (0, numPads - 1, processor.midiMapping[(size_t) pad].load());
    const auto& sound = processor.sounds[(size_t) slot];
    const auto isSelected = slot == selectedSound;
    const auto r = regionsOf (state.bounds);

    g.setFont (juce::Font (11.0f));
    drawBox (g, r.muteBox, sound.muted.load(), juce::Colour (0xffff0000), "M");
    drawBox (g, r.soloBox, sound.soloed.load(), juce::Colour (0xffffff00), "S");

    g.setColour (isSelected ? accent : unlitBox);
    g.fillRoundedRectangle (r.noteArea.reduced (1).toFloat(), 3.0f);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (isSelected ? juce::Colours::black : juce::Colour (0xffaaaaaa));
    // With middle C as octave 3, note 36 is named "C1".
    g.drawText (juce::MidiMessage::getMidiNoteName (firstNote + pad, true, true, 3), r.noteArea,
                juce::Justification::centred, true);

    const auto body = r.body.toFloat();
    // The body blends from the body colour toward the accent by flashLevel, fully accent at 1.
    g.setColour (bodyColour.interpolatedWith (accent, state.flashLevel));
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (bodyOutline);
    g.drawRoundedRectangle (body, 6.0f, 1.0f);
    if (isSelected)
    {
        g.setColour (accent);
        g.drawRoundedRectangle (body, 6.0f, 2.0f);
    }

    g.setColour (juce::Colour (0x20ffffff));
    g.fillRoundedRectangle (r.nameBand.toFloat(), 4.0f);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.setColour (state.isActive ? stripColour : juce::Colours::white);
    // A sound without a name shows its 1-based slot number.
    g.drawText (sound.name.isNotEmpty() ? sound.name : juce::String (slot + 1), r.nameBand,
                juce::Justification::centred, true);
}

void MainPanel::DrumPadComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pad = padIndexAt (e.position);
    if (! isPad (pad))
        return;

    const juce::Point<int> at ((int) e.position.x, (int) e.position.y);
    const auto r = regionsOf (pads[(size_t) pad].bounds);
    auto& entry = processor.midiMapping[(size_t) pad];
    const auto slot = juce::jlimit (0, numPads - 1, entry.load());
    auto& sound = processor.sounds[(size_t) slot];

    // The checks run in order, so a click lands in at most one region; the mute and solo tests use
    // reduced(1), so their one-pixel rim does nothing, and the name band cycles the slot, where a
    // left click on slot 11 wraps to 0 and a right click on slot 0 gives (0 + 11) % 12 = 11.
    if (r.noteArea.contains (at))
        owner.selectSound (slot);
    else if (r.muteBox.reduced (1).contains (at))
        sound.muted.store (! sound.muted.load());
    else if (r.soloBox.reduced (1).contains (at))
        sound.soloed.store (! sound.soloed.load());
    else if (r.nameBand.contains (at))
        entry.store (e.mods.isRightButtonDown() ? (slot + numPads - 1) % numPads : (slot + 1) % numPads);
    else if (r.hitArea.contains (at))
        triggerPad (pad);

    repaint();
}

void MainPanel::DrumPadComponent::mouseUp (const juce::MouseEvent& e)
{
    // The down position picks the pad that was pressed, even if the mouse moved off it.
    releasePad (padIndexAt (e.mouseDownPosition));
}

juce::String MainPanel::DrumPadComponent::getTooltip()
{
    const auto position = getMouseXYRelative();
    const auto pad = padIndexAt (position.toFloat());
    if (! isPad (pad))
        return {};

    const auto r = regionsOf (pads[(size_t) pad].bounds);
    if (r.muteBox.reduced (1).contains (position))
        return "Mute Sound";
    if (r.soloBox.reduced (1).contains (position))
        return "Solo Sound";
    if (r.noteArea.contains (position))
        return "Edit Sound";
    // Any point in the inset below the header counts as a trigger.
    if (r.inner.contains (position) && position.y >= r.header.getBottom())
        return "Trigger Sound";
    return {};
}

void MainPanel::DrumPadComponent::handleNoteOn (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    recordNoteEvent (midiNoteNumber, true);
}

void MainPanel::DrumPadComponent::handleNoteOff (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    recordNoteEvent (midiNoteNumber, false);
}

// Keeps one bit set per pad: noteOnSeen remembers that any note-on happened, and lastEventOn and
// lastEventOff hold whichever came last, never both.
void MainPanel::DrumPadComponent::recordNoteEvent (int midiNoteNumber, bool isNoteOn)
{
    const auto pad = midiNoteNumber - firstNote;
    if (! isPad (pad))
        return;

    auto& pending = pendingNoteEvents[(size_t) pad];
    auto seen = pending.load();
    // The loop retries until no other update has slipped in between the load and the store, so no
    // event is lost.
    while (! pending.compare_exchange_weak (seen, isNoteOn ? (seen | noteOnSeen | lastEventOn) & ~lastEventOff
                                                           : (seen | lastEventOff) & ~lastEventOn))
    {
    }
}

void MainPanel::DrumPadComponent::timerCallback()
{
    advanceFlash();
}

void MainPanel::DrumPadComponent::advanceFlash()
{
    bool changed = false;

    for (size_t pad = 0; pad < pads.size(); ++pad)
    {
        auto& state = pads[pad];
        const auto before = state;

        if (state.isActive && state.flashLevel < 1.0f)
        {
            state.flashLevel = 1.0f;
        }
        else if (! state.isActive && state.flashLevel > 0.001f)
        {
            // Decays by 15% per step; from 1 it falls below 0.001 after 43 steps, about 0.7 s, and
            // is then snapped to zero.
            state.flashLevel *= 0.85f;
            if (state.flashLevel < 0.001f)
                state.flashLevel = 0.0f;
        }

        // A note that came and went between two steps still lights the pad once.
        const auto events = pendingNoteEvents[pad].exchange (0);
        // A note-on that happened since the last step flashes the pad.
        if ((events & noteOnSeen) != 0)
            state.flashLevel = 1.0f;
        // Only one of these bits can be set, so the pad takes the last reported state.
        if ((events & lastEventOn) != 0)
            state.isActive = true;
        if ((events & lastEventOff) != 0)
            state.isActive = false;

        changed = changed || state.flashLevel != before.flashLevel || state.isActive != before.isActive;
    }

    // The snapshot catches mapping, mute, solo or name changes made anywhere, not just from this
    // strip.
    if (! showsProcessorState())
    {
        shown = readProcessorState();
        changed = true;
    }

    if (changed)
        repaint();
}

MainPanel::DrumPadComponent::ShownSlots MainPanel::DrumPadComponent::readProcessorState() const
{
    ShownSlots state;

    for (size_t i = 0; i < (size_t) numPads; ++i)
    {
        state.mapping[i] = processor.midiMapping[i].load();
        state.muted[i] = processor.sounds[i].muted.load();
        state.soloed[i] = processor.sounds[i].soloed.load();
        state.names[i] = processor.sounds[i].name;
    }

    return state;
}

bool MainPanel::DrumPadComponent::showsProcessorState() const
{
    for (size_t i = 0; i < (size_t) numPads; ++i)
        if (shown.mapping[i] != processor.midiMapping[i].load() || shown.muted[i] != processor.sounds[i].muted.load()
            || shown.soloed[i] != processor.sounds[i].soloed.load() || shown.names[i] != processor.sounds[i].name)
            return false;

    return true;
}
