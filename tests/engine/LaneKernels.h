#pragma once

#include "engine/FastMath.h"
#include "engine/TrhPartials.h"

#include <vector>

/** The lane tests' code on one vector of the width that a compilation of LaneKernels.cpp uses:
    four floats in the baseline's, eight in the one for AVX2 (LaneKernelsAvx2.cpp). */
struct LaneKernels
{
    int width;
    /** Primitive number which (see primitive) of x's lanes and second's; out holds width values. */
    void (*primitive) (int which, const float* x, const float* second, float* out) noexcept;
    /** min, max and select of a and b (with a < b) in out[0..2], as lane 0 gives them. */
    void (*minMaxSelect) (float a, float b, float (&out)[3]) noexcept;
    void (*trhShape) (const TrhPartials::Trace& trace, const float* modulation, float* out, int n) noexcept;
};

namespace laneKernels
{
inline namespace TAMBORIX_ISA
{
/** The primitives of the lane tests by index, on float or a Lanes type alike. */
template <typename T>
TAMBORIX_LANES T primitive (int which, T x, T second) noexcept
{
    using namespace tamborix;

    switch (which)
    {
        case 0: return fastPow2 (x);
        case 1: return fastPow (x, second);
        case 2: return fastExp2Coarse (x);
        case 3: return softClip (x);
        case 4: return frac (x);
        case 5: return fastSin (frac (x));
        case 6: return triangle (frac (x));
        case 7: return polyBlepSaw (frac (x), second);
        default: return polyBlepSquare (frac (x), second);
    }
}
} // namespace TAMBORIX_ISA

namespace isa_sse2
{
extern const LaneKernels kernels;
}

namespace isa_avx2
{
extern const LaneKernels kernels;
}
} // namespace laneKernels
