/*
 * Gives the editor's controls the palette's colours and its own drawing: the constructor sets the
 * colour IDs once, and each draw override paints from those colours or straight from the palette.
 * Two overrides must agree on the component ID: drawComboBox skips the arrow and
 * positionComboBoxText widens and centres the label for the same ID. Text editors whose parent is
 * an alert window get their own panel box and outline, and all others fall back to LookAndFeel_V4.
 * showMenuFor gives a popup menu the target's look and feel before showing it asynchronously.
 */
#include "TamborixLookAndFeel.h"

using namespace tamborix;

namespace
{
// True only when the editor's direct parent is an AlertWindow; an editor nested deeper inside a
// dialog is drawn the default way.
bool isDialogField (const juce::TextEditor& editor)
{
    return dynamic_cast<const juce::AlertWindow*> (editor.getParentComponent()) != nullptr;
}
} // namespace

TamborixLookAndFeel::TamborixLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, palette::windowColour);
    setColour (juce::Slider::rotarySliderFillColourId, palette::accentColour);
    setColour (juce::Slider::rotarySliderOutlineColourId, palette::outlineColour);
    setColour (juce::Slider::thumbColourId, palette::accentColour);
    setColour (juce::Slider::textBoxTextColourId, palette::textColour);
    setColour (juce::Slider::textBoxBackgroundColourId, palette::panelColour);
    // Fully transparent, so the slider's text box shows no outline.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, palette::panelColour);
    setColour (juce::ComboBox::outlineColourId, palette::outlineColour);
    setColour (juce::ComboBox::arrowColourId, palette::accentColour);
    setColour (juce::ComboBox::textColourId, palette::textColour);
    setColour (juce::TextButton::buttonColourId, palette::panelColour);
    setColour (juce::TextButton::buttonOnColourId, palette::accentColour);
    setColour (juce::TextButton::textColourOffId, palette::textColour);
    setColour (juce::TextButton::textColourOnId, palette::windowColour);
    setColour (juce::PopupMenu::backgroundColourId, palette::panelColour);
    setColour (juce::PopupMenu::textColourId, palette::textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::accentColour);
    setColour (juce::PopupMenu::highlightedTextColourId, palette::windowColour);
}

void TamborixLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Hover and press look the same: the fill is brightened by 0.1 and the outline does not
    // change.
    const auto colour = (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown) ? backgroundColour.brighter (0.1f)
                                                                                  : backgroundColour;
    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour (colour);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (palette::outlineColour);
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
}

void TamborixLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // Inset by half a pixel and one pixel smaller, so the 1-pixel stroke stays inside the box;
    // jmax keeps a zero-sized box from giving a negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1), 4.0f, 1.0f);

    // Must match the test in positionComboBoxText, or the label and the arrow would overlap.
    if (box.getComponentID() == noArrowId)
        return;

    // The height is halved as an integer, so 25 gives hy = 12. The chevron spans from 27 to 13
    // pixels left of the right edge, inside the 30 pixels the label leaves free.
    const auto hy = (float) (height / 2);
    const auto w = (float) width;
    juce::Path arrow;
    arrow.startNewSubPath (w - 27.0f, hy - 2.0f);
    arrow.lineTo (w - 20.0f, hy + 3.0f);
    arrow.lineTo (w - 13.0f, hy - 2.0f);
    // A disabled box keeps its arrow, at alpha 0.2 instead of 0.9.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

void TamborixLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (box.getComponentID() == noArrowId)
    {
        // With no arrow to make room for, the label takes the whole box.
        label.setBounds (0, 0, box.getWidth(), box.getHeight());
        label.setFont (juce::Font (13.0f, juce::Font::bold));
        label.setJustificationType (juce::Justification::centred);
        return;
    }

    // One pixel in from the outline, and 30 pixels short of the right edge to leave room for the
    // arrow.
    label.setBounds (1, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void TamborixLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                            juce::Slider& slider)
{
    // Always horizontal: the velocity sliders are the only linear sliders, and a bipolar one fills
    // from its zero point so that the sign of the modulation reads at a glance.
    const auto cy = (float) y + (float) height * 0.5f;
    g.setColour (palette::accentColour.withAlpha (0.2f));
    g.fillRoundedRectangle ((float) x, cy - 3.0f, (float) width, 6.0f, 3.0f);

    auto fillStart = minSliderPos;
    const auto minimum = slider.getMinimum();
    const auto maximum = slider.getMaximum();

    // Only a range that spans zero fills from its zero point. With minimum -1, maximum 1 and
    // positions 10..110, fillStart = 10 + 0.5 x 100 = 60, so a value drawn at 35 fills 35..60.
    // Other ranges fill from minSliderPos.
    if (minimum < 0.0 && maximum > 0.0)
        fillStart = minSliderPos + (float) ((0.0 - minimum) / (maximum - minimum)) * (maxSliderPos - minSliderPos);

    // Putting the two ends in order lets the fill extend left of zero for negative values.
    const auto left = juce::jmin (sliderPos, fillStart);
    const auto right = juce::jmax (sliderPos, fillStart);
    g.setColour (palette::accentColour);
    g.fillRoundedRectangle (left, cy - 3.0f, juce::jmax (0.0f, right - left), 6.0f, 2.0f);

    g.fillEllipse (sliderPos - 7.0f, cy - 7.0f, 14.0f, 14.0f);
    g.setColour (palette::windowColour);
    g.fillEllipse (sliderPos - 3.0f, cy - 3.0f, 6.0f, 6.0f);
}

void TamborixLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle,
                                            float rotaryEndAngle, juce::Slider&)
{
    const auto centreX = (float) x + (float) width * 0.5f;
    const auto centreY = (float) y + (float) height * 0.5f;
    // Each side is halved as an integer before the smaller is taken: a 40 x 50 area gives min (20,
    // 25) - 4 = 16, which leaves room for the 3-pixel stroke.
    const auto radius = (float) (juce::jmin (height / 2, width / 2) - 4);
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    const auto strokeArc = [&] (float endAngle, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (centreX, centreY, radius, radius, 0.0f, rotaryStartAngle, endAngle, true);
        g.setColour (colour);
        g.strokePath (arc, stroke);
    };

    // The full track goes down first in the outline colour, then the value arc in the accent over
    // it.
    strokeArc (rotaryEndAngle, palette::outlineColour);
    strokeArc (rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle), palette::accentColour);

    g.setColour (palette::accentColour.withMultipliedBrightness (0.7f));
    g.fillEllipse (centreX - 2.0f, centreY - 2.0f, 4.0f, 4.0f);
}

void TamborixLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! isDialogField (editor))
    {
        LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
        return;
    }

    // The dialog and JUCE's field share one colour, and the window sets the field's own outline
    // colour to its combo outline; the palette, not the field's colours, makes the box visible.
    g.setColour (palette::panelColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
}

void TamborixLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! isDialogField (editor))
    {
        LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
        return;
    }

    // A read-only field never shows the focus colour.
    const auto focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (focused ? palette::accentColour : palette::hoverColour);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1), 4.0f,
                            focused ? 1.5f : 1.0f);
}

namespace tamborix
{
void showMenuFor (juce::Component& target, juce::PopupMenu& menu, std::function<void (int)> onResult)
{
    // Without this the menu would be drawn in its own look and feel or the global one, not the
    // target's.
    menu.setLookAndFeel (&target.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), std::move (onResult));
}
} // namespace tamborix
