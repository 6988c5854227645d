#pragma once

#include "FastMath.h"
#include "VoiceState.h"

/** The six band-limited square partials of the "TRH" waveform, rendered over a run of samples in
    two passes, each partial with exactly the operations of one plain square oscillator:
    1. advance: each sample's phase steps, from its main frequency, and the phase recursions,
       sample by sample, two partials side by side as doubles;
    2. shape: the six squares and their mean, a vector of samples at a time (V: Float4 or Float8),
       summed in partial order.
    The running values (phases, and the steps of the last frequency) live here; the per-sample
    arrays of a run live in a Trace, which the voice keeps in its scratch. */
struct TrhPartials
{
    static constexpr int numPartials = 6;
    // Two idle lanes after the six, for loads of four.
    alignas (16) static constexpr float ratios[8] = { 800.0f, 540.0f, 522.7f, 369.6f, 304.4f, 205.3f, 0.0f, 0.0f };

    /** The most samples one run takes. */
    static constexpr int maxSamples = 32;

    /** The per-sample arrays of one run, partials 2q and 2q + 1 of sample i side by side at [q][i];
        their content means nothing between runs. */
    struct Trace
    {
        alignas (32) float phase[3][maxSamples][2] = {};  // each phase rounded to float
        alignas (32) float step[3][maxSamples][2] = {};   // each phase step rounded to float (the PolyBLEP width)
    };

    alignas (16) double phase[numPartials] = {};
    alignas (16) double increment[numPartials] = {};  // the steps of the last sample's frequency
    alignas (16) double rate[numPartials] = { 44100.0, 44100.0, 44100.0, 44100.0, 44100.0, 44100.0 };

    /** Six partials at phase 0, at rest, at 44100 Hz. */
    TrhPartials() noexcept = default;

    /** Partials that go on from six oscillators' running values (phase, phaseIncrement and
        sampleRate). Each value is set once: a render call starts with this, and clearing the
        arrays first would cost a short call more than copying them. */
    template <typename Oscillator>
    explicit TrhPartials (const Oscillator (&from)[numPartials]) noexcept
        : phase { from[0].phase, from[1].phase, from[2].phase, from[3].phase, from[4].phase, from[5].phase },
          increment { from[0].phaseIncrement, from[1].phaseIncrement, from[2].phaseIncrement,
                      from[3].phaseIncrement, from[4].phaseIncrement, from[5].phaseIncrement },
          rate { from[0].sampleRate, from[1].sampleRate, from[2].sampleRate, from[3].sampleRate, from[4].sampleRate, from[5].sampleRate }
    {
    }

    /** Steps every partial's phase through n samples at the main frequencies given (Hz),
        recording each phase and each step rounded to float. The steps are a function of the
        frequency alone, so a frequency the same as the one before keeps them; worked out anew they
        do not depend on the phases, and run ahead of the recursion. */
    TAMBORIX_LANES void advance (Trace& trace, const float* frequency, int n) noexcept
    {
        using tamborix::Double2;
        using tamborix::Float4;

        Double2 p[3] = { Double2::load (phase), Double2::load (phase + 2), Double2::load (phase + 4) };
        Double2 steps[3] = { Double2::load (increment), Double2::load (increment + 2), Double2::load (increment + 4) };

        for (int i = 0; i < n; ++i)
        {
            const float f = frequency[i];
            if (lastFrequency.changesTo (f))
            {
                const Float4 k = f / OscWaveform::rootFrequency;
                const Float4 first = k * Float4::load (ratios), second = k * Float4::load (ratios + 4);
                steps[0] = lowLanes (first) / Double2::load (rate);
                steps[1] = highLanes (first) / Double2::load (rate + 2);
                steps[2] = lowLanes (second) / Double2::load (rate + 4);
            }

            for (int q = 0; q < 3; ++q)
            {
                p[q] = tamborix::wrapPhase (p[q] + steps[q]);
                storeRounded (p[q], trace.phase[q][i]);
                storeRounded (steps[q], trace.step[q][i]);
            }
        }

        for (int q = 0; q < 3; ++q)
        {
            p[q].store (phase + 2 * q);
            steps[q].store (increment + 2 * q);
        }
    }

    /** The mean of the six squares, phase-modulated by modulation[i], of n samples into out (read
        and written up to the next multiple of V's width). */
    template <typename V>
    static TAMBORIX_LANES void shape (const Trace& trace, const float* modulation, float* out, int n) noexcept
    {
        constexpr int half = V::size / 2;

        for (int i = 0; i < n; i += V::size)
        {
            const V m = V::load (modulation + i);
            V sum;

            for (int q = 0; q < 3; ++q)
            {
                const V first = V::load (trace.phase[q][i]), second = V::load (trace.phase[q][i + half]);
                const V firstStep = V::load (trace.step[q][i]), secondStep = V::load (trace.step[q][i + half]);
                const V even = square (evenLanes (first, second), m, evenLanes (firstStep, secondStep));
                const V odd = square (oddLanes (first, second), m, oddLanes (firstStep, secondStep));
                sum = q == 0 ? even + odd : sum + even + odd;
            }

            (sum / 6.0f).store (out + i);
        }
    }

private:
    template <typename V>
    static TAMBORIX_LANES V square (V phaseOf, V m, V step) noexcept
    {
        return tamborix::polyBlepSquare (tamborix::frac (phaseOf + m), step);
    }

    tamborix::LastFrequency lastFrequency;
};
