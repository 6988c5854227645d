#pragma once

#include "SoundParams.h"
#include "UserSample.h"
#include "VoiceState.h"

/** The render loop of a drum voice. A run of samples is cut into short chunks, and each chunk
    passes through the voice's stages one after the other (pitch, noise, noise envelope,
    oscillator, oscillator envelope, clapper, filter, drive and EQ, gain and pan): a stage that
    depends only on its input runs over the whole chunk, four samples at a time, and only the
    recursions (envelope levels, phases, noise, the filter and EQ states) step sample by sample.
    Every value sees the same floating-point operations in the same order as a sample-by-sample
    loop would give it, so the output is identical bit for bit.

    Audio thread only; works on the voice's state in place, its loops on local copies of the
    values they step. */
namespace VoiceRender
{
/** Adds numSamples of the voice's output to left and right. sample may be nullptr. */
void render (VoiceState& voice, const SoundParams& p, const UserSample* sample, float* left, float* right,
             int numSamples) noexcept;

/** Renders a slot's main voice and its fading tail together, sharing the recursive filters'
    vectors: numSamples of main added to mainLeft and mainRight, and the tail's first tailSamples
    (at most numSamples) added to tailLeft and tailRight. Each voice's output is exactly what
    render gives it alone. */
void renderPair (VoiceState& main, VoiceState& tail, const SoundParams& p, const UserSample* sample,
                 float* mainLeft, float* mainRight, int numSamples,
                 float* tailLeft, float* tailRight, int tailSamples) noexcept;
} // namespace VoiceRender
