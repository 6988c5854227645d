/*
 * Helpers shared by the voice tests. `tick` runs one envelope sample the way the voice does.
 * `SoundGeneratorTestAccess` writes a hit's velocity and note directly. `parameterDefaults` and
 * `plainTone` build parameter sets from the parameter specs. `TestVoice` ties a `SampleHandOver`
 * to a prepared `SoundGenerator`: construct it, `hit` it, then `render` it in chunks into a
 * cleared buffer. The remaining helpers make a seeded noise sample and compare buffers, either for
 * equality or for being finite and below a limit.
 */
#pragma once

#include "engine/NoiseGenerator.h"
#include "engine/ParameterTable.h"
#include "engine/SoundGenerator.h"
#include "SoundParamsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

/** One sample of an envelope as the voice computes it: the level's step, then the shaping. */
inline float tick (EnvelopeState& envelope)
{
    /* Advance first, then shape. The shape is applied to the point the step produced, so the
       returned value already belongs to the new sample. */
    const auto point = envelope.advance();
    return envelope.shape (point.base, point.fromTopAsOne);
}

struct SoundGeneratorTestAccess
{
    static void setHit (SoundGenerator& voice, float velocity, int note)
    {
        /* This skips noteOn, so no hit gate runs. A velocity of 0 can still reach
           `updateNoteParams` this way. */
        voice.state.velocity = velocity;
        voice.state.note = note;
    }
};

/** The slot's parameters at their parameter defaults (not SoundParams' own starting values). */
inline SoundParams parameterDefaults()
{
    SoundParams params;
    const auto& fields = tamborix::soundParamFields();
    for (size_t f = 0; f < fields.size(); ++f)
        tamborix::setSoundParamField (params, (int) f, tamborix::findParameterSpec (fields[f].key)->defaultValue);
    return params;
}

/** A plain tone: the oscillator alone, a long decay, an open filter, flat EQ, full output. */
inline SoundParams plainTone (int waveform = OscWaveform::sine, float pitch = 60.0f)
{
    auto p = parameterDefaults();
    p.oscWaveform = waveform;
    p.oscPitch = pitch;
    /* sourceMix 0 sets the oscillator level to 1 and the noise level to 0, as the sourceMix cases
       in the voice tests show. */
    p.sourceMix = 0.0f;
    p.oscDecay = 10.0f;
    /* With velVol 0 the output gain is masterVol alone, whatever the velocity. */
    p.velVol = 0.0f;
    p.masterVol = 1.0f;
    return p;
}

/** One prepared voice with its own sample hand-over, rendered in fixed chunks. */
struct TestVoice
{
    explicit TestVoice (double rate = 44100.0)
    {
        /* The hand-over is attached before prepare and lives in this same struct. */
        voice.setSampleSource (&samples);
        voice.prepare (rate);
    }

    void hit (const SoundParams& p, float velocity = 1.0f, int note = 36)
    {
        voice.setParams (p);
        voice.noteOn (note, velocity, p);
    }

    void setSample (const juce::AudioBuffer<float>& buffer, double rate)
    {
        samples.publish (std::make_unique<const UserSample> (buffer, rate));
    }

    juce::AudioBuffer<float> render (const SoundParams& p, int numSamples, int chunk = 256)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();
        /* The last chunk is cut short. For example, 300 samples in chunks of 128 give 128, 128 and
           44. */
        for (int start = 0; start < numSamples; start += chunk)
            voice.process (out, start, std::min (chunk, numSamples - start), p);
        return out;
    }

    /* `samples` is declared before `voice`, so it is constructed first and destroyed after the
       voice that points at it. */
    SampleHandOver samples;
    SoundGenerator voice;
};

inline juce::AudioBuffer<float> noiseSample (int length, std::int64_t seed = 7)
{
    /* The same seed and length give the same sample, so tests that call this twice hear identical
       content. */
    NoiseGenerator random (seed);
    juce::AudioBuffer<float> sample (1, length);
    for (int i = 0; i < length; ++i)
        sample.setSample (0, i, 2.0f * random.nextFloat() - 1.0f);
    return sample;
}

inline ::testing::AssertionResult buffersIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    /* The test uses float `!=`. Here -0.0 equals +0.0 and a NaN never matches. Only channels 0 and
       1 over a's length are checked. */
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": "
                                                     << a.getSample (ch, i) << " vs " << b.getSample (ch, i);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult allFiniteAndBelow (const juce::AudioBuffer<float>& buffer, float limit)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! (std::abs (buffer.getSample (ch, i)) < limit))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << " is "
                                                     << buffer.getSample (ch, i);
    return ::testing::AssertionSuccess();
}
