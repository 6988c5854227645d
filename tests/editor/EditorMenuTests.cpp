// Every menu the editor opens, drawn as JUCE draws it on screen. A menu is a window of its own, so
// it does not inherit the panel's look the way the panel's children do. The images stay in the
// build folder for review (menu-*.png).
#include <gtest/gtest.h>

#include "PresetPanelTestSupport.h"
#include "ShellTestSupport.h"
#include "editor/SoundControlsWidgets.h"
#include "editor/TamborixLookAndFeel.h"

#include <functional>
#include <map>

using namespace paneltest;

namespace
{
/** The open menu's window: the modal component in front of everything else. */
juce::Component* openMenuWindow()
{
    // The Save Preset and Rename Sound dialogs are modal alert windows too, so an alert window in
    // front means no menu is open yet; only a modal component of another type counts as the menu.
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return dynamic_cast<juce::AlertWindow*> (modal) == nullptr ? modal : nullptr;
}

/** The colour that covers most of the image: a menu's background. */
juce::String dominantColour (const juce::Image& image)
{
    // Counts each distinct ARGB value over every pixel; on a tie the lower ARGB key wins, because
    // the scan runs in map order and only a strictly larger count replaces the leader.
    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    auto most = counts.begin();
    for (auto entry = counts.begin(); entry != counts.end(); ++entry)
        if (entry->second > most->second)
            most = entry;

    return juce::Colour (most->first).toDisplayString (true);
}

void rightClick (juce::Component& target)
{
    // Calls mouseDown directly at (5, 5) with the right-button modifier, so the target opens its
    // context menu without a real click on the display.
    target.mouseDown (shelltest::mouseEvent (target, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
}

// Runs the opener, then pumps messages until an alert window is up and returns it, so a case can
// reach a field inside the dialog.
juce::AlertWindow& openDialog (const std::function<void()>& open)
{
    open();
    EXPECT_TRUE (runMessagesUntil ([] { return openAlertWindow() != nullptr; }));
    return *openAlertWindow();
}
} // namespace

using EditorMenus = PanelTest;

TEST_F (EditorMenus, AreDrawnInThePanelsColours)
{
    // The panel gets its design size and a desktop peer, so menus and dialogs have a window on
    // screen to open from.
    panel->setSize (1036, 600);
    panel->addToDesktop (0);
    panel->setVisible (true);
    auto& sounds = panel->soundControls;

    const auto openSaveAs = [this] { panel->showSaveAsDialog(); };
    // This test opens Rename Sound with a plain left click at (20, 10) on the sound controls.
    const auto openRename = [&sounds]
    {
        sounds.mouseDown (shelltest::mouseEvent (sounds, { 20.0f, 10.0f }));
    };

    struct Case
    {
        const char* menu;
        std::function<void()> open;
        const char* image;
    };

    // Each case names its menu for the failure trace, opens it, and names the PNG its snapshot
    // goes to; the last three open a dialog first and then a menu inside it.
    const Case cases[] = {
        { "the preset menu", [this] { panel->showPresetMenu(); }, "menu-presets.png" },
        { "the output bus menu",
          [&sounds] { sounds.outputSelector->mouseDown (shelltest::mouseEvent (*sounds.outputSelector, { 5.0f, 5.0f })); },
          "menu-output-bus.png" },
        { "the waveform list", [&sounds] { sounds.waveformBox->showPopup(); }, "menu-waveform.png" },
        { "the kind list of Save Preset",
          [openSaveAs] { openDialog (openSaveAs).getComboBoxComponent ("type")->showPopup(); },
          "menu-save-preset-kind.png" },
        { "the name field's menu in Save Preset",
          [openSaveAs] { rightClick (*openDialog (openSaveAs).getTextEditor ("name")); },
          "menu-save-preset-name-field.png" },
        { "the name field's menu in Rename Sound",
          [openRename] { rightClick (*openDialog (openRename).getTextEditor ("name")); },
          "menu-rename-name-field.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menu);
        c.open();
        // Menus open through the message loop, so the loop runs until a non-alert modal window
        // exists; the ASSERT ends the whole test if any case's menu never opens.
        ASSERT_TRUE (runMessagesUntil ([] { return openMenuWindow() != nullptr; })) << "the menu opened";

        auto& menu = *openMenuWindow();
        const auto image = menu.createComponentSnapshot (menu.getLocalBounds());
        // Only the background is checked: the colour that covers the most pixels must equal the
        // palette's panel colour, alpha included.
        EXPECT_EQ (dominantColour (image), tamborix::palette::panelColour.toDisplayString (true));

        // The old file is deleted first because createOutputStream appends to an existing file.
        auto file = juce::File::getCurrentWorkingDirectory().getChildFile (c.image);
        file.deleteFile();
        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);

        // Dismissing the menu, letting the loop run for 60 ms and closing any dialog leave no
        // modal window behind, so the next case cannot find this case's menu.
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoopFor (60);
        closeEveryDialog();
    }

    panel->removeFromDesktop();
}
