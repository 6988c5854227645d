#include <gtest/gtest.h>

#include "ShellTestSupport.h"

using namespace shelltest;

TEST (MainPanel, LaysOutTheTopBarAndContentWithAndWithoutTheUpdateButton)
{
    Panel fixture;
    auto& p = *fixture.panel;

    struct Case
    {
        juce::Component& component;
        juce::Rectangle<int> hidden, shown;
    };
    const Case cases[] = {
        { p.prevButton, { 201, 4, 30, 28 }, { 129, 4, 30, 28 } },
        { p.presetButton, { 235, 4, 200, 28 }, { 163, 4, 200, 28 } },
        { p.nextButton, { 439, 4, 30, 28 }, { 367, 4, 30, 28 } },
        { p.folderButton, { 473, 4, 30, 28 }, { 401, 4, 30, 28 } },
        { p.supportButton, { 513, 4, 80, 28 }, { 441, 4, 80, 28 } },
        { p.saveButton, { 681, 4, 80, 28 }, { 609, 4, 80, 28 } },
        { p.saveAsButton, { 765, 4, 70, 28 }, { 693, 4, 100, 28 } },
        { p.updateButton, {}, { 797, 4, 110, 28 } },
        { p.versionLabel, { 866, 10, 160, 20 }, { 866, 10, 160, 20 } },
        { p.soundControls, { 12, 48, 1012, 430 }, { 12, 48, 1012, 430 } },
        { p.drumPads, { 12, 478, 1012, 110 }, { 12, 478, 1012, 110 } },
    };

    EXPECT_FALSE (p.updateButton.isVisible());
    for (const auto& c : cases)
        EXPECT_EQ (c.component.getBounds(), c.hidden) << c.component.getName();

    p.updateButton.setVisible (true);
    p.resized();
    for (const auto& c : cases)
        EXPECT_EQ (c.component.getBounds(), c.shown) << c.component.getName();
}

TEST (MainPanel, ASizeBelowTheDesignSizeClampsEveryHeightAndWidthAtZero)
{
    Panel fixture;
    auto& p = *fixture.panel;
    p.setSize (20, 30);

    EXPECT_EQ (p.prevButton.getBounds(), juce::Rectangle<int> ((20 - 634) / 2, 4, 30, 22));
    EXPECT_EQ (p.drumPads.getBounds(), juce::Rectangle<int> (12, 42, 0, 0));
    EXPECT_EQ (p.soundControls.getBounds(), juce::Rectangle<int> (12, 42, 0, 0));

    p.setSize (1036, 5);
    EXPECT_EQ (p.saveButton.getHeight(), 0);
    EXPECT_EQ (p.drumPads.getBounds(), juce::Rectangle<int> (12, 17, 1012, 0));
}

TEST (MainPanel, OpensOnSlotZeroWithTheLoadedKitAndTheVersion)
{
    Panel fixture;
    auto& p = *fixture.panel;

    EXPECT_EQ (p.drumPads.selectedSound, 0);
    EXPECT_EQ (p.soundControls.soundIndex, 0);
    EXPECT_EQ (p.currentPresetPath, fixture.processor.presetManager.currentPresetName);
    EXPECT_EQ (p.presetButton.getButtonText(), "Zevedi");
    EXPECT_EQ (p.versionLabel.getText(), "v 1.1.3");
    EXPECT_EQ (p.versionLabel.findColour (juce::Label::textColourId), juce::Colour (0x80ffffff));
    EXPECT_EQ (p.folderButton.getTooltip(), "Open Presets Folder");
    EXPECT_EQ (p.updateButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff34d1ff));
    EXPECT_EQ (&p.saveButton.getLookAndFeel(), &p.lookAndFeel);
}

TEST (MainPanel, KeysPlayTheirPadsThroughTheNoteMap)
{
    struct Case
    {
        int keyCode;
        int note; // -1: the key plays nothing and is passed on
    };
    const Case cases[] = {
        { 'q', 36 }, { 'Q', 36 }, { '2', 37 }, { 'w', 38 }, { '3', 39 }, { 'E', 40 }, { 'r', 41 },
        { '5', 42 }, { 't', 43 }, { '6', 44 }, { 'y', 45 }, { '7', 46 }, { 'u', 47 }, { 'U', 47 },
        { 'a', -1 }, { 'i', -1 }, { '1', -1 }, { '4', -1 }, { '8', -1 }, { ' ', -1 }, { 0, -1 },
        { juce::KeyPress::returnKey, -1 }, { juce::KeyPress::leftKey, -1 },
    };

    Panel fixture;
    auto& keyboard = fixture.processor.keyboardState;
    for (int pad = 0; pad < 12; ++pad)
        fixture.processor.midiMapping[(size_t) pad].store (11 - pad);
    takeInjectedNotes (keyboard);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::charToString ((juce::juce_wchar) c.keyCode) + " " + juce::String (c.keyCode));
        fixture.panel->selectSound (-1);
        EXPECT_EQ (fixture.panel->keyPressed (juce::KeyPress (c.keyCode)), c.note >= 0);

        const auto notes = takeInjectedNotes (keyboard);
        if (c.note < 0)
        {
            EXPECT_TRUE (notes.empty());
            EXPECT_EQ (fixture.pads.selectedSound, -1);
            continue;
        }

        ASSERT_EQ (notes.size(), 1u);
        EXPECT_TRUE (notes[0].isNoteOn());
        EXPECT_EQ (notes[0].getChannel(), 1);
        EXPECT_EQ (notes[0].getNoteNumber(), c.note);
        EXPECT_EQ (notes[0].getVelocity(), 127);
        EXPECT_EQ (fixture.pads.selectedSound, 11 - (c.note - 36)) << "the slot the note map gives the pad";
        EXPECT_EQ (fixture.panel->soundControls.soundIndex, 11 - (c.note - 36));

        fixture.panel->keyStateChanged (false);
        const auto released = takeInjectedNotes (keyboard);
        ASSERT_EQ (released.size(), 1u) << "the key is not held on the display";
        EXPECT_TRUE (released[0].isNoteOff());
        EXPECT_EQ (released[0].getNoteNumber(), c.note);
    }
}

TEST (MainPanel, AnyKeyChangeReleasesAPadHeldWithTheMouse)
{
    Panel fixture;
    auto& pads = fixture.pads;
    const auto bodyOfPad3 = juce::Point<float> (8 + 3 * 83 + 30, 50);

    pads.mouseDown (mouseEvent (pads, bodyOfPad3));
    EXPECT_TRUE (fixture.processor.keyboardState.isNoteOn (1, 39));

    fixture.panel->keyStateChanged (true);
    EXPECT_FALSE (fixture.processor.keyboardState.isNoteOn (1, 39));
    EXPECT_FALSE (pads.pads[3].isActive);
}

TEST (MainPanel, TheTitleKeepsToTheSpaceBeforeTheToolbar)
{
    Panel fixture;
    auto& p = *fixture.panel;
    const auto bar = juce::Colour (0xff1c1f26);

    struct Case
    {
        const char* why;
        bool updateShown;
        const char* screenshot;
    };
    const Case cases[] = {
        { "the usual row", false, nullptr },
        { "the wider row with the update button", true, "main-panel-title-with-update.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        p.updateButton.setVisible (c.updateShown);
        p.resized();

        // The panel's own drawing, children left out: title pixels and where the toolbar starts.
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        {
            juce::Graphics g (image);
            p.paint (g);
        }

        int titlePixels = 0, titlePixelsUnderTheRow = 0, rightmost = 0;
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < p.getWidth(); ++x)
                if (image.getPixelAt (x, y) != bar)
                {
                    ++titlePixels;
                    rightmost = std::max (rightmost, x);
                    titlePixelsUnderTheRow += x >= p.prevButton.getX() - 4 ? 1 : 0;
                }

        EXPECT_EQ (titlePixelsUnderTheRow, 0) << "the title reaches x " << rightmost << ", \"<\" starts at " << p.prevButton.getX();
        EXPECT_GT (titlePixels, 300) << "the whole title is drawn";
        EXPECT_GT (rightmost, 100) << "and not shrunk beyond need";

        if (c.screenshot != nullptr)
        {
            auto file = juce::File::getCurrentWorkingDirectory().getChildFile (c.screenshot);
            file.deleteFile();
            if (auto stream = file.createOutputStream())
                juce::PNGImageFormat().writeImageToStream (p.createComponentSnapshot ({ 0, 0, 500, 36 }), *stream);
        }
    }
}

TEST (MainPanel, FocusThatLandsElsewhereInItsWindowGoesToThePadsUnlessATextFieldHasIt)
{
    // The panel in a window with controls of the window's own, as the standalone program's
    // "Options" button beside the editor.
    juce::Component window;
    juce::TextButton windowButton ("Options");
    juce::TextEditor windowField;
    Panel fixture;
    auto& pads = fixture.pads;
    window.setWantsKeyboardFocus (true);
    window.setSize (1036, 660);
    fixture.panel->setTopLeftPosition (0, 60);
    windowButton.setBounds (0, 0, 80, 24);
    windowField.setBounds (100, 0, 200, 24);
    for (auto* child : std::initializer_list<juce::Component*> { fixture.panel.get(), &windowButton, &windowField })
        window.addAndMakeVisible (child);
    window.addToDesktop (0);
    window.setVisible (true);

    const auto focusAndWait = [&window] (juce::Component& target)
    {
        // Nobody hands the new window the keyboard on a display without a window manager.
        pumpMessages (30);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        if (! peer->isFocused())
            peer->grabFocus();
        target.grabKeyboardFocus();

        // The display's own notice that the window has the keyboard can reach JUCE long after
        // the window has it (JUCE's round trips to the display queue it until the next event
        // arrives), and JUCE then gives the keyboard to whatever in the window had it when the
        // window last lost it, or to the window itself. Losing and regaining it here, as a
        // window does when the user switches away and back, makes that the target.
        peer->handleFocusLoss();
        peer->handleFocusGain();
        pumpMessages (100);
    };

    struct Case
    {
        const char* where;
        juce::Component& focused;
        bool padsTakeIt;
    };
    // The panel hands the pads the keyboard once, a moment after it opens; on a loaded machine
    // that can come late, so the cases start after it (its timer is a private base of the panel).
    ASSERT_TRUE (presettest::runMessagesUntil ([&] { return ! ((juce::Timer*) fixture.panel.get())->isTimerRunning(); }));

    const Case cases[] = {
        { "the window itself", window, true },
        { "a button of the window", windowButton, true },
        { "a text field of the window", windowField, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        focusAndWait (c.focused);
        EXPECT_EQ (pads.hasKeyboardFocus (false), c.padsTakeIt);
        EXPECT_EQ (c.focused.hasKeyboardFocus (false), ! c.padsTakeIt);
    }

    // A key that arrives before the focus has moved on plays its pad from there.
    focusAndWait (windowButton);
    windowButton.grabKeyboardFocus();
    takeInjectedNotes (fixture.processor.keyboardState);
    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress ('W', {}, 'w')));
    const auto notes = takeInjectedNotes (fixture.processor.keyboardState);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].getNoteNumber(), 38);
    EXPECT_TRUE (pads.hasKeyboardFocus (false));

    window.removeAllChildren();
}
