// The lane tests' code compiled for AVX2 (the build gives this file -mavx2).
#include "LaneKernels.cpp"
