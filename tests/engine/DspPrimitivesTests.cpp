/*
 * Checks the engine's DSP building blocks against closed-form values and plain-float reference
 * computations: the fast math approximations, the noise generator's sequence, the peaking EQ
 * biquad, the state variable filter, the TRH partial oscillators and the vector lane kernels. The
 * helpers in the anonymous namespace choose which lane widths this processor can run, make a
 * repeatable noise input and drive each filter one sample at a time the way the voice does. Many
 * checks compare bit patterns through sameBits, so vector and scalar paths must round identically,
 * not merely come close.
 */
#include "engine/FastMath.h"
#include "engine/Filters.h"
#include "engine/NoiseGenerator.h"
#include "engine/TrhPartials.h"
#include "engine/VoiceRender.h"
#include "LaneKernels.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace tamborix;

namespace
{
// Kept in double so the reference sines are computed at higher precision than the code under test.
constexpr double twoPi = 6.283185307179586;

using laneKernels::primitive;

/** The lane kernels to test here: four floats, and eight where the processor has AVX2. */
std::vector<const LaneKernels*> laneKernelsHere()
{
    // The AVX2 kernels are only returned when the processor reports wide vectors, because running
    // their instructions without that support is not possible.
    if (VoiceRender::processorHasWideVectors())
        return { &laneKernels::isa_sse2::kernels, &laneKernels::isa_avx2::kernels };
    return { &laneKernels::isa_sse2::kernels };
}

/** Deterministic test signal in -1..1. */
std::vector<float> noiseSignal (int numSamples, std::int64_t seed = 99)
{
    // A fixed default seed makes equal lengths give equal signals, so tolerances measured once
    // stay valid; nextFloat's 0..1 is mapped to -1..1.
    NoiseGenerator random (seed);
    std::vector<float> signal ((size_t) numSamples);
    for (auto& x : signal)
        x = 2.0f * random.nextFloat() - 1.0f;
    return signal;
}

/** One channel of the voice's filter at a fixed cutoff, stepped twice per sample as the voice
    steps it. */
struct FixedFilter
{
    FixedFilter (double rate, float cutoff, float q)
    {
        // The cutoff becomes the filter's frequency coefficient for this rate; the resonance
        // damping for q then sets the damping, which the tests below read back.
        frequency = StateVariableFilter::frequencyForCutoff (cutoff, (float) rate);
        damping = StateVariableFilter::dampingFor (frequency, filter.resonanceDampingFor (q));
    }

    void stepTwice (float in)
    {
        // Both steps take the same input, so any test that stepped only once would be measuring a
        // different filter from the one the voice runs.
        StateVariableFilter::step (states, in, frequency, damping);
        StateVariableFilter::step (states, in, frequency, damping);
    }

    StateVariableFilter filter;
    StateVariableFilter::ChannelState states;
    float frequency = 0.0f, damping = 0.0f;
};

/** One sample of one channel of the EQ, as the voice runs it. */
float processSample (Biquad& eq, int channel, float x)
{
    // The coefficients are shared, while each channel index keeps its own history, so channels 0
    // and 1 filter independently.
    return Biquad::step (x, eq.channels[channel], eq.coefficients());
}

bool sameBits (float a, float b)
{
    // Comparing bytes rather than with == tells 0 from -0 and treats a NaN as equal to a NaN with
    // the same bits.
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
} // namespace

//==============================================================================
TEST (FastMath, SineIsExactAtItsQuarterPointsAndWithinItsErrorBound)
{
    // The input is a phase in turns, so 0, 0.25, 0.5 and 0.75 are the zero crossings and peaks of
    // one cycle.
    EXPECT_EQ (fastSin (0.0f), 0.0f);
    EXPECT_EQ (fastSin (0.25f), 1.0f);
    EXPECT_EQ (fastSin (0.5f), 0.0f);
    EXPECT_EQ (fastSin (0.75f), -1.0f);
    EXPECT_NEAR (fastSin (0.125f), 0.70588237f, 1e-7f);
    EXPECT_NEAR (fastSin (0.1f), 0.587156f, 1e-6f);

    // The worst absolute error over 10000 evenly spaced phases of one turn, with the reference
    // sine computed in double.
    double worst = 0.0;
    for (int i = 0; i < 10000; ++i)
    {
        const float x = (float) i / 10000.0f;
        worst = std::max (worst, std::abs ((double) fastSin (x) - std::sin (twoPi * x)));
    }
    // Together with the next line this brackets the error between 0.0015 and 0.0017, so both a
    // worse approximation and a quietly swapped one fail.
    EXPECT_LT (worst, 0.0017);
    EXPECT_GT (worst, 0.0015);  // the approximation really is the rational one, not the library's
}

TEST (FastMath, Pow2HitsItsStatedValuesAndRelativeErrorBound)
{
    // The expected values hold the approximation's own errors: 0 and 1 are exact, but -1 gives
    // 0.50001144 rather than 0.5.
    struct Case { float p, expected; } cases[] = {
        { 0.0f, 1.0f }, { 1.0f, 2.0f }, { -1.0f, 0.50001144f }, { 0.5f, 1.4142227f }, { 10.0f, 1023.9922f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (fastPow2 (c.p), c.expected) << "p = " << c.p;

    EXPECT_EQ (fastPow2 (-500.0f), fastPow2 (-126.0f)) << "inputs below -126 are held there";
    // 2^-126 is the smallest normal float, so the floor is still a normal number within the
    // relative error bound.
    EXPECT_NEAR (fastPow2 (-126.0f) / std::ldexp (1.0f, -126), 1.0f, 7e-5f);

    double worst = 0.0;
    // Relative error over p from -40 to 40 in steps of 0.001, measured against exp2 in double.
    for (int i = -40000; i <= 40000; ++i)
    {
        const float p = (float) i / 1000.0f;
        worst = std::max (worst, std::abs ((double) fastPow2 (p) / std::exp2 ((double) p) - 1.0));
    }
    EXPECT_LT (worst, 7.5e-5);
}

TEST (FastMath, PowIsZeroForNonPositiveBasesAndCloseElsewhere)
{
    for (const float y : { -2.0f, 0.0f, 0.5f, 2.0f, 32.0f })
    {
        // Zero comes out for every exponent tried, including negative ones, where a true power of
        // zero would be infinite.
        EXPECT_EQ (fastPow (0.0f, y), 0.0f) << y;
        EXPECT_EQ (fastPow (-1.0f, y), 0.0f) << y;
    }

    // 0.2500038 is 1.5e-5 above 0.25 relative, showing the result is approximate even for a whole
    // exponent.
    EXPECT_NEAR (fastPow (0.5f, 2.0f), 0.2500038f, 2e-7f);

    // The log's error is scaled by y, so the bound holds for the moderate exponents tested here.
    for (const float x : { 0.01f, 0.1f, 0.5f, 0.9f, 1.0f })
        for (const float y : { 1.0f / 32.0f, 0.5f, 2.0f })
            EXPECT_NEAR (fastPow (x, y) / std::pow (x, y), 1.0f, 1e-3f) << x << "^" << y;
}

TEST (FastMath, PolyBlepCorrectsOnlyWithinOneStepOfTheEdge)
{
    // The correction falls off quadratically on both sides: half a step from the edge gives a
    // quarter of the full correction, negative after the edge, positive before it, and zero from
    // one full step away.
    struct Case { float t, dt, expected; } cases[] = {
        { 0.0f, 0.01f, -1.0f },   // at the edge: full correction
        { 0.005f, 0.01f, -0.25f },
        { 0.995f, 0.01f, 0.25f }, // just before the edge
        { 0.5f, 0.01f, 0.0f },    // far from it
        { 0.01f, 0.01f, 0.0f },
        { 0.0f, 3.0f, -1.0f },    // a step beyond a whole turn stays finite
    };
    for (const auto& c : cases)
        EXPECT_NEAR (polyBlep (c.t, c.dt), c.expected, 1e-5f) << c.t << ", " << c.dt;
}

TEST (FastMath, TheSquareIsTheNaiveSquareWithTheResidualsOfBothEdges)
{
    // Four lanes of phases together, so that one vector holds lanes near either edge, near both
    // (steps beyond a quarter turn) and near none.
    for (const float dt : { 0.01f, 0.1f, 0.24f, 0.3f, 0.6f })
    {
        // The lanes hold four different phase orders: rising, a stride of 7, a stride of 13 nudged
        // by 0.001 off the grid, and falling.
        for (int i = 0; i < 400; ++i)
        {
            const float t[4] = { (float) i / 400.0f, (float) (i * 7 % 400) / 400.0f, (float) (i * 13 % 400) / 400.0f + 0.001f,
                                 (float) (399 - i) / 400.0f };
            float out[4];
            polyBlepSquare (Float4::loadUnaligned (t), Float4 (dt)).storeLanes (out);

            for (int lane = 0; lane < 4; ++lane)
            {
                // The phase relative to the falling edge at 0.5, wrapped into 0..1; for t = 0.2 it
                // is 0.7, and for t = 0.7 it is 0.2.
                const float t2 = t[lane] - 0.5f < 0.0f ? (t[lane] - 0.5f) + 1.0f : t[lane] - 0.5f;
                const float naive = t[lane] < 0.5f ? 1.0f : -1.0f;
                // The naive square is +1 in the first half-turn, with one correction added at the
                // rising edge and one taken away at the falling edge.
                const float expected = naive + polyBlep (t[lane], dt) - polyBlep (t2, dt);
                // Bit equality means the vector version must perform the scalar formula's
                // operations in the same order.
                ASSERT_TRUE (sameBits (out[lane], expected)) << t[lane] << ", " << dt << ": " << out[lane] << " vs " << expected;
            }
        }
    }
}

TEST (FastMath, SoftClipSaturatesAtFourAndIsNearlyTransparentWhenSmall)
{
    // The curve reaches 1 at 3 and 172/171 at 4; just beyond 4 in either direction the output is
    // exactly plus or minus 1.
    EXPECT_EQ (softClip (3.0f), 1.0f);
    EXPECT_EQ (softClip (4.0f), 172.0f / 171.0f);
    EXPECT_EQ (softClip (4.0001f), 1.0f);
    EXPECT_EQ (softClip (-4.0001f), -1.0f);
    EXPECT_EQ (softClip (-3.0f), -1.0f);
    EXPECT_NEAR (softClip (0.01f), 0.01f, 1e-6f);
}

TEST (FastMath, CoarseExp2IsAboutThreePercentLowAtWholeNumbers)
{
    for (const float x : { -4.0f, -1.0f, 0.0f, 1.0f, 4.0f })
    {
        // The ratio is the same at each whole number from -4 to 4, so at integers the coarse error
        // is a constant factor.
        const double ratio = fastExp2Coarse (x) / std::exp2 ((double) x);
        EXPECT_NEAR (ratio, 0.97135, 1e-4) << x;
    }
}

//==============================================================================
TEST (NoiseGenerator, FollowsTheFortyEightBitCongruentialSequence)
{
    // The generator and juce::Random start from the same seed.
    NoiseGenerator noise (12345);
    juce::Random reference (12345);  // the same recurrence; only its float conversion differs

    for (int i = 0; i < 100000; ++i)
    {
        const auto expectedBits = (std::uint32_t) reference.nextInt();
        const float value = noise.nextFloat();
        // The upper 32 of the 48 state bits must equal juce::Random's nextInt at every step, so
        // both advance the same recurrence.
        ASSERT_EQ ((std::uint32_t) (noise.getState() >> 16), expectedBits) << "step " << i;
        // The float is the 32 bits divided by 2^32, held at the largest float below 1, because
        // bits near 2^32 would otherwise round to 1.0.
        ASSERT_EQ (value, std::min (0.99999988f, (float) expectedBits / 4294967296.0f)) << "step " << i;
        // The state must stay within 48 bits after every step.
        ASSERT_LT (noise.getState(), 1ull << 48);
    }
}

TEST (NoiseGenerator, ValuesJustBelowOneAreHeldAtTheLargestFloatBelowOne)
{
    // Seed the state that precedes an all-ones state: (a * s + 11) mod 2^48 = 2^48 - 1.
    const std::uint64_t a = 0x5DEECE66Dull, mask = (1ull << 48) - 1;
    // For an odd a, a times a is 1 mod 8, so starting at a gives 3 correct bits; each iteration
    // doubles that to 6, 12, 24, 48 and 96, which exceeds 64.
    std::uint64_t inverse = a;
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - a * inverse;  // Newton's iteration for the inverse of an odd number mod 2^64

    // An inverse mod 2^64 is also an inverse mod 2^48, so this seed s gives a·s + 11 equal to the
    // mask after one step.
    NoiseGenerator noise ((std::int64_t) (((mask - 11) * inverse) & mask));
    // The all-ones state yields 32 set bits, whose ratio to 2^32 would round to 1.0 as a float.
    EXPECT_EQ (noise.nextFloat(), 0.99999988f);
    EXPECT_EQ (noise.getState(), mask);
}

//==============================================================================
TEST (Biquad, ZeroDecibelsPassesTheSignalWithinRounding)
{
    // Rounding recirculates through the poles, so the narrower and lower the peak, the larger
    // the residue; the filter is never bypassed to hide it.
    struct Case { float frequency, q; double rate; float tolerance; } cases[] = {
        { 1000.0f, 1.0f, 44100.0, 6e-6f },
        { 1000.0f, 10.0f, 44100.0, 2e-5f },
        { 20.0f, 10.0f, 44100.0, 5e-3f },
        { 20000.0f, 0.1f, 48000.0, 1e-6f },
    };

    // One second of noise at 44100 Hz, reused for every case.
    const auto input = noiseSignal (44100);

    for (const auto& c : cases)
    {
        Biquad eq;
        eq.prepare (c.rate);
        eq.setPeaking (c.frequency, 0.0f, c.q);
        // At 0 dB the numerator should equal the denominator, so the transfer function is exactly
        // 1 and only rounding remains.
        EXPECT_EQ (eq.b1, eq.a1);
        EXPECT_NEAR (eq.b0, 1.0f, 1e-6f);
        EXPECT_NEAR (eq.b2, eq.a2, 1e-6f);

        float worst = 0.0f;
        // The largest sample-by-sample deviation from the input.
        for (const auto x : input)
            worst = std::max (worst, std::abs (processSample (eq, 0, x) - x));

        EXPECT_LT (worst, c.tolerance) << c.frequency << " Hz, Q " << c.q;
        EXPECT_GT (worst, 0.0f) << "the filter ran, it was not bypassed";
    }
}

TEST (Biquad, PeakingGainAppearsAtTheCentreFrequency)
{
    for (const float gainDb : { -12.0f, 12.0f })
    {
        Biquad eq;
        eq.prepare (44100.0);
        eq.setPeaking (1000.0f, gainDb, 1.0f);

        // Only the second half-second counts, so the filter's start-up transient does not raise
        // the peak.
        float peak = 0.0f;
        for (int i = 0; i < 44100; ++i)
        {
            const float y = processSample (eq, 1, (float) std::sin (twoPi * 1000.0 * i / 44100.0));
            if (i > 22050)
                peak = std::max (peak, std::abs (y));
        }
        // The peak must be within 1% of the linear gain, for example about 3.98 for +12 dB and
        // 0.251 for -12 dB.
        EXPECT_NEAR (peak, std::pow (10.0f, gainDb / 20.0f), 0.01f * std::pow (10.0f, gainDb / 20.0f)) << gainDb;
    }
}

TEST (Biquad, EveryDesignWithinTheParameterRangesIsStable)
{
    // Includes 20 kHz at 22050 and 32000 Hz, past Nyquist unless the design is held at 0.49 x rate.
    for (const double rate : { 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
        for (const float frequency : { 20.0f, 1000.0f, 15000.0f, 20000.0f })
            for (const float gain : { -30.0f, 0.0f, 30.0f })
                for (const float q : { 0.1f, 1.0f, 10.0f })
                {
                    // 5 rates, 4 frequencies, 3 gains and 3 Qs: 180 designs in all.
                    Biquad eq;
                    eq.prepare (rate);
                    eq.setPeaking (frequency, gain, q);
                    const auto where = juce::String (rate) + " Hz rate, " + juce::String (frequency) + " Hz, "
                                       + juce::String (gain) + " dB, Q " + juce::String (q);
                    // The stability triangle of a second-order denominator.
                    EXPECT_LT (std::abs (eq.a2), 1.0f) << where;
                    EXPECT_LT (std::abs (eq.a1), 1.0f + eq.a2) << where;
                }

    // The most extreme design is also run at the two low rates; +30 dB is a gain of about 31.6, so
    // a peak near 1000 would mean it is blowing up.
    const auto input = noiseSignal (96000);
    for (const double rate : { 22050.0, 32000.0 })
    {
        Biquad eq;
        eq.prepare (rate);
        eq.setPeaking (20000.0f, 30.0f, 10.0f);

        float peak = 0.0f;
        for (const auto x : input)
            peak = std::max (peak, std::abs (processSample (eq, 0, x)));
        EXPECT_LT (peak, 1000.0f) << rate;
    }
}

TEST (Biquad, DesignsWithinNyquistAreUntouchedByTheLimit)
{
    Biquad limited, reference;
    limited.prepare (44100.0);
    reference.prepare (44100.0);
    limited.setPeaking (20000.0f, 6.0f, 2.0f);
    reference.setPeaking (20000.0f, 6.0f, 2.0f);

    Biquad atLimit;
    atLimit.prepare (22050.0);
    atLimit.setPeaking (20000.0f, 6.0f, 2.0f);
    Biquad explicitLimit;
    explicitLimit.prepare (22050.0);
    explicitLimit.setPeaking (0.49f * 22050.0f, 6.0f, 2.0f);

    // At 22050 Hz a 20 kHz request yields exactly the coefficients of asking for 0.49 × 22050 =
    // 10804.5 Hz directly.
    EXPECT_EQ (atLimit.b0, explicitLimit.b0);
    EXPECT_EQ (atLimit.a1, explicitLimit.a1);
    EXPECT_EQ (atLimit.a2, explicitLimit.a2);

    // At 44100 Hz the full range lies below 0.49 x rate: the design is the plain cookbook one.
    const float A = std::pow (10.0f, 6.0f / 40.0f);
    // The cookbook peaking design, normalised by a0: A is 10^(gain/40), alpha is sin w0 / (2Q)
    // with Q 2, and k is 1/a0.
    const float w0 = 20000.0f * 6.2831855f / 44100.0f;
    const float alpha = std::sin (w0) / (2.0f * 2.0f);
    const float k = 1.0f / (1.0f + alpha / A);
    // EXPECT_EQ demands the same float expressions in the same order, not just a close result.
    EXPECT_EQ (limited.b0, (1.0f + alpha * A) * k);
    EXPECT_EQ (limited.a2, (1.0f - alpha / A) * k);
}

//==============================================================================
TEST (StateVariableFilter, CutoffIsLimitedToHalfTheSampleRate)
{
    // Cutoffs at, above and far above half of 44100 must all give the coefficient of a cutoff at
    // exactly half the rate, 2·fastSin(0.125), about 1.4117647.
    for (const float cutoff : { 22050.0f, 30000.0f, 1.0e6f })
    {
        const FixedFilter filter (44100.0, cutoff, 0.707f);
        EXPECT_FLOAT_EQ (filter.frequency, 2.0f * fastSin (0.125f)) << cutoff;
        EXPECT_NEAR (filter.frequency, 1.4117647f, 1e-6f);
        // With no resonance the damping is 2/f − f/2, held at no more than 2.
        EXPECT_FLOAT_EQ (filter.damping, std::min (2.0f, 2.0f / filter.frequency - filter.frequency * 0.5f));
    }
}

TEST (StateVariableFilter, ResonanceMapsQToDamping)
{
    // Q up to 1 gives full damping 2, Q 0 gives 2 rather than NaN, and Q 10 maps to resonance 0.9,
    // so damping is 2(1 − 0.9^0.25), about 0.052.
    struct Case { float q; float expectedDamping; const char* reason; } cases[] = {
        { 0.0f, 2.0f, "no resonance, not NaN" },
        { 0.707f, 2.0f, "Q below 1: no resonance" },
        { 1.0f, 2.0f, "Q 1: no resonance" },
        { 10.0f, 2.0f * (1.0f - std::sqrt (std::sqrt (0.9f))), "Q 10: res 0.9" },
    };

    for (const auto& c : cases)
    {
        const FixedFilter filter (48000.0, 100.0f, c.q);
        EXPECT_FLOAT_EQ (filter.damping, c.expectedDamping) << c.reason;
    }
}

TEST (StateVariableFilter, LowPassesDirectCurrentAndTheOthersShapeIt)
{
    FixedFilter filter (44100.0, 1000.0f, 0.707f);

    // 20000 samples of constant input let the 1 kHz filter settle fully.
    for (int i = 0; i < 20000; ++i)
        filter.stepTwice (1.0f);

    const auto& s = filter.states;
    // With DC at the input, low pass and notch pass 1 while band pass and high pass settle to 0.
    EXPECT_NEAR (s.low, 1.0f, 1e-4f);
    EXPECT_NEAR (s.band, 0.0f, 1e-4f);
    EXPECT_NEAR (s.high, 0.0f, 1e-4f);
    EXPECT_NEAR (s.notch, 1.0f, 1e-4f);
}

TEST (StateVariableFilter, MorphCrossFadesBetweenNeighbouringTypes)
{
    // The morph picks low, band, high and notch at types 0 to 3, so the distinct values make each
    // pick and each half-way blend visible.
    const StateVariableFilter::ChannelState states { 1.0f, 4.0f, 2.0f, 8.0f };  // low, high, band, notch

    struct Case { float type, expected; } cases[] = {
        { 0.0f, 1.0f }, { 0.5f, 1.5f }, { 1.0f, 2.0f }, { 1.5f, 3.0f },
        { 2.0f, 4.0f }, { 2.5f, 6.0f }, { 3.0f, 8.0f },
    };
    // A half-way type averages its neighbours: 0.5 gives (1 + 2) / 2 = 1.5 and 2.5 gives (4 + 8) /
    // 2 = 6.
    for (const auto& c : cases)
        EXPECT_EQ (StateVariableFilter::Morph (c.type) (states), c.expected) << c.type;
}

TEST (StateVariableFilter, StaysBoundedAtItsLimits)
{
    const auto input = noiseSignal (200000);

    for (const double rate : { 22050.0, 44100.0, 192000.0 })
        for (const float cutoff : { 20.0f, 5000.0f, 20000.0f })
            for (const float q : { 0.1f, 0.707f, 10.0f })
            {
                // 27 filters over 200000 noise samples, with all four outputs read after every
                // sample; on input within ±1 each must stay below 100.
                FixedFilter filter (rate, cutoff, q);

                float peak = 0.0f;
                for (const auto x : input)
                {
                    filter.stepTwice (x);
                    for (int type = 0; type <= 3; ++type)
                        peak = std::max (peak, std::abs (StateVariableFilter::Morph ((float) type) (filter.states)));
                }
                EXPECT_LT (peak, 100.0f) << rate << " Hz rate, cutoff " << cutoff << ", Q " << q;
            }
}

//==============================================================================
TEST (TrhPartials, EachPartialIsOneBandLimitedSquareOscillator)
{
    // Runs of 1 to 32 samples with steady, swept and far-too-high frequencies (steps beyond a
    // turn), modulation up to +-2, shaped four and (with AVX2) eight samples at a time, against the
    // six partials one by one on plain floats.
    for (const auto* lanes : laneKernelsHere())
    {
        // The lane count the kernel works with: 4 or 8.
        const int width = lanes->width;
        for (const double rate : { 22050.0, 48000.0 })
        {
            TrhPartials partials;
            for (int j = 0; j < TrhPartials::numPartials; ++j)
                partials.rate[j] = rate;

            // The trace carries each run's per-sample results from advance to trhShape.
            auto trace = std::make_unique<TrhPartials::Trace>();
            // Reference phases and steps for the six partials, kept in double as the partials keep
            // theirs.
            double phase[6] = {};
            double increment[6] = {};
            NoiseGenerator random (5);
            float f = 440.0f;
            int sample = 0;

            for (int run = 0; run < 6000; ++run)
            {
                // Run lengths cycle from 1 to maxSamples, so every length, including those that
                // leave a partial vector, is met.
                const int n = 1 + run % TrhPartials::maxSamples;
                alignas (32) float frequency[TrhPartials::maxSamples] = {};
                alignas (32) float modulation[TrhPartials::maxSamples] = {};
                alignas (32) float out[TrhPartials::maxSamples] = {};

                for (int i = 0; i < n; ++i, ++sample)
                {
                    // The frequency jumps every 50 samples and, in every seventh run, every 5
                    // samples; in the second half it reaches 1 MHz, so steps exceed a whole turn.
                    if (sample % 50 == 0 || (run % 7 == 3 && i % 5 == 0))
                        f = run < 3000 ? 20.0f + 5000.0f * random.nextFloat() : 1.0e6f * random.nextFloat();
                    frequency[i] = f;
                    // Every third sample has no modulation; the rest are spread over -2..2, which
                    // frac wraps back into a phase.
                    modulation[i] = i % 3 == 0 ? 0.0f : 4.0f * random.nextFloat() - 2.0f;
                }

                partials.advance (*trace, frequency, n);
                lanes->trhShape (*trace, modulation, out, n);

                for (int i = 0; i < n; ++i)
                {
                    float sum = 0.0f;
                    for (int j = 0; j < 6; ++j)
                    {
                        // The reference steps each partial at its ratio of the played frequency,
                        // wraps its phase and shapes it as a band-limited square at the modulated
                        // phase; the six are averaged.
                        increment[j] = (double) (frequency[i] / OscWaveform::rootFrequency * TrhPartials::ratios[j]) / rate;
                        phase[j] = wrapPhase (phase[j] + increment[j]);
                        sum += polyBlepSquare (frac ((float) phase[j] + modulation[i]), (float) increment[j]);
                    }

                    ASSERT_TRUE (sameBits (out[i], sum / 6.0f)) << "run " << run << ", sample " << i << " at " << rate << " Hz, "
                                                                << width << " lanes";
                }

                // The double phase and step states must also match bit for bit, so advance uses
                // the same double arithmetic as the reference.
                ASSERT_EQ (std::memcmp (partials.phase, phase, sizeof (phase)), 0) << "run " << run;
                ASSERT_EQ (std::memcmp (partials.increment, increment, sizeof (increment)), 0) << "run " << run;
            }
        }
    }
}

TEST (Lanes, MinMaxAndSelectTakeTheirOperandsAsOnPlainFloats)
{
    // Where the operand order decides: NaN on either side, zeros of opposite signs, equal values.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { 0.0f, -0.0f, nan, 1.0f, -1.0f, std::numeric_limits<float>::infinity() };

    for (const auto* kernels : laneKernelsHere())
        for (const float a : values)
            for (const float b : values)
            {
                const int width = kernels->width;
                float lanes[3];
                // The kernel fills lanes 0, 1 and 2 with min, max and select of the same two
                // operands.
                kernels->minMaxSelect (a, b, lanes);
                EXPECT_TRUE (sameBits (lanes[0], min (a, b))) << "min (" << a << ", " << b << ") on " << width << " lanes";
                EXPECT_TRUE (sameBits (lanes[1], max (a, b))) << "max (" << a << ", " << b << ") on " << width << " lanes";
                EXPECT_TRUE (sameBits (lanes[2], select (a < b, a, b))) << "select (" << a << " < " << b << ") on " << width << " lanes";
            }

    EXPECT_TRUE (sameBits (min (0.0f, -0.0f), 0.0f)) << "std::min keeps its first operand when neither is less";
    // max returns its first operand when the comparison fails, so a NaN first operand comes
    // through.
    EXPECT_TRUE (sameBits (max (nan, 1.0f), nan));
}

TEST (FastMath, LaneInstantiationsGiveThePlainFloatValuesBitForBit)
{
    // Ordinary values of every range the voices use, the edges of each function, signed zeros,
    // infinities and NaN.
    std::vector<float> inputs { 0.0f, -0.0f, 0.5f, 1.0f, -1.0f, -2.5f, 4.0f, -4.0f, 4.0001f, -126.0f, -127.0f, 127.9f, 128.0f,
                                8388607.5f, 8388608.0f, -8388609.0f, 3.0e9f, -3.0e9f,
                                300.0f, -300.0f, 1.0e-30f, 1.0e30f, -1.0e30f, std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    NoiseGenerator random (3);
    for (int i = 0; i < 40000; ++i)
    {
        const float u = random.nextFloat();
        // Four kinds of input in turn: phases in 0..1, values in -150..150, values in -6..6 and
        // tiny values below 2^-20.
        inputs.push_back (i % 4 == 0 ? u : i % 4 == 1 ? 300.0f * u - 150.0f : i % 4 == 2 ? 12.0f * u - 6.0f : std::ldexp (u, -20));
    }
    // Padding to a multiple of 8 lets both widths step through whole vectors.
    while (inputs.size() % 8 != 0)
        inputs.push_back (0.25f);

    // The second operand, lane by lane: exponents for fastPow, phase steps for the waveforms.
    const float exponents[8] { 0.5f, 2.0f, 1.0f / 32.0f, 32.0f, 0.5f, 2.0f, 1.0f / 32.0f, 32.0f };
    // The step of 0 in two lanes covers a waveform whose phase does not advance.
    const float steps[8] { 0.01f, 0.3f, 1.0e-4f, 0.0f, 0.01f, 0.3f, 1.0e-4f, 0.0f };

    struct Case
    {
        const char* name;
        bool phasesOnly;  // defined for phases 0..1 only; takes steps
    };
    const Case cases[] = { { "fastPow2", false }, { "fastPow", false }, { "fastExp2Coarse", false },
                           { "softClip", false }, { "frac", false }, { "fastSin", true },
                           { "triangle", true }, { "polyBlepSaw", true }, { "polyBlepSquare", true } };

    for (const auto* kernels : laneKernelsHere())
        for (size_t i = 0; i < inputs.size(); i += (size_t) kernels->width)
            for (int which = 0; which < (int) std::size (cases); ++which)
            {
                const int width = kernels->width;
                const auto& c = cases[which];
                const float* second = c.phasesOnly ? steps : exponents;
                float out[8];
                // The kernel applies function number which across its lanes; primitive computes
                // the same function on one plain float.
                kernels->primitive (which, &inputs[i], second, out);

                for (int lane = 0; lane < width; ++lane)
                {
                    const float in = inputs[i + (size_t) lane];
                    // Only non-finite inputs are skipped; finite phases far outside 0..1 must
                    // still match bit for bit.
                    if (c.phasesOnly && ! std::isfinite (in))
                        continue;

                    ASSERT_TRUE (sameBits (out[lane], primitive (which, in, second[lane])))
                        << c.name << " (" << in << ") on " << width << " lanes: " << out[lane];
                }
            }
}
