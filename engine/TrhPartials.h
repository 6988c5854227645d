#pragma once

#include "FastMath.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TAMBORIX_TRH_SSE2 1
#else
 #define TAMBORIX_TRH_SSE2 0
#endif

#if defined(__GNUC__)
 #define TAMBORIX_TRH_INLINE inline __attribute__ ((always_inline))
#else
 #define TAMBORIX_TRH_INLINE inline
#endif

/** The six band-limited square partials of the "TRH" waveform as the per-sample loop runs them:
    phases and steps side by side so that next() can advance them two and four at a time. The
    vector path does in each lane exactly what nextScalar does per partial (IEEE operations lane
    by lane, edges falling back to the scalar PolyBLEP), so both give identical values; the scalar
    path is the reference the tests hold the vector path to. */
struct TrhPartials
{
    static constexpr float ratios[6] = { 800.0f, 540.0f, 522.7f, 369.6f, 304.4f, 205.3f };
    static constexpr float rootFrequency = 261.626f;

    alignas (16) double phase[6] = {};
    alignas (16) double increment[6] = {};
    alignas (16) double rate[6] = { 44100.0, 44100.0, 44100.0, 44100.0, 44100.0, 44100.0 };
    alignas (16) float step[8] = {};  // each increment as a float (the PolyBLEP width); 6, 7 unused

    /** Recomputes the increments for the main frequency f (Hz). */
    void setFrequency (float f) noexcept
    {
        const float k = f / rootFrequency;

       #if TAMBORIX_TRH_SSE2
        const __m128 kv = _mm_set1_ps (k);
        const __m128 low = _mm_mul_ps (kv, _mm_loadu_ps (ratios));
        const __m128 high = _mm_mul_ps (kv, _mm_setr_ps (ratios[4], ratios[5], 0.0f, 0.0f));
        const __m128d pairs[3] = { _mm_cvtps_pd (low), _mm_cvtps_pd (_mm_movehl_ps (low, low)), _mm_cvtps_pd (high) };

        for (int pair = 0; pair < 3; ++pair)
            _mm_store_pd (increment + 2 * pair, _mm_div_pd (pairs[pair], _mm_load_pd (rate + 2 * pair)));

        _mm_store_ps (step, _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (increment)), _mm_cvtpd_ps (_mm_load_pd (increment + 2))));
        _mm_store_ps (step + 4, _mm_cvtpd_ps (_mm_load_pd (increment + 4)));
       #else
        for (int j = 0; j < 6; ++j)
        {
            increment[j] = (double) (k * ratios[j]) / rate[j];
            step[j] = (float) increment[j];
        }
       #endif
    }

    /** The same as setFrequency, one partial at a time: the reference for the tests. */
    void setFrequencyScalar (float f) noexcept
    {
        const float k = f / rootFrequency;
        for (int j = 0; j < 6; ++j)
        {
            increment[j] = (double) (k * ratios[j]) / rate[j];
            step[j] = (float) increment[j];
        }
    }

    /** Advances every partial and returns the mean of the six squares, phase-modulated by m. */
    float nextScalar (float m) noexcept
    {
        float value[6];
        for (int j = 0; j < 6; ++j)
        {
            phase[j] = tamborix::wrapPhase (phase[j] + increment[j]);
            value[j] = tamborix::polyBlepSquare (tamborix::frac ((float) phase[j] + m), step[j]);
        }

        return sum (value);
    }

    TAMBORIX_TRH_INLINE float next (float m) noexcept
    {
       #if TAMBORIX_TRH_SSE2
        const __m128d one = _mm_set1_pd (1.0), two = _mm_set1_pd (2.0);
        __m128d p[3];
        int wide = 0;

        for (int pair = 0; pair < 3; ++pair)
        {
            p[pair] = _mm_add_pd (_mm_load_pd (phase + 2 * pair), _mm_load_pd (increment + 2 * pair));
            wide |= _mm_movemask_pd (_mm_cmpge_pd (p[pair], two));
            p[pair] = _mm_sub_pd (p[pair], _mm_and_pd (_mm_cmpge_pd (p[pair], one), one));
        }

        if (wide != 0)  // a step of more than a turn: rare enough for the scalar path
            return nextScalar (m);

        for (int pair = 0; pair < 3; ++pair)
            _mm_store_pd (phase + 2 * pair, p[pair]);

        const __m128 mv = _mm_set1_ps (m);
        const __m128 x[2] = { _mm_add_ps (_mm_movelh_ps (_mm_cvtpd_ps (p[0]), _mm_cvtpd_ps (p[1])), mv),
                              _mm_add_ps (_mm_cvtpd_ps (p[2]), mv) };

        const __m128 onef = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f), zero = _mm_setzero_ps();
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 limit = _mm_set1_ps (8388608.0f);
        alignas (16) float value[8];
        int needsScalar = 0;

        for (int quad = 0; quad < 2; ++quad)
        {
            const int lanes = quad == 0 ? 0xF : 0x3;
            needsScalar |= (_mm_movemask_ps (_mm_cmpge_ps (_mm_and_ps (x[quad], absMask), limit)) & lanes) << (4 * quad);

            __m128 f = _mm_sub_ps (x[quad], _mm_cvtepi32_ps (_mm_cvttps_epi32 (x[quad])));
            f = _mm_add_ps (f, _mm_and_ps (_mm_cmplt_ps (f, zero), onef));

            __m128 t2 = _mm_sub_ps (f, half);
            t2 = _mm_add_ps (t2, _mm_and_ps (_mm_cmplt_ps (t2, zero), onef));

            const __m128 dt = _mm_load_ps (step + 4 * quad);
            const __m128 oneMinusDt = _mm_sub_ps (onef, dt);
            const __m128 nearEdge = _mm_or_ps (_mm_or_ps (_mm_cmplt_ps (f, dt), _mm_cmpgt_ps (f, oneMinusDt)),
                                               _mm_or_ps (_mm_cmplt_ps (t2, dt), _mm_cmpgt_ps (t2, oneMinusDt)));
            needsScalar |= (_mm_movemask_ps (nearEdge) & lanes) << (4 * quad);

            const __m128 low = _mm_cmplt_ps (f, half);
            _mm_store_ps (value + 4 * quad, _mm_or_ps (_mm_and_ps (low, onef), _mm_andnot_ps (low, _mm_set1_ps (-1.0f))));
        }

        // Away from the edges both corrections are 0 and the naive square is the value.
        for (int j = 0; needsScalar != 0 && j < 6; ++j)
            if ((needsScalar >> j) & 1)
                value[j] = tamborix::polyBlepSquare (tamborix::frac ((float) phase[j] + m), step[j]);

        return sum (value);
       #else
        return nextScalar (m);
       #endif
    }

private:
    static float sum (const float* v) noexcept
    {
        return (v[0] + v[1] + v[2] + v[3] + v[4] + v[5]) / 6.0f;
    }
};
