/*
 * Tests how the main panel loads presets: the unsaved-changes question before a load, the preset
 * menu's item ids, stepping to the previous and next kit, the support dialog and opening the
 * presets folder. Each test runs on the PanelTest fixture, a processor on an emptied presets
 * folder with a panel on it. The open AlertWindow is driven as the current modal component and
 * answered with a result or a key, and the message loop then delivers the answer. setCurrent
 * forces the panel's path and button text without loading anything, and setFlags sets the dirty
 * flags that decide whether a question appears.
 */
#include "PresetPanelTestSupport.h"
#include "EditorSettings.h"

using namespace paneltest;

namespace
{
// A factory kit that differs from the kit the processor opens with, so that a load shows as a
// change of path.
const juce::String otherKit { "Kits/Factory/Default/DnB Kit 01" };
const juce::String factorySound { "Sounds/Factory/Kicks/Kick 01" };

// Marks at most one slot dirty. With dirtySlot -1, or any value outside 0..11, all 12 soundDirty
// flags end up cleared.
void setFlags (PresetManager& manager, bool kitDirty, int dirtySlot)
{
    manager.isDirty = kitDirty;
    for (int i = 0; i < 12; ++i)
        manager.soundDirty[i] = i == dirtySlot;
}

// Keeps only the "Kits/" entries of the manager's full list, in the list's own order. The stepping
// tests rely on that order, for example Kits/Aaa first and Kits/Zzz last.
juce::StringArray kitPaths()
{
    juce::StringArray kits;
    for (const auto& path : PresetManager::getAllPresetPaths())
        if (path.startsWith ("Kits/"))
            kits.add (path);
    return kits;
}
} // namespace

using UnsavedChanges = PanelTest;

// A kit load looks only at the kit's isDirty flag, and a sound load looks only at the dirty flag
// of its target slot. A targetSlot of -1 asks nothing and loads nothing.
TEST_F (UnsavedChanges, AsksOnlyWhenTheLoadWouldOverwriteChangesOfWhatItReplaces)
{
    struct Case
    {
        const char* why;
        juce::String path;
        bool kitDirty;
        int dirtySlot, targetSlot;
        const char* asksAbout; // nullptr: no question
        bool loads;
    };

    const Case cases[] = {
        { "clean kit loads at once", otherKit, false, -1, 0, nullptr, true },
        { "changed kit asks", otherKit, true, -1, 0, "Kit", false },
        { "a kit looks at the kit flag only", otherKit, false, 2, 2, nullptr, true },
        { "changed target slot asks", factorySound, true, 2, 2, "Sound", false },
        { "another slot's changes do not count", factorySound, true, 2, 5, nullptr, true },
        { "the kit flag does not count for a sound", factorySound, true, -1, 2, nullptr, true },
        { "no slot counts as unchanged, and loads nothing", factorySound, true, 2, -1, nullptr, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // Each case starts with no dialog open, so a question left over from the previous case
        // cannot pass for this one.
        closeEveryDialog();
        setCurrent ("Default", "Select Preset...");
        setFlags (manager, c.kitDirty, c.dirtySlot);

        panel->loadPresetWithCheck (c.path, c.targetSlot);

        auto* question = openAlertWindow();
        // An unanswered question holds the load back, so every case that asks also expects the
        // path to stay at "Default".
        ASSERT_EQ (question != nullptr, c.asksAbout != nullptr);

        if (question != nullptr)
        {
            EXPECT_EQ (question->getName(), "Unsaved Changes");
            EXPECT_EQ (messageOf (*question), "The current " + juce::String (c.asksAbout)
                                                  + " has unsaved changes. Do you want to overwrite it?");
            EXPECT_EQ (buttonTextsOf (*question), juce::StringArray ({ "Yes", "Cancel" }));
        }

        EXPECT_EQ (panel->currentPresetPath, c.loads ? c.path : juce::String ("Default"));
    }
}

TEST_F (UnsavedChanges, YesLoadsTheChosenPresetAndCancelOrEscapeKeepEverything)
{
    setCurrent ("Kits/Factory/Default/Zevedi", "Zevedi");
    manager.isDirty = true;

    // Answer 0 (Cancel) and Escape must both keep the panel's path, the manager's name and the
    // dirty flag. Only the third attempt, answered with 1 (Yes), loads the kit, shows its last
    // path segment "DnB Kit 01" and clears isDirty.
    panel->loadPresetWithCheck (otherKit, 0);
    answer (0);
    panel->loadPresetWithCheck (otherKit, 0);
    pressKey (juce::KeyPress::escapeKey);

    EXPECT_EQ (panel->currentPresetPath, "Kits/Factory/Default/Zevedi");
    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi");
    EXPECT_TRUE (manager.isDirty.load());

    panel->loadPresetWithCheck (otherKit, 0);
    answer (1);

    EXPECT_EQ (panel->currentPresetPath, otherKit);
    EXPECT_EQ (panel->presetButton.getButtonText(), "DnB Kit 01");
    EXPECT_EQ (manager.currentPresetName, otherKit);
    EXPECT_FALSE (manager.isDirty.load());
}

TEST_F (UnsavedChanges, APanelClosedBeforeTheAnswerLoadsNothing)
{
    manager.isDirty = true;
    panel->loadPresetWithCheck (otherKit, 0);
    ASSERT_NE (openAlertWindow(), nullptr);

    // The panel is destroyed while its question is still open, and Yes comes after that. The
    // manager keeps its kit name and dirty flag, which shows the answer started no load.
    panel.reset();
    answer (1);

    EXPECT_EQ (manager.currentPresetName, "Kits/Factory/Default/Zevedi");
    EXPECT_TRUE (manager.isDirty.load());
}

TEST_F (UnsavedChanges, AFailedLoadIsNotShownAsLoaded)
{
    setCurrent ("Kits/Factory/Default/Zevedi", "Zevedi");

    // Neither a path with no file nor the second kit changes what the panel shows, so a failed
    // load leaves both the path and the button text as setCurrent set them.
    panel->loadPresetWithCheck ("Kits/Does Not Exist", 0);
    panel->loadPresetWithCheck ("Kits/Factory/Default/Tech Kit 01", 0); // the stored name has "kit"

    EXPECT_EQ (panel->currentPresetPath, "Kits/Factory/Default/Zevedi");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Zevedi");
}

/** 33 factory kits and two of the user's: 35 kits, then the sounds. */
class PresetMenu : public PanelTest
{
protected:
    // Two user kits, named so they sort before and after every factory kit. Together with the 33
    // factory kits that makes 35 kits, and the 11 sounds bring the menu to 46 items.
    void SetUp() override
    {
        ASSERT_TRUE (manager.saveKit ("Kits/Aaa"));
        ASSERT_TRUE (manager.saveKit ("Kits/Zzz"));
    }
};

TEST_F (PresetMenu, ItemIdsCountDepthFirstInMenuOrder)
{
    juce::PopupMenu menu;
    int nextId = 1;
    // addPresetSubMenu numbers the leaves depth first, counting on from nextId, and records each
    // id's path in menuIdToPath. It leaves nextId one past the last id: 46 leaves starting at 1
    // end with nextId at 47.
    panel->addPresetSubMenu (menu, PresetManager::buildPresetTree(), nextId);

    std::vector<int> ids;
    // The second argument makes the iterator walk into submenus. Submenu entries carry no item id
    // of their own, so they are skipped and only leaves are counted.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            continue;
        ids.push_back (item.itemID);
        EXPECT_EQ (item.text, panel->menuIdToPath[item.itemID].fromLastOccurrenceOf ("/", false, false));
    }

    ASSERT_EQ (ids.size(), 46u);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (ids[i], (int) i + 1);

    EXPECT_EQ (nextId, 47);
    // The menu order differs from kitPaths' order. The factory folder comes first with ids 1 to
    // 33, then the user kits Aaa and Zzz with 34 and 35, then the sounds from 36.
    EXPECT_EQ (panel->menuIdToPath[1], "Kits/Factory/Default/Deep House Kit 01");
    EXPECT_EQ (panel->menuIdToPath[34], "Kits/Aaa");
    EXPECT_EQ (panel->menuIdToPath[35], "Kits/Zzz");
    EXPECT_EQ (panel->menuIdToPath[36], "Sounds/Factory/Hihats/Hat Closed 01");
}

TEST_F (PresetMenu, OnlyAChosenKnownIdLoads)
{
    setCurrent ("Default", "Select Preset...");
    panel->showPresetMenu();
    EXPECT_EQ (panel->menuIdToPath.size(), 46u);

    // Dismissing the menu answers 0.
    juce::PopupMenu::dismissAllActiveMenus();
    // Running the loop lets the dismissed menu deliver its result of 0 before the ids below are
    // handed in directly.
    runMessageLoopFor (60);

    // None of these ids has an entry in menuIdToPath: 0 is a dismissal, -1 is negative, and 47 and
    // 1000 lie past the last id. So none of them loads, and the path and button stay as set.
    for (const auto id : { 0, -1, 47, 1000 })
        panel->handlePresetMenuResult (id);

    EXPECT_EQ (panel->currentPresetPath, "Default");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Select Preset...");

    panel->drumPads.selectedSound = 4;
    // Id 36 is a sound, so it loads into the selected slot 4. The manager keeps "Kits/Zzz", the
    // name left by the last saveKit in SetUp.
    panel->handlePresetMenuResult (36);
    EXPECT_EQ (panel->currentPresetPath, "Sounds/Factory/Hihats/Hat Closed 01");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Hat Closed 01");
    EXPECT_EQ (manager.currentPresetName, "Kits/Zzz") << "a sound load leaves the kit's name";

    panel->handlePresetMenuResult (34);
    EXPECT_EQ (panel->currentPresetPath, "Kits/Aaa");
}

using PreviousNextKit = PresetMenu;

// Steps follow kitPaths' order without wrapping, so previous from the first kit and next from the
// last kit stay put. "Default" and a sound path are not in the kit list, so neither direction
// moves them. setFlags clears every flag, so no case should ask.
TEST_F (PreviousNextKit, StepsThroughTheSortedKitsWithoutWrapping)
{
    const auto kits = kitPaths();
    ASSERT_EQ (kits.size(), 35);
    ASSERT_EQ (kits[0], "Kits/Aaa");
    ASSERT_EQ (kits[34], "Kits/Zzz");

    struct Case
    {
        juce::String from;
        bool next;
        juce::String to;
    };

    const Case cases[] = {
        { "Kits/Aaa", false, "Kits/Aaa" },
        { "Kits/Aaa", true, kits[1] },
        { kits[1], false, "Kits/Aaa" },
        { "Kits/Zzz", true, "Kits/Zzz" },
        { "Kits/Zzz", false, kits[33] },
        { "Default", true, "Default" },
        { "Default", false, "Default" },
        { factorySound, true, factorySound },
        { factorySound, false, factorySound },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.from + (c.next ? " >" : " <"));
        setCurrent (c.from, "shown");
        setFlags (manager, false, -1);

        if (c.next)
            panel->loadNextKit();
        else
            panel->loadPreviousKit();

        EXPECT_EQ (panel->currentPresetPath, c.to);
        EXPECT_EQ (openAlertWindow(), nullptr);
    }

    // A step over unsaved changes asks first.
    setCurrent ("Kits/Aaa", "Aaa");
    // The same step with the kit marked dirty asks first, and only after Yes (1) does it reach
    // kits[1].
    manager.isDirty = true;
    panel->loadNextKit();
    ASSERT_NE (openAlertWindow(), nullptr);
    answer (1);
    EXPECT_EQ (panel->currentPresetPath, kits[1]);
}

TEST_F (PreviousNextKit, StepsOverKitsThatDoNotLoadAskingOnce)
{
    // Files that are listed as kits but hold no kit: before the first factory kit and last.
    const auto kitsFolder = PresetManager::getPresetsFolder().getChildFile ("Kits");
    // Three text files that sort as kits but cannot load: two between Kits/Aaa and the first
    // factory kit, and one after Kits/Zzz. That brings the list to 38, with the broken kits at
    // indices 1, 2 and 37.
    for (const auto* name : { "Ab Broken.xml", "Ac Broken.xml", "Zzzz Broken.xml" })
        ASSERT_TRUE (kitsFolder.getChildFile (name).replaceWithText ("not a kit"));

    const auto kits = kitPaths();
    ASSERT_EQ (kits.size(), 38);
    ASSERT_EQ (kits[1], "Kits/Ab Broken");
    ASSERT_EQ (kits[2], "Kits/Ac Broken");
    const auto firstFactoryKit = kits[3];

    struct Case
    {
        juce::String from;
        bool next;
        juce::String to;
    };

    const Case cases[] = {
        { "Kits/Aaa", true, firstFactoryKit },
        { firstFactoryKit, false, "Kits/Aaa" },
        { "Kits/Zzz", true, "Kits/Zzz" }, // only a broken kit follows: no wrap to the first
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.from + (c.next ? " >" : " <"));
        setCurrent (c.from, "shown");
        // The kit is dirty in each case, so a single Yes must cover the whole step, skipped broken
        // kits included. From Kits/Zzz the only later kit fails to load, so the path stays and the
        // button keeps "shown".
        manager.isDirty = true;

        if (c.next)
            panel->loadNextKit();
        else
            panel->loadPreviousKit();

        answer (1);
        EXPECT_EQ (openAlertWindow(), nullptr) << "one question for the whole step";
        EXPECT_EQ (panel->currentPresetPath, c.to);
        // When the step does not move, the button keeps the text setCurrent gave it; otherwise it
        // shows the last segment of the new path.
        EXPECT_EQ (panel->presetButton.getButtonText(), c.to == c.from ? juce::String ("shown") : c.to.fromLastOccurrenceOf ("/", false, false));
    }
}

using SupportDialog = PanelTest;

TEST_F (SupportDialog, NamesTheSupportAddressAndTheVersionAndClosesOnReturn)
{
    // The message is the support address followed by the version. Return fires the OK button's
    // shortcut, so the window closes.
    panel->showSupportDialog();
    auto* window = openAlertWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Tamborix V2 Support");
    EXPECT_EQ (messageOf (*window),
              "For support, write to " + juce::String (tamborix::supportEmailAddress) + "\n\nVersion: 1.1.3");
    EXPECT_EQ (buttonTextsOf (*window), juce::StringArray ({ "OK" }));

    pressKey (juce::KeyPress::returnKey);
    EXPECT_EQ (openAlertWindow(), nullptr);
}

using PresetsFolder = PanelTest;

TEST_F (PresetsFolder, AMissingFolderIsNeitherOpenedNorCreated)
{
    const auto folder = PresetManager::getPresetsFolder();
    // The whole presets folder is removed first, so the test can check that openPresetsFolder does
    // not recreate it.
    ASSERT_TRUE (folder.deleteRecursively());

    panel->openPresetsFolder();

    EXPECT_FALSE (folder.exists());
}
