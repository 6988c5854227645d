#pragma once

#include "FastMath.h"

/** The six band-limited square partials of the "TRH" waveform as the per-sample loop runs them:
    phases and steps side by side, so that next() shapes them four at a time (six partials and two
    idle lanes), each lane with exactly the operations of one square partial. */
struct TrhPartials
{
    static constexpr float rootFrequency = 261.626f;
    alignas (16) static constexpr float ratios[8] = { 800.0f, 540.0f, 522.7f, 369.6f, 304.4f, 205.3f, 0.0f, 0.0f };

    // Partials 0..5 and two idle lanes that stay at phase 0 with step 0.
    alignas (16) double phase[8] = {};
    alignas (16) double increment[8] = {};
    alignas (16) double rate[8] = { 44100.0, 44100.0, 44100.0, 44100.0, 44100.0, 44100.0, 1.0, 1.0 };
    alignas (16) float step[8] = {};  // each increment as a float (the PolyBLEP width)

    /** Recomputes the increments for the main frequency f (Hz). */
    TAMBORIX_LANES void setFrequency (float f) noexcept
    {
        using tamborix::Double2;
        using tamborix::Float4;

        const float k = f / rootFrequency;
        const Float4 first = k * Float4::load (ratios), second = k * Float4::load (ratios + 4);
        const Double2 pairs[4] = { lowLanes (first), highLanes (first), lowLanes (second), highLanes (second) };
        Double2 increments[4] = { 0.0, 0.0, 0.0, 0.0 };

        for (int pair = 0; pair < 4; ++pair)
        {
            increments[pair] = pairs[pair] / Double2::load (rate + 2 * pair);
            increments[pair].store (increment + 2 * pair);
        }

        toFloat4 (increments[0], increments[1]).store (step);
        toFloat4 (increments[2], increments[3]).store (step + 4);
    }

    /** Advances every partial and returns the mean of the six squares, phase-modulated by m. */
    TAMBORIX_LANES float next (float m) noexcept
    {
        using tamborix::Double2;
        using tamborix::Float4;

        // Below two turns wrapping subtracts one at most, for all partials at once; a step of
        // more than a turn takes the general wrap.
        Double2 advanced[4] = { 0.0, 0.0, 0.0, 0.0 };
        tamborix::Mask2 wide { _mm_setzero_pd() };
        for (int pair = 0; pair < 4; ++pair)
        {
            advanced[pair] = Double2::load (phase + 2 * pair) + Double2::load (increment + 2 * pair);
            wide = wide | (advanced[pair] >= 2.0);
            advanced[pair] = advanced[pair] - select (advanced[pair] >= 1.0, Double2 (1.0), Double2 (0.0));
        }

        if (any (wide))
        {
            for (int j = 0; j < 8; ++j)
                phase[j] = tamborix::wrapPhase (phase[j] + increment[j]);

            for (int pair = 0; pair < 4; ++pair)
                advanced[pair] = Double2::load (phase + 2 * pair);
        }

        for (int pair = 0; pair < 4; ++pair)
            advanced[pair].store (phase + 2 * pair);

        const Float4 first = toFloat4 (advanced[0], advanced[1]), second = toFloat4 (advanced[2], advanced[3]);

        alignas (16) float value[8];
        tamborix::polyBlepSquare (tamborix::frac (first + m), Float4::load (step)).store (value);
        tamborix::polyBlepSquare (tamborix::frac (second + m), Float4::load (step + 4)).store (value + 4);
        return (value[0] + value[1] + value[2] + value[3] + value[4] + value[5]) / 6.0f;
    }
};
