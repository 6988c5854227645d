/*
 * Implements one drum voice's lifecycle around a VoiceState that VoiceRender advances. prepare
 * sets every rate and resets, but computes no coefficients, so setParams must follow before a hit
 * sounds. noteOn clears the per-hit state, starts the envelopes and stutter, then works out the
 * hit's values through updateNoteParams. setParams calls updateNoteParams only while the voice
 * sounds. process and processPair render, then publish the three envelopes so the editor sees the
 * voice as it now stands.
 */
#include "SoundGenerator.h"

#include <cmath>

float SoundGenerator::shapeToCurve (float shape) noexcept
{
    // Each 20 units of shape halve the curve: shape 0 gives 1, shape 20 gives 0.5, shape -20 gives
    // 2.
    return std::pow (2.0f, -shape / 20.0f);
}

void SoundGenerator::prepare (double newSampleRate)
{
    auto& s = state;
    s.sampleRate = newSampleRate;
    s.osc.sampleRate = newSampleRate;

    for (auto& partial : s.trhPartials)
    {
        partial.sampleRate = newSampleRate;
        partial.waveform = OscWaveform::square;
    }

    s.samplePlaybackRate = newSampleRate;
    s.stutterRate = (float) newSampleRate;
    s.filter.prepare (newSampleRate);
    s.noiseSampleRate = newSampleRate;
    s.eq.prepare (newSampleRate);

    // Run after the rates are set, so the idle state matches the new rate; coefficients stay stale
    // until the caller re-applies the parameters.
    reset();
}

void SoundGenerator::reset() noexcept
{
    auto& s = state;
    s.oscEnv.silence();
    s.noiseEnv.silence();
    s.pitchEnv.silence();

    s.stutterStage = 0;
    s.stutterPhase = 0.0f;
    s.stutterStrength = 0.0f;

    s.filter.resetStates();

    s.osc.phase = 0.0;
    for (auto& partial : s.trhPartials)
        partial.phase = 0.0;

    s.samplePosition = 0.0;
    s.samplePlaying = false;

    for (int k = 0; k < 2; ++k)
    {
        // Both channels get the same seed here, while noteOn seeds them differently for each hit.
        s.noiseRandom[k].setSeed (12345);
        s.noiseHold[k].counter = 0.0f;
        s.noiseHold[k].value = 0.0f;
        s.noiseLowpass[k] = 0.0f;
    }

    s.eq.resetStates();
    // Publishing here lets the editor see the silenced envelopes without waiting for a render.
    publishEnvelopes();
}

void SoundGenerator::setParams (const SoundParams& p) noexcept
{
    auto& s = state;
    const float mix = p.sourceMix;
    // Crossfade that keeps the centre at full level for both sources: mix 0.25 gives noise 0.5 and
    // oscillator 1, mix 0.75 gives oscillator 0.5 and noise 1.
    if (mix < 0.5f)
    {
        s.noiseLevel = 2.0f * mix;
        s.oscLevel = 1.0f;
    }
    else
    {
        s.oscLevel = 2.0f * (1.0f - mix);
        s.noiseLevel = 1.0f;
    }

    s.osc.waveform = p.oscWaveform;

    // Hold length in samples, for example 48000 Hz / 8000 Hz = 6 samples. The cutoff is floored at
    // 20 Hz and the period at 1 sample.
    const float holdPeriod = std::max (1.0f, (float) s.sampleRate / std::max (20.0f, p.noiseFilterCutoff));
    s.noiseHold[0].holdPeriod = holdPeriod;
    s.noiseHold[1].holdPeriod = holdPeriod;

    // One-pole coefficient 1 - exp(-2 pi fc / fs): 8000 Hz at 48000 Hz gives 1 - exp(-1.047),
    // about 0.649.
    s.noiseFilterCoeff = 1.0f - std::exp (-(p.noiseFilterCutoff * 6.2831855f / (float) s.noiseSampleRate));
    s.eq.setPeaking (p.eqFreq, p.eqGain, p.eqQ);

    // An idle voice skips the hit values; the next noteOn computes them itself.
    if (isActive())
        updateNoteParams (p);
}

void SoundGenerator::noteOn (int newNote, float newVelocity, const SoundParams& p) noexcept
{
    // The negated comparison also rejects a NaN velocity.
    if (! (newVelocity > 0.001f))
        return;

    auto& s = state;
    s.velocity = newVelocity;
    s.note = newNote;

    // Reseeding on every hit makes each hit's noise the same sequence, and the two seeds give left
    // and right different ones.
    s.noiseRandom[0].setSeed (12345);
    s.noiseRandom[1].setSeed (67890);

    for (int k = 0; k < 2; ++k)
    {
        s.noiseHold[k].counter = 0.0f;
        s.noiseHold[k].value = 0.0f;
        s.noiseLowpass[k] = 0.0f;
    }

    s.osc.phase = 0.0;
    for (auto& partial : s.trhPartials)
        partial.phase = 0.0;

    s.samplePosition = 0.0;
    s.samplePlaying = true;

    s.filter.resetStates();
    s.eq.resetStates();

    // A retrigger's attack rises from wherever the levels are.
    s.oscEnv.stage = 1;
    s.noiseEnv.stage = 1;
    s.pitchEnv.stage = 1;

    // Stutter length 0 gives a 2 ms interval and length 1 gives 20 ms. The steps are phase per
    // sample: 2 ms at 48000 Hz gives about 0.0104, so 96 samples per interval.
    if (p.stutterStrength <= 0.01f)
    {
        s.stutterStage = 0;
        s.stutterStrength = 0.0f;
    }
    else
    {
        s.stutterStrength = p.stutterStrength;
        s.stutterInterval = p.stutterLength * 0.018f + 0.002f;
        s.stutterInterval2 = 2.0f * s.stutterInterval;
        s.stutterStep1 = (1.0f / s.stutterRate) / s.stutterInterval;
        s.stutterStep2 = (1.0f / s.stutterRate) / s.stutterInterval2;
        s.stutterStage = 1;
        s.stutterPhase = 0.0f;
    }

    updateNoteParams (p);
}

void SoundGenerator::updateNoteParams (const SoundParams& p) noexcept
{
    auto& s = state;
    const float v = s.velocity;

    // A positive velOsc makes soft hits quieter (0.5 at v 0.4 gives gain 0.7); a negative one
    // makes loud hits quieter (-0.5 at v 0.4 gives 0.8).
    const float oscDepth = p.velOsc >= 0.0f ? p.velOsc * (1.0f - v) : std::abs (p.velOsc) * v;
    s.oscVelocityGain = std::max (0.0f, 1.0f - oscDepth);

    s.noiseVelocityGain = p.velNoise >= 0.0f ? std::max (0.0f, 1.0f - (1.0f - v) * p.velNoise)
                                             : std::max (0.0f, 1.0f - std::abs (p.velNoise) * v);

    // With velCut 0.5, velocity 1 scales the cutoff by 1.5 and velocity 0 by 0.5; the scale never
    // drops below 0.1.
    const float cutoffScale = std::max (0.1f, 2.0f * ((v - 0.5f) * p.velCut) + 1.0f);
    s.cutoffHz = juce::jlimit (20.0f, 20000.0f, cutoffScale * p.filterCutoff);

    s.pitchEnvSemitones = ((v - 1.0f) * p.velPitch + 1.0f) * p.pitchEnvAmount;
    s.outputGain = (1.0f - (1.0f - v) * p.velVol) * p.masterVol;

    // The cache starts as NaN, so the first hit always computes. This is constant-power panning:
    // pan -1 gives left 1 and right 0, and pan 0 gives about 0.707 on each side.
    if (! (p.pan == panGains.pan))
    {
        const float panAngle = (p.pan + 1.0f) * 3.1415927f * 0.25f;
        panGains = { p.pan, std::cos (panAngle), std::sin (panAngle) };
    }
    s.panLeftGain = panGains.left;
    s.panRightGain = panGains.right;

    // Note 36 is the unshifted reference: note 48 with follow 1 adds 12 semitones.
    s.pitchFollowSemitones = (float) (s.note - 36) * p.pitchFollow;

    const float vs = 2.0f * v - 1.0f;
    const float decayScale = std::max (0.1f, vs * p.velDecay + 1.0f);
    const float attackScale = std::max (0.1f, vs * p.velAttack + 1.0f);
    const float rate = (float) s.sampleRate;

    // Coefficients take the form 1 / (seconds * rate + 1). The oscillator attack is fixed at 1 ms,
    // which is 1/49 at 48000 Hz.
    s.oscEnv.setShape (oscCurve.curveFor (p.oscShape),
                       1.0f / (rate * 0.001f + 1.0f),
                       1.0f / (decayScale * p.oscDecay * rate + 1.0f));

    s.noiseEnv.setShape (noiseCurve.curveFor (p.noiseShape),
                         1.0f / (attackScale * p.noiseAttack * rate + 1.0f),
                         1.0f / (decayScale * p.noiseDecay * rate + 1.0f));

    s.pitchEnv.setShape (pitchCurve.curveFor (p.pitchEnvShape),
                         1.0f / (attackScale * p.pitchEnvAttack * rate + 1.0f),
                         1.0f / (decayScale * p.pitchEnvDecay * rate + 1.0f));

    publishEnvelopes();
}

void SoundGenerator::copyStateFrom (const SoundGenerator& other) noexcept
{
    // The pan and curve caches and the sample source are members outside state, so they stay this
    // voice's own.
    state = other.state;
    publishEnvelopes();
}

void SoundGenerator::publishEnvelopes() noexcept
{
    oscEnv.publish (state.oscEnv);
    noiseEnv.publish (state.noiseEnv);
    pitchEnv.publish (state.pitchEnv);
}

void SoundGenerator::process (juce::AudioBuffer<float>& out, int startSample, int numSamples, const SoundParams& p)
{
    if (numSamples <= 0 || out.getNumChannels() < 2)
        return;

    // The read is taken only for the sample waveform and is held until the render returns.
    const SampleHandOver::ScopedRead sample (p.oscWaveform == OscWaveform::sample ? sampleSource : nullptr);
    VoiceRender::render ({ state, scratch, p, sample.get(), out.getWritePointer (0, startSample), out.getWritePointer (1, startSample),
                           numSamples });
    publishEnvelopes();
}

void SoundGenerator::processPair (const Part& firstPart, const Part& secondPart)
{
    auto& first = firstPart.voice;
    auto& second = secondPart.voice;
    const auto& firstParams = firstPart.params;
    const auto& secondParams = secondPart.params;
    const int numSamples = firstPart.numSamples;

    if (numSamples <= 0 || firstPart.out.getNumChannels() < 2 || secondPart.out.getNumChannels() < 2)
        return;

    // A slot's two voices share its hand-over, which holds one read at a time: one read serves both.
    const bool firstReads = firstParams.oscWaveform == OscWaveform::sample;
    const bool secondReads = secondParams.oscWaveform == OscWaveform::sample;
    const bool shared = first.sampleSource == second.sampleSource;
    // With a shared hand-over, the first read serves both voices; only separate hand-overs take a
    // second read.
    const SampleHandOver::ScopedRead firstRead (firstReads || (shared && secondReads) ? first.sampleSource : nullptr);
    const SampleHandOver::ScopedRead secondRead (secondReads && ! shared ? second.sampleSource : nullptr);
    const UserSample* firstSample = firstReads ? firstRead.get() : nullptr;
    const UserSample* secondSample = secondReads ? (shared ? firstRead.get() : secondRead.get()) : nullptr;

    auto& out = firstPart.out;
    auto& secondOut = secondPart.out;
    const int startSample = firstPart.startSample, secondStart = secondPart.startSample;
    VoiceRender::renderPair ({ first.state, first.scratch, firstParams, firstSample, out.getWritePointer (0, startSample),
                               out.getWritePointer (1, startSample), numSamples },
                             { second.state, second.scratch, secondParams, secondSample, secondOut.getWritePointer (0, secondStart),
                               secondOut.getWritePointer (1, secondStart), juce::jlimit (0, numSamples, secondPart.numSamples) });
    first.publishEnvelopes();
    second.publishEnvelopes();
}
