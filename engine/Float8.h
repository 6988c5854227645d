#pragma once

#include "Float4.h"

#if TAMBORIX_WIDE_VECTORS

/** Eight floats as one value, with the operations of Float4, for the voices' passes on processors
    with AVX2 (see VoiceRender). Each operation does per lane exactly what Float4's does, so a
    primitive instantiated for Float8 gives Float4's bits lane for lane.

    The type itself is the compiler's generic vector, so it can be named anywhere, but its
    operations are meant for code compiled for AVX2 (a function with the target attribute and
    everything inlined into it): the few that need a particular instruction name AVX builtins,
    which the compiler refuses to build into a function compiled for the baseline. */

// The builtins below are declared once an AVX2 target has been named; nothing else is compiled
// for it here.
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC pop_options

namespace tamborix
{
using Floats8 = float __attribute__ ((vector_size (32)));
using Ints8 = std::int32_t __attribute__ ((vector_size (32)));
using UnalignedFloats8 = float __attribute__ ((vector_size (32), aligned (4)));

/** The result of comparing two Float8: all bits set in the lanes where it holds. */
struct Mask8
{
    Ints8 bits;
};

TAMBORIX_LANES Mask8 operator| (Mask8 a, Mask8 b) noexcept { return { a.bits | b.bits }; }
TAMBORIX_LANES bool any (Mask8 m) noexcept { return __builtin_ia32_movmskps256 ((Floats8) m.bits) != 0; }

struct Float8
{
    static constexpr int size = 8;

    Floats8 v;

    TAMBORIX_LANES Float8() noexcept : v (Floats8 {}) {}
    TAMBORIX_LANES Float8 (float x) noexcept : v (Floats8 { x, x, x, x, x, x, x, x }) {}  // NOLINT: as Float4's
    TAMBORIX_LANES explicit Float8 (Floats8 x) noexcept : v (x) {}

    static TAMBORIX_LANES Float8 load (const float* p) noexcept { return Float8 (*reinterpret_cast<const UnalignedFloats8*> (p)); }
    TAMBORIX_LANES void store (float* p) const noexcept { *reinterpret_cast<UnalignedFloats8*> (p) = v; }
};

TAMBORIX_LANES Float8 operator+ (Float8 a, Float8 b) noexcept { return Float8 (a.v + b.v); }
TAMBORIX_LANES Float8 operator- (Float8 a, Float8 b) noexcept { return Float8 (a.v - b.v); }
TAMBORIX_LANES Float8 operator* (Float8 a, Float8 b) noexcept { return Float8 (a.v * b.v); }
TAMBORIX_LANES Float8 operator/ (Float8 a, Float8 b) noexcept { return Float8 (a.v / b.v); }

TAMBORIX_LANES Mask8 operator< (Float8 a, Float8 b) noexcept { return { a.v < b.v }; }
TAMBORIX_LANES Mask8 operator<= (Float8 a, Float8 b) noexcept { return { a.v <= b.v }; }
TAMBORIX_LANES Mask8 operator> (Float8 a, Float8 b) noexcept { return { a.v > b.v }; }
TAMBORIX_LANES Mask8 operator>= (Float8 a, Float8 b) noexcept { return { a.v >= b.v }; }
TAMBORIX_LANES Mask8 operator== (Float8 a, Float8 b) noexcept { return { a.v == b.v }; }

TAMBORIX_LANES Float8 select (Mask8 m, Float8 a, Float8 b) noexcept { return Float8 (m.bits ? a.v : b.v); }
TAMBORIX_LANES Float8 min (Float8 a, Float8 b) noexcept { return Float8 (b.v < a.v ? b.v : a.v); }
TAMBORIX_LANES Float8 max (Float8 a, Float8 b) noexcept { return Float8 (a.v < b.v ? b.v : a.v); }
TAMBORIX_LANES Float8 abs (Float8 x) noexcept { return Float8 ((Floats8) ((Ints8) x.v & 0x7fffffff)); }

/** The even lanes of a, then those of b; and the odd lanes likewise. */
TAMBORIX_LANES Float8 evenLanes (Float8 a, Float8 b) noexcept { return Float8 (__builtin_shufflevector (a.v, b.v, 0, 2, 4, 6, 8, 10, 12, 14)); }
TAMBORIX_LANES Float8 oddLanes (Float8 a, Float8 b) noexcept { return Float8 (__builtin_shufflevector (a.v, b.v, 1, 3, 5, 7, 9, 11, 13, 15)); }

TAMBORIX_LANES Float8 truncateThroughInt32 (Float8 x) noexcept
{
    return Float8 (__builtin_ia32_cvtdq2ps256 (__builtin_ia32_cvttps2dq256 (x.v)));
}

TAMBORIX_LANES Float8 bitsOfInt32Truncation (Float8 x) noexcept { return Float8 ((Floats8) __builtin_ia32_cvttps2dq256 (x.v)); }

TAMBORIX_LANES Float8 bitsOfInt64Truncation (Float8 x) noexcept
{
    // As Float4's: eight 32-bit truncations, and the 64-bit conversion for a lane beyond them.
    Float8 result = bitsOfInt32Truncation (x);
    const Mask8 fitting { (x.v >= -2147483648.0f) & (x.v < 2147483648.0f) };

    if (__builtin_ia32_movmskps256 ((Floats8) fitting.bits) != 0xFF)
    {
        for (int lane = 0; lane < 8; ++lane)
            if (fitting.bits[lane] == 0)
                result.v[lane] = bitsOfInt64Truncation (x.v[lane]);
    }

    return result;
}

TAMBORIX_LANES Float8 bitPatternAsNumber (Float8 x) noexcept { return Float8 (__builtin_ia32_cvtdq2ps256 ((Ints8) x.v)); }

TAMBORIX_LANES Float8 mantissaInHalfToOne (Float8 x) noexcept
{
    return Float8 ((Floats8) (((Ints8) x.v & 0x7FFFFF) | 0x3F000000));
}
} // namespace tamborix
#endif
