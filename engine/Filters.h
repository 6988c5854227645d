#pragma once

#include "FastMath.h"

#include <cmath>
#include <limits>

/** Two-channel peaking EQ (the audio-EQ-cookbook peaking filter, Direct Form I), single precision.
    Coefficients come from setPeaking (per parameter change or hit).
    A plain value: copying it copies coefficients and states, which the retrigger tail relies on. */
struct Biquad
{
    /** A channel's two previous inputs and outputs; over Float4, four channels side by side. */
    template <typename T>
    struct States
    {
        T x1 {}, x2 {}, y1 {}, y2 {};
    };

    template <typename T>
    struct Coefficients
    {
        T b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
    };

    using ChannelState = States<float>;

    double sampleRate = 44100.0;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    ChannelState channels[2];

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    void resetStates() noexcept
    {
        channels[0] = {};
        channels[1] = {};
    }

    /** Design frequencies above 0.49 x the sample rate are held there: past Nyquist the cookbook
        formulas put the poles outside the unit circle and the filter runs away to Inf. At 44100 Hz
        and above the parameter range never reaches the limit, so only low rates are affected. */
    void setPeaking (float frequency, float gainDb, float q) noexcept
    {
        frequency = std::min (frequency, 0.49f * (float) sampleRate);

        const float A = std::pow (10.0f, gainDb / 40.0f);
        const float w0 = frequency * 6.2831855f / (float) sampleRate;
        const float alpha = std::sin (w0) / (2.0f * q);
        const float k = 1.0f / (1.0f + alpha / A);

        b0 = (1.0f + alpha * A) * k;
        b1 = -2.0f * std::cos (w0) * k;
        b2 = (1.0f - alpha * A) * k;
        a1 = b1;
        a2 = (1.0f - alpha / A) * k;
    }

    /** One sample: the output for input x after the inputs x1 and x2 and the outputs y1 and y2,
        all four moving on by one. Over Float4, each lane is a channel with its own coefficients. */
    template <typename T>
    static TAMBORIX_LANES T step (T x, States<T>& s, const Coefficients<T>& c) noexcept
    {
        const T forward = c.b1 * s.x1 + c.b0 * x + c.b2 * s.x2;
        const T y = forward - c.a1 * s.y1 - c.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    Coefficients<float> coefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }
};

/** Two-channel Chamberlin state-variable filter in its double-sampled form: the voice steps it
    twice per output sample, so the cutoff can reach half the sample rate (there the damping limit
    holds it right on the edge of stability, bounded but undamped). The voice modulates the cutoff,
    so the coefficients are computed per sample from a cutoff (frequencyForCutoff, dampingFor) and
    passed to each step; the resonance's share of the damping is kept, as it changes rarely.
    A plain value: copying it copies the states. */
struct StateVariableFilter
{
    /** A channel's states; over Float4, four channels side by side. */
    template <typename T>
    struct States
    {
        T low {}, high {}, band {}, notch {};
    };

    using ChannelState = States<float>;

    double sampleRate = 44100.0;
    ChannelState channels[2];

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    void resetStates() noexcept
    {
        channels[0] = {};
        channels[1] = {};
    }

    /** The damping the resonance (a Q) allows: 1 or less gives no resonance, 10 gives 0.9.
        Computed again only when the resonance changes. */
    float resonanceDampingFor (float resonance) noexcept
    {
        if (! (resonance == cachedResonance))
        {
            const float res = std::min (std::max (1.0f - 1.0f / resonance, 0.0f), 1.0f);
            resonanceDamping = 2.0f * (1.0f - std::sqrt (std::sqrt (res)));
            cachedResonance = resonance;
        }

        return resonanceDamping;
    }

    /** The frequency coefficient for a cutoff in Hz at a sample rate, the cutoff limited to half
        the rate. */
    template <typename T>
    static TAMBORIX_LANES T frequencyForCutoff (T cutoff, float rate) noexcept
    {
        return 2.0f * tamborix::fastSin (0.5f * tamborix::min (T (0.25f), cutoff / (2.0f * rate)));
    }

    /** The damping for a frequency coefficient: the resonance's, or less where the frequency
        needs it to stay stable. */
    template <typename T>
    static TAMBORIX_LANES T dampingFor (T frequency, float resonanceDamping) noexcept
    {
        const T limit = tamborix::min (T (2.0f), 2.0f / frequency - frequency * 0.5f);
        return tamborix::min (T (resonanceDamping), limit);
    }

    /** One step of the recursion (the filter's drive is 0 in this program, so its cubic term is
        left out: it would add an exact zero). */
    template <typename T>
    static TAMBORIX_LANES void step (States<T>& s, T in, T frequency, T damping) noexcept
    {
        s.notch = in - damping * s.band;
        s.low = s.low + frequency * s.band;
        s.high = s.notch - s.low;
        s.band = frequency * s.high + s.band;
    }

    /** The output for a filter type 0..3: low-pass, band-pass, high-pass, notch, with linear
        cross-fades between neighbours. The two neighbours and their weights depend only on the
        type, so they are found once per run. Over Float4, two voices' morphs side by side (see the
        second constructor), each lane with exactly the operations of its own. */
    template <typename T = float>
    class Morph
    {
    public:
        explicit Morph (float filterType) noexcept
        {
            if (filterType <= 1.0f)
            {
                set (0, 1.0f - filterType, filterType);
            }
            else if (filterType <= 2.0f)
            {
                const float h = filterType - 1.0f;
                set (1, 1.0f - h, h);
            }
            else
            {
                const float h = std::min (1.0f, filterType - 2.0f);
                set (2, 1.0f - h, h);
            }
        }

        /** Over Float4: a's morph in lanes 0 and 1, b's in lanes 2 and 3. */
        Morph (const Morph<float>& a, const Morph<float>& b) noexcept
            : onePair (a.pair == b.pair),
              pair (a.pair),
              lowAndBand (neighbourLanes (a, b) == T (0.0f)),
              bandAndHigh (neighbourLanes (a, b) == T (1.0f)),
              firstWeight (a.firstWeight, a.firstWeight, b.firstWeight, b.firstWeight),
              secondWeight (a.secondWeight, a.secondWeight, b.secondWeight, b.secondWeight)
        {
        }

        TAMBORIX_LANES T operator() (const States<T>& s) const noexcept
        {
            if (onePair)
            {
                const T first = pair == 0 ? s.low : (pair == 1 ? s.band : s.high);
                const T second = pair == 0 ? s.band : (pair == 1 ? s.high : s.notch);
                return firstWeight * first + secondWeight * second;
            }

            const T first = tamborix::select (lowAndBand, s.low, tamborix::select (bandAndHigh, s.band, s.high));
            const T second = tamborix::select (lowAndBand, s.band, tamborix::select (bandAndHigh, s.high, s.notch));
            return firstWeight * first + secondWeight * second;
        }

    private:
        template <typename>
        friend class Morph;

        using Mask = decltype (T() < T());

        void set (int newPair, float first, float second) noexcept
        {
            pair = newPair;
            firstWeight = first;
            secondWeight = second;
        }

        static T neighbourLanes (const Morph<float>& a, const Morph<float>& b) noexcept
        {
            const auto first = (float) a.pair, second = (float) b.pair;
            return T (first, first, second, second);
        }

        bool onePair = true;  // every lane fades between the same neighbours
        int pair = 0;  // 0 low and band, 1 band and high, 2 high and notch
        Mask lowAndBand {}, bandAndHigh {};  // per lane, where the lanes' pairs differ
        T firstWeight = 1.0f, secondWeight = 0.0f;
    };

private:
    float cachedResonance = std::numeric_limits<float>::quiet_NaN();
    float resonanceDamping = 2.0f;
};
