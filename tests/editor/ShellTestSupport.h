#pragma once

#include "editor/MainPanel.h"
#include "engine/PluginProcessor.h"
#include "tests/state/PresetTestSupport.h"
#include "EditorTestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace shelltest
{
/** A processor and a main panel laid out at the design size, as the editor holds them. */
struct Panel
{
    Panel() { panel->setSize (1036, 600); }

    TamborixV2AudioProcessor processor;
    std::unique_ptr<MainPanel> panel = std::make_unique<MainPanel> (processor);
    MainPanel::DrumPadComponent& pads = panel->drumPads;
};

inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                                    juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier,
                                    std::optional<juce::Point<float>> downPosition = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, buttons, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &target, &target, now, downPosition.value_or (position), now, 1, false);
}

/** Presses and releases at the same point, as a click does. */
inline void click (juce::Component& target, juce::Point<float> position,
                   juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
{
    target.mouseDown (mouseEvent (target, position, buttons));
    target.mouseUp (mouseEvent (target, position, {}, position));
}

/** The notes the pads and keys put into the keyboard state since the last call, as the next
    processBlock would receive them. */
inline std::vector<juce::MidiMessage> takeInjectedNotes (juce::MidiKeyboardState& state)
{
    juce::MidiBuffer buffer;
    state.processNextMidiBuffer (buffer, 0, 512, true);
    std::vector<juce::MidiMessage> notes;
    for (const auto event : buffer)
        notes.push_back (event.getMessage());
    return notes;
}

/** The component as the software renderer draws it. */
inline juce::Image paintOf (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

inline juce::String hex (juce::Colour colour) { return colour.toDisplayString (true); }

/** Runs the message loop for a while (posted callbacks, timers, window events). */
inline void pumpMessages (int milliseconds) { presettest::runMessageLoopFor (milliseconds); }
} // namespace shelltest
