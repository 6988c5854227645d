#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamborix::palette
{
inline const juce::Colour accentColour { 0xff34d1ff };
inline const juce::Colour windowColour { 0xff111317 };
inline const juce::Colour panelColour { 0xff1c1f26 };
inline const juce::Colour outlineColour { 0xff282c35 };
inline const juce::Colour hoverColour { 0xff3a3f4b };
inline const juce::Colour textColour { 0xfff5f7fa };
inline const juce::Colour visualiserColour { 0xff00f0ff };
} // namespace tamborix::palette

/** The editor's dark theme with one cyan accent: recolours JUCE's controls and redraws knobs,
    velocity sliders, text buttons and combo boxes. A combo box whose component ID is exactly
    "NoArrow" is drawn without an arrow, its text centred over the whole box.

    Message thread only. Holds no state after construction; each owner keeps its own instance and
    sets it back to none before the instance goes. */
class TamborixLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static inline const juce::String noArrowId { "NoArrow" };

    TamborixLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** A text field of a dialog is a box like the combo boxes: panel-coloured with an outline,
        accent-coloured while it has the focus, so an empty field still shows where to type.
        Other text editors are drawn as JUCE draws them. */
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamborixLookAndFeel)
};

namespace tamborix
{
/** Shows the menu asynchronously beneath the component, drawn in the component's look and feel:
    a menu is a window of its own, which JUCE draws in the menu's look and feel, or in the global
    default when the menu has none. Sub-menus follow their parent. */
void showMenuFor (juce::Component& target, juce::PopupMenu& menu, std::function<void (int)> onResult);
} // namespace tamborix
