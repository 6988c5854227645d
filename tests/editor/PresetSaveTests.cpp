#include "PresetPanelTestSupport.h"

using namespace paneltest;

namespace
{
juce::StringArray presetFiles() { return presettest::filesBelow (PresetManager::getPresetsFolder()); }

/** Every file below the application-data folder, so a save that escaped the presets folder shows. */
juce::StringArray filesOfTheApplication()
{
    return presettest::filesBelow (PresetManager::getPresetsFolder().getParentDirectory());
}
} // namespace

using SaveAs = PanelTest;

TEST_F (SaveAs, SavesUnderTheTypedNameAndKeepsThePathItSavedTo)
{
    enum Answer { saveButton, returnKey, cancelButton, escapeKey };
    constexpr int kit = 0, sound = 1;

    struct Case
    {
        const char* why;
        juce::String currentPath, buttonText, proposed, typed;
        int type;
        Answer answer;
        juce::String path, button, newFile; // newFile empty: nothing written
    };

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

    panel->saveCurrentPreset();
    EXPECT_EQ (panel->currentPresetPath, "Kits/Default/Zevedi");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Zevedi");

    panel->saveCurrentPreset();
    EXPECT_EQ (presetFiles(), juce::StringArray ({ "Kits/Default/Zevedi.xml" }));

    // The copy is a kit of the list, so the neighbours are found from it.
    panel->loadNextKit();
    EXPECT_NE (panel->currentPresetPath, "Kits/Default/Zevedi");
}
