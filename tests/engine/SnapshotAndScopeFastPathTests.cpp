/*
 * Checks three fast paths against plain references. The flat parameter store is compared with
 * field-by-field stores, and SoundParams::isNearlyEqual is tried on identical values. A Sound's
 * scope ring is run through long silence, where it must keep exact positions and zeros yet still
 * record whatever the output buffer already holds.
 */
#include "engine/Sound.h"

#include "VoiceTestSupport.h"

#include <cstdint>
#include <cstring>
#include <limits>

TEST (ParameterSnapshot, FlatStoreMatchesTheFieldByFieldStoreBitForBit)
{
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, -1.0e9f, 1.0e9f,
                               0.999f, 2.5f, -3.7f, 11.9f, 12000.5f };
    // One raw value per field, in declaration order, as storeSoundParams reads them.
    std::array<float, tamborix::numParamsPerSound> raw {};

    // Every special value lands on every field (shifted by one field per round).
    for (size_t round = 0; round < std::size (specials); ++round)
    {
        SoundParams expected, actual;
        // Filling actual with non-zero bytes first means a field the flat store leaves unwritten
        // shows up as a mismatch instead of matching by chance.
        std::memset (&actual, 0x5a, sizeof (actual));

        for (size_t f = 0; f < raw.size(); ++f)
        {
            // In round r, field f gets specials[(f + r) % 12], so across the 12 rounds every field
            // receives every special value.
            raw[f] = specials[(f + round) % std::size (specials)];
            tamborix::setSoundParamField (expected, (int) f, raw[f]);
        }

        tamborix::storeSoundParams (actual, raw.data());
        EXPECT_EQ (std::memcmp (&expected, &actual, sizeof (SoundParams)), 0) << "round " << round;
    }
}

// NaN and infinity make a copy compare not nearly equal, while -0.0 against itself still counts as
// nearly equal.
TEST (SoundParams, IdenticalValuesAreNearlyEqualUnlessNotFinite)
{
    struct Case { const char* what; float value; bool nearlyEqual; } cases[] = {
        { "ordinary", 0.25f, true },
        { "negative zero", -0.0f, true },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), false },
        { "Inf", std::numeric_limits<float>::infinity(), false },
    };

    for (const auto& c : cases)
    {
        auto a = parameterDefaults();
        a.pan = c.value;
        const auto b = a;
        EXPECT_EQ (a.isNearlyEqual (b), c.nearlyEqual) << c.what;
    }

    auto a = parameterDefaults();
    a.outputBus = -1;  // an int whose bits look like a float NaN still compares as an int
    EXPECT_TRUE (a.isNearlyEqual (a));
    auto b = a;
    // Zeros of opposite sign in pan still count as nearly equal.
    b.pan = -0.0f;
    a.pan = 0.0f;
    EXPECT_TRUE (a.isNearlyEqual (b));
}

TEST (SoundSlot, LongSilenceKeepsTheScopeRingExactAndStillRecordsForeignContent)
{
    Sound sound;
    sound.prepare (44100.0);
    sound.setParams (plainTone (OscWaveform::saw));

    juce::AudioBuffer<float> out (2, 512);
    auto renderRun = [&] (int n)
    {
        out.clear();
        sound.render (out, 0, n);
    };

    sound.trigger (36, 1.0f);
    renderRun (300);
    sound.choke();
    int written = 300;

    // Idle for well over a ring's length, in uneven runs.
    for (int k = 0; k < 40; ++k)
    {
        // Runs of 1 to 200 samples whose total far exceeds the ring's length, so the write
        // position wraps several times.
        const int n = 1 + (k * 37) % 200;
        renderRun (n);
        written += n;
        // The write position advances by every rendered sample, silent or not, modulo scopeSize.
        ASSERT_EQ (sound.scopeWritePos.load(), written % Sound::scopeSize);
    }

    for (const auto& s : sound.scopeBuffer)
    {
        const float value = s.load();
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        // Comparing bits demands +0.0 exactly in every slot; -0.0 or a tiny leftover of the choked
        // hit would fail.
        ASSERT_EQ (bits, 0u);
    }

    // An idle slot still records whatever the buffer it renders into holds.
    out.clear();
    // Left holds 0.5 and right holds 0 at sample 3, so the recorded mean of the two channels is
    // 0.25.
    out.setSample (0, 3, 0.5f);
    out.setSample (1, 5, -0.0f);
    // Both channels hold -0.0 at sample 5, and their mean keeps the negative sign.
    out.setSample (0, 5, -0.0f);
    sound.render (out, 0, 8);
    const int start = written % Sound::scopeSize;
    EXPECT_EQ (sound.scopeBuffer[(size_t) ((start + 3) % Sound::scopeSize)].load(), 0.25f);
    EXPECT_TRUE (std::signbit (sound.scopeBuffer[(size_t) ((start + 5) % Sound::scopeSize)].load()));

    // ...and the next silent run writes its zeros again instead of skipping them.
    renderRun (8);
    // renderRun clears the buffer, so the new run writes zeros at its own positions while the
    // earlier 0.25 stays untouched.
    EXPECT_EQ (sound.scopeBuffer[(size_t) ((start + 8 + 3) % Sound::scopeSize)].load(), 0.0f);
    EXPECT_EQ (sound.scopeBuffer[(size_t) ((start + 3) % Sound::scopeSize)].load(), 0.25f);
    renderRun (512);
    renderRun (512);
    // Two runs of 512 fill the whole 1024-sample ring, overwriting the 0.25 with 0 and the -0.0
    // with +0.0.
    EXPECT_EQ (sound.scopeBuffer[(size_t) ((start + 3) % Sound::scopeSize)].load(), 0.0f);
    EXPECT_FALSE (std::signbit (sound.scopeBuffer[(size_t) ((start + 5) % Sound::scopeSize)].load()));
}
