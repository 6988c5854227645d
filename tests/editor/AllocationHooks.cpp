// The allocation counter of the engine tests, so that the pads' audio-thread listener can be
// checked the same way as processBlock.
#include "tests/engine/AllocationCounter.cpp"
