#pragma once

#include "FastMath.h"

/** The six band-limited square partials of the "TRH" waveform, rendered over a run of samples in
    three passes, each partial with exactly the operations of one plain square oscillator:
    1. setIncrements: each sample's phase step of every partial, from the sample's main frequency,
       four samples at a time;
    2. advance: the phase recursions, sample by sample, two partials side by side as doubles;
    3. shape: the six squares and their mean, four samples at a time, summed in partial order.
    The running values (phases, and the steps of the last frequency) live here; the per-sample
    arrays of a run live in a Trace, which the voice keeps in its scratch. */
struct TrhPartials
{
    static constexpr float rootFrequency = 261.626f;
    static constexpr int numPartials = 6;
    static constexpr float ratios[numPartials] = { 800.0f, 540.0f, 522.7f, 369.6f, 304.4f, 205.3f };

    /** The most samples one run takes. */
    static constexpr int maxSamples = 32;

    /** The per-sample arrays of one run; their content means nothing between runs. */
    struct Trace
    {
        alignas (16) double increment[3][maxSamples][2] = {};  // partials 2q and 2q + 1 of each sample
        alignas (16) float phase[3][maxSamples][2] = {};       // the same, each phase rounded to float
        alignas (16) float step[numPartials][maxSamples] = {}; // each increment rounded to float (the PolyBLEP width)
    };

    alignas (16) double phase[numPartials] = {};
    alignas (16) double increment[numPartials] = {};  // the steps of the last sample's frequency
    double rate[numPartials] = { 44100.0, 44100.0, 44100.0, 44100.0, 44100.0, 44100.0 };

    /** The phase step of partial j for the main frequency f (Hz). */
    double incrementFor (float f, int j) const noexcept { return (double) (f / rootFrequency * ratios[j]) / rate[j]; }

    /** Every partial's steps for the frequencies of n samples (read and written up to the next
        multiple of 4). A frequency the same as the one before keeps its steps, which are a function
        of the frequency alone. */
    TAMBORIX_LANES void setIncrements (Trace& trace, const float* frequency, int n) noexcept
    {
        using tamborix::Double2;
        using tamborix::Float4;

        for (int i = 0; i < n; i += 4)
        {
            const Float4 f = Float4::load (frequency + i);

            if (frequencyKnown && all (f == Float4 (lastFrequency)))
            {
                for (int q = 0; q < 3; ++q)
                {
                    const Double2 pair = Double2::load (increment + 2 * q);
                    for (int k = 0; k < 4; ++k)
                        pair.store (trace.increment[q][i + k]);
                }

                for (int j = 0; j < numPartials; ++j)
                    Float4 ((float) increment[j]).store (trace.step[j] + i);

                continue;
            }

            const Float4 k = f / rootFrequency;
            for (int q = 0; q < 3; ++q)
            {
                const Float4 a = k * ratios[2 * q], b = k * ratios[2 * q + 1];
                const Double2 rateA = rate[2 * q], rateB = rate[2 * q + 1];
                const Double2 a01 = lowLanes (a) / rateA, a23 = highLanes (a) / rateA;
                const Double2 b01 = lowLanes (b) / rateB, b23 = highLanes (b) / rateB;

                interleaveLow (a01, b01).store (trace.increment[q][i]);
                interleaveHigh (a01, b01).store (trace.increment[q][i + 1]);
                interleaveLow (a23, b23).store (trace.increment[q][i + 2]);
                interleaveHigh (a23, b23).store (trace.increment[q][i + 3]);

                toFloat4 (a01, a23).store (trace.step[2 * q] + i);
                toFloat4 (b01, b23).store (trace.step[2 * q + 1] + i);
            }

            // The last real sample's steps are the ones the next group compares with.
            const int last = std::min (i + 3, n - 1);
            lastFrequency = frequency[last];
            frequencyKnown = true;
            for (int q = 0; q < 3; ++q)
                Double2::load (trace.increment[q][last]).store (increment + 2 * q);
        }
    }

    /** Steps every partial's phase through n samples, recording each phase rounded to float. */
    TAMBORIX_LANES void advance (Trace& trace, int n) noexcept
    {
        using tamborix::Double2;

        Double2 p[3] = { Double2::load (phase), Double2::load (phase + 2), Double2::load (phase + 4) };

        for (int i = 0; i < n; ++i)
        {
            // Below two turns wrapping subtracts one at most, for all partials at once; a step of
            // more than a turn takes the general wrap.
            Double2 next[3] = { 0.0, 0.0, 0.0 };
            tamborix::Mask2 wide { _mm_setzero_pd() };
            for (int q = 0; q < 3; ++q)
            {
                next[q] = p[q] + Double2::load (trace.increment[q][i]);
                wide = wide | (next[q] >= 2.0);
                next[q] = next[q] - select (next[q] >= 1.0, Double2 (1.0), Double2 (0.0));
            }

            if (any (wide))
                for (int q = 0; q < 3; ++q)
                    next[q] = wrapEachPhase (p[q], Double2::load (trace.increment[q][i]));

            for (int q = 0; q < 3; ++q)
            {
                p[q] = next[q];
                p[q].storeRounded (trace.phase[q][i]);
            }
        }

        for (int q = 0; q < 3; ++q)
            p[q].store (phase + 2 * q);
    }

    /** The mean of the six squares, phase-modulated by modulation[i], of n samples into out (read
        and written up to the next multiple of 4). */
    static TAMBORIX_LANES void shape (const Trace& trace, const float* modulation, float* out, int n) noexcept
    {
        using tamborix::Float4;

        for (int i = 0; i < n; i += 4)
        {
            const Float4 m = Float4::load (modulation + i);
            Float4 sum;

            for (int q = 0; q < 3; ++q)
            {
                const Float4 first = Float4::load (trace.phase[q][i]), second = Float4::load (trace.phase[q][i + 2]);
                const Float4 even = square (evenLanes (first, second), m, Float4::load (trace.step[2 * q] + i));
                const Float4 odd = square (oddLanes (first, second), m, Float4::load (trace.step[2 * q + 1] + i));
                sum = q == 0 ? even + odd : sum + even + odd;
            }

            (sum / 6.0f).store (out + i);
        }
    }

private:
    static TAMBORIX_LANES tamborix::Float4 square (tamborix::Float4 phaseOf, tamborix::Float4 m, tamborix::Float4 step) noexcept
    {
        return tamborix::polyBlepSquare (tamborix::frac (phaseOf + m), step);
    }

    static tamborix::Double2 wrapEachPhase (tamborix::Double2 from, tamborix::Double2 by) noexcept
    {
        alignas (16) double a[2], b[2];
        from.store (a);
        by.store (b);
        a[0] = tamborix::wrapPhase (a[0] + b[0]);
        a[1] = tamborix::wrapPhase (a[1] + b[1]);
        return tamborix::Double2::load (a);
    }

    float lastFrequency = 0.0f;
    bool frequencyKnown = false;
};
