#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Envelope.h"
#include "SoundParams.h"
#include "UserSample.h"
#include "VoiceRender.h"
#include "VoiceState.h"

#include <limits>

/** One complete drum voice: pitch envelope, two held noise sources, oscillator (five waveforms or
    the slot's user sample), clapper, morphing filter, drive, peaking EQ, volume and pan.

    Threads: everything runs on the audio thread (prepare while processing is stopped), except
    that the editor reads the three envelopes of a slot's main voice (atomics published after
    every change) and currentSample (message thread). The playback values live in one plain
    VoiceState that only the audio thread touches (voiceState reads it); the slot's tail hand-over
    copies it whole. The user sample belongs to the slot and is reached through the
    SampleHandOver given to setSampleSource, read once per process call and only while the
    waveform is the sample. */
class SoundGenerator
{
public:
    /** Sets every rate, then resets. Computes no coefficient: the caller re-applies the
        parameters. */
    void prepare (double newSampleRate);

    /** Silences the voice: envelopes idle at level 0, phases, noise, filter and EQ states cleared.
        Coefficients and per-hit values stay. */
    void reset() noexcept;

    /** Applies the parameter values that do not depend on the hit (source levels, noise colour,
        EQ), then, while the voice sounds, the hit's own values. */
    void setParams (const SoundParams& p) noexcept;
    void noteOn (int newNote, float newVelocity, const SoundParams& p) noexcept;

    /** The values of the current hit: velocity gains, cutoff, pitch depth and follow, output gain
        and pan, envelope shapes and rates. */
    void updateNoteParams (const SoundParams& p) noexcept;
    bool isActive() const noexcept { return state.oscEnv.stage != 0 || state.noiseEnv.stage != 0; }

    /** Takes over every playback value of other, so this voice continues exactly as other would.
        The sample source stays this voice's own. */
    void copyStateFrom (const SoundGenerator& other) noexcept;

    /** Adds numSamples of output to out's channels 0 and 1 from startSample (out must have both). */
    void process (juce::AudioBuffer<float>& out, int startSample, int numSamples, const SoundParams& p);

    /** One voice's part in processPair: what process would take. */
    struct Part
    {
        SoundGenerator& voice;
        const SoundParams& params;
        juce::AudioBuffer<float>& out;
        int startSample;
        int numSamples;
    };

    /** Renders first as process does, together with second's first samples (at most first's
        count): a slot's main voice beside its fading tail, or the voices of two slots. Gives each
        voice exactly what its own process call would, with half the recursive filters' work. */
    static void processPair (const Part& first, const Part& second);

    /** The slot's sample hand-over; both voices of a slot share one. */
    void setSampleSource (const SampleHandOver* source) noexcept { sampleSource = source; }

    /** The installed sample, or nullptr (message thread only). */
    const UserSample* currentSample() const noexcept { return sampleSource != nullptr ? sampleSource->current() : nullptr; }

    static float shapeToCurve (float shape) noexcept;

    /** Every playback value of the voice, for reading. */
    const VoiceState& voiceState() const noexcept { return state; }

    // The main voice's envelopes as the editor reads them.
    Envelope oscEnv;
    Envelope noiseEnv;
    Envelope pitchEnv;

private:
    void publishEnvelopes() noexcept;

    // Audio thread only; the tail hand-over copies it whole.
    VoiceState state;

    // The render loop's arrays; not part of the playback state.
    VoiceRender::Scratch scratch;

    // The voice tests set a hit's velocity and note directly, including the ends (velocity 0)
    // that a note-on does not accept.
    friend struct SoundGeneratorTestAccess;

    const SampleHandOver* sampleSource = nullptr;

    // What a hit works out from a parameter with a library call, kept until that parameter
    // changes (a NaN never compares equal, so it is worked out every time).
    struct PanGains
    {
        float pan = std::numeric_limits<float>::quiet_NaN();
        float left = 0.0f, right = 0.0f;
    };

    struct CurveOfShape
    {
        float shape = std::numeric_limits<float>::quiet_NaN();
        float curve = 1.0f;

        float curveFor (float newShape) noexcept
        {
            if (! (newShape == shape))
            {
                shape = newShape;
                curve = shapeToCurve (newShape);
            }
            return curve;
        }
    };

    PanGains panGains;
    CurveOfShape oscCurve, noiseCurve, pitchCurve;
};
