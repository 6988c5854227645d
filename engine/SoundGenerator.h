#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Filters.h"
#include "NoiseGenerator.h"
#include "SoundParams.h"
#include "TrhPartials.h"
#include "UserSample.h"

#include <atomic>

/** Oscillator waveforms, the whole-number values of oscWaveform. */
namespace OscWaveform
{
enum : int
{
    sine = 0,
    triangle = 1,
    saw = 2,
    square = 3,
    trh = 4,
    sample = 5
};
} // namespace OscWaveform

/** Attack-decay envelope with a shaping exponent. The editor reads stage, level and the two rates
    of the main voice while the audio thread writes them, so those four are relaxed atomics; the
    audio thread ticks a plain State copy per run of samples and stores it back afterwards. */
class Envelope
{
public:
    /** The working copy the per-sample loops tick (kept in registers, unlike the atomics). */
    struct State
    {
        int stage;
        float level, attackRate, decayRate, curve;
        bool linear;         // the curve is close enough to 1 to leave the level unshaped
        float inverseCurve;  // 1 / curve, for the decay of positive shapes

        /** Advances one sample and returns the shaped value. */
        inline float tick() noexcept
        {
            if (stage == 0)
                return 0.0f;

            if (stage == 1)
            {
                level += attackRate;
                if (level >= 1.0f)
                {
                    level = 1.0f;
                    stage = 2;
                }
            }
            else if (stage == 2)
            {
                level -= decayRate;
                if (level <= 0.0f)
                {
                    level = 0.0f;
                    stage = 0;
                }
            }

            if (linear)
                return level;

            if (stage == 2 && curve < 1.0f)
                return 1.0f - tamborix::fastPow (1.0f - level, inverseCurve);

            return tamborix::fastPow (level, curve);
        }
    };

    Envelope() = default;
    Envelope (const Envelope& other) noexcept { *this = other; }
    Envelope& operator= (const Envelope& other) noexcept;

    State load() const noexcept;
    void store (const State& state) noexcept;
    float tick() noexcept;

    void setShape (float newCurve, float newAttackRate, float newDecayRate) noexcept;
    void silence() noexcept;

    std::atomic<int> stage { 0 };  // 0 idle, 1 attack, 2 decay
    double sampleRate = 44100.0;
    std::atomic<float> level { 0.0f };
    std::atomic<float> attackRate { 0.0f };
    std::atomic<float> decayRate { 0.0f };
    float curve = 1.0f;
};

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

/** One complete drum voice: pitch envelope, two held noise sources, oscillator (five waveforms or
    the slot's user sample), clapper, morphing filter, drive, peaking EQ, volume and pan.

    Threads: everything runs on the audio thread (prepare while processing is stopped), except
    that the editor reads the three envelopes of a slot's main voice (atomics) and currentSample
    (message thread). The data members are public plain values for the slot's tail hand-over,
    the editor's display and the tests; only the audio thread writes them. The voice owns its work buffer; the user sample belongs to the slot and is
    reached through the SampleHandOver given to setSampleSource, read once per process call. */
class SoundGenerator
{
public:
    SoundGenerator() noexcept;

    /** Sets every rate and sizes the work buffer for runs of maxBlockSize (at least 4096) samples,
        then resets. Computes no coefficient: the caller re-applies the parameters. */
    void prepare (double newSampleRate, int maxBlockSize = 0);

    /** Silences the voice: envelopes idle at level 0, phases, noise, filter and EQ states cleared.
        Coefficients and per-hit values stay. */
    void reset() noexcept;

    void setParams (const SoundParams& p) noexcept;
    void noteOn (int newNote, float newVelocity, const SoundParams& p) noexcept;
    void updateNoteParams (const SoundParams& p) noexcept;
    bool isActive() const noexcept;

    /** Takes over every playback value of other, so this voice continues exactly as other would.
        The sample source and the work buffer stay this voice's own. */
    void copyStateFrom (const SoundGenerator& other) noexcept;

    /** Adds numSamples of output to out's channels 0 and 1 (as many as out has) from startSample.
        Each sample passes pitch, noise, noise envelope, oscillator, clapper, filter and output in
        that order; running the stages sample by sample rather than stage by stage gives the same
        result, because each stage only reads earlier stages' values of the same sample. */
    void process (juce::AudioBuffer<float>& out, int startSample, int numSamples, const SoundParams& p);

    /** The slot's sample hand-over; both voices of a slot share one. */
    void setSampleSource (const SampleHandOver* source) noexcept { sampleSource = source; }

    /** The installed sample, or nullptr (message thread only). */
    const UserSample* currentSample() const noexcept { return sampleSource != nullptr ? sampleSource->current() : nullptr; }

    static float shapeToCurve (float shape) noexcept;

    /** The work buffer holds the left and right output of a run; every other per-sample value of
        the chain lives in registers. */
    static constexpr int numWorkChannels = 2;
    static constexpr int minWorkBufferSize = 4096;
    static constexpr float sampleRootFrequency = 261.626f;

    // Per-hit values (updateNoteParams).
    float oscVelocityGain = 1.0f;
    float noiseVelocityGain = 1.0f;
    float cutoffHz = 1000.0f;
    float pitchEnvSemitones = 0.0f;
    float outputGain = 1.0f;
    float panLeftGain = 0.70710677f;
    float panRightGain = 0.70710677f;
    float pitchFollowSemitones = 0.0f;

    Oscillator osc;
    Oscillator trhPartials[6];

    double samplePlaybackRate = 44100.0;
    double samplePosition = 0.0;
    bool samplePlaying = false;

    NoiseGenerator noiseRandom[2];
    SampleAndHold noiseHold[2];
    double noiseSampleRate = 44100.0;
    float noiseFilterCoeff = 0.1f;
    float noiseLowpass[2] = { 0.0f, 0.0f };

    StateVariableFilter filter;
    Biquad eq;

    Envelope oscEnv;
    Envelope noiseEnv;
    Envelope pitchEnv;

    int stutterStage = 0;  // 0 off, 1 first dip, 2 second dip
    float stutterPhase = 0.0f;
    float stutterInterval = 0.1f;
    float stutterInterval2 = 0.2f;
    float stutterRate = 44100.0f;
    float stutterStrength = 0.0f;

    float velocity = 0.0f;
    int note = 60;
    float oscLevel = 0.5f;
    float noiseLevel = 0.5f;
    double sampleRate = 44100.0;

private:
    /** The per-sample chain of one process call: pitch, noise, noise envelope, oscillator,
        clapper, filter and output, working on local copies of the voice's state. */
    struct Chain;

    juce::AudioBuffer<float> workBuffer;
    const SampleHandOver* sampleSource = nullptr;
};
