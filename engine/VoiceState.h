#pragma once

#include "Envelope.h"
#include "Filters.h"
#include "NoiseGenerator.h"

/** Oscillator waveforms, the whole-number values of oscWaveform. */
namespace OscWaveform
{
enum : int
{
    sine = 0,
    triangle = 1,
    saw = 2,
    square = 3,
    trh = 4,  // "TRH" (the name the user sees): six band-limited squares at fixed, inharmonic
              // ratios of the pitch (TrhPartials), a metallic tone
    sample = 5
};

/** Middle C, Hz: the pitch at which a user sample plays at its own speed, and on which the "TRH"
    partials' ratios are based. */
constexpr float rootFrequency = 261.626f;
} // namespace OscWaveform

/** A phase accumulator in turns. */
struct Oscillator
{
    double sampleRate = 44100.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    int waveform = OscWaveform::sine;
};

/** A noise source's sample-and-hold: a new random value every holdPeriod samples. */
struct SampleAndHold
{
    float holdPeriod = 1.0f;
    float counter = 0.0f;
    float value = 0.0f;
};

/** Everything a drum voice plays from: rates, the values of the current hit and of the applied
    parameters, and every running state (envelopes, phases, sample position, noise, clapper,
    filter and EQ). A plain value in one place, so that handing a sounding hit to another voice
    is one assignment and a field can never be missed on the way; the render loop works on it in
    place. */
struct VoiceState
{
    double sampleRate = 44100.0;

    // Values of the current hit (SoundGenerator::updateNoteParams).
    float velocity = 0.0f;
    int note = 60;
    float oscVelocityGain = 1.0f;
    float noiseVelocityGain = 1.0f;
    float cutoffHz = 1000.0f;
    float pitchEnvSemitones = 0.0f;
    float outputGain = 1.0f;
    float panLeftGain = 0.70710677f;
    float panRightGain = 0.70710677f;
    float pitchFollowSemitones = 0.0f;

    // Values of the applied parameters (SoundGenerator::setParams).
    float oscLevel = 0.5f;
    float noiseLevel = 0.5f;
    float noiseFilterCoeff = 0.1f;

    EnvelopeState oscEnv, noiseEnv, pitchEnv;

    Oscillator osc;
    Oscillator trhPartials[6];  // square partials of the "TRH" waveform

    double samplePlaybackRate = 44100.0;
    double samplePosition = 0.0;
    bool samplePlaying = false;

    NoiseGenerator noiseRandom[2];
    SampleAndHold noiseHold[2];
    double noiseSampleRate = 44100.0;
    float noiseLowpass[2] = { 0.0f, 0.0f };

    StateVariableFilter filter;
    Biquad eq;

    // The clapper, which the parameters stutterLength and stutterStrength set: two dips of the
    // level at the start of a hit, as of hands clapping.
    int stutterStage = 0;  // 0 off, 1 first dip, 2 second dip
    float stutterPhase = 0.0f;
    float stutterInterval = 0.1f;
    float stutterInterval2 = 0.2f;
    float stutterRate = 44100.0f;
    float stutterStep1 = 0.0f;  // the phase steps of the two dips, set with the hit
    float stutterStep2 = 0.0f;
    float stutterStrength = 0.0f;
};
