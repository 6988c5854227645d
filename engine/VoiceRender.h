#pragma once

#include "SoundParams.h"
#include "TrhPartials.h"
#include "UserSample.h"
#include "VoiceState.h"

/** The render loop of a drum voice. A run of samples is cut into short chunks, and each chunk
    passes through the voice's three stages (see RenderPipeline in VoiceRender.cpp): the
    recursions (envelope levels, noise), sample by sample; the filter's input (pitch, noise mix,
    oscillator, envelopes, clapper, filter coefficients), a vector of samples at a time: four
    (Float4), or eight (Float8) on a processor with AVX2, with only the phase recursions sample by
    sample; and the filter and output (filter, drive and EQ, gain and pan), sample by sample with
    the voice's two channels, and a second voice's, as the lanes of one vector. Every value sees the same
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

/** One voice's per-sample arrays for the chunk in hand, padded to whole vectors, grouped by the
    stage that writes them (the schedule in VoiceRender.cpp, RenderPipeline, says who reads
    what). Scratch: their content means nothing between calls. Held by the voice and zeroed once
    at its construction (zeroing them in every call would cost a short call more than its samples
    do). */
struct Scratch
{
    /** One envelope's per-sample record for the shaping pass: the base of the power, and whether
        it is shaped from the top (see EnvelopeState::Point). */
    struct EnvelopeTrace
    {
        alignas (32) float base[chunkSize] = {};
        alignas (32) float fromTopAsOne[chunkSize] = {};
    };

    /** Written by stage 1 (recursions), read by stage 2: the envelopes' records and both noise
        sources' filtered values. */
    struct Records
    {
        EnvelopeTrace pitchTrace, noiseTrace, oscTrace;
        alignas (32) float noise0[chunkSize] = {};
        alignas (32) float noise1[chunkSize] = {};
    };

    /** Written by stage 2, read by stage 3 (filter and output): the filter's input and, per
        sample, its coefficients. */
    struct FilterInput
    {
        alignas (32) float left[chunkSize] = {};
        alignas (32) float right[chunkSize] = {};
        alignas (32) float frequency[chunkSize] = {};
        alignas (32) float damping[chunkSize] = {};
    };

    Records records;

    // Written and read within stage 2 (filter input), in this order.
    alignas (32) float pitchEnvelope[chunkSize] = {};  // the shaped pitch envelope
    alignas (32) float frequency[chunkSize] = {};  // the oscillator's frequency, Hz
    alignas (32) float noiseEnvelope[chunkSize] = {};  // the shaped noise envelope
    alignas (32) float modulation[chunkSize] = {};  // the noise's phase modulation of the oscillator
    alignas (32) float cutoff[chunkSize] = {};  // the filter's cutoff, Hz
    TrhPartials::Trace trh;  // the "TRH" partials' phases and steps
    alignas (32) float oscillatorSteps[chunkSize] = {};  // each sample's phase step, for PolyBLEP
    // The oscillator's modulated phases or the sample's playback rates, then the oscillator's
    // (or sample's) values.
    alignas (32) float wave[chunkSize] = {};
    alignas (32) float oscEnvelope[chunkSize] = {};  // the shaped oscillator envelope
    alignas (32) float clapperDip[chunkSize] = {};  // each sample's dip depth

    FilterInput filterInput;
};

/** Whether this processor has AVX2, with which the render calls use eight-float vectors. */
bool processorHasWideVectors() noexcept;

/** Lets the render calls use AVX2 where the processor has it (the default), or keeps them to the
    SSE2 baseline. Both give the same bits; the tests check each. */
void allowWideVectors (bool allowed) noexcept;

/** What one voice renders in a call: the voice's state and scratch arrays, the parameter values
    and the user sample it plays (sample may be nullptr), and numSamples of its output, added to
    left and right. */
struct Job
{
    VoiceState& voice;
    Scratch& scratch;
    const SoundParams& params;
    const UserSample* sample;
    float* left;
    float* right;
    int numSamples;
};

/** Adds the job's samples of the voice's output to its outputs. */
void render (const Job& job) noexcept;

/** Renders two voices together, the second's filter channels beside the first's as the lanes of
    one vector: the second job's samples (at most the first's) are the first of its voice's. The
    second is a slot's fading tail or another slot's voice, each with its own parameters and
    sample; each voice's output is exactly what render gives it alone. */
void renderPair (const Job& first, const Job& second) noexcept;
} // namespace VoiceRender
