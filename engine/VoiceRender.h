#pragma once

#include "SoundParams.h"
#include "TrhPartials.h"
#include "UserSample.h"
#include "VoiceState.h"

/** The render loop of a drum voice. A run of samples is cut into short chunks, and each chunk
    passes through the voice's stages one after the other (pitch, noise, noise envelope,
    oscillator, oscillator envelope, clapper, filter, drive and EQ, gain and pan): a stage that
    depends only on its input runs over the whole chunk, four samples at a time (Float4), or eight
    (Float8) on a processor with AVX2, and only the recursions (envelope levels, phases, noise)
    step sample by sample. From the filter on, the stages run sample by sample with the voice's two
    channels, and a second voice's, as the lanes of one vector. Every value sees the same
    floating-point operations in the same order as a sample-by-sample loop would give it, so the
    output is identical bit for bit.

    Audio thread only; works on the voice's state in place, its loops on local copies of the
    values they step. */
namespace VoiceRender
{
/** Samples per chunk: a multiple of 8, and short, so that little of a call runs outside the
    overlapped loops. */
constexpr int chunkSize = 32;
static_assert (chunkSize <= TrhPartials::maxSamples && chunkSize % 8 == 0);

/** One voice's per-sample arrays for the chunk in hand, padded to whole vectors. Scratch: their
    content means nothing between calls. Held by the voice and zeroed once at its construction
    (zeroing them in every call would cost a short call more than its samples do). Which arrays
    hold what at each stage of a chunk is described with the render pipeline. */
struct Scratch
{
    /** One envelope's per-sample record for the shaping pass: the base of the power, and whether
        it is shaped from the top (all bits set) or not (0), a mask that loads beside the bases. */
    struct EnvelopeTrace
    {
        alignas (32) float base[chunkSize] = {};
        alignas (32) std::int32_t fromTop[chunkSize] = {};
    };

    // Stage 1 (recursions).
    EnvelopeTrace pitchTrace, noiseTrace, oscTrace;
    alignas (32) float noise0[chunkSize] = {};
    alignas (32) float noise1[chunkSize] = {};

    // Stage 2 (filter input): the "TRH" partials. steps and phases.
    TrhPartials::Trace trh;

    // Stage 2 (filter input).
    alignas (32) float pitchEnvelope[chunkSize] = {};
    alignas (32) float frequency[chunkSize] = {};
    alignas (32) float noiseEnvelope[chunkSize] = {};
    alignas (32) float modulation[chunkSize] = {};
    alignas (32) float cutoff[chunkSize] = {};
    alignas (32) float wave[chunkSize] = {};
    alignas (32) float oscEnvelope[chunkSize] = {};
    alignas (32) float oscillatorSteps[chunkSize] = {};  // each sample's phase step, for PolyBLEP
    alignas (32) float clapperDip[chunkSize] = {};  // each sample's dip depth
    alignas (32) float filterFrequency[chunkSize] = {};
    alignas (32) float filterDamping[chunkSize] = {};

    // Stage 2 (filter input): the filter's input.
    alignas (32) float left[chunkSize] = {};
    alignas (32) float right[chunkSize] = {};
};

/** Whether this processor has AVX2, with which the render calls use eight-float vectors. */
bool processorHasWideVectors() noexcept;

/** Lets the render calls use AVX2 where the processor has it (the default), or keeps them to the
    SSE2 baseline. Both give the same bits; the tests check each. */
void allowWideVectors (bool allowed) noexcept;

/** Adds numSamples of the voice's output to left and right. sample may be nullptr. */
void render (VoiceState& voice, Scratch& scratch, const SoundParams& p, const UserSample* sample, float* left,
             float* right, int numSamples) noexcept;

/** Renders two voices together, the second's filter channels beside the first's as the lanes of
    one vector: numSamples of the first added to firstLeft and firstRight, and the second's first
    secondSamples (at most numSamples) added to secondLeft and secondRight. The second is a slot's
    fading tail or another slot's voice, each with its own parameters and sample (either may be
    nullptr); each voice's output is exactly what render gives it alone. */
void renderPair (VoiceState& first, Scratch& firstScratch, const SoundParams& firstParams, const UserSample* firstSample,
                 float* firstLeft, float* firstRight, int numSamples,
                 VoiceState& second, Scratch& secondScratch, const SoundParams& secondParams, const UserSample* secondSample,
                 float* secondLeft, float* secondRight, int secondSamples) noexcept;
} // namespace VoiceRender
