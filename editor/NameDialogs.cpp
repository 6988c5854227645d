#include "NameDialogs.h"

namespace tamborix
{
namespace
{
/** Return on any part of a dialog clicks the dialog's button that has Return as its shortcut.
    Holds no state, so one instance serves every dialog. */
struct ReturnAnswersTheWindow : juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
    {
        if (! key.isKeyCode (juce::KeyPress::returnKey) || origin == nullptr)
            return false;

        auto* window = dynamic_cast<juce::AlertWindow*> (origin);
        if (window == nullptr)
            window = origin->findParentComponentOfClass<juce::AlertWindow>();
        if (window == nullptr)
            return false;

        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child))
                if (button->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)))
                {
                    button->triggerClick();
                    return true;
                }

        return false;
    }
};

ReturnAnswersTheWindow returnAnswersTheWindow;
} // namespace

void focusNameField (juce::AlertWindow& window, const juce::String& editorName)
{
    for (auto* child : window.getChildren())
    {
        child->removeKeyListener (&returnAnswersTheWindow);
        child->addKeyListener (&returnAnswersTheWindow);
    }

    if (auto* field = window.getTextEditor (editorName))
    {
        // JUCE gives the buttons the order 1; at the same order the field, lying above them,
        // comes first, so it is also where the window sends the focus it receives.
        field->setExplicitFocusOrder (1);
        field->grabKeyboardFocus();
        field->selectAll();
    }
}
} // namespace tamborix
