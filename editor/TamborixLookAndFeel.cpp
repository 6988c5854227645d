#include "TamborixLookAndFeel.h"

// Placeholder bodies: the drawing arrives with the look-and-feel work.
TamborixLookAndFeel::TamborixLookAndFeel() = default;

void TamborixLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d)
{
    LookAndFeel_V4::drawButtonBackground (g, b, c, h, d);
}

void TamborixLookAndFeel::drawComboBox (juce::Graphics& g, int w, int h, bool down, int bx, int by, int bw, int bh, juce::ComboBox& box)
{
    LookAndFeel_V4::drawComboBox (g, w, h, down, bx, by, bw, bh, box);
}

void TamborixLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    LookAndFeel_V4::positionComboBoxText (box, label);
}

void TamborixLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float p, float mn, float mx,
                                            juce::Slider::SliderStyle s, juce::Slider& slider)
{
    LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, p, mn, mx, s, slider);
}

void TamborixLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float p, float a0, float a1,
                                            juce::Slider& slider)
{
    LookAndFeel_V4::drawRotarySlider (g, x, y, w, h, p, a0, a1, slider);
}
