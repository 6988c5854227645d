#pragma once

// Driving the top bar's dialogs without a person: the open AlertWindow is the current modal
// component; a test answers it the way its buttons do and then runs the message loop, which
// delivers the modal callback.

#include "editor/MainPanel.h"
#include "engine/PluginProcessor.h"
#include "tests/state/PresetTestSupport.h"
#include "EditorTestEnvironment.h"

#include <gtest/gtest.h>


namespace juce
{
// Readable failure messages.
inline void PrintTo (const String& text, std::ostream* os) { *os << '"' << text << '"'; }
inline void PrintTo (const StringArray& texts, std::ostream* os) { *os << '{' << texts.joinIntoString (" | ") << '}'; }
} // namespace juce

namespace paneltest
{
using presettest::runMessageLoopFor;
using presettest::runMessagesUntil;

inline juce::AlertWindow* openAlertWindow()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** The message as the window holds it (its description reads "<title>. <message>"). */
inline juce::String messageOf (const juce::AlertWindow& window)
{
    return window.getDescription().fromFirstOccurrenceOf (window.getName() + ". ", false, false);
}

inline juce::StringArray buttonTextsOf (const juce::AlertWindow& window)
{
    juce::StringArray texts;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());
    return texts;
}

/** Ends the open window's modal state with a result, as its buttons do. */
inline void answer (int result)
{
    auto* window = openAlertWindow();
    ASSERT_NE (window, nullptr);
    window->exitModalState (result);
    runMessageLoopFor (60);
}

/** Presses a key in the open window: its buttons' shortcuts fire as for a real key press. */
inline void pressKey (int keyCode)
{
    auto* window = openAlertWindow();
    ASSERT_NE (window, nullptr);
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (keyCode));
    runMessageLoopFor (120);
}

inline void closeEveryDialog()
{
    for (int guard = 0; guard < 8; ++guard)
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (modal == nullptr)
            break;
        modal->exitModalState (0);
        runMessageLoopFor (60);
    }
}

/** A processor on an empty presets folder and a panel on it; dialogs left open are closed. */
class PanelTest : public testing::Test
{
protected:
    struct EmptyPresetsFolder
    {
        EmptyPresetsFolder()
        {
            PresetManager::getPresetsFolder().deleteRecursively();
        }
    };

    void TearDown() override { closeEveryDialog(); }

    void setCurrent (const juce::String& path, const juce::String& buttonText)
    {
        panel->currentPresetPath = path;
        panel->presetButton.setButtonText (buttonText);
    }

    EmptyPresetsFolder emptyFolder;
    TamborixV2AudioProcessor processor;
    PresetManager& manager = processor.presetManager;
    std::unique_ptr<MainPanel> panel = std::make_unique<MainPanel> (processor);
};
} // namespace paneltest
