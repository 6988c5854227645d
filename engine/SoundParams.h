#pragma once

#include <array>

/** The values of one slot's 37 parameters, copied once per block on the audio thread.
    The defaults are the engine's own starting point and deliberately differ from several
    parameter defaults, so a fresh slot never treats the parameter defaults as already applied. */
struct SoundParams
{
    int oscWaveform = 0;
    float oscPitch = 60.0f;
    float oscDecay = 0.3f;
    float oscShape = 0.5f;
    float xModAmount = 0.0f;
    float sourceMix = 0.5f;
    float noiseAttack = 0.01f;
    float noiseDecay = 0.2f;
    float noiseShape = 0.5f;
    float noiseFilterCutoff = 8000.0f;
    float pitchEnvAmount = 0.0f;
    float pitchEnvAttack = 0.0f;
    float pitchEnvDecay = 0.1f;
    float pitchEnvShape = 0.5f;
    float noiseStereo = 0.0f;
    float pitchFollow = 0.0f;
    float filterCutoff = 20000.0f;
    float filterRes = 0.707f;
    float filterType = 0.0f;
    float filterEnvAmount = 0.0f;
    float distDrive = 0.0f;
    float eqFreq = 1000.0f;
    float eqGain = 1.0f;
    float eqQ = 1.0f;
    float stutterLength = 0.0f;
    float stutterStrength = 0.0f;
    float masterVol = 0.8f;
    float pan = 0.0f;
    int outputBus = 1;
    float velVol = 1.0f;
    float velCut = 0.0f;
    float velPitch = 0.0f;
    float velNoise = 0.0f;
    float velOsc = 0.0f;
    float velDecay = 0.0f;
    float velAttack = 0.0f;
    int chokeGroup = 0;

    /** True when every field matches the other's closely enough that no coefficient needs
        recomputing (see SoundGenerator). */
    bool isNearlyEqual (const SoundParams& other) const;
};

static_assert (sizeof (SoundParams) == 37 * 4, "SoundParams holds 37 fields of 32 bits");
