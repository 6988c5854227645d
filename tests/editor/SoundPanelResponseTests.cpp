/*
 * Checks the sound panel's computed magnitude responses for the filter and the peaking EQ against
 * fixed values, and that moving the shown slot's knobs changes the drawn curves. Each test uses
 * the fixture's processor and its 1012 x 430 panel.
 */
#include "SoundPanelTestSupport.h"

#include <cmath>

namespace
{
using soundpanel::SoundPanelTest;

// A magnitude of 0 gives negative infinity.
float decibels (float magnitude) { return 20.0f * std::log10 (magnitude); }
} // namespace

using SoundPanelResponses = SoundPanelTest;

TEST_F (SoundPanelResponses, FilterCurvesMatchTheStateVariableDesign)
{
    struct Case
    {
        const char* why;
        float filterType;
        int bin;
        float expectedDb;
    };

    // 1000 Hz, Q 0.707 (no resonance): bins are 46.875 Hz apart at the 48 kHz display rate.
    const Case cases[] {
        { "low-pass passes DC", 0.0f, 0, 0.0f },
        { "low-pass at 984 Hz", 0.0f, 21, -5.89f },
        { "low-pass at 5 kHz", 0.0f, 107, -27.9f },
        { "notch passes DC", 3.0f, 0, 0.0f },
        { "notch at 984 Hz", 3.0f, 21, -26.0f },
    };

    std::vector<float> response;

    for (const auto& c : cases)
    {
        // The coefficients are set again for each case, and the filter type is passed separately
        // to the response computation.
        panel.displayFilter.setCoefficients (1000.0f, 0.707f);
        panel.computeFilterResponse (panel.displayFilter, response, c.filterType);
        // 513 entries cover 0 Hz to 24 kHz in 46.875 Hz steps, so entry 21 is 984.375 Hz.
        ASSERT_EQ (response.size(), 513u);
        EXPECT_NEAR (decibels (response[(size_t) c.bin]), c.expectedDb, 0.05f) << c.why;
    }
}

TEST_F (SoundPanelResponses, PeakingEqBoostsItsCentreAndLeavesTheEndsAlone)
{
    std::vector<float> response;

    panel.displayEq.setPeaking (1000.0f, 12.0f, 1.0f);
    panel.computeEqResponse (panel.displayEq, response);
    ASSERT_EQ (response.size(), 513u);
    // A 12 dB peak is a gain of about 3.981 at 1000 Hz; entry 21 lies at 984 Hz, just off the
    // centre, so the gain there is a little lower, 3.974.
    EXPECT_NEAR (response[21], 3.974f, 0.001f);
    EXPECT_NEAR (response[0], 1.0f, 1.0e-4f);
    EXPECT_NEAR (response[512], 1.0f, 1.0e-4f);

    // At 0 dB gain, every entry must stay at unity.
    panel.displayEq.setPeaking (1000.0f, 0.0f, 1.0f);
    panel.computeEqResponse (panel.displayEq, response);

    for (auto magnitude : response)
        ASSERT_NEAR (magnitude, 1.0f, 1.0e-4f);
}

TEST_F (SoundPanelResponses, CurvesFollowTheShownSlotsKnobs)
{
    panel.setSound (0);
    const auto before = panel.eqDisplay->path;
    // Synchronous notification makes the curve update before the next line compares the paths.
    panel.eqGainKnob->setValue (12.0, juce::sendNotificationSync);
    EXPECT_NE (panel.eqDisplay->path, before);

    const auto filterBefore = panel.filterDisplay->path;
    panel.filterCutoffKnob->setValue (300.0, juce::sendNotificationSync);
    EXPECT_NE (panel.filterDisplay->path, filterBefore);
}
