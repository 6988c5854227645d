/*
 * Paints the presets-folder button: a rounded face coloured by its pressed or hover state, with a
 * grey folder outline scaled to the button.
 */
#include "FolderButton.h"
#include "TamborixLookAndFeel.h"

void FolderButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    using namespace tamborix;

    auto face = palette::outlineColour;
    // Pressed wins over hover.
    if (shouldDrawButtonAsDown)
        face = palette::panelColour;
    else if (shouldDrawButtonAsHighlighted)
        face = palette::hoverColour;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (face);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    juce::Path folder;
    // On a 30 x 28 button: tab top at y 9 from x 7.5 to 13.5, a slope to (15, 13), body corner at
    // (22.5, 21).
    folder.startNewSubPath (0.25f * w, 0.25f * h + 2.0f);
    folder.lineTo (0.45f * w, 0.25f * h + 2.0f);
    folder.lineTo (0.5f * w, 0.25f * h + 6.0f);
    folder.lineTo (0.75f * w, 0.25f * h + 6.0f);
    folder.lineTo (0.75f * w, 0.75f * h);
    folder.lineTo (0.25f * w, 0.75f * h);
    folder.closeSubPath();
    g.setColour (juce::Colour (0xffcccccc));
    g.strokePath (folder, juce::PathStrokeType (1.5f));
}
