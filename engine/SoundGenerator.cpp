#include "SoundGenerator.h"
#include "StereoOutputStage.h"

#include <cmath>
#include <limits>

using namespace tamborix;

// The per-sample stages must inline into the loop: a single out-of-line call would let the
// chain's address escape and keep every state (the filter's vectors included) in memory.
#if defined(__GNUC__)
 #define TAMBORIX_CHAIN_INLINE inline __attribute__ ((always_inline))
#else
 #define TAMBORIX_CHAIN_INLINE inline
#endif

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

/** One value of waveforms 0..3 at phase t with phase step dt; other waveforms are silent. */
inline float basicShape (int waveform, float t, float dt) noexcept
{
    switch (waveform)
    {
        case OscWaveform::sine:
            return fastSin (t);

        case OscWaveform::triangle:
            return t <= 0.5f ? 4.0f * t - 1.0f : (1.0f - t) * 4.0f - 1.0f;

        case OscWaveform::saw:
            return 2.0f * t - 1.0f - polyBlep (t, dt);

        case OscWaveform::square:
            return polyBlepSquare (t, dt);

        default:
            return 0.0f;
    }
}
} // namespace

//==============================================================================
Envelope& Envelope::operator= (const Envelope& other) noexcept
{
    stage.store (other.stage.load (relaxed), relaxed);
    sampleRate = other.sampleRate;
    level.store (other.level.load (relaxed), relaxed);
    attackRate.store (other.attackRate.load (relaxed), relaxed);
    decayRate.store (other.decayRate.load (relaxed), relaxed);
    curve = other.curve;
    return *this;
}

Envelope::State Envelope::load() const noexcept
{
    return { stage.load (relaxed), level.load (relaxed), attackRate.load (relaxed), decayRate.load (relaxed),
             curve, std::abs (curve - 1.0f) < 0.001f, 1.0f / curve };
}

void Envelope::store (const State& state) noexcept
{
    level.store (state.level, relaxed);
    stage.store (state.stage, relaxed);
}

float Envelope::tick() noexcept
{
    auto state = load();
    const auto y = state.tick();
    store (state);
    return y;
}

void Envelope::setShape (float newCurve, float newAttackRate, float newDecayRate) noexcept
{
    curve = newCurve;
    attackRate.store (newAttackRate, relaxed);
    decayRate.store (newDecayRate, relaxed);
}

void Envelope::silence() noexcept
{
    stage.store (0, relaxed);
    level.store (0.0f, relaxed);
}

//==============================================================================

SoundGenerator::SoundGenerator() noexcept
{
    for (auto& partial : trhPartials)
        partial.waveform = OscWaveform::square;
}

float SoundGenerator::shapeToCurve (float shape) noexcept
{
    return std::pow (2.0f, -shape / 20.0f);
}

void SoundGenerator::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    osc.sampleRate = newSampleRate;

    for (auto& partial : trhPartials)
    {
        partial.sampleRate = newSampleRate;
        partial.waveform = OscWaveform::square;
    }

    samplePlaybackRate = newSampleRate;
    stutterRate = (float) newSampleRate;
    oscEnv.sampleRate = newSampleRate;
    noiseEnv.sampleRate = newSampleRate;
    pitchEnv.sampleRate = newSampleRate;
    filter.prepare (newSampleRate);
    noiseSampleRate = newSampleRate;
    eq.prepare (newSampleRate);

    const int workSize = juce::jmax (minWorkBufferSize, maxBlockSize);
    if (workBuffer.getNumChannels() != numWorkChannels || workBuffer.getNumSamples() != workSize)
        workBuffer.setSize (numWorkChannels, workSize);

    reset();
}

void SoundGenerator::reset() noexcept
{
    oscEnv.silence();
    noiseEnv.silence();
    pitchEnv.silence();

    stutterStage = 0;
    stutterPhase = 0.0f;
    stutterStrength = 0.0f;

    filter.resetStates();

    osc.phase = 0.0;
    for (auto& partial : trhPartials)
        partial.phase = 0.0;

    samplePosition = 0.0;
    samplePlaying = false;

    for (int k = 0; k < 2; ++k)
    {
        noiseRandom[k].setSeed (12345);
        noiseHold[k].counter = 0.0f;
        noiseHold[k].value = 0.0f;
        noiseLowpass[k] = 0.0f;
    }

    eq.resetStates();
}

void SoundGenerator::setParams (const SoundParams& p) noexcept
{
    const float mix = p.sourceMix;
    if (mix < 0.5f)
    {
        noiseLevel = 2.0f * mix;
        oscLevel = 1.0f;
    }
    else
    {
        oscLevel = 2.0f * (1.0f - mix);
        noiseLevel = 1.0f;
    }

    osc.waveform = p.oscWaveform;

    const float holdPeriod = std::max (1.0f, (float) sampleRate / std::max (20.0f, p.noiseFilterCutoff));
    noiseHold[0].holdPeriod = holdPeriod;
    noiseHold[1].holdPeriod = holdPeriod;

    noiseFilterCoeff = 1.0f - std::exp (-(p.noiseFilterCutoff * 6.2831855f / (float) noiseSampleRate));
    eq.setPeaking (p.eqFreq, p.eqGain, p.eqQ);
    filter.setCoefficients (p.filterCutoff, p.filterRes, 0.0f);

    if (isActive())
        updateNoteParams (p);
}

void SoundGenerator::noteOn (int newNote, float newVelocity, const SoundParams& p) noexcept
{
    if (! (newVelocity > 0.001f))
        return;

    velocity = newVelocity;
    note = newNote;

    noiseRandom[0].setSeed (12345);
    noiseRandom[1].setSeed (67890);

    for (int k = 0; k < 2; ++k)
    {
        noiseHold[k].counter = 0.0f;
        noiseHold[k].value = 0.0f;
        noiseLowpass[k] = 0.0f;
    }

    osc.phase = 0.0;
    for (auto& partial : trhPartials)
        partial.phase = 0.0;

    samplePosition = 0.0;
    samplePlaying = true;

    filter.resetStates();
    eq.resetStates();

    // A retrigger's attack rises from wherever the levels are.
    oscEnv.stage.store (1, relaxed);
    noiseEnv.stage.store (1, relaxed);
    pitchEnv.stage.store (1, relaxed);

    if (p.stutterStrength <= 0.01f)
    {
        stutterStage = 0;
        stutterStrength = 0.0f;
    }
    else
    {
        stutterStrength = p.stutterStrength;
        stutterInterval = p.stutterLength * 0.018f + 0.002f;
        stutterInterval2 = 2.0f * stutterInterval;
        stutterStage = 1;
        stutterPhase = 0.0f;
    }

    updateNoteParams (p);
}

void SoundGenerator::updateNoteParams (const SoundParams& p) noexcept
{
    const float v = velocity;

    const float oscDepth = p.velOsc >= 0.0f ? p.velOsc * (1.0f - v) : std::abs (p.velOsc) * v;
    oscVelocityGain = std::max (0.0f, 1.0f - oscDepth);

    noiseVelocityGain = p.velNoise >= 0.0f ? std::max (0.0f, 1.0f - (1.0f - v) * p.velNoise)
                                           : std::max (0.0f, 1.0f - std::abs (p.velNoise) * v);

    const float cutoffScale = std::max (0.1f, 2.0f * ((v - 0.5f) * p.velCut) + 1.0f);
    cutoffHz = juce::jlimit (20.0f, 20000.0f, cutoffScale * p.filterCutoff);

    pitchEnvSemitones = ((v - 1.0f) * p.velPitch + 1.0f) * p.pitchEnvAmount;
    outputGain = (1.0f - (1.0f - v) * p.velVol) * p.masterVol;

    const float panAngle = (p.pan + 1.0f) * 3.1415927f * 0.25f;
    panLeftGain = std::cos (panAngle);
    panRightGain = std::sin (panAngle);

    pitchFollowSemitones = (float) (note - 36) * p.pitchFollow;

    filter.setCoefficients (cutoffHz, p.filterRes, 0.0f);
    noiseFilterCoeff = 1.0f - std::exp (-(p.noiseFilterCutoff * 6.2831855f / (float) noiseSampleRate));
    eq.setPeaking (p.eqFreq, p.eqGain, p.eqQ);

    const float s = 2.0f * v - 1.0f;
    const float decayScale = std::max (0.1f, s * p.velDecay + 1.0f);
    const float attackScale = std::max (0.1f, s * p.velAttack + 1.0f);

    const float oscRate = (float) oscEnv.sampleRate;
    oscEnv.setShape (shapeToCurve (p.oscShape),
                     1.0f / (oscRate * 0.001f + 1.0f),
                     1.0f / (decayScale * p.oscDecay * oscRate + 1.0f));

    const float noiseRate = (float) noiseEnv.sampleRate;
    noiseEnv.setShape (shapeToCurve (p.noiseShape),
                       1.0f / (attackScale * p.noiseAttack * noiseRate + 1.0f),
                       1.0f / (decayScale * p.noiseDecay * noiseRate + 1.0f));

    const float pitchRate = (float) pitchEnv.sampleRate;
    pitchEnv.setShape (shapeToCurve (p.pitchEnvShape),
                       1.0f / (attackScale * p.pitchEnvAttack * pitchRate + 1.0f),
                       1.0f / (decayScale * p.pitchEnvDecay * pitchRate + 1.0f));
}

bool SoundGenerator::isActive() const noexcept
{
    return oscEnv.stage.load (relaxed) != 0 || noiseEnv.stage.load (relaxed) != 0;
}

void SoundGenerator::copyStateFrom (const SoundGenerator& other) noexcept
{
    oscVelocityGain = other.oscVelocityGain;
    noiseVelocityGain = other.noiseVelocityGain;
    cutoffHz = other.cutoffHz;
    pitchEnvSemitones = other.pitchEnvSemitones;
    outputGain = other.outputGain;
    panLeftGain = other.panLeftGain;
    panRightGain = other.panRightGain;
    pitchFollowSemitones = other.pitchFollowSemitones;

    osc = other.osc;
    for (int k = 0; k < 6; ++k)
        trhPartials[k] = other.trhPartials[k];

    samplePlaybackRate = other.samplePlaybackRate;
    samplePosition = other.samplePosition;
    samplePlaying = other.samplePlaying;

    for (int k = 0; k < 2; ++k)
    {
        noiseRandom[k] = other.noiseRandom[k];
        noiseHold[k] = other.noiseHold[k];
        noiseLowpass[k] = other.noiseLowpass[k];
    }

    noiseSampleRate = other.noiseSampleRate;
    noiseFilterCoeff = other.noiseFilterCoeff;

    filter = other.filter;
    eq = other.eq;

    oscEnv = other.oscEnv;
    noiseEnv = other.noiseEnv;
    pitchEnv = other.pitchEnv;

    stutterStage = other.stutterStage;
    stutterPhase = other.stutterPhase;
    stutterInterval = other.stutterInterval;
    stutterInterval2 = other.stutterInterval2;
    stutterRate = other.stutterRate;
    stutterStrength = other.stutterStrength;

    velocity = other.velocity;
    note = other.note;
    oscLevel = other.oscLevel;
    noiseLevel = other.noiseLevel;
    sampleRate = other.sampleRate;
}

//==============================================================================
struct SoundGenerator::Chain
{
    Chain (SoundGenerator& v, const SoundParams& p, const UserSample* sample) noexcept
        : voice (v),
          filter (v.filter),
          eq (v.eq),
          filterAndOutput (filter, eq, p.filterRes, p.filterType, 1.0f + p.distDrive,
                           v.outputGain * v.panLeftGain, v.outputGain * v.panRightGain)
    {
        pitchEnv = voice.pitchEnv.load();
        pitchBase = voice.pitchFollowSemitones + p.oscPitch;
        pitchDepth = voice.pitchEnvSemitones;

        noiseCoeff = voice.noiseFilterCoeff;
        noiseVelocityGain = voice.noiseVelocityGain;
        noiseLevel = voice.noiseLevel;
        xModAmount = p.xModAmount;
        noiseStereo = p.noiseStereo;
        filterEnvAmount = p.filterEnvAmount;
        cutoffHz = voice.cutoffHz;
        waveform = p.oscWaveform;
        oscLevel = voice.oscLevel;
        oscVelocityGain = voice.oscVelocityGain;
        stutterStrength = voice.stutterStrength;

        random0 = voice.noiseRandom[0];
        random1 = voice.noiseRandom[1];
        hold0 = voice.noiseHold[0];
        hold1 = voice.noiseHold[1];
        lowpass0 = voice.noiseLowpass[0];
        lowpass1 = voice.noiseLowpass[1];

        noiseEnv = voice.noiseEnv.load();
        oscEnv = voice.oscEnv.load();
        osc = voice.osc;

        for (int j = 0; j < 6; ++j)
        {
            trh.phase[j] = voice.trhPartials[j].phase;
            trh.increment[j] = voice.trhPartials[j].phaseIncrement;
            trh.step[j] = (float) trh.increment[j];
            trh.rate[j] = voice.trhPartials[j].sampleRate;
            partialsAllSquare = partialsAllSquare && voice.trhPartials[j].waveform == OscWaveform::square;
        }

        hasSample = sample != nullptr && sample->length > 0;
        sampleData = hasSample ? sample->data : nullptr;
        sampleLength = hasSample ? sample->length : 0;
        sampleRateRatio = hasSample ? (float) (sample->sourceRate / voice.samplePlaybackRate) : 0.0f;
        samplePosition = voice.samplePosition;
        samplePlaying = voice.samplePlaying;

        stutterStage = voice.stutterStage;
        stutterPhase = voice.stutterPhase;
        stutterStep1 = (1.0f / voice.stutterRate) / voice.stutterInterval;
        stutterStep2 = (1.0f / voice.stutterRate) / voice.stutterInterval2;
    }

    void storeBack() noexcept
    {
        voice.pitchEnv.store (pitchEnv);
        voice.noiseRandom[0] = random0;
        voice.noiseRandom[1] = random1;
        voice.noiseHold[0] = hold0;
        voice.noiseHold[1] = hold1;
        voice.noiseLowpass[0] = lowpass0;
        voice.noiseLowpass[1] = lowpass1;
        voice.noiseEnv.store (noiseEnv);
        voice.oscEnv.store (oscEnv);

        if (frequencyKnown)
            osc.phaseIncrement = (double) lastFrequency / osc.sampleRate;

        voice.osc = osc;

        for (int j = 0; j < 6; ++j)
        {
            voice.trhPartials[j].phase = trh.phase[j];
            voice.trhPartials[j].phaseIncrement = trh.increment[j];
        }

        voice.samplePosition = samplePosition;
        voice.samplePlaying = samplePlaying;
        voice.stutterStage = stutterStage;
        voice.stutterPhase = stutterPhase;
        filterAndOutput.store();
        voice.filter = filter;
        voice.eq = eq;
    }

    /** The oscillator frequency of the next sample, Hz. */
    TAMBORIX_CHAIN_INLINE float pitch() noexcept
    {
        const float y = pitchEnv.tick();

        if (! (y == lastPitchEnvelope))
        {
            lastPitchEnvelope = y;
            pitchHz = fastPow2 ((pitchBase + y * pitchDepth - 69.0f) / 12.0f) * 440.0f;
        }

        return pitchHz;
    }

    /** Advances both noise sources; their smoothed values land in s0 and s1. */
    TAMBORIX_CHAIN_INLINE void noise (float& s0, float& s1) noexcept
    {
        const float r0 = random0.nextFloat();
        const float r1 = random1.nextFloat();

        hold0.counter += 1.0f;
        if (hold0.counter >= hold0.holdPeriod)
        {
            hold0.counter -= hold0.holdPeriod;
            hold0.value = 2.0f * r0 - 1.0f;
        }

        hold1.counter += 1.0f;
        if (hold1.counter >= hold1.holdPeriod)
        {
            hold1.counter -= hold1.holdPeriod;
            hold1.value = 2.0f * r1 - 1.0f;
        }

        lowpass0 += (hold0.value - lowpass0) * noiseCoeff;
        lowpass1 += (hold1.value - lowpass1) * noiseCoeff;
        s0 = lowpass0;
        s1 = lowpass1;
    }

    /** Adds the enveloped noise to left and right; returns the modulation signal and sets the
        sample's filter cutoff. */
    TAMBORIX_CHAIN_INLINE float noiseEnvelope (float s0, float s1, float& left, float& right, float& cutoff) noexcept
    {
        const float y = noiseEnv.tick();
        const float g = noiseVelocityGain * noiseLevel * y;

        const float modulation = noiseVelocityGain * s0 * xModAmount * 2.0f;
        left += 0.5f * g * s0;
        right += 0.5f * (g * s1 * noiseStereo + g * s0 * (1.0f - noiseStereo));

        const float octaves = y * filterEnvAmount * 4.0f;
        if (octaves != lastOctaves)
        {
            lastOctaves = octaves;
            modulatedCutoff = juce::jlimit (20.0f, 20000.0f, cutoffHz * fastExp2Coarse (octaves));
        }

        cutoff = modulatedCutoff;
        return modulation;
    }

    /** Adds the oscillator (or sample) to left and right. */
    TAMBORIX_CHAIN_INLINE void oscillator (float f, float m, float& left, float& right) noexcept
    {
        float w;

        if (waveform == OscWaveform::sample)
            w = sampleValue (f, m);
        else if (waveform == OscWaveform::trh)
            w = trhValue (f, m);
        else
            w = basicValue (f, m);

        const float y = oscEnv.tick();
        const float o = y * oscLevel * oscVelocityGain * w * 0.5f;
        left += o;
        right += o;
    }

    TAMBORIX_CHAIN_INLINE float sampleValue (float f, float m) noexcept
    {
        noteFrequency (f);

        if (! (samplePlaying && hasSample))
            return 0.0f;

        const double pos = samplePosition;
        const int length = sampleLength;
        const int index = pos < (double) length ? (int) pos : -1;
        const float rate = std::max (0.0f, 4.0f * m + 1.0f) * f / sampleRootFrequency * sampleRateRatio;

        if (index < 0 || index >= length)
        {
            if (rate > 0.0f)
                samplePlaying = false;

            return 0.0f;
        }

        const float a = sampleData[index];
        const float b = index + 1 < length ? sampleData[index + 1] : 0.0f;
        samplePosition = pos + rate;

        if (! (samplePosition >= 0.0 && samplePosition < (double) length))
            samplePlaying = false;

        return (b - a) * (float) (pos - index) + a;
    }

    TAMBORIX_CHAIN_INLINE float trhValue (float f, float m) noexcept
    {
        if (noteFrequency (f))
            trh.setFrequency (f);

        if (partialsAllSquare)
            return trh.next (m);

        float value[6];
        for (int j = 0; j < 6; ++j)
        {
            trh.phase[j] = wrapPhase (trh.phase[j] + trh.increment[j]);
            value[j] = basicShape (voice.trhPartials[j].waveform, frac ((float) trh.phase[j] + m), trh.step[j]);
        }

        return (value[0] + value[1] + value[2] + value[3] + value[4] + value[5]) / 6.0f;
    }

    TAMBORIX_CHAIN_INLINE float basicValue (float f, float m) noexcept
    {
        if (noteFrequency (f))
        {
            osc.phaseIncrement = (double) f / osc.sampleRate;
            oscStep = (float) osc.phaseIncrement;
        }

        osc.phase = wrapPhase (osc.phase + osc.phaseIncrement);
        return basicShape (osc.waveform, frac ((float) osc.phase + m), oscStep);
    }

    /** Remembers the frequency; true when it differs from the previous sample's. */
    TAMBORIX_CHAIN_INLINE bool noteFrequency (float f) noexcept
    {
        if (frequencyKnown && f == lastFrequency)
            return false;

        lastFrequency = f;
        frequencyKnown = true;
        return true;
    }

    /** The clapper's gain on left and right. */
    TAMBORIX_CHAIN_INLINE void clapper (float& left, float& right) noexcept
    {
        if (stutterStage == 0)
            return;

        float d;

        if (stutterStage == 1)
        {
            stutterPhase += stutterStep1;
            d = 1.0f - stutterPhase;

            if (stutterPhase >= 1.0f)
            {
                stutterStage = 2;
                stutterPhase = 0.0f;
            }
        }
        else
        {
            stutterPhase += stutterStep2;

            if (stutterPhase >= 1.0f)
            {
                stutterStage = 0;
                d = 0.0f;
            }
            else
            {
                d = 1.0f - stutterPhase;
            }
        }

        const float c = 1.0f - (1.0f - std::max (d, 0.0f)) * stutterStrength;
        left = c * left;
        right = c * right;
    }

    SoundGenerator& voice;

    // Values that stay fixed for the run, held here so the loop never reloads them through
    // references the output stores might alias.
    float noiseCoeff, noiseVelocityGain, noiseLevel, xModAmount, noiseStereo, filterEnvAmount, cutoffHz;
    int waveform;
    float oscLevel, oscVelocityGain, stutterStrength;

    Envelope::State pitchEnv, noiseEnv, oscEnv;
    float pitchBase, pitchDepth, pitchHz = 0.0f;
    float lastPitchEnvelope = std::numeric_limits<float>::quiet_NaN();

    NoiseGenerator random0, random1;
    SampleAndHold hold0, hold1;
    float lowpass0, lowpass1;
    float lastOctaves = std::numeric_limits<float>::quiet_NaN(), modulatedCutoff = 0.0f;

    Oscillator osc;
    float oscStep = 0.0f;
    TrhPartials trh;
    bool partialsAllSquare = true;
    float lastFrequency = 0.0f;
    bool frequencyKnown = false;

    bool hasSample;
    const float* sampleData;
    int sampleLength;
    float sampleRateRatio;
    double samplePosition;
    bool samplePlaying;

    int stutterStage;
    float stutterPhase, stutterStep1, stutterStep2;

    StateVariableFilter filter;
    Biquad eq;
    StereoOutputStage filterAndOutput;
};

void SoundGenerator::process (juce::AudioBuffer<float>& out, int startSample, int numSamples, const SoundParams& p)
{
    if (numSamples <= 0)
        return;

    if (workBuffer.getNumChannels() < numWorkChannels || workBuffer.getNumSamples() < numSamples)
        workBuffer.setSize (numWorkChannels, juce::jmax (numSamples, workBuffer.getNumSamples()));

    const SampleHandOver::ScopedRead sample (sampleSource);
    Chain chain (*this, p, sample.get());

    auto* workLeft = workBuffer.getWritePointer (0);
    auto* workRight = workBuffer.getWritePointer (1);

    // The filter and EQ recursions are the loop's longest dependency chains. A small local copy
    // of the output stage keeps their states in registers, which the compiler will not do for a
    // member of the large chain; the chain's own stage is never run, so its store() in
    // storeBack() hands back nothing and this copy's store() alone returns the states.
    StereoOutputStage filterAndOutput (chain.filterAndOutput);

    for (int i = 0; i < numSamples; ++i)
    {
        const float f = chain.pitch();

        float s0, s1;
        chain.noise (s0, s1);

        float left = 0.0f, right = 0.0f, cutoff;
        const float m = chain.noiseEnvelope (s0, s1, left, right, cutoff);

        chain.oscillator (f, m, left, right);
        chain.clapper (left, right);
        filterAndOutput.process (cutoff, left, right);

        workLeft[i] = left;
        workRight[i] = right;
    }

    filterAndOutput.store();
    chain.storeBack();

    for (int ch = 0; ch < juce::jmin (2, out.getNumChannels()); ++ch)
        out.addFrom (ch, startSample, workBuffer, ch, 0, numSamples);
}
