#pragma once

#include "Lanes.h"

#include <cmath>

/** The per-sample approximations the voices use in place of library calls. Each is written once,
    as a template over float and the Lanes types (Float4, Float8: a vector of samples side by
    side), so the voices' vector passes and a plain per-sample loop compute the same bits. All are
    pure and single-precision; their exact arithmetic is part of the instrument's sound, so the
    constants and the order of operations must not be "simplified". */
namespace tamborix
{
inline namespace TAMBORIX_ISA
{
/** Placed in the body of a short copy or clear loop, keeps the compiler from replacing the loop
    with a library call or a string instruction: their start-up costs a run of a few samples more
    than the samples themselves. */
inline void keepLoopAsWritten() noexcept
{
    asm volatile ("" ::: "memory");
}

/** Zeros n samples. A short run is cleared in place, four at a time: a library call would cost a
    run of a few samples more than its samples do. */
inline void clearSamples (float* samples, int n) noexcept
{
    if (n >= 32)
    {
        std::memset (samples, 0, sizeof (float) * (size_t) n);
        return;
    }

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 (0.0f).storeUnaligned (samples + i);
        keepLoopAsWritten();
    }

    for (; i < n; ++i)
    {
        samples[i] = 0.0f;
        keepLoopAsWritten();
    }
}

/** sin (2 pi x) for a phase 0 <= x < 1 (Bhaskara's rational sine on each half period).
    Exact at 0, 1/4, 1/2 and 3/4; largest error about 0.0016. */
template <typename T>
TAMBORIX_LANES T fastSin (T x) noexcept
{
    // Subtracting 0 in the lower half leaves x as it is (-0 and NaN too).
    const auto upper = x > T (0.5f);
    const T a = x - select (upper, T (0.5f), T (0.0f));
    const T s = select (upper, T (-1.0f), T (1.0f));
    const T y = (0.5f - a) * a;
    return (y * 64.0f * s) / (5.0f - y * 16.0f);
}

/** 2^p with a relative error below about 7e-5; exact at 0 and 1, 2^-126 below -126. */
template <typename T>
TAMBORIX_LANES T fastPow2 (T p) noexcept
{
    const T offset = select (p < T (0.0f), T (1.0f), T (0.0f));
    const T c = max (p, T (-126.0f));
    const T z = (c - truncateThroughInt32 (c)) + offset;
    const T v = (c + 121.274055f) + 27.728024f / (4.8425255f - z) - z * 1.4901291f;
    return bitsOfInt64Truncation (v * 8388608.0f);
}

/** log2 (x) for x > 0, from the float's exponent and a rational fit of its mantissa. */
template <typename T>
TAMBORIX_LANES T fastLog2 (T x) noexcept
{
    const T m = mantissaInHalfToOne (x);
    return bitPatternAsNumber (x) * 1.1920929e-7f - 124.22552f - 1.4980303f * m - 1.72588f / (m + 0.35208872f);
}

/** x^y for x > 0; 0 for x <= 0 (which the envelope shaping relies on). */
template <typename T>
TAMBORIX_LANES T fastPow (T x, T y) noexcept
{
    const auto positive = x > T (0.0f);
    if (! any (positive))
        return T (0.0f);

    // A non-positive lane gets a harmless base; its result is replaced by 0.
    const T base = select (positive, x, T (1.0f));
    return select (positive, fastPow2 (fastLog2 (base) * y), T (0.0f));
}

/** A coarse 2^x straight from the exponent bits, about 3 % low at whole numbers; cheap enough to
    move a filter cutoff every sample. The input is held inside the exponent range so the
    conversion can never overflow. */
template <typename T>
TAMBORIX_LANES T fastExp2Coarse (T x) noexcept
{
    x = min (max (x, T (-126.0f)), T (128.0f));
    return bitsOfInt32Truncation ((x + 126.94269561767578f) * 8388608.0f);
}

/** The two-sample PolyBLEP residual at phase t (0..1) for a phase step dt, where t lies within
    one step of the edge (rising: just after it, falling: just before it); 0 elsewhere. */
template <typename T, typename Mask>
TAMBORIX_LANES T polyBlepNearEdge (T t, T dt, Mask rising, Mask falling) noexcept
{
    // One division serves both sides: t / dt after the edge, (t - 1) / dt before it (t - 0 is t).
    const T u = (t - select (rising, T (0.0f), T (1.0f))) / dt;
    return select (rising, u + u - u * u - 1.0f, select (falling, u * u + u + u + 1.0f, T (0.0f)));
}

/** The two-sample PolyBLEP residual at phase t (0..1) for a phase step dt. */
template <typename T>
TAMBORIX_LANES T polyBlep (T t, T dt) noexcept
{
    const auto rising = t < dt;
    const auto falling = t > 1.0f - dt;
    if (! any (rising | falling))
        return T (0.0f);

    return polyBlepNearEdge (t, dt, rising, falling);
}

/** The band-limited square (+1 then -1) at phase t with phase step dt. */
template <typename T>
TAMBORIX_LANES T polyBlepSquare (T t, T dt) noexcept
{
    // t - 1/2 moved into 0..1. Adding the 0 where it needs no move leaves it as it is: a
    // difference is never -0, and a NaN stays the NaN it was.
    T t2 = t - 0.5f;
    t2 = t2 + select (t2 < T (0.0f), T (1.0f), T (0.0f));
    const T naive = select (t < T (0.5f), T (1.0f), T (-1.0f));

    // Away from an edge its residual is 0, and adding or subtracting 0 leaves the value as it is
    // (naive is +-1, never -0), so a residual is only worked out where some lane is near its edge.
    const auto rising = t < dt, falling = t > 1.0f - dt;
    const auto rising2 = t2 < dt, falling2 = t2 > 1.0f - dt;
    T value = naive;
    if (any (rising | falling))
        value = value + polyBlepNearEdge (t, dt, rising, falling);
    if (any (rising2 | falling2))
        value = value - polyBlepNearEdge (t2, dt, rising2, falling2);
    return value;
}

/** The band-limited saw (-1 rising to +1) at phase t with phase step dt. */
template <typename T>
TAMBORIX_LANES T polyBlepSaw (T t, T dt) noexcept
{
    return 2.0f * t - 1.0f - polyBlep (t, dt);
}

/** The plain triangle at phase t: -1 at 0, +1 at 1/2. */
template <typename T>
TAMBORIX_LANES T triangle (T t) noexcept
{
    return select (t <= T (0.5f), 4.0f * t - 1.0f, (1.0f - t) * 4.0f - 1.0f);
}

/** x minus its truncation, moved into 0..1 for negative x. Floats of magnitude 2^23 and more (and
    infinities and NaN) are whole numbers already, and beyond the integer conversion's range. */
template <typename T>
TAMBORIX_LANES T frac (T x) noexcept
{
    const T whole = select (abs (x) < T (8388608.0f), truncateThroughInt32 (x), x);
    const T f = x - whole;
    return select (f < T (0.0f), f + 1.0f, f);
}

/** Wraps a phase in turns into 0 <= phase < 1, even after a step of more than a whole turn.
    Below two turns subtracting one is exact and equals subtracting the floor. */
TAMBORIX_LANES double wrapPhase (double phase) noexcept
{
    if (phase < 1.0)
        return phase;

    return phase < 2.0 ? phase - 1.0 : phase - std::floor (phase);
}

/** wrapPhase on each of two phases. Below two turns it subtracts one at most, both lanes at once. */
TAMBORIX_LANES Double2 wrapPhase (Double2 phase) noexcept
{
    if (any (phase >= 2.0))
        return Double2 (wrapPhase (phase[0]), wrapPhase (phase[1]));

    return phase - select (phase >= 1.0, Double2 (1.0), Double2 (0.0));
}

/** Rational soft clipper: +-1 beyond +-4, nearly transparent for small values. */
template <typename T>
TAMBORIX_LANES T softClip (T x) noexcept
{
    const T x2 = x * x;
    const T rational = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    return select (x < T (-4.0f), T (-1.0f), select (x > T (4.0f), T (1.0f), rational));
}
} // namespace TAMBORIX_ISA

/** The frequency of the sample before, so that a phase step is worked out only when it changes.
    (A plain value that the compilations share: outside the instruction set's namespace.) */
struct LastFrequency
{
    float value = 0.0f;
    bool known = false;

    /** Remembers f; true when it differs from the frequency before (or none is known yet). */
    TAMBORIX_LANES bool changesTo (float f) noexcept
    {
        if (known && f == value)
            return false;

        value = f;
        known = true;
        return true;
    }
};
} // namespace tamborix
