/*
 * Tests the sound panel's widgets one at a time, apart from a processor: the envelope play-head
 * and outline, the filter curve's level and frequency mapping, the scope's load text, the output
 * menu and the choke buttons. Most tests are tables of cases. Each case builds a fresh widget,
 * gives it a size and inputs, and then reads back the path it drew or its public fields.
 */
#include "SoundPanelTestSupport.h"
#include "engine/SoundGenerator.h"

#include <vector>

namespace
{
using Panel = SoundControlsComponent;

// Keeps only the start and line-to points; curve segments and sub-path closes add nothing, so the
// point counts below count straight segments only.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (path);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);

    return points;
}

// Only the stage, the level and the two rates are set; every other field keeps its default.
Envelope makeEnvelope (int stage, float level, float attackRate, float decayRate)
{
    Envelope envelope;
    envelope.stage = stage;
    envelope.level = level;
    envelope.attackRate = attackRate;
    envelope.decayRate = decayRate;
    return envelope;
}
} // namespace

TEST (EnvelopePlayhead, FollowsStageLevelAndStageLengths)
{
    struct Case
    {
        const char* why;
        int stage;
        float level, attackRate, decayRate, expected;
    };

    // With equal rates, attack and decay each take half the span: level 0.5 in the attack gives
    // 0.25, and in the decay 0.5 + 0.5 x 0.5 = 0.75. Rates of 0.01 and 1/300 mean 100 and 300
    // steps, so the attack ends at 100/400 = 0.25.
    const Case cases[] {
        { "idle", 0, 0.5f, 0.001f, 0.001f, 0.0f },
        { "attack half way, equal stages", 1, 0.5f, 0.001f, 0.001f, 0.25f },
        { "decay half way, equal stages", 2, 0.5f, 0.001f, 0.001f, 0.75f },
        { "attack top, quarter-length attack", 1, 1.0f, 0.01f, 1.0f / 300.0f, 0.25f },
        { "decay end, quarter-length attack", 2, 0.0f, 0.01f, 1.0f / 300.0f, 1.0f },
        { "no attack: decay spans everything", 2, 0.5f, 0.0f, 0.001f, 0.5f },
        { "rate at the limit counts as none", 2, 0.5f, 1.0e-6f, 0.001f, 0.5f },
        { "both rates zero", 1, 0.5f, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (getEnvelopePlayhead (makeEnvelope (c.stage, c.level, c.attackRate, c.decayRate)), c.expected, 1.0e-5f) << c.why;
}

TEST (EnvelopeVisualizer, OutlineAndPlayheadFollowAttackDecayAndShape)
{
    struct Case
    {
        const char* why;
        float attack, decay, shape;
        float attackEndX, exponent, attackFraction;
        float position, playheadY;
    };

    // 80 x 48 display: the 31st point ends the attack, the play-head rides on the curve.
    const Case cases[] {
        { "no attack: attack points stack at x 0", 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 24.0f },
        { "quarter attack ends at 20", 1.0f, 3.0f, 0.0f, 20.0f, 1.0f, 0.25f, 0.25f, 0.0f },
        { "linear decay half way", 1.0f, 3.0f, 0.0f, 20.0f, 1.0f, 0.25f, 0.625f, 24.0f },
        { "shape 20 bows the decay", 1.0f, 3.0f, 20.0f, 20.0f, 0.5f, 0.25f, 0.625f, 12.0f },
        { "shape -20", 1.0f, 3.0f, -20.0f, 20.0f, 2.0f, 0.25f, 0.625f, 36.0f },
        { "zero length stays on the bottom", 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 48.0f },
    };

    for (const auto& c : cases)
    {
        Panel::EnvelopeVisualizer display;
        display.setSize (80, 48);
        display.setEnvelope (c.attack, c.decay, c.shape);
        display.setPosition (c.position);

        const auto points = pointsOf (display.path);
        // 31 points run from (0, 48) up to the attack's end at index 30, and 31 more run down to
        // (80, 48).
        ASSERT_EQ (points.size(), 62u) << c.why;
        EXPECT_EQ (points.front(), juce::Point<float> (0.0f, 48.0f)) << c.why;
        EXPECT_NEAR (points[30].x, c.attackEndX, 1.0e-4f) << c.why;
        EXPECT_NEAR (points[30].y, 0.0f, 1.0e-4f) << c.why;
        EXPECT_EQ (points.back(), juce::Point<float> (80.0f, 48.0f)) << c.why;
        // The attack fraction is 1 / (1 + 3) = 0.25, so the attack ends at 0.25 x 80 = 20 px.
        // Position 0.625 lies half way through the decay, (0.625 - 0.25) / 0.75 = 0.5, which is y
        // 24 when the decay is linear. A shape of +20 gives exponent 0.5 and moves that point up
        // to 12, and a shape of -20 gives exponent 2 and moves it down to 36.
        EXPECT_FLOAT_EQ (display.curveExponent, c.exponent) << c.why;
        EXPECT_FLOAT_EQ (display.attackFraction, c.attackFraction) << c.why;
        EXPECT_FLOAT_EQ (display.totalTime, c.attack + c.decay) << c.why;
        EXPECT_NEAR (display.getPlayheadY(), c.playheadY, 1.0e-3f) << c.why;
    }
}

TEST (EnvelopeVisualizer, IgnoresPlayheadMovesOfAThousandthOrLess)
{
    Panel::EnvelopeVisualizer display;
    display.setPosition (0.5f);
    // A move of 0.0009 is ignored and the stored position stays 0.5; the later move of 0.002 is
    // taken.
    display.setPosition (0.5009f);
    EXPECT_FLOAT_EQ (display.position, 0.5f);
    display.setPosition (0.502f);
    EXPECT_FLOAT_EQ (display.position, 0.502f);
}

TEST (FilterVisualizer, DrawsLevelsBetweenPlusAndMinus48Decibels)
{
    struct Case
    {
        const char* why;
        std::vector<float> magnitudes;
        float expectedY;  // of every column; negative: no curve
    };

    // Each decibel is half a pixel in a 48-high display, since 96 dB span 48 px. So 0 dB lands at
    // 24 and -40 dB at 24 + 20 = 44. Silence clamps to -100 dB, which is 24 + 50 = 74, below the
    // component.
    const Case cases[] {
        { "flat 0 dB in the middle", std::vector<float> (513, 1.0f), 24.0f },
        { "-40 dB at 11/12 of the height", std::vector<float> (513, 0.01f), 44.0f },
        { "silence clamps to -100 dB", std::vector<float> (513, 0.0f), 48.0f + 52.0f * 0.5f },
        { "empty: nothing drawn", {}, -1.0f },
    };

    for (const auto& c : cases)
    {
        Panel::FilterVisualizer display;
        display.setSize (80, 48);
        display.setResponse (c.magnitudes);
        const auto points = pointsOf (display.path);

        if (c.expectedY < 0.0f)
        {
            // An empty response leaves the path empty rather than drawing a flat line.
            EXPECT_TRUE (display.path.isEmpty()) << c.why;
            continue;
        }

        ASSERT_EQ (points.size(), 82u) << c.why;  // one per column, then the two bottom corners

        for (int x = 0; x < 80; ++x)
            EXPECT_NEAR (points[(size_t) x].y, c.expectedY, 1.0e-3f) << c.why << " column " << x;
    }
}

TEST (FilterVisualizer, ReadsTheSpectrumOnALogFrequencyAxis)
{
    // Column 0 is 20 Hz: entry 20 / 24000 x 512 = 0.427, between entries 0 and 1.
    std::vector<float> magnitudes (513, 1.0f);
    magnitudes[0] = 0.0f;
    Panel::FilterVisualizer display;
    display.setSize (80, 96);
    display.setResponse (magnitudes);

    // Linear interpolation between entry 0 (gain 0) and entry 1 (gain 1) at 0.42667 gives that
    // gain, about -7.4 dB. At 96 px high one pixel is one decibel, so y is 96 - (-7.4 + 48), about
    // 55.4.
    const auto expected = 0.42667f;  // linear gain at column 0
    const auto y = pointsOf (display.path).front().y;
    EXPECT_NEAR (y, 96.0f - (20.0f * std::log10 (expected) + 48.0f), 0.01f);
}

TEST (Oscilloscope, LoadTextRoundsHalvesAwayFromZero)
{
    struct Case
    {
        float load;
        int sounds;
        const char* text;
    };

    // Examples: 12.6 becomes 13, 0.5 becomes 1, 2.5 becomes 3 and 149.49 becomes 149; loads above
    // 100% are shown as they are.
    const Case cases[] {
        { 12.6f, 3, "CPU: 13%  S: 3" }, { 7.4f, 2, "CPU: 7%  S: 2" }, { 0.5f, 0, "CPU: 1%  S: 0" },
        { 2.5f, 12, "CPU: 3%  S: 12" }, { 0.0f, 0, "CPU: 0%  S: 0" },   { 149.49f, 1, "CPU: 149%  S: 1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Panel::Oscilloscope::getLoadText (c.load, c.sounds), juce::String (c.text)) << c.load;
}

TEST (OutputSelector, AMenuChoiceIsShownAndReportedEvenWhenUnchanged)
{
    Panel::OutputSelector selector;
    std::vector<int> reported;
    selector.onChange = [&] (int bus) { reported.push_back (bus); };

    // The same choice twice is reported twice; a result of 0 is a dismissed menu, which neither
    // reports nor changes the current output.
    selector.handleMenuResult (4);
    selector.handleMenuResult (4);
    selector.handleMenuResult (0);  // dismissed
    EXPECT_EQ (selector.currentOutput, 4);
    EXPECT_EQ (reported, (std::vector<int> { 4, 4 }));
}

TEST (ChokeSelector, StacksThreeButtonsOfAThirdOfTheHeight)
{
    // At height 50, a third rounds down to 16, so both heights give three 16-px buttons from the
    // top and the spare 2 px stay empty at the bottom.
    for (const auto height : { 48, 50 })
    {
        Panel::ChokeSelector selector;
        selector.setSize (50, height);
        ASSERT_EQ (selector.buttons.size(), 3);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (selector.buttons[i]->getBounds(), juce::Rectangle<int> (0, 16 * i, 50, 16)) << height;
    }
}
