/*
 * Builds one LaneKernels table for the vector width of this compilation: Float8 under
 * TAMBORIX_COMPILING_FOR_AVX2 and Float4 otherwise. Each entry loads the lanes, runs the shared
 * primitive, min/max/select or TrhPartials::shape on them, and stores the result.
 */
#include "LaneKernels.h"

namespace laneKernels::TAMBORIX_ISA
{
namespace
{
#if defined(TAMBORIX_COMPILING_FOR_AVX2)
using Wide = tamborix::Float8;
#else
using Wide = tamborix::Float4;
#endif

void primitiveOnLanes (int which, const float* x, const float* second, float* out) noexcept
{
    primitive (which, Wide::loadUnaligned (x), Wide::loadUnaligned (second)).storeUnaligned (out);
}

void minMaxSelect (float a, float b, float (&out)[3]) noexcept
{
    const Wide x (a), y (b);
    out[0] = min (x, y)[0];
    out[1] = max (x, y)[0];
    // Because a < b, the mask x < y is true in every lane, so select gives x and out[2] should
    // equal a.
    out[2] = select (x < y, x, y)[0];
}

void trhShape (const TrhPartials::Trace& trace, const float* modulation, float* out, int n) noexcept
{
    TrhPartials::shape<Wide> (trace, modulation, out, n);
}
} // namespace

// Wide::size becomes width, which tells callers how many floats primitive reads from x and second
// and writes to out.
const LaneKernels kernels { Wide::size, &primitiveOnLanes, &minMaxSelect, &trhShape };
} // namespace laneKernels::TAMBORIX_ISA
