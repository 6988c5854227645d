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
