/*
 * Checks the plugin's look-and-feel by drawing into off-screen images and reading pixels at chosen
 * points. It covers the palette registered for JUCE colour ids, the rotary knob's arc, track and
 * dot, which way a velocity slider fills, how buttons brighten, combo-box arrows and label layout,
 * and the folder button's faces. drawn gives each drawing a fresh ARGB image filled with a known
 * background. at reads one pixel as hex text, so each expectation compares exact colour strings.
 */
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "editor/FolderButton.h"
#include "editor/TamborixLookAndFeel.h"

using namespace shelltest;

namespace
{
// The background fill gives undrawn pixels a known colour, so a check can tell a gap from paint;
// black is the default.
template <typename Draw>
juce::Image drawn (int width, int height, Draw&& draw, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    draw (g);
    return image;
}

juce::String at (const juce::Image& image, int x, int y) { return hex (image.getPixelAt (x, y)); }
} // namespace

TEST (LookAndFeel, RecoloursJucesControlsWithThePalette)
{
    TamborixLookAndFeel lookAndFeel;
    // Each id must map to the exact ARGB value beside it; the id goes into the failure message as
    // hex, since these ids are plain ints.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff111317 },
        { juce::Slider::rotarySliderFillColourId, 0xff34d1ff },
        { juce::Slider::rotarySliderOutlineColourId, 0xff282c35 },
        { juce::Slider::thumbColourId, 0xff34d1ff },
        { juce::Slider::textBoxTextColourId, 0xfff5f7fa },
        { juce::Slider::textBoxBackgroundColourId, 0xff1c1f26 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::ComboBox::backgroundColourId, 0xff1c1f26 },
        { juce::ComboBox::outlineColourId, 0xff282c35 },
        { juce::ComboBox::arrowColourId, 0xff34d1ff },
        { juce::ComboBox::textColourId, 0xfff5f7fa },
        { juce::TextButton::buttonColourId, 0xff1c1f26 },
        { juce::TextButton::buttonOnColourId, 0xff34d1ff },
        { juce::TextButton::textColourOffId, 0xfff5f7fa },
        { juce::TextButton::textColourOnId, 0xff111317 },
        { juce::PopupMenu::backgroundColourId, 0xff1c1f26 },
        { juce::PopupMenu::textColourId, 0xfff5f7fa },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff34d1ff },
        { juce::PopupMenu::highlightedTextColourId, 0xff111317 },
    };

    for (const auto& [id, colour] : colours)
        EXPECT_EQ (hex (lookAndFeel.findColour (id)), hex (juce::Colour (colour))) << juce::String::toHexString (id);
}

TEST (LookAndFeel, KnobsDrawTheirValueArcOverTheTrackAndACentreDot)
{
    TamborixLookAndFeel lookAndFeel;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const auto params = knob.getRotaryParameters();

    // 48 x 49: radius min (24, 24) - 4 = 20 around (24, 24.5); half way the value arc reaches
    // twelve o'clock, so nine o'clock is value and three o'clock track.
    const auto image = drawn (48, 49, [&] (juce::Graphics& g)
    {
        // A proportion of 0.5 ends the value arc half way between the start and end angles.
        lookAndFeel.drawRotarySlider (g, 0, 0, 48, 49, 0.5f, params.startAngleRadians, params.endAngleRadians, knob);
    });

    EXPECT_EQ (at (image, 4, 24), "FF34D1FF") << "value arc";
    EXPECT_EQ (at (image, 43, 24), "FF282C35") << "track";
    // The rotary range leaves six o'clock undrawn, so the black background shows at (24, 44), 19.5
    // pixels below the centre.
    EXPECT_EQ (at (image, 24, 44), "FF000000") << "the gap at the bottom";
    // The centre dot is the arc's accent colour at 70 % brightness.
    EXPECT_EQ (at (image, 23, 24), hex (juce::Colour (0xff34d1ff).withMultipliedBrightness (0.7f))) << "centre dot";
}

TEST (LookAndFeel, VelocitySlidersFillFromZeroWhenTheirRangeSpansIt)
{
    struct Case
    {
        const char* what;
        double minimum, value;
        int filledX, trackX; // text-free points on the track's centre line
    };
    // The slider's track runs from x 10 to 190 (the thumb's radius in from each side).
    const Case cases[] = {
        { "bipolar, positive value", -1.0, 0.5, 120, 80 },
        { "bipolar, negative value", -1.0, -0.5, 80, 120 },
        { "bipolar at zero: no fill", -1.0, 0.0, -1, 80 },
        { "unipolar fills from the left end", 0.0, 0.5, 40, 160 },
    };

    // Worked numbers: on a track from 10 to 190 with range -1 to 1, zero sits at x 100 and 0.5 at
    // 145, so x 120 is filled and 80 is bare; -0.5 sits at 55, so 80 is filled and 120 is bare.
    // With range 0 to 1, 0.5 sits at 100, so 40 is filled and 160 is bare.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TamborixLookAndFeel lookAndFeel;
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (c.minimum, 1.0);
        slider.setValue (c.value);
        slider.setSize (200, 20);

        const auto image = paintOf (slider, juce::Colours::black);
        // The bare track is the accent colour at 20 % alpha over black; only blue and green are
        // compared, within 1, to allow for rounding.
        const auto track = juce::Colours::black.overlaidWith (juce::Colour (0xff34d1ff).withAlpha (0.2f));
        if (c.filledX >= 0)
            EXPECT_EQ (at (image, c.filledX, 10), "FF34D1FF");
        EXPECT_NEAR (image.getPixelAt (c.trackX, 10).getBlue(), track.getBlue(), 1);
        EXPECT_NEAR (image.getPixelAt (c.trackX, 10).getGreen(), track.getGreen(), 1);
        // Detaching the look-and-feel before the local one is destroyed keeps the slider from
        // pointing at a destroyed object.
        slider.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, HighlightedAndPressedButtonsAreBrighter)
{
    TamborixLookAndFeel lookAndFeel;
    juce::TextButton button ("Save");
    button.setSize (80, 28);

    // Each tuple holds highlighted, down and the expected centre colour: either state, or both,
    // lifts the face from 0xff1c1f26 to the same 0xff303339.
    const std::tuple<bool, bool, juce::uint32> cases[] = {
        { false, false, 0xff1c1f26 }, { true, false, 0xff303339 }, { false, true, 0xff303339 }, { true, true, 0xff303339 },
    };
    for (const auto& [highlighted, down, colour] : cases)
    {
        const auto image = drawn (80, 28, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawButtonBackground (g, button, juce::Colour (0xff1c1f26), highlighted, down);
        });
        EXPECT_EQ (at (image, 40, 14), hex (juce::Colour (colour))) << highlighted << down;
    }
}

TEST (LookAndFeel, ComboBoxesDrawTheirArrowUnlessTheirIdIsExactlyNoArrow)
{
    struct Case
    {
        const char* id;
        bool enabled, arrow;
    };
    // Only the exact, case-sensitive id "NoArrow" hides the arrow, as the "noarrow" case shows.
    // The disabled case comes after an enabled one, so its arrow has a reading to compare against.
    const Case cases[] = { { "", true, true }, { "noarrow", true, true }, { "NoArrow", true, false }, { "", false, true } };
    const auto background = juce::Colour (0xff1c1f26);

    std::optional<int> enabledArrowBlue;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + (c.enabled ? " enabled" : " disabled"));
        TamborixLookAndFeel lookAndFeel;
        juce::ComboBox box;
        box.setLookAndFeel (&lookAndFeel);
        box.setComponentID (c.id);
        box.setEnabled (c.enabled);
        box.setSize (120, 24);

        // The arrow's lowest point is (width - 20, height / 2 + 3).
        const auto image = drawn (120, 24, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawComboBox (g, 120, 24, false, 0, 0, 120, 24, box);
        });
        // The arrow's lowest point is at (100, 15), since 120 - 20 = 100 and 24 / 2 + 3 = 15;
        // (100, 14) sits just above it, on the stroke.
        const auto arrowPixel = image.getPixelAt (100, 14);

        // Child 0 is the box's label, whose bounds, justification and font show the layout the
        // look-and-feel chose.
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        ASSERT_NE (label, nullptr);
        if (! c.arrow)
        {
            EXPECT_EQ (hex (arrowPixel), hex (background));
            EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 120, 24));
            EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
            EXPECT_TRUE (label->getFont().isBold());
        }
        else
        {
            EXPECT_GT (arrowPixel.getBlue(), background.getBlue() + 20);
            // With an arrow, the label spans x 1 to 91, leaving the right side free for the arrow.
            EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (1, 1, 90, 22));
            if (c.enabled)
                enabledArrowBlue = arrowPixel.getBlue();
            else if (enabledArrowBlue)
                EXPECT_LT (arrowPixel.getBlue(), *enabledArrowBlue - 50) << "a disabled box's arrow is faint";
        }
        box.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, FolderButtonFaceFollowsHoverAndPress)
{
    FolderButton button ("Folder");
    button.setSize (30, 28);

    // Pressing wins over hovering: both pressed cases expect 0xff1c1f26, and hover alone gives
    // 0xff3a3f4b.
    const std::tuple<bool, bool, juce::uint32> cases[] = {
        { false, false, 0xff282c35 }, { true, false, 0xff3a3f4b }, { false, true, 0xff1c1f26 }, { true, true, 0xff1c1f26 },
    };
    for (const auto& [highlighted, down, colour] : cases)
    {
        const auto image = drawn (30, 28, [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); });
        EXPECT_EQ (at (image, 3, 14), hex (juce::Colour (colour))) << "face " << highlighted << down;
        EXPECT_EQ (at (image, 15, 17), hex (juce::Colour (colour))) << "inside the folder " << highlighted << down;
        // The folder's outline stays the same grey in all four states; only the face and the
        // folder's inside change.
        EXPECT_EQ (at (image, 7, 17), "FFCCCCCC") << "the folder's left side";
    }
}
