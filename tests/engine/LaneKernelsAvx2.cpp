// The lane tests' code compiled for AVX2 (the build compiles this file as the render loop's AVX2
// compilation: -mavx2 and TAMBORIX_COMPILING_FOR_AVX2).
#include "LaneKernels.cpp"
