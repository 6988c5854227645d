#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include <immintrin.h>

// The engine's processor baseline is SSE2, which every x86-64 processor has. The render loop
// (VoiceRender.cpp) is compiled a second time for AVX2 and chosen at run time; there is no plain
// path to keep in step.
#if ! defined(__SSE2__)
 #error "The drum engine needs SSE2 (every x86-64 processor has it)."
#endif

// The instruction set of this compilation. Every function and template of the DSP layer lives in
// an inline namespace named after it, so a copy the compiler makes of one of them for AVX2 carries
// another name than the baseline's, and the linker can never give the baseline's callers code
// built for AVX2 (the build checks that the AVX2 object defines nothing outside it).
// The build marks the AVX2 compilations itself (TAMBORIX_COMPILING_FOR_AVX2, with -mavx2): a
// compiler given a newer x86-64 level defines __AVX2__ in every file, and the baseline's objects
// must stay the baseline's, so that the program still links and chooses at run time.
#if defined(TAMBORIX_COMPILING_FOR_AVX2)
 #if ! defined(__AVX2__)
  #error "The AVX2 compilation needs the compiler's AVX2 instructions (-mavx2)."
 #endif
 #define TAMBORIX_ISA isa_avx2
#else
 #define TAMBORIX_ISA isa_sse2
#endif

// The DSP layer's small functions are always inlined: the render loop is one function per
// compilation, and a call of one of them would cost more than its work.
#define TAMBORIX_LANES inline __attribute__ ((always_inline))

/** Lanes<Scalar, N>: N floats (or doubles) as one value, with exactly the operations the DSP
    primitives are written in, written once for every width on the compiler's generic vectors:
    Float4 (SSE2, the baseline), Float8 (AVX2: in the compilation for it only) and Double2.

    Every primitive is one template over float and a Lanes type: the voices run it a vector of
    samples (or four channels) at a time, the tests and the per-sample reference run it on plain
    floats, and both give the same bits lane for lane. For that, each operation here does per lane
    exactly what its float overload below does:
    - load and store need a pointer aligned to the vector's size; loadUnaligned and storeUnaligned
      take any;
    - min (a, b) and max (a, b) are std::min and std::max, (b < a ? b : a) and (a < b ? b : a):
      with a NaN or two zeros of opposite sign the operand order decides the result;
    - select (mask, a, b) is mask ? a : b;
    - the conversions to integers truncate as the processor does, a value outside the integer's
      range giving its lowest value (on plain floats too, where C++ leaves it undefined).
    The few operations that need one particular instruction (those conversions and any) name it
    in one place each, laneInstructions below. */
namespace tamborix
{
inline namespace TAMBORIX_ISA
{
/** The compiler's vector of N Scalars, the vector of integers as wide that a comparison of two
    gives, and the vector as read from an array (aligned to its size, or not). */
template <typename Scalar, int N>
struct LaneTypes
{
    static constexpr std::size_t bytes = N * sizeof (Scalar);
    static_assert (bytes == 16 || bytes == 32, "a vector is 16 or 32 bytes");
    using Integer = std::conditional_t<sizeof (Scalar) == 4, std::int32_t, std::int64_t>;

    typedef Scalar Vector __attribute__ ((vector_size (bytes)));
    typedef Integer Bits __attribute__ ((vector_size (bytes)));
    typedef Scalar InMemory __attribute__ ((vector_size (bytes), may_alias));
    typedef Scalar InMemoryUnaligned __attribute__ ((vector_size (bytes), may_alias, aligned (alignof (Scalar))));
};

/** The instructions the generic vectors cannot express. */
namespace laneInstructions
{
/** One bit per lane: set where the lane's sign bit is (where a comparison held). */
template <typename Bits>
TAMBORIX_LANES int signBits (Bits bits) noexcept
{
    if constexpr (sizeof (bits) == 32)
        return _mm256_movemask_ps ((__m256) bits);
    else if constexpr (sizeof (bits[0]) == 8)
        return _mm_movemask_pd ((__m128d) bits);
    else
        return _mm_movemask_ps ((__m128) bits);
}

/** Each float truncated toward zero to a 32-bit integer, 0x80000000 where it does not fit. */
template <typename Bits, typename Vector>
TAMBORIX_LANES Bits truncateToInt32 (Vector v) noexcept
{
    if constexpr (sizeof (v) == 32)
        return (Bits) _mm256_cvttps_epi32 ((__m256) v);
    else
        return (Bits) _mm_cvttps_epi32 ((__m128) v);
}
} // namespace laneInstructions

/** The result of comparing two Lanes: all bits set in the lanes where it holds. */
template <typename Scalar, int N>
struct LaneMask
{
    typename LaneTypes<Scalar, N>::Bits bits;

    friend TAMBORIX_LANES LaneMask operator| (LaneMask a, LaneMask b) noexcept { return { a.bits | b.bits }; }
    friend TAMBORIX_LANES LaneMask operator& (LaneMask a, LaneMask b) noexcept { return { a.bits & b.bits }; }

    /** One bit per lane, set where the mask holds. */
    TAMBORIX_LANES int laneBits() const noexcept { return laneInstructions::signBits (bits); }
};

template <typename Scalar, int N>
TAMBORIX_LANES bool any (LaneMask<Scalar, N> m) noexcept { return m.laneBits() != 0; }

template <typename Scalar, int N>
TAMBORIX_LANES bool all (LaneMask<Scalar, N> m) noexcept { return m.laneBits() == (1 << N) - 1; }

TAMBORIX_LANES bool any (bool b) noexcept { return b; }

template <typename Scalar, int N>
struct Lanes
{
    static constexpr int size = N;
    using Vector = typename LaneTypes<Scalar, N>::Vector;
    using Bits = typename LaneTypes<Scalar, N>::Bits;
    using Mask = LaneMask<Scalar, N>;
    using InMemory = typename LaneTypes<Scalar, N>::InMemory;
    using InMemoryUnaligned = typename LaneTypes<Scalar, N>::InMemoryUnaligned;

    Vector v;

    TAMBORIX_LANES Lanes() noexcept : v (Vector {}) {}
    TAMBORIX_LANES Lanes (Scalar x) noexcept : v (broadcast (x, std::make_integer_sequence<int, N> {})) {}  // NOLINT: a constant in an expression is every lane's
    TAMBORIX_LANES explicit Lanes (Vector x) noexcept : v (x) {}

    /** The lanes' values in order, one per lane. */
    template <typename... Values, typename = std::enable_if_t<sizeof...(Values) == N - 1>>
    TAMBORIX_LANES Lanes (Scalar first, Values... rest) noexcept : v (Vector { first, (Scalar) rest... })
    {
    }

    /** p must be aligned to the vector's size. */
    static TAMBORIX_LANES Lanes load (const Scalar* p) noexcept { return Lanes (*reinterpret_cast<const InMemory*> (p)); }
    static TAMBORIX_LANES Lanes loadUnaligned (const Scalar* p) noexcept { return Lanes (*reinterpret_cast<const InMemoryUnaligned*> (p)); }

    /** p must be aligned to the vector's size. */
    TAMBORIX_LANES void store (Scalar* p) const noexcept { *reinterpret_cast<InMemory*> (p) = v; }
    TAMBORIX_LANES void storeUnaligned (Scalar* p) const noexcept { *reinterpret_cast<InMemoryUnaligned*> (p) = v; }
    TAMBORIX_LANES void storeLanes (Scalar (&lanes)[(size_t) N]) const noexcept { storeUnaligned (lanes); }

    TAMBORIX_LANES Scalar operator[] (int lane) const noexcept { return v[lane]; }

    friend TAMBORIX_LANES Lanes operator+ (Lanes a, Lanes b) noexcept { return Lanes (a.v + b.v); }
    friend TAMBORIX_LANES Lanes operator- (Lanes a, Lanes b) noexcept { return Lanes (a.v - b.v); }
    friend TAMBORIX_LANES Lanes operator* (Lanes a, Lanes b) noexcept { return Lanes (a.v * b.v); }
    friend TAMBORIX_LANES Lanes operator/ (Lanes a, Lanes b) noexcept { return Lanes (a.v / b.v); }

    friend TAMBORIX_LANES Mask operator< (Lanes a, Lanes b) noexcept { return { a.v < b.v }; }
    friend TAMBORIX_LANES Mask operator<= (Lanes a, Lanes b) noexcept { return { a.v <= b.v }; }
    friend TAMBORIX_LANES Mask operator> (Lanes a, Lanes b) noexcept { return { a.v > b.v }; }
    friend TAMBORIX_LANES Mask operator>= (Lanes a, Lanes b) noexcept { return { a.v >= b.v }; }
    friend TAMBORIX_LANES Mask operator== (Lanes a, Lanes b) noexcept { return { a.v == b.v }; }


private:
    template <int... lane>
    static TAMBORIX_LANES Vector broadcast (Scalar x, std::integer_sequence<int, lane...>) noexcept
    {
        return Vector { ((void) lane, x)... };
    }
};

template <typename Scalar, int N>
TAMBORIX_LANES Lanes<Scalar, N> select (LaneMask<Scalar, N> m, Lanes<Scalar, N> a, Lanes<Scalar, N> b) noexcept
{
    return Lanes<Scalar, N> (m.bits ? a.v : b.v);
}

template <typename Scalar, int N>
TAMBORIX_LANES Lanes<Scalar, N> min (Lanes<Scalar, N> a, Lanes<Scalar, N> b) noexcept { return Lanes<Scalar, N> (b.v < a.v ? b.v : a.v); }

template <typename Scalar, int N>
TAMBORIX_LANES Lanes<Scalar, N> max (Lanes<Scalar, N> a, Lanes<Scalar, N> b) noexcept { return Lanes<Scalar, N> (a.v < b.v ? b.v : a.v); }

using Float4 = Lanes<float, 4>;
using Double2 = Lanes<double, 2>;
#if defined(TAMBORIX_COMPILING_FOR_AVX2)
using Float8 = Lanes<float, 8>;
#endif

// Operations of float lanes only.

TAMBORIX_LANES float floatFromBits (std::uint32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

TAMBORIX_LANES std::uint32_t bitsFromFloat (float f) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}

template <int N>
TAMBORIX_LANES Lanes<float, N> abs (Lanes<float, N> x) noexcept
{
    using L = Lanes<float, N>;
    return L ((typename L::Vector) ((typename L::Bits) x.v & 0x7fffffff));
}

/** Every second lane of a from lane first (0 or 1), then those of b. */
template <int first, int N, int... lane>
TAMBORIX_LANES Lanes<float, N> everySecondLane (Lanes<float, N> a, Lanes<float, N> b, std::integer_sequence<int, lane...>) noexcept
{
    return Lanes<float, N> (__builtin_shufflevector (a.v, b.v, (2 * lane + first)...));
}

/** The even lanes of a, then those of b; and the odd lanes likewise. */
template <int N>
TAMBORIX_LANES Lanes<float, N> evenLanes (Lanes<float, N> a, Lanes<float, N> b) noexcept
{
    return everySecondLane<0> (a, b, std::make_integer_sequence<int, N> {});
}

template <int N>
TAMBORIX_LANES Lanes<float, N> oddLanes (Lanes<float, N> a, Lanes<float, N> b) noexcept
{
    return everySecondLane<1> (a, b, std::make_integer_sequence<int, N> {});
}

/** x truncated toward zero to a 32-bit integer and back to float. */
TAMBORIX_LANES float truncateThroughInt32 (float x) noexcept { return (float) _mm_cvttss_si32 (_mm_set_ss (x)); }

template <int N>
TAMBORIX_LANES Lanes<float, N> truncateThroughInt32 (Lanes<float, N> x) noexcept
{
    using L = Lanes<float, N>;
    return L (__builtin_convertvector (laneInstructions::truncateToInt32<typename L::Bits> (x.v), typename L::Vector));
}

/** The float whose bit pattern is x truncated toward zero to a 32-bit integer. */
TAMBORIX_LANES float bitsOfInt32Truncation (float x) noexcept
{
    return floatFromBits ((std::uint32_t) _mm_cvttss_si32 (_mm_set_ss (x)));
}

template <int N>
TAMBORIX_LANES Lanes<float, N> bitsOfInt32Truncation (Lanes<float, N> x) noexcept
{
    using L = Lanes<float, N>;
    return L ((typename L::Vector) laneInstructions::truncateToInt32<typename L::Bits> (x.v));
}

/** The float whose bit pattern is the low 32 bits of x truncated toward zero to a 64-bit integer. */
TAMBORIX_LANES float bitsOfInt64Truncation (float x) noexcept
{
    return floatFromBits ((std::uint32_t) _mm_cvttss_si64 (_mm_set_ss (x)));
}

template <int N>
TAMBORIX_LANES Lanes<float, N> bitsOfInt64Truncation (Lanes<float, N> x) noexcept
{
    // 32-bit truncations give the same bits wherever the value fits 32 bits; a lane beyond (far
    // outside any range the voices use) takes the 64-bit conversion on its own.
    Lanes<float, N> result = bitsOfInt32Truncation (x);
    const auto fitting = (x >= -2147483648.0f) & (x < 2147483648.0f);

    if (! all (fitting))
        for (int lane = 0; lane < N; ++lane)
            if (fitting.bits[lane] == 0)
                result.v[lane] = bitsOfInt64Truncation (x.v[lane]);

    return result;
}

/** The bit pattern of x, read as a signed 32-bit integer, converted to float (for x > 0 the same
    as reading it unsigned). */
TAMBORIX_LANES float bitPatternAsNumber (float x) noexcept { return (float) (std::int32_t) bitsFromFloat (x); }

template <int N>
TAMBORIX_LANES Lanes<float, N> bitPatternAsNumber (Lanes<float, N> x) noexcept
{
    using L = Lanes<float, N>;
    return L (__builtin_convertvector ((typename L::Bits) x.v, typename L::Vector));
}

/** x's mantissa with the exponent of 0.5: a value in 0.5 .. 1. */
TAMBORIX_LANES float mantissaInHalfToOne (float x) noexcept { return floatFromBits ((bitsFromFloat (x) & 0x7FFFFFu) | 0x3F000000u); }

template <int N>
TAMBORIX_LANES Lanes<float, N> mantissaInHalfToOne (Lanes<float, N> x) noexcept
{
    using L = Lanes<float, N>;
    return L ((typename L::Vector) (((typename L::Bits) x.v & 0x7FFFFF) | 0x3F000000));
}

/** Lanes 0 and 1, and lanes 2 and 3, of x as doubles. */
TAMBORIX_LANES Double2 lowLanes (Float4 x) noexcept { return Double2 (__builtin_convertvector (__builtin_shufflevector (x.v, x.v, 0, 1), Double2::Vector)); }
TAMBORIX_LANES Double2 highLanes (Float4 x) noexcept { return Double2 (__builtin_convertvector (__builtin_shufflevector (x.v, x.v, 2, 3), Double2::Vector)); }

/** Both lanes of x rounded to float into p[0] and p[1]. */
TAMBORIX_LANES void storeRounded (Double2 x, float* p) noexcept
{
    using Two = float __attribute__ ((vector_size (8)));
    const Two rounded = __builtin_convertvector (x.v, Two);
    std::memcpy (p, &rounded, sizeof (rounded));
}

// The same operations on plain floats.
TAMBORIX_LANES float select (bool m, float a, float b) noexcept { return m ? a : b; }
TAMBORIX_LANES float min (float a, float b) noexcept { return std::min (a, b); }
TAMBORIX_LANES float max (float a, float b) noexcept { return std::max (a, b); }
TAMBORIX_LANES float abs (float x) noexcept { return std::abs (x); }
} // namespace TAMBORIX_ISA
} // namespace tamborix
