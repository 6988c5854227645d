#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The engine's processor baseline is SSE2, which every x86-64 processor has: the voices work on
// four floats at a time through Float4 below. On a processor with AVX2 the render loop runs a
// second compilation of the same code with eight floats (Float8.h, VoiceRender); there is no
// plain path to keep in step.
#if ! (defined(__SSE2__) || defined(_M_X64))
 #error "The drum engine needs SSE2 (every x86-64 processor has it)."
#endif

#include <emmintrin.h>

// The render loop's second compilation for AVX2 (Float8.h) is built by GCC; a build by another
// compiler (the fuzzers' clang) keeps to the baseline.
#if defined(__GNUC__) && ! defined(__clang__)
 #define TAMBORIX_WIDE_VECTORS 1
#else
 #define TAMBORIX_WIDE_VECTORS 0
#endif

/** Four floats as one value, with exactly the operations the DSP primitives are written in.

    Every primitive is one template over float and Float4: the voices run it four samples (or four
    channels) at a time, the tests and the per-sample reference run it on plain floats, and both
    give the same bits lane for lane. For that, each operation here does per lane exactly what its
    float overload below does:
    - min (a, b) and max (a, b) are std::min and std::max, (b < a ? b : a) and (a < b ? b : a):
      with a NaN or two zeros of opposite sign the operand order decides the result, so it is fixed
      here once (SSE's own min and max take their operands the other way round);
    - select (mask, a, b) is mask ? a : b;
    - the conversions to integers truncate as the processor does, a value outside the integer's
      range giving its lowest value (on plain floats too, where C++ leaves it undefined). */
namespace tamborix
{
#if defined(__GNUC__)
 #define TAMBORIX_LANES inline __attribute__ ((always_inline))
#else
 #define TAMBORIX_LANES inline
#endif

/** The result of comparing two Float4: all bits set in the lanes where it holds. */
struct Mask4
{
    __m128 bits;
};

TAMBORIX_LANES Mask4 operator| (Mask4 a, Mask4 b) noexcept { return { _mm_or_ps (a.bits, b.bits) }; }
TAMBORIX_LANES bool any (Mask4 m) noexcept { return _mm_movemask_ps (m.bits) != 0; }
TAMBORIX_LANES bool any (bool b) noexcept { return b; }

struct Float4
{
    static constexpr int size = 4;

    __m128 v;

    TAMBORIX_LANES Float4() noexcept : v (_mm_setzero_ps()) {}
    TAMBORIX_LANES Float4 (float x) noexcept : v (_mm_set1_ps (x)) {}  // NOLINT: a constant in an expression is every lane's
    TAMBORIX_LANES Float4 (float a, float b, float c, float d) noexcept : v (_mm_setr_ps (a, b, c, d)) {}
    TAMBORIX_LANES explicit Float4 (__m128 x) noexcept : v (x) {}

    /** p must be 16-byte aligned. */
    static TAMBORIX_LANES Float4 load (const float* p) noexcept { return Float4 (_mm_load_ps (p)); }
    static TAMBORIX_LANES Float4 loadUnaligned (const float* p) noexcept { return Float4 (_mm_loadu_ps (p)); }
    TAMBORIX_LANES void store (float* p) const noexcept { _mm_store_ps (p, v); }
    TAMBORIX_LANES void storeUnaligned (float* p) const noexcept { _mm_storeu_ps (p, v); }

    /** The lanes' values in order. */
    TAMBORIX_LANES void storeLanes (float (&lanes)[4]) const noexcept { _mm_storeu_ps (lanes, v); }
};

TAMBORIX_LANES Float4 operator+ (Float4 a, Float4 b) noexcept { return Float4 (_mm_add_ps (a.v, b.v)); }
TAMBORIX_LANES Float4 operator- (Float4 a, Float4 b) noexcept { return Float4 (_mm_sub_ps (a.v, b.v)); }
TAMBORIX_LANES Float4 operator* (Float4 a, Float4 b) noexcept { return Float4 (_mm_mul_ps (a.v, b.v)); }
TAMBORIX_LANES Float4 operator/ (Float4 a, Float4 b) noexcept { return Float4 (_mm_div_ps (a.v, b.v)); }

TAMBORIX_LANES Mask4 operator< (Float4 a, Float4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
TAMBORIX_LANES Mask4 operator<= (Float4 a, Float4 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
TAMBORIX_LANES Mask4 operator> (Float4 a, Float4 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
TAMBORIX_LANES Mask4 operator>= (Float4 a, Float4 b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
TAMBORIX_LANES Mask4 operator== (Float4 a, Float4 b) noexcept { return { _mm_cmpeq_ps (a.v, b.v) }; }

TAMBORIX_LANES Float4 select (Mask4 m, Float4 a, Float4 b) noexcept
{
    return Float4 (_mm_or_ps (_mm_and_ps (m.bits, a.v), _mm_andnot_ps (m.bits, b.v)));
}

TAMBORIX_LANES Float4 min (Float4 a, Float4 b) noexcept { return Float4 (_mm_min_ps (b.v, a.v)); }
TAMBORIX_LANES Float4 max (Float4 a, Float4 b) noexcept { return Float4 (_mm_max_ps (b.v, a.v)); }
/** Lanes 0 and 2 of a, then lanes 0 and 2 of b; and the odd lanes likewise. */
TAMBORIX_LANES Float4 evenLanes (Float4 a, Float4 b) noexcept { return Float4 (_mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0))); }
TAMBORIX_LANES Float4 oddLanes (Float4 a, Float4 b) noexcept { return Float4 (_mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1))); }
TAMBORIX_LANES Float4 abs (Float4 x) noexcept { return Float4 (_mm_and_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)))); }

// The same operations on plain floats.
TAMBORIX_LANES float select (bool m, float a, float b) noexcept { return m ? a : b; }
TAMBORIX_LANES float min (float a, float b) noexcept { return std::min (a, b); }
TAMBORIX_LANES float max (float a, float b) noexcept { return std::max (a, b); }
TAMBORIX_LANES float abs (float x) noexcept { return std::abs (x); }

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

/** x truncated toward zero to a 32-bit integer and back to float. */
TAMBORIX_LANES float truncateThroughInt32 (float x) noexcept { return (float) _mm_cvttss_si32 (_mm_set_ss (x)); }
TAMBORIX_LANES Float4 truncateThroughInt32 (Float4 x) noexcept { return Float4 (_mm_cvtepi32_ps (_mm_cvttps_epi32 (x.v))); }

/** Two doubles as one value, for the phase accumulators that run in double precision. */
struct Double2
{
    __m128d v;

    TAMBORIX_LANES Double2 (double x) noexcept : v (_mm_set1_pd (x)) {}  // NOLINT: as Float4's
    TAMBORIX_LANES explicit Double2 (__m128d x) noexcept : v (x) {}

    /** p must be 16-byte aligned. */
    static TAMBORIX_LANES Double2 load (const double* p) noexcept { return Double2 (_mm_load_pd (p)); }
    TAMBORIX_LANES void store (double* p) const noexcept { _mm_store_pd (p, v); }

    /** Both lanes rounded to float into p[0] and p[1]. */
    TAMBORIX_LANES void storeRounded (float* p) const noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), _mm_cvtpd_ps (v)); }
};

struct Mask2
{
    __m128d bits;
};

TAMBORIX_LANES Double2 operator+ (Double2 a, Double2 b) noexcept { return Double2 (_mm_add_pd (a.v, b.v)); }
TAMBORIX_LANES Double2 operator- (Double2 a, Double2 b) noexcept { return Double2 (_mm_sub_pd (a.v, b.v)); }
TAMBORIX_LANES Double2 operator/ (Double2 a, Double2 b) noexcept { return Double2 (_mm_div_pd (a.v, b.v)); }
TAMBORIX_LANES Mask2 operator>= (Double2 a, Double2 b) noexcept { return { _mm_cmpge_pd (a.v, b.v) }; }
TAMBORIX_LANES Mask2 operator| (Mask2 a, Mask2 b) noexcept { return { _mm_or_pd (a.bits, b.bits) }; }
TAMBORIX_LANES bool any (Mask2 m) noexcept { return _mm_movemask_pd (m.bits) != 0; }

TAMBORIX_LANES Double2 select (Mask2 m, Double2 a, Double2 b) noexcept
{
    return Double2 (_mm_or_pd (_mm_and_pd (m.bits, a.v), _mm_andnot_pd (m.bits, b.v)));
}

/** Lanes 0 and 1, and lanes 2 and 3, of x as doubles. */
TAMBORIX_LANES Double2 lowLanes (Float4 x) noexcept { return Double2 (_mm_cvtps_pd (x.v)); }
TAMBORIX_LANES Double2 highLanes (Float4 x) noexcept { return Double2 (_mm_cvtps_pd (_mm_movehl_ps (x.v, x.v))); }

/** The float whose bit pattern is x truncated toward zero to a 32-bit integer. */
TAMBORIX_LANES float bitsOfInt32Truncation (float x) noexcept
{
    return floatFromBits ((std::uint32_t) _mm_cvttss_si32 (_mm_set_ss (x)));
}

TAMBORIX_LANES Float4 bitsOfInt32Truncation (Float4 x) noexcept { return Float4 (_mm_castsi128_ps (_mm_cvttps_epi32 (x.v))); }

/** The float whose bit pattern is the low 32 bits of x truncated toward zero to a 64-bit integer. */
TAMBORIX_LANES float bitsOfInt64Truncation (float x) noexcept
{
    return floatFromBits ((std::uint32_t) _mm_cvttss_si64 (_mm_set_ss (x)));
}

inline Float4 bitsOfInt64Truncation (Float4 x) noexcept
{
    // Four 32-bit truncations give the same bits wherever the value fits 32 bits; a lane beyond
    // (far outside any range the voices use) takes the 64-bit conversion on its own.
    Float4 result (_mm_castsi128_ps (_mm_cvttps_epi32 (x.v)));
    const int fitting = _mm_movemask_ps (_mm_and_ps (_mm_cmpge_ps (x.v, _mm_set1_ps (-2147483648.0f)),
                                                     _mm_cmplt_ps (x.v, _mm_set1_ps (2147483648.0f))));

    if (fitting != 0xF)
    {
        float in[4], out[4];
        x.storeLanes (in);
        result.storeLanes (out);
        for (int lane = 0; lane < 4; ++lane)
            if (((fitting >> lane) & 1) == 0)
                out[lane] = bitsOfInt64Truncation (in[lane]);
        result = Float4::loadUnaligned (out);
    }

    return result;
}

/** The bit pattern of x, read as a signed 32-bit integer, converted to float (for x > 0 the same
    as reading it unsigned). */
TAMBORIX_LANES float bitPatternAsNumber (float x) noexcept { return (float) (std::int32_t) bitsFromFloat (x); }
TAMBORIX_LANES Float4 bitPatternAsNumber (Float4 x) noexcept { return Float4 (_mm_cvtepi32_ps (_mm_castps_si128 (x.v))); }

/** x's mantissa with the exponent of 0.5: a value in 0.5 .. 1. */
TAMBORIX_LANES float mantissaInHalfToOne (float x) noexcept { return floatFromBits ((bitsFromFloat (x) & 0x7FFFFFu) | 0x3F000000u); }

TAMBORIX_LANES Float4 mantissaInHalfToOne (Float4 x) noexcept
{
    const __m128i bits = _mm_castps_si128 (x.v);
    return Float4 (_mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x7FFFFF)), _mm_set1_epi32 (0x3F000000))));
}
} // namespace tamborix
