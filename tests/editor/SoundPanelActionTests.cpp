/*
 * Tests the sound controls panel's user actions through the SoundPanelTest fixture's `panel` and
 * `processor`. The actions covered are file drops and the drag highlight, the rule that nothing
 * acts before a slot is shown, selector writes and host notifications, copy and paste, evolve, and
 * renaming through a modal AlertWindow. Each test calls the panel's handlers directly
 * (filesDropped, onClick, mouseDown through pressAt). It then reads the processor's raw
 * parameters, sound names and Samples tree. Dialog answers arrive later, so those tests pump
 * messages until no modal component is left.
 */
#include "SoundPanelTestSupport.h"
#include "TestHome.h"

#include <sys/stat.h>

namespace
{
using namespace soundpanel;

juce::File home() { return juce::File (juce::String (tamborixTestHome())); }

juce::ValueTree sampleNode (TamborixV2AudioProcessor& processor, int slot)
{
    // A slot's loaded sample is stored as a child of the "Samples" node whose voiceIndex equals
    // the slot; an invalid tree means the slot holds no sample.
    return processor.apvts.state.getChildWithName ("Samples").getChildWithProperty ("voiceIndex", slot);
}

/** Presses the mouse on the panel at a point, as a click would. */
void pressAt (juce::Component& component, int x, int y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> position ((float) x, (float) y);
    const auto now = juce::Time::getCurrentTime();
    // Only a mouseDown is delivered, with the down position equal to the position and a click
    // count of 1; no mouseUp follows.
    component.mouseDown (juce::MouseEvent (source, position, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, &component, &component, now, position, now, 1, false));
}

juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    // Only direct children are searched, and nullptr comes back when no text matches; the dialog
    // tests rely on "OK" and "Cancel" being found this way.
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}
} // namespace

using SoundPanelActions = SoundPanelTest;

TEST_F (SoundPanelActions, DropLoadsTheFirstReadableSampleInsideTheOscSection)
{
    const auto kick = writeWav (home().getChildFile ("KICK.WAV"));
    const auto notes = home().getChildFile ("notes.txt");
    notes.replaceWithText ("not audio");
    const auto corrupt = home().getChildFile ("broken.wav");
    // A RIFF/WAVE header with no usable format data: the name passes the extension check but the
    // audio cannot be read.
    corrupt.replaceWithText ("RIFF....WAVEfmt nothing of use here");
    const auto folder = home().getChildFile ("folder.wav");
    folder.createDirectory();
    const auto fifo = home().getChildFile ("pipe.wav");
    // A named pipe that carries a .wav name; the case expects nothing to load from it.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // `inside` is the centre of the Osc section; (100, 400) lies outside that section.
    const auto inside = panel.oscSectionBounds.getCentre();
    const juce::Point<int> outside (100, 400);

    struct Case
    {
        const char* why;
        juce::StringArray files;
        juce::Point<int> where;
        bool loads;
    };

    // The first case puts a text file before the WAV, so a drop of several files loads the first
    // one that reads. "KICK.WAV" shows that the extension check ignores case and that the name
    // drops the extension. Every other case fails on exactly one point.
    const Case cases[] {
        { "text then capitalised WAV", { notes.getFullPathName(), kick.getFullPathName() }, inside, true },
        { "outside the Osc section", { kick.getFullPathName() }, outside, false },
        { "no audio name", { notes.getFullPathName() }, inside, false },
        { "a folder named like a sample", { folder.getFullPathName() }, inside, false },
        { "a pipe named like a sample", { fifo.getFullPathName() }, inside, false },
        { "missing file", { home().getChildFile ("gone.wav").getFullPathName() }, inside, false },
        { "unreadable WAV", { corrupt.getFullPathName() }, inside, false },
    };

    for (const auto& c : cases)
    {
        // Each case resets slot 3 to the name "Before", waveform 1 and no Samples node. A load
        // then shows up as the name, the node and waveform 5 changing together.
        panel.setSound (3);
        processor.sounds[3].name = "Before";
        setParameter (processor, 3, "oscWaveform", 1.0f);
        processor.apvts.state.removeChild (processor.apvts.state.getChildWithName ("Samples"), nullptr);

        // The highlight is switched on before each drop to check that every drop clears it,
        // whether it loads or not.
        panel.isFileDragOver = true;
        panel.filesDropped (c.files, c.where.x, c.where.y);

        EXPECT_FALSE (panel.isFileDragOver) << c.why;
        EXPECT_EQ (processor.sounds[3].name, c.loads ? "KICK" : "Before") << c.why;
        EXPECT_EQ (sampleNode (processor, 3).isValid(), c.loads) << c.why;
        EXPECT_EQ (raw (processor, 3, "oscWaveform"), c.loads ? 5.0f : 1.0f) << c.why;
    }
}

TEST_F (SoundPanelActions, DragHighlightFollowsThePointer)
{
    const juce::StringArray files { "/tmp/a.mp3" };
    // Interest rests on the file name alone: ".mp3" is accepted and ".txt" refused, and neither
    // file has to exist.
    EXPECT_TRUE (panel.isInterestedInFileDrag (files));
    EXPECT_FALSE (panel.isInterestedInFileDrag ({ "/tmp/a.txt" }));

    panel.fileDragEnter (files, 300, 60);
    EXPECT_TRUE (panel.isFileDragOver);
    panel.fileDragMove (files, 568, 60);  // the right edge lies outside
    EXPECT_FALSE (panel.isFileDragOver);
    // (256, 44) is the Osc section's top-left corner and so lies inside; the exit that follows
    // must still clear the flag.
    panel.fileDragMove (files, 256, 44);
    panel.fileDragExit (files);
    EXPECT_FALSE (panel.isFileDragOver);
}

TEST_F (SoundPanelActions, NothingActsBeforeASlotIsShown)
{
    const auto kick = writeWav (home().getChildFile ("kick.wav"));
    // The whole state is serialised, so a stray write to any slot shows up as a difference.
    const auto before = processor.apvts.copyState().toXmlString();

    panel.loadSampleFile (kick);
    panel.filesDropped ({ kick.getFullPathName() }, 300, 60);
    panel.copyButton.onClick();
    panel.evolveButton.onClick();
    panel.loadButton->onClick();
    pressAt (panel, 20, 10);

    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE (processor.presetManager.clipboardValues.empty());
    EXPECT_EQ (processor.apvts.copyState().toXmlString(), before);
}

TEST_F (SoundPanelActions, SelectorsWriteTheirParameterOnceAndNotifyTheHost)
{
    setParameter (processor, 6, "chokeGroup", 1.0f);
    panel.setSound (6);
    // The choke buttons are indexed by group value: chokeGroup 1 turns buttons[1] on.
    ASSERT_TRUE (panel.chokeSelector->buttons[1]->getToggleState());

    HostNotifications notifications;
    processor.addListener (&notifications);

    // Menu result 7 is expected to write outputBus 7 directly.
    panel.outputSelector->handleMenuResult (7);
    panel.chokeSelector->buttons[2]->triggerClick();  // "B" while "A" is on
    // The listener stays attached until button 2 shows as on, so notifications that arrive while
    // messages run are still counted.
    runMessagesUntil ([&] { return panel.chokeSelector->buttons[2]->getToggleState(); });
    processor.removeListener (&notifications);

    EXPECT_EQ (raw (processor, 6, "outputBus"), 7.0f);
    EXPECT_EQ (raw (processor, 6, "chokeGroup"), 2.0f);
    EXPECT_EQ (notifications.countFor (processor, 6, "outputBus"), 1);
    EXPECT_EQ (notifications.countFor (processor, 6, "chokeGroup"), 1);
    // Only two parameters were reported, each once: neither selector wrote twice or touched
    // another parameter.
    EXPECT_EQ (notifications.counts.size(), 2u);
}

TEST_F (SoundPanelActions, CopyEnablesPasteAndPasteCarriesTheSound)
{
    panel.setSound (0);
    EXPECT_FALSE (panel.pasteButton.isEnabled());

    panel.copyButton.onClick();
    EXPECT_TRUE (panel.pasteButton.isEnabled());

    const auto cutoff = raw (processor, 0, "filterCutoff");
    panel.setSound (1);
    // The clipboard is not tied to the slot it came from: paste stays enabled after switching to
    // slot 1.
    EXPECT_TRUE (panel.pasteButton.isEnabled());
    panel.pasteButton.onClick();
    EXPECT_EQ (raw (processor, 1, "filterCutoff"), cutoff);
    // The cutoff knob of slot 1 must follow the pasted value to within 0.5.
    EXPECT_NEAR (panel.filterCutoffKnob->getValue(), cutoff, 0.5);
}

TEST_F (SoundPanelActions, EvolveMovesTheSoundButNotItsPlaceInTheMix)
{
    panel.setSound (4);
    // The bus is read before evolving, so the check afterwards shows evolve left the routing
    // alone.
    const auto bus = raw (processor, 4, "outputBus");
    const auto pitch = raw (processor, 4, "oscPitch");
    panel.evolveButton.onClick();
    EXPECT_EQ (raw (processor, 4, "outputBus"), bus);
    EXPECT_LE (std::abs (raw (processor, 4, "oscPitch") - pitch), 3.82f);
}

TEST_F (SoundPanelActions, TitleClickRenamesTheSlotThroughTheDialog)
{
    struct Case
    {
        const char* why;
        juce::Point<int> press;
        const char* typed;
        const char* button;  // nullptr: no dialog expected
        const char* expectedName;
        const char* expectedTitle;
    };

    // The name is stored untrimmed. An empty name makes the title fall back to "Sound 3", which is
    // slot 2 plus one. The last two press points fall outside the part of the title that opens the
    // dialog.
    const Case cases[] {
        { "OK stores the text as typed", { 20, 10 }, "  Snare Top ", "OK", "  Snare Top ", "  Snare Top " },
        { "Cancel keeps the old name", { 20, 10 }, "Other", "Cancel", "Old", "Old" },
        { "an empty name is allowed", { 20, 10 }, "", "OK", "", "Sound 3" },
        { "right half of the title", { 506, 10 }, "x", nullptr, "Old", "Old" },
        { "below the title strip", { 20, 32 }, "x", nullptr, "Old", "Old" },
    };

    panel.setSound (2);

    for (const auto& c : cases)
    {
        processor.sounds[2].name = "Old";
        pressAt (panel, c.press.x, c.press.y);
        // The press opens the dialog synchronously, so it can be read right away as the current
        // modal component.
        auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

        if (c.button == nullptr)
        {
            EXPECT_EQ (dialog, nullptr) << c.why;
        }
        else
        {
            ASSERT_NE (dialog, nullptr) << c.why;
            EXPECT_EQ (dialog->getName(), "Rename Sound");
            // The dialog's "name" editor starts out holding the slot's current name.
            EXPECT_EQ (dialog->getTextEditorContents ("name"), "Old");
            dialog->getTextEditor ("name")->setText (c.typed);
            findButton (*dialog, c.button)->triggerClick();
            // The dialog closes through the message loop, so the test waits until no modal
            // component remains.
            EXPECT_TRUE (runMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; })) << c.why;
        }

        EXPECT_EQ (processor.sounds[2].name, juce::String (c.expectedName)) << c.why;
        EXPECT_EQ (panel.getTitleText(), juce::String (c.expectedTitle)) << c.why;
    }
}

TEST (SoundPanelRename, AnAnswerAfterThePanelWentRenamesNothingAndClosesTheWindow)
{
    TamborixV2AudioProcessor processor;
    // The test builds its own processor and panel rather than using the fixture's, so the panel
    // can be destroyed while the dialog is still open.
    auto panel = std::make_unique<SoundControlsComponent> (processor);
    panel->setSize (1012, 430);
    panel->setSound (1);
    processor.sounds[1].name = "Old";

    pressAt (*panel, 20, 10);
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Late");

    panel.reset();  // the host closed the editor; the window drawn with the panel's look stays
    // The dialog is repainted, and messages are run, after the panel is gone and before it is
    // answered.
    dialog->repaint();
    runMessages();
    findButton (*dialog, "OK")->triggerClick();

    EXPECT_TRUE (runMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // An answer given after the panel is gone leaves the name at "Old".
    EXPECT_EQ (processor.sounds[1].name, "Old");
}
