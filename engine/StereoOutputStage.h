#pragma once

#include "Filters.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TAMBORIX_STEREO_SSE2 1
#else
 #define TAMBORIX_STEREO_SSE2 0
#endif

/** The last two stages of a voice for a run of samples: the double-sampled filter with its type
    morph, then drive, soft clip, peaking EQ, gain and pan. Left and right take the same steps
    with their own states, so process() runs them as the two lanes of one vector; each lane does
    exactly the IEEE operations of processScalar, so both give identical values. The scalar path
    is the reference the tests hold the vector path to.

    Construct it over the voice's filter and EQ for one run, then call store() to hand the
    states back. */
class StereoOutputStage
{
public:
    StereoOutputStage (StateVariableFilter& svf, Biquad& peaking, float filterRes, float filterType,
                       float driveGain, float leftGain, float rightGain) noexcept
        : filter (svf), eq (peaking), resonance (filterRes), type (filterType),
          drive (driveGain), gainLeft (leftGain), gainRight (rightGain)
    {
       #if TAMBORIX_STEREO_SSE2
        const auto& l = filter.channels[0];
        const auto& r = filter.channels[1];
        low = _mm_setr_ps (l.low, r.low, 0.0f, 0.0f);
        high = _mm_setr_ps (l.high, r.high, 0.0f, 0.0f);
        band = _mm_setr_ps (l.band, r.band, 0.0f, 0.0f);
        notch = _mm_setr_ps (l.notch, r.notch, 0.0f, 0.0f);

        const auto& el = eq.channels[0];
        const auto& er = eq.channels[1];
        x1 = _mm_setr_ps (el.x1, er.x1, 0.0f, 0.0f);
        x2 = _mm_setr_ps (el.x2, er.x2, 0.0f, 0.0f);
        y1 = _mm_setr_ps (el.y1, er.y1, 0.0f, 0.0f);
        y2 = _mm_setr_ps (el.y2, er.y2, 0.0f, 0.0f);

        // The EQ's coefficients stay fixed for the run.
        b0 = _mm_set1_ps (eq.b0);
        b1 = _mm_set1_ps (eq.b1);
        b2 = _mm_set1_ps (eq.b2);
        a1 = _mm_set1_ps (eq.a1);
        a2 = _mm_set1_ps (eq.a2);
        driveVector = _mm_set1_ps (drive);
       #endif

        // The morph's two neighbours and their weights depend only on the type.
        if (type <= 1.0f)
        {
            firstWeight = 1.0f - type;
            secondWeight = type;
            pair = 0;
        }
        else if (type <= 2.0f)
        {
            const float h = type - 1.0f;
            firstWeight = 1.0f - h;
            secondWeight = h;
            pair = 1;
        }
        else
        {
            const float h = std::min (1.0f, type - 2.0f);
            firstWeight = 1.0f - h;
            secondWeight = h;
            pair = 2;
        }
    }

    /** Reference path: the filter and EQ objects themselves, one channel after the other. */
    void processScalar (float cutoff, float& left, float& right) noexcept
    {
        filter.setCoefficients (cutoff, resonance, 0.0f);
        filter.processSample (left, right);
        filter.processSample (left, right);
        left = filter.morph (0, type);
        right = filter.morph (1, type);

        const float l = eq.processSample (0, tamborix::softClip (drive * left));
        const float r = eq.processSample (1, tamborix::softClip (drive * right));
        left = gainLeft * l;
        right = gainRight * r;
    }

    void process (float cutoff, float& left, float& right) noexcept
    {
       #if TAMBORIX_STEREO_SSE2
        filter.setCoefficients (cutoff, resonance, 0.0f);

        const __m128 in = _mm_setr_ps (left, right, 0.0f, 0.0f);
        const __m128 f = _mm_set1_ps (filter.frequency);
        const __m128 d = _mm_set1_ps (filter.damping);
        step (in, f, d);
        step (in, f, d);

        const __m128 filtered = morph();
        const __m128 clipped = softClip (_mm_mul_ps (driveVector, filtered));
        const __m128 y = biquad (clipped);

        alignas (16) float out[4];
        _mm_store_ps (out, y);
        left = gainLeft * out[0];
        right = gainRight * out[1];
       #else
        processScalar (cutoff, left, right);
       #endif
    }

    /** Hands the vector path's states back to the filter and EQ (after process; a no-op for a
        run that used processScalar only). */
    void store() noexcept
    {
       #if TAMBORIX_STEREO_SSE2
        if (! usedVector)
            return;

        alignas (16) float lanes[4];
        auto put = [&lanes] (__m128 v, float& l, float& r)
        {
            _mm_store_ps (lanes, v);
            l = lanes[0];
            r = lanes[1];
        };

        put (low, filter.channels[0].low, filter.channels[1].low);
        put (high, filter.channels[0].high, filter.channels[1].high);
        put (band, filter.channels[0].band, filter.channels[1].band);
        put (notch, filter.channels[0].notch, filter.channels[1].notch);
        put (x1, eq.channels[0].x1, eq.channels[1].x1);
        put (x2, eq.channels[0].x2, eq.channels[1].x2);
        put (y1, eq.channels[0].y1, eq.channels[1].y1);
        put (y2, eq.channels[0].y2, eq.channels[1].y2);
       #endif
    }

private:
   #if TAMBORIX_STEREO_SSE2
    /** One filter step; with the filter's drive at 0 (always, in this program) the cubic term
        is an exact zero and left out, as StateVariableFilter does. */
    void step (__m128 in, __m128 f, __m128 d) noexcept
    {
        usedVector = true;
        notch = _mm_sub_ps (in, _mm_mul_ps (d, band));
        low = _mm_add_ps (low, _mm_mul_ps (f, band));
        high = _mm_sub_ps (notch, low);

        const __m128 next = _mm_add_ps (_mm_mul_ps (f, high), band);

        if (filter.drive == 0.0f)
        {
            band = next;
        }
        else
        {
            const __m128 dr = _mm_set1_ps (filter.drive);
            band = _mm_sub_ps (next, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (band, dr), band), band));
        }
    }

    __m128 morph() const noexcept
    {
        const __m128 a = pair == 0 ? low : (pair == 1 ? band : high);
        const __m128 b = pair == 0 ? band : (pair == 1 ? high : notch);
        return _mm_add_ps (_mm_mul_ps (_mm_set1_ps (firstWeight), a), _mm_mul_ps (_mm_set1_ps (secondWeight), b));
    }

    /** softClip lane by lane: the rational part is computed for every lane and the limits
        replace it beyond +-4. */
    static __m128 softClip (__m128 x) noexcept
    {
        const __m128 x2 = _mm_mul_ps (x, x);
        const __m128 rational = _mm_div_ps (_mm_mul_ps (x, _mm_add_ps (x2, _mm_set1_ps (27.0f))),
                                            _mm_add_ps (_mm_mul_ps (_mm_set1_ps (9.0f), x2), _mm_set1_ps (27.0f)));
        const __m128 below = _mm_cmplt_ps (x, _mm_set1_ps (-4.0f));
        const __m128 above = _mm_cmpgt_ps (x, _mm_set1_ps (4.0f));
        const __m128 limits = _mm_or_ps (_mm_and_ps (below, _mm_set1_ps (-1.0f)), _mm_and_ps (above, _mm_set1_ps (1.0f)));
        return _mm_or_ps (_mm_andnot_ps (_mm_or_ps (below, above), rational), limits);
    }

    __m128 biquad (__m128 x) noexcept
    {
        const __m128 y = _mm_sub_ps (_mm_sub_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, x1), _mm_mul_ps (b0, x)),
                                                               _mm_mul_ps (b2, x2)),
                                                    _mm_mul_ps (a1, y1)),
                                         _mm_mul_ps (a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    __m128 low, high, band, notch;
    __m128 x1, x2, y1, y2;
    __m128 b0, b1, b2, a1, a2, driveVector;
    bool usedVector = false;
   #endif

    StateVariableFilter& filter;
    Biquad& eq;
    const float resonance, type, drive, gainLeft, gainRight;
    float firstWeight, secondWeight;
    int pair;
};
