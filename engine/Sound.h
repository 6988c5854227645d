#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "SoundGenerator.h"
#include "SoundParams.h"
#include "UserSample.h"

#include <array>
#include <atomic>

/** One drum slot: the voice of the current hit, a second voice that takes over a sounding hit
    when the slot is retriggered or choked and fades it out over 256 samples (so nothing is ever
    cut off abruptly), the parameter values last applied to both, an oscilloscope ring of the
    slot's output, and its name, mute and solo flags.

    Threads: prepare, setParams, trigger, choke, render and isActive on the audio thread (prepare
    while processing is stopped). setSample, getSample and name on the message thread; muted and
    soloed are atomics written there. The editor reads scopeBuffer, scopeWritePos and the main
    voice's envelopes through relaxed atomic loads; a frame may mix two blocks. */
class Sound
{
public:
    static constexpr int scopeSize = 1024;
    static constexpr int tailLength = 256;

    Sound();

    /** Prepares both voices for the rate, then re-applies the current parameter values so every
        coefficient follows it. */
    void prepare (double newSampleRate);

    /** Applies newParams to both voices unless they are nearly equal to the values last applied. */
    void setParams (const SoundParams& newParams);

    /** Starts a hit; a sounding hit moves to the tail and fades. Velocities <= 0.001 start none. */
    void trigger (int note, float velocity);

    /** Moves a sounding hit to the tail and silences the main voice; an idle slot is untouched. */
    void choke();

    /** Adds samples startSample .. startSample + numSamples - 1 of the slot into out's channels
        0 and 1 and writes them to the scope ring. Ignored when out is too short or narrow. */
    void render (juce::AudioBuffer<float>& out, int startSample, int numSamples);

    /** Renders samples 0 .. numSamples - 1 of two slots, a into aOut and b into bOut, each exactly
        as its own render would. Where both play their main voice alone (no tail fading), both
        voices render in one call, side by side as the lanes of one vector. */
    static void renderTogether (Sound& a, juce::AudioBuffer<float>& aOut, Sound& b, juce::AudioBuffer<float>& bOut, int numSamples);

    /** The main voice's oscillator or noise envelope runs, or the tail fades. */
    bool isActive() const noexcept { return mainGenerator.isActive() || tailActive; }

    /** Gives both voices a copy of sample (no channels: no sample). Message thread; returns once
        the replaced sample is freed, which waits for at most one running render call. */
    void setSample (const juce::AudioBuffer<float>& sample, double sourceSampleRate);

    /** The installed sample, or nullptr (message thread). */
    const UserSample* getSample() const noexcept { return sampleHandOver.current(); }

    // Audio thread, or while it is stopped.
    bool isTailActive() const noexcept { return tailActive; }
    int getTailSamplesLeft() const noexcept { return tailSamplesLeft; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The values last applied to both voices. */
    const SoundParams& getParams() const noexcept { return params; }

    std::array<std::atomic<float>, scopeSize> scopeBuffer;
    std::atomic<int> scopeWritePos { 0 };

    SoundGenerator mainGenerator;
    SoundGenerator tailGenerator;

    /** Message thread only. */
    juce::String name;

    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };

private:
    bool tailActive = false;
    int tailSamplesLeft = 0;
    double sampleRate = 44100.0;
    SoundParams params;

    /** Scratch for the tail voice: two channels of tailLength samples, the most a fade renders. */
    juce::AudioBuffer<float> tailBuffer;

    void startTail();
    /** Adds the tail voice's first fadeSamples from tailBuffer to out under the linear fade. */
    void addFadingTail (juce::AudioBuffer<float>& out, int startSample, int fadeSamples) noexcept;
    void applyParamsToVoices();
    static bool isAllPositiveZero (const float* left, const float* right, int numSamples) noexcept;
    /** Writes the mono mix of out's rendered samples to the scope ring. */
    void writeScope (const juce::AudioBuffer<float>& out, int startSample, int numSamples, bool rendersVoice) noexcept;
    /** The main voice sounds and no tail fades: a render is the main voice's alone. */
    bool playsMainVoiceAlone() const noexcept { return mainGenerator.isActive() && ! tailActive; }

    SampleHandOver sampleHandOver;
    bool paramsApplied = false;

    /** How many of the scope's latest writes were +0.0 (at most scopeSize): once the whole ring
        holds +0.0, a silent run only has to move the write position. */
    int scopeZeroRun = 0;

    JUCE_DECLARE_NON_COPYABLE (Sound)
};
