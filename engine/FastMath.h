#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/** The per-sample approximations the voices use in place of library calls. All are pure,
    single-precision and branch-light; their exact arithmetic is part of the instrument's sound,
    so the constants and the order of operations must not be "simplified". */
namespace tamborix
{
inline float floatFromBits (std::uint32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

inline std::uint32_t bitsFromFloat (float f) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}

/** Placed in the body of a short copy or clear loop, keeps the compiler from replacing the loop
    with a library call or a string instruction: their start-up costs a run of a few samples more
    than the samples themselves. */
inline void keepLoopAsWritten() noexcept
{
    asm volatile ("" ::: "memory");
}

/** sin (2 pi x) for a phase 0 <= x < 1 (Bhaskara's rational sine on each half period).
    Exact at 0, 1/4, 1/2 and 3/4; largest error about 0.0016. */
inline float fastSin (float x) noexcept
{
    float a = x, s = 1.0f;

    if (x > 0.5f)
    {
        a = x - 0.5f;
        s = -1.0f;
    }

    const float y = (0.5f - a) * a;
    return (y * 64.0f * s) / (5.0f - y * 16.0f);
}

/** 2^p with a relative error below about 7e-5; exact at 0 and 1, 2^-126 below -126. */
inline float fastPow2 (float p) noexcept
{
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    const float c = std::max (p, -126.0f);
    const int w = (int) c;
    const float z = (c - (float) w) + offset;
    const float v = (c + 121.274055f) + 27.728024f / (4.8425255f - z) - z * 1.4901291f;
    return floatFromBits ((std::uint32_t) (std::int64_t) (v * 8388608.0f));
}

/** log2 (x) for x > 0, from the float's exponent and a rational fit of its mantissa. */
inline float fastLog2 (float x) noexcept
{
    const auto i = bitsFromFloat (x);
    const float m = floatFromBits ((i & 0x7FFFFFu) | 0x3F000000u);
    return (float) i * 1.1920929e-7f - 124.22552f - 1.4980303f * m - 1.72588f / (m + 0.35208872f);
}

/** x^y for x > 0; 0 for x <= 0 (which the envelope shaping relies on). */
inline float fastPow (float x, float y) noexcept
{
    if (! (x > 0.0f))
        return 0.0f;

    return fastPow2 (fastLog2 (x) * y);
}

/** A coarse 2^x straight from the exponent bits, about 3 % low at whole numbers; cheap enough to
    move a filter cutoff every sample. The input is held inside the exponent range so the
    conversion can never overflow. */
inline float fastExp2Coarse (float x) noexcept
{
    x = std::min (std::max (x, -126.0f), 128.0f);
    return floatFromBits ((std::uint32_t) (std::int32_t) ((x + 126.94269561767578f) * 8388608.0f));
}

/** The two-sample PolyBLEP residual at phase t (0..1) for a phase step dt. */
inline float polyBlep (float t, float dt) noexcept
{
    if (t < dt)
    {
        const float u = t / dt;
        return u + u - u * u - 1.0f;
    }

    if (t > 1.0f - dt)
    {
        const float u = (t - 1.0f) / dt;
        return u * u + u + u + 1.0f;
    }

    return 0.0f;
}

/** The band-limited square (+1 then -1) at phase t with phase step dt. */
inline float polyBlepSquare (float t, float dt) noexcept
{
    float t2 = t - 0.5f;
    if (t2 < 0.0f)
        t2 += 1.0f;

    return (t < 0.5f ? 1.0f : -1.0f) + polyBlep (t, dt) - polyBlep (t2, dt);
}

/** x minus its truncation, moved into 0..1 for negative x. Floats of magnitude 2^23 and more are
    whole numbers, so the integer conversion is only needed (and only safe) below that. */
inline float frac (float x) noexcept
{
    const float f = std::abs (x) < 8388608.0f ? x - (float) (int) x : x - std::trunc (x);
    return f < 0.0f ? f + 1.0f : f;
}

/** Wraps a phase in turns into 0 <= phase < 1, even after a step of more than a whole turn.
    Below two turns subtracting one is exact and equals subtracting the floor. */
inline double wrapPhase (double phase) noexcept
{
    if (phase < 1.0)
        return phase;

    return phase < 2.0 ? phase - 1.0 : phase - std::floor (phase);
}

/** Rational soft clipper: +-1 beyond +-4, nearly transparent for small values. */
inline float softClip (float x) noexcept
{
    if (x < -4.0f)
        return -1.0f;

    if (x > 4.0f)
        return 1.0f;

    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}
} // namespace tamborix

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>

/** Four-lane forms of the approximations above for the render loop's passes over runs of
    samples: each lane takes exactly the IEEE operations of the scalar function, in the same order
    (std::min (a, b) is _mm_min_ps (b, a), std::max likewise, so NaN and signed zeros agree too). */
namespace tamborix::lanes
{
/** fastPow2 of each lane. A lane whose bit pattern would not fit a 32-bit integer (an input far
    beyond the range any voice uses) is computed by the scalar function. */
inline __m128 fastPow2 (__m128 p) noexcept
{
    const __m128 offset = _mm_and_ps (_mm_cmplt_ps (p, _mm_setzero_ps()), _mm_set1_ps (1.0f));
    const __m128 c = _mm_max_ps (_mm_set1_ps (-126.0f), p);
    const __m128 z = _mm_add_ps (_mm_sub_ps (c, _mm_cvtepi32_ps (_mm_cvttps_epi32 (c))), offset);
    const __m128 v = _mm_sub_ps (_mm_add_ps (_mm_add_ps (c, _mm_set1_ps (121.274055f)),
                                             _mm_div_ps (_mm_set1_ps (27.728024f), _mm_sub_ps (_mm_set1_ps (4.8425255f), z))),
                                  _mm_mul_ps (z, _mm_set1_ps (1.4901291f)));
    const __m128 t = _mm_mul_ps (v, _mm_set1_ps (8388608.0f));
    __m128 result = _mm_castsi128_ps (_mm_cvttps_epi32 (t));

    const __m128 fits = _mm_and_ps (_mm_cmpge_ps (t, _mm_set1_ps (-2147483648.0f)), _mm_cmplt_ps (t, _mm_set1_ps (2147483648.0f)));
    if (_mm_movemask_ps (fits) != 0xF)
    {
        alignas (16) float in[4], out[4];
        _mm_store_ps (in, p);
        _mm_store_ps (out, result);
        const int mask = _mm_movemask_ps (fits);
        for (int lane = 0; lane < 4; ++lane)
            if (((mask >> lane) & 1) == 0)
                out[lane] = tamborix::fastPow2 (in[lane]);
        result = _mm_load_ps (out);
    }

    return result;
}

inline __m128 fastLog2 (__m128 x) noexcept
{
    const __m128i i = _mm_castps_si128 (x);
    const __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (i, _mm_set1_epi32 (0x7FFFFF)), _mm_set1_epi32 (0x3F000000)));
    // Only lanes of positive x are used, whose bit patterns fit a signed integer.
    const __m128 fi = _mm_cvtepi32_ps (i);
    return _mm_sub_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (fi, _mm_set1_ps (1.1920929e-7f)), _mm_set1_ps (124.22552f)),
                                   _mm_mul_ps (_mm_set1_ps (1.4980303f), m)),
                       _mm_div_ps (_mm_set1_ps (1.72588f), _mm_add_ps (m, _mm_set1_ps (0.35208872f))));
}

inline __m128 fastPow (__m128 x, __m128 y) noexcept
{
    const __m128 positive = _mm_cmpgt_ps (x, _mm_setzero_ps());
    if (_mm_movemask_ps (positive) == 0)
        return _mm_setzero_ps();

    // Non-positive lanes get a harmless base; their result is replaced by 0.
    const __m128 safe = _mm_or_ps (_mm_and_ps (positive, x), _mm_andnot_ps (positive, _mm_set1_ps (1.0f)));
    return _mm_and_ps (positive, fastPow2 (_mm_mul_ps (fastLog2 (safe), y)));
}

inline __m128 fastExp2Coarse (__m128 x) noexcept
{
    x = _mm_min_ps (_mm_set1_ps (128.0f), _mm_max_ps (_mm_set1_ps (-126.0f), x));
    return _mm_castsi128_ps (_mm_cvttps_epi32 (_mm_mul_ps (_mm_add_ps (x, _mm_set1_ps (126.94269561767578f)), _mm_set1_ps (8388608.0f))));
}

inline __m128 fastSin (__m128 x) noexcept
{
    const __m128 upper = _mm_cmpgt_ps (x, _mm_set1_ps (0.5f));
    const __m128 a = _mm_or_ps (_mm_and_ps (upper, _mm_sub_ps (x, _mm_set1_ps (0.5f))), _mm_andnot_ps (upper, x));
    const __m128 s = _mm_or_ps (_mm_and_ps (upper, _mm_set1_ps (-1.0f)), _mm_andnot_ps (upper, _mm_set1_ps (1.0f)));
    const __m128 y = _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (0.5f), a), a);
    return _mm_div_ps (_mm_mul_ps (_mm_mul_ps (y, _mm_set1_ps (64.0f)), s), _mm_sub_ps (_mm_set1_ps (5.0f), _mm_mul_ps (y, _mm_set1_ps (16.0f))));
}

/** frac of each lane: x minus its truncation, plus 1 when negative; a lane of magnitude 2^23 or
    more (or not a number) is a whole number already, x - x as in the scalar form. */
inline __m128 frac (__m128 x) noexcept
{
    const __m128 magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    const __m128 small = _mm_cmplt_ps (magnitude, _mm_set1_ps (8388608.0f));
    const __m128 whole = _mm_or_ps (_mm_and_ps (small, _mm_cvtepi32_ps (_mm_cvttps_epi32 (x))), _mm_andnot_ps (small, x));
    const __m128 f = _mm_sub_ps (x, whole);
    const __m128 negative = _mm_cmplt_ps (f, _mm_setzero_ps());
    return _mm_or_ps (_mm_and_ps (negative, _mm_add_ps (f, _mm_set1_ps (1.0f))), _mm_andnot_ps (negative, f));
}

/** softClip of each lane: the rational part for every lane, the limits beyond +-4. */
inline __m128 softClip (__m128 x) noexcept
{
    const __m128 x2 = _mm_mul_ps (x, x);
    const __m128 rational = _mm_div_ps (_mm_mul_ps (x, _mm_add_ps (x2, _mm_set1_ps (27.0f))),
                                        _mm_add_ps (_mm_mul_ps (_mm_set1_ps (9.0f), x2), _mm_set1_ps (27.0f)));
    const __m128 below = _mm_cmplt_ps (x, _mm_set1_ps (-4.0f));
    const __m128 above = _mm_cmpgt_ps (x, _mm_set1_ps (4.0f));
    const __m128 limits = _mm_or_ps (_mm_and_ps (below, _mm_set1_ps (-1.0f)), _mm_and_ps (above, _mm_set1_ps (1.0f)));
    return _mm_or_ps (_mm_andnot_ps (_mm_or_ps (below, above), rational), limits);
}
} // namespace tamborix::lanes
#endif
