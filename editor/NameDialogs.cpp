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
    // JUCE gives the buttons the focus order 1 and leaves the other parts without one, which puts
    // them after the buttons. At the same order the focus goes top to bottom, then left to right,
    // so with the buttons' order on every part Tab runs through the window as it reads: the field,
    // the choices below it, then the buttons. The field, on top, is also where the window sends
    // the focus it receives.
    for (auto* child : window.getChildren())
    {
        child->removeKeyListener (&returnAnswersTheWindow);
        child->addKeyListener (&returnAnswersTheWindow);

        if (child->getWantsKeyboardFocus() && child->getExplicitFocusOrder() == 0)
            child->setExplicitFocusOrder (1);
    }

    if (auto* field = window.getTextEditor (editorName))
    {
        field->grabKeyboardFocus();
        field->selectAll();
    }
}
} // namespace tamborix
