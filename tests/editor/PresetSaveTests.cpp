/*
 * Tests how the panel saves: Save As through its dialog, Save over the current preset, copies of
 * factory presets, and how the name dialogs handle typing, Return, Tab and drawing. Cases find the
 * dialog as the modal AlertWindow, fill its "name" field and "type" box, and answer it with a
 * result or a key. The files written are checked by listing the presets folder, or the whole
 * application-data folder, before and after. Later tests put the panel on the desktop and send
 * mouse and key events through the window's peer as the display would, running the message loop
 * until focus or the windows settle.
 */
#include "PresetPanelTestSupport.h"
#include "ShellTestSupport.h"

using namespace paneltest;

namespace
{
// Paths come relative to the presets folder, for example "Kits/Late.xml".
juce::StringArray presetFiles() { return presettest::filesBelow (PresetManager::getPresetsFolder()); }

/** Every file below the application-data folder, so a save that escaped the presets folder shows. */
juce::StringArray filesOfTheApplication()
{
    // The listing starts one level up, so every entry begins with "Presets/". That is why the
    // expected new file below gets that prefix.
    return presettest::filesBelow (PresetManager::getPresetsFolder().getParentDirectory());
}
} // namespace

using SaveAs = PanelTest;

TEST_F (SaveAs, SavesUnderTheTypedNameAndKeepsThePathItSavedTo)
{
    // saveButton and cancelButton end the window with results 1 and 0 through answer. returnKey
    // and escapeKey go through the window's own key handling instead.
    enum Answer { saveButton, returnKey, cancelButton, escapeKey };
    // Item indexes of the "type" box: 0 is "Full Drum Kit" and 1 is "Individual Sound".
    constexpr int kit = 0, sound = 1;

    struct Case
    {
        const char* why;
        juce::String currentPath, buttonText, proposed, typed;
        int type;
        Answer answer;
        // path and button are what the panel shows after the answer. newFile is relative to the
        // presets folder.
        juce::String path, button, newFile; // newFile empty: nothing written
    };

    // Some traced cases: typing "Sounds/Snappy" with kit chosen drops the typed prefix and writes
    // "Kits/Snappy.xml". "Factory/Default/Zevedi" saved as a kit loses "Factory" and becomes
    // "Kits/Default/Zevedi.xml". A sound save changes the path but keeps the button text "X".
    // Empty names, a bare prefix, Cancel, Escape and names that climb out with ".." change
    // nothing.
    const Case cases[] = {
        { "a kit under a new name", "Default", "Select Preset...", "Default", "My Kit", kit, saveButton,
          "Kits/My Kit", "My Kit", "Kits/My Kit.xml" },
        { "Return saves; folders in the name", "Default", "Select Preset...", "Default", "Live/Set A", kit, returnKey,
          "Kits/Live/Set A", "Set A", "Kits/Live/Set A.xml" },
        { "a typed kind prefix goes; the box chooses", "Kits/X", "X", "X", "Sounds/Snappy", kit, saveButton,
          "Kits/Snappy", "Snappy", "Kits/Snappy.xml" },
        { "a factory kit is stored as the user's copy", "Kits/Factory/Default/Zevedi", "Zevedi",
          "Factory/Default/Zevedi", "Factory/Default/Zevedi", kit, saveButton,
          "Kits/Default/Zevedi", "Zevedi", "Kits/Default/Zevedi.xml" },
        { "a sound keeps the button", "Kits/X", "X", "X", "Snappy", sound, saveButton,
          "Sounds/Snappy", "X", "Sounds/Snappy.xml" },
        { "a sound path is proposed without its prefix", "Sounds/Kick A", "Kick A", "Kick A", "Kick B", sound, saveButton,
          "Sounds/Kick B", "Kick A", "Sounds/Kick B.xml" },
        { "an empty name saves nothing", "Kits/X", "X", "X", "", kit, saveButton, "Kits/X", "X", "" },
        { "a bare prefix is an empty name", "Kits/X", "X", "X", "Kits/", kit, saveButton, "Kits/X", "X", "" },
        { "Cancel saves nothing", "Kits/X", "X", "X", "Other", kit, cancelButton, "Kits/X", "X", "" },
        { "Escape saves nothing", "Kits/X", "X", "X", "Other", kit, escapeKey, "Kits/X", "X", "" },
        { "a name leaving the presets folder is refused", "Kits/X", "X", "X", "../../Escaped", kit, saveButton,
          "Kits/X", "X", "" },
        { "also as a sound", "Kits/X", "X", "X", "../../../Escaped", sound, saveButton, "Kits/X", "X", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        closeEveryDialog();
        setCurrent (c.currentPath, c.buttonText);
        // The whole application folder is listed, so a file written anywhere, even outside the
        // presets folder, breaks the comparison below.
        const auto filesBefore = filesOfTheApplication();

        panel->showSaveAsDialog();
        auto* window = openAlertWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Save Preset");
        EXPECT_EQ (messageOf (*window), "Choose what to save and enter a name:");

        auto* name = window->getTextEditor ("name");
        auto* type = window->getComboBoxComponent ("type");
        ASSERT_NE (name, nullptr);
        ASSERT_NE (type, nullptr);
        // The proposed name is the current path without its kind prefix: "Kits/X" gives "X" and
        // "Sounds/Kick A" gives "Kick A". The box starts on the kit item even when the current
        // path is a sound.
        EXPECT_EQ (name->getText(), c.proposed);
        EXPECT_EQ (type->getSelectedItemIndex(), 0);
        EXPECT_EQ (type->getItemText (0), "Full Drum Kit");
        EXPECT_EQ (type->getItemText (1), "Individual Sound");

        name->setText (c.typed);
        type->setSelectedItemIndex (c.type);

        switch (c.answer)
        {
            case saveButton: answer (1); break;
            case cancelButton: answer (0); break;
            case returnKey: pressKey (juce::KeyPress::returnKey); break;
            case escapeKey: pressKey (juce::KeyPress::escapeKey); break;
        }

        EXPECT_EQ (openAlertWindow(), nullptr) << "the window is gone";
        EXPECT_EQ (panel->currentPresetPath, c.path);
        EXPECT_EQ (panel->presetButton.getButtonText(), c.button);

        auto expectedFiles = filesBefore;
        // addIfNotAlreadyThere keeps a file that already existed from being counted twice. The
        // list is then sorted case-sensitively before the two lists are compared whole.
        if (c.newFile.isNotEmpty())
            expectedFiles.addIfNotAlreadyThere ("Presets/" + c.newFile);
        expectedFiles.sort (false);
        EXPECT_EQ (filesOfTheApplication(), expectedFiles);
    }
}

TEST_F (SaveAs, APanelClosedWhileTheWindowIsOpenSavesNothing)
{
    panel->showSaveAsDialog();
    openAlertWindow()->getTextEditor ("name")->setText ("Late");

    // The panel is destroyed while its dialog is open, and Save is answered after that. The window
    // must close and no "Late" kit may appear.
    panel.reset();
    answer (1);

    EXPECT_EQ (openAlertWindow(), nullptr);
    EXPECT_FALSE (presetFiles().contains ("Kits/Late.xml"));
}

using Save = PanelTest;

TEST_F (Save, WritesOverTheCurrentPresetOrAsksForANameFirst)
{
    // Without a preset of its own, "Save" is "Save As..." with the name "Default" proposed.
    setCurrent ("Default", "Select Preset...");
    // The handler is set here so that a Save without a preset of its own, which goes through the
    // Save As button, opens the dialog. The loop run lets the dialog appear.
    panel->saveAsButton.onClick = [this] { panel->showSaveAsDialog(); };
    panel->saveCurrentPreset();
    runMessageLoopFor (60);
    auto* window = openAlertWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTextEditor ("name")->getText(), "Default");
    answer (0);

    // A user kit is overwritten in place.
    ASSERT_TRUE (manager.saveKit ("Kits/Mine"));
    const auto kitFile = PresetManager::getKitsFolder().getChildFile ("Mine.xml");
    // The kit's file is deleted after saving it, so its return after Save proves that Save wrote
    // it again under the same path.
    ASSERT_TRUE (kitFile.deleteFile());
    setCurrent ("Kits/Mine", "Mine");
    manager.isDirty = true;
    panel->saveCurrentPreset();
    EXPECT_TRUE (kitFile.existsAsFile());
    EXPECT_EQ (panel->currentPresetPath, "Kits/Mine");
    EXPECT_FALSE (manager.isDirty.load());

    // A sound path saves the selected slot as that sound.
    presettest::setPlainValue (processor, "s04_oscPitch", 123.0f);
    panel->drumPads.selectedSound = 3;
    setCurrent ("Sounds/Drums/Snap", "Mine");
    panel->saveCurrentPreset();
    const auto sound = juce::parseXML (PresetManager::getSoundsFolder().getChildFile ("Drums/Snap.xml"));
    ASSERT_NE (sound, nullptr);
    EXPECT_EQ (sound->getTagName(), "TamborixSound");
    EXPECT_EQ (sound->getChildByAttribute ("id", "oscPitch")->getDoubleAttribute ("value"), 123.0);
    EXPECT_EQ (panel->currentPresetPath, "Sounds/Drums/Snap");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Mine");
}

TEST_F (Save, AFactoryKitIsSavedAsTheUsersCopyAndStaysThatCopy)
{
    ASSERT_TRUE (manager.loadPreset ("Kits/Factory/Default/Zevedi", -1));
    setCurrent ("Kits/Factory/Default/Zevedi", "Zevedi");

    // The first Save writes the user's copy without the "Factory" segment and moves the path
    // there. The second Save overwrites that copy, so exactly one file exists.
    panel->saveCurrentPreset();
    EXPECT_EQ (panel->currentPresetPath, "Kits/Default/Zevedi");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Zevedi");

    panel->saveCurrentPreset();
    EXPECT_EQ (presetFiles(), juce::StringArray ({ "Kits/Default/Zevedi.xml" }));

    // The copy is a kit of the list, so the neighbours are found from it.
    panel->loadNextKit();
    EXPECT_NE (panel->currentPresetPath, "Kits/Default/Zevedi");
}

TEST_F (Save, AFactoryPresetWhoseNameTheUserHasIsCopiedOnceUnderAFreeName)
{
    const auto userKit = PresetManager::getKitsFolder().getChildFile ("Default/Zevedi.xml");
    // The user already owns Kits/Default/Zevedi, so saving the factory kit picks the free name
    // "Zevedi 2" and leaves the user's file text as it was.
    ASSERT_TRUE (manager.saveKit ("Kits/Default/Zevedi"));
    const auto usersText = userKit.loadFileAsString();

    ASSERT_TRUE (manager.loadPreset ("Kits/Factory/Default/Zevedi", -1));
    setCurrent ("Kits/Factory/Default/Zevedi", "Zevedi");
    presettest::setPlainValue (processor, "s01_oscPitch", 33.0f);
    panel->saveCurrentPreset();
    EXPECT_EQ (panel->currentPresetPath, "Kits/Default/Zevedi 2");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Zevedi 2") << "the button names the copy stored";
    EXPECT_EQ (userKit.loadFileAsString(), usersText) << "the user's kit is left alone";

    // A factory sound is copied once too: the next "Save" writes over that copy.
    ASSERT_TRUE (manager.saveSound (0, "Sounds/Snares/Snare 01"));
    panel->drumPads.selectedSound = 0;
    setCurrent ("Sounds/Factory/Snares/Snare 01", "Zevedi 2");
    // The user already has "Snare 01", so the first Save makes "Snare 01 2". The second Save
    // overwrites that copy instead of making "Snare 01 3", which leaves four files in all.
    panel->saveCurrentPreset();
    panel->saveCurrentPreset();
    EXPECT_EQ (panel->currentPresetPath, "Sounds/Snares/Snare 01 2");
    EXPECT_EQ (presetFiles(), juce::StringArray ({ "Kits/Default/Zevedi 2.xml", "Kits/Default/Zevedi.xml",
                                                   "Sounds/Snares/Snare 01 2.xml", "Sounds/Snares/Snare 01.xml" }));
}

TEST_F (SaveAs, ShowsTheKitAsItWasStoredAndStepsFromIt)
{
    struct Case
    {
        const char* why;
        juce::String typed, path, button, before, after;
    };

    // Around the user's kits A and Z, the factory kits sort between them.
    const Case cases[] = {
        { "a trailing slash names no folder", "My Kit/", "Kits/My Kit", "My Kit", "Kits/Factory/", "Kits/Z" },
        { "an empty folder name is dropped", "a//b", "Kits/a/b", "b", "Kits/A", "Kits/Factory/" },
    };

    ASSERT_TRUE (manager.saveKit ("Kits/A"));
    ASSERT_TRUE (manager.saveKit ("Kits/Z"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        setCurrent ("Kits/A", "A");
        panel->showSaveAsDialog();
        auto* window = openAlertWindow();
        ASSERT_NE (window, nullptr);
        window->getTextEditor ("name")->setText (c.typed);
        answer (1);

        EXPECT_EQ (panel->currentPresetPath, c.path);
        EXPECT_EQ (panel->presetButton.getButtonText(), c.button);

        panel->loadNextKit();
        EXPECT_TRUE (panel->currentPresetPath.startsWith (c.after)) << panel->currentPresetPath;
        panel->loadPreviousKit();
        EXPECT_EQ (panel->currentPresetPath, c.path) << "back from the next kit";
        panel->loadPreviousKit();
        EXPECT_TRUE (panel->currentPresetPath.startsWith (c.before)) << panel->currentPresetPath;
    }
}

namespace
{
/** A press and release of the left button at a point of the window, through its peer. */
void clickThroughPeer (juce::Component& window, juce::Point<int> position)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto where = position.toFloat();
    const auto now = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    // Three events at increasing times: a move with no button, a press with the left button, and a
    // release. The 30 ms loop run lets the click's callbacks, such as opening a dialog, happen.
    peer->handleMouseEvent (mouse, where, {}, 0.0f, 0.0f, now);
    peer->handleMouseEvent (mouse, where, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, now + 1);
    peer->handleMouseEvent (mouse, where, {}, 0.0f, 0.0f, now + 2);
    runMessageLoopFor (30);
}

/** Keys as the display delivers them: to whatever holds the keyboard focus. */
void typeThroughPeer (juce::Component& window, const juce::String& text)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // Each character is sent as both key code and text character, with no modifiers.
    for (auto c : text)
        peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));
}

void pressReturnThroughPeer (juce::Component& window)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
}

/** Waits until a dialog's name field holds the keyboard. The field takes the focus as soon as the
    new window has the keyboard. With no window manager on the test's display nobody hands it over
    once X shows the window (a request made before that is lost), so this asks again, as a window
    manager would. */
bool nameFieldTakesTheKeys (juce::AlertWindow& window, juce::TextEditor& name)
{
    // The window's focus is requested again on every pass while its peer lacks it. The wait ends
    // once the name field holds the keyboard, or when runMessagesUntil gives up.
    return runMessagesUntil ([&window, &name]
    {
        if (auto* peer = window.getPeer(); peer != nullptr && ! peer->isFocused())
            peer->grabFocus();
        return name.hasKeyboardFocus (false);
    });
}

juce::Point<int> centreIn (juce::Component& top, juce::Component& child)
{
    // Turns the child's centre into the top component's coordinates, which the peer's mouse events
    // use.
    return top.getLocalPoint (&child, child.getLocalBounds().getCentre());
}
} // namespace

using NameDialogs = PanelTest;

// Rename opens with a click 20 by 10 pixels into the sound panel's title area, and Save As with a
// click on its button. Typing must replace the text already shown. In the third case Return still
// answers the window while the kind box holds the focus, and the sound choice writes a Sounds
// file.
TEST_F (NameDialogs, TakeTypingAtOnceAndAnswerReturnWhereverTheFocusIs)
{
    panel->setSize (1036, 600);
    panel->addToDesktop (0);
    panel->setVisible (true);
    runMessageLoopFor (60);

    enum Opener { titleOfTheSoundPanel, saveAsButton };

    struct Case
    {
        const char* why;
        Opener opener;
        bool soundPickedInTheBox;
        juce::String typed;
        juce::String slotName, newFile;
    };

    const Case cases[] = {
        { "rename: the old name is replaced by the typing", titleOfTheSoundPanel, false, "Snappy", "Snappy", {} },
        { "save as: the proposed name is replaced by the typing", saveAsButton, false, "Typed Kit", "Kick", "Kits/Typed Kit.xml" },
        { "save as: Return saves while the kind box has the focus", saveAsButton, true, "Typed Sound", "Kick",
          "Sounds/Typed Sound.xml" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        closeEveryDialog();
        // Slot 0 is named "Kick" before each case, so a rename shows as a new name and a save
        // leaves "Kick" unchanged.
        processor.sounds[0].name = "Kick";
        panel->selectSound (0);

        if (c.opener == titleOfTheSoundPanel)
            clickThroughPeer (*panel, panel->soundControls.getPosition() + juce::Point<int> (20, 10));
        else
            clickThroughPeer (*panel, centreIn (*panel, panel->saveAsButton));

        // Opening takes message-loop time after the click, so the test waits for the modal window
        // instead of checking at once.
        ASSERT_TRUE (runMessagesUntil ([] { return openAlertWindow() != nullptr; }));
        auto& window = *openAlertWindow();
        auto* name = window.getTextEditor ("name");
        ASSERT_NE (name, nullptr);
        EXPECT_TRUE (nameFieldTakesTheKeys (window, *name)) << "the name field takes the keys";

        typeThroughPeer (window, c.typed);

        if (c.soundPickedInTheBox)
        {
            // A click on the box gives it the focus, and picking from its list leaves it there
            // (the whole-program test picks with the real mouse).
            auto* type = window.getComboBoxComponent ("type");
            // Focus is given and the item picked directly, then the test checks that the box still
            // has the keyboard before Return is sent.
            type->grabKeyboardFocus();
            type->setSelectedItemIndex (1);
            ASSERT_TRUE (type->hasKeyboardFocus (false));
        }

        pressReturnThroughPeer (window);
        EXPECT_TRUE (runMessagesUntil ([] { return openAlertWindow() == nullptr; })) << "Return answers the window";

        EXPECT_EQ (processor.sounds[0].name, c.slotName);
        if (c.newFile.isNotEmpty())
            EXPECT_TRUE (presetFiles().contains (c.newFile)) << presetFiles().joinIntoString (", ");
    }

    panel->removeFromDesktop();
}

TEST_F (NameDialogs, KeepTheKeyboardWhenThePanelWouldGiveItToThePads)
{
    // Shortly after it opens, the panel hands the keyboard to the pads; a dialog opened before
    // that keeps it.
    panel->setSize (1036, 600);
    panel->addToDesktop (0);
    panel->setVisible (true);
    // The dialog is opened right after the panel appears, before the panel's delayed hand-over of
    // the keyboard to the pads.
    panel->showSaveAsDialog();

    ASSERT_TRUE (runMessagesUntil ([] { return openAlertWindow() != nullptr; }));
    auto& window = *openAlertWindow();
    auto* name = window.getTextEditor ("name");
    ASSERT_NE (name, nullptr);
    ASSERT_TRUE (nameFieldTakesTheKeys (window, *name));

    // 300 ms of messages give that hand-over time to run. The name field must still hold the
    // keyboard, and the pads must not.
    runMessageLoopFor (300);
    EXPECT_TRUE (name->hasKeyboardFocus (false));
    EXPECT_FALSE (panel->drumPads.hasKeyboardFocus (false));
    panel->removeFromDesktop();
}

TEST_F (NameDialogs, AnEmptiedNameFieldStillShowsItsBox)
{
    panel->setSize (1036, 600);

    struct Case
    {
        const char* why;
        std::function<void()> open;
        const char* screenshot;
    };

    const Case cases[] = {
        { "Save Preset", [this] { panel->showSaveAsDialog(); }, "save-preset-dialog.png" },
        { "Rename Sound",
          [this]
          {
              // Here the panel is not on the desktop, so the title click goes straight to the
              // sound panel's mouseDown rather than through a peer.
              auto& sounds = panel->soundControls;
              const juce::Point<float> title (20.0f, 10.0f);
              const auto now = juce::Time::getCurrentTime();
              sounds.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), title,
                                                  juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                  &sounds, &sounds, now, title, now, 1, false));
          },
          "rename-sound-dialog.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        closeEveryDialog();
        c.open();
        runMessageLoopFor (30);
        auto* window = openAlertWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), c.why);
        auto* field = window->getTextEditor ("name");
        // The field is emptied so that no text covers its centre pixel.
        field->setText ({});

        const auto image = window->createComponentSnapshot (window->getLocalBounds());
        const auto box = field->getBoundsInParent();
        // Three samples on the field's vertical centre line: its middle, its top edge, and 3
        // pixels above it on the dialog. Together they show a filled box with an outline that
        // stands apart from the dialog.
        const auto pixel = [&] (int x, int y) { return image.getPixelAt (x, y).toDisplayString (true); };
        const auto inside = pixel (box.getCentreX(), box.getCentreY());
        const auto around = pixel (box.getCentreX(), box.getY() - 3);
        const auto edge = pixel (box.getCentreX(), box.getY());

        EXPECT_EQ (inside, tamborix::palette::panelColour.toDisplayString (true)) << "the field is a box of its own";
        EXPECT_NE (inside, around) << "set off from the dialog";
        EXPECT_TRUE (edge == tamborix::palette::hoverColour.toDisplayString (true)
                     || edge == tamborix::palette::accentColour.toDisplayString (true))
            << "outlined: " << edge;

        // The snapshot is written to the working directory for a person to look at. Only the
        // assertions above decide whether the test passes.
        auto file = juce::File::getCurrentWorkingDirectory().getChildFile (c.screenshot);
        file.deleteFile();
        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);
    }
}

TEST_F (NameDialogs, TabRunsThroughTheWindowAsItReads)
{
    panel->setSize (1036, 600);
    panel->addToDesktop (0);
    panel->setVisible (true);

    struct Case
    {
        const char* why;
        std::function<void()> open;
        // Each expected entry ends with "name", so Tab must wrap from the last answer button back
        // to the field. For Save Preset that is name, then type, then Save, then Cancel.
        std::vector<const char*> afterEachTab; // "type" is the kind box, other texts name buttons
    };

    const Case cases[] = {
        { "Save Preset: the kind comes with the name, before the answers", [this] { panel->showSaveAsDialog(); },
          { "type", "Save", "Cancel", "name" } },
        { "Rename Sound",
          [this] { panel->soundControls.mouseDown (shelltest::mouseEvent (panel->soundControls, { 20.0f, 10.0f })); },
          { "OK", "Cancel", "name" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        closeEveryDialog();
        c.open();
        ASSERT_TRUE (runMessagesUntil ([] { return openAlertWindow() != nullptr; }));
        auto& window = *openAlertWindow();
        auto* name = window.getTextEditor ("name");
        ASSERT_TRUE (nameFieldTakesTheKeys (window, *name));

        const auto partNamed = [&window] (const juce::String& part) -> juce::Component*
        {
            if (part == "name")
                return window.getTextEditor (part);
            if (part == "type")
                return window.getComboBoxComponent (part);
            for (auto* child : window.getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == part)
                    return button;
            return nullptr;
        };

        for (const auto* expected : c.afterEachTab)
        {
            // Tab goes through the peer, as a key from the display would, and the currently
            // focused component is then compared with the part that was named.
            window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            EXPECT_EQ (focused, partNamed (expected)) << "Tab should reach " << expected;
        }
    }

    closeEveryDialog();
    panel->removeFromDesktop();
}
