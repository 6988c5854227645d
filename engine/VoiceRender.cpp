#include "VoiceRender.h"
#include "FastMath.h"
#include "TrhPartials.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

using namespace tamborix;

namespace
{
// The vector of the passes over a chunk.
#if defined(__AVX2__)
using Wide = Float8;
#else
using Wide = Float4;
#endif

using VoiceRender::chunkSize;
using EnvelopeTrace = VoiceRender::Scratch::EnvelopeTrace;

/** Zeros a[n] up to the next whole vector of width floats. Written out, because a library call
    for the few values would cost a short run more than the values do. */
template <int width, typename Value>
inline void padWithZeros (Value* a, int n) noexcept
{
    if constexpr (width == 4)
    {
        switch (n & 3)
        {
            case 1: a[n + 2] = 0; [[fallthrough]];
            case 2: a[n + 1] = 0; [[fallthrough]];
            case 3: a[n] = 0; break;
            default: break;
        }
    }
    else
    {
        for (int k = n; (k & (width - 1)) != 0; ++k)
        {
            a[k] = 0;
            keepLoopAsWritten();
        }
    }
}

/** Copies n values (a multiple of V's width) from an aligned source, a vector at a time. */
template <typename V>
inline void copyVectors (const float* from, float* to, int n) noexcept
{
    for (int i = 0; i < n; i += V::size)
    {
        V::load (from + i).store (to + i);
        keepLoopAsWritten();
    }
}

/** Stores v into a[0 .. n) and on to the next whole vector. */
template <typename V>
inline void fillVectors (V v, float* a, int n) noexcept
{
    for (int i = 0; i < n; i += V::size)
    {
        v.store (a + i);
        keepLoopAsWritten();
    }
}

/** Advances an envelope by one sample and records what its shaped value is made of (the scalar
    tick without the power). */
inline void traceEnvelope (EnvelopeState& e, EnvelopeTrace& trace, int i) noexcept
{
    const auto point = e.advance();
    trace.base[i] = point.base;
    trace.fromTop[i] = point.fromTop ? -1 : 0;
}

/** The shaped values of a traced envelope, a vector of samples at a time. */
template <typename V>
void shapeEnvelope (const EnvelopeState& e, EnvelopeTrace& trace, float* y, int n) noexcept
{
    const int padded = (n + V::size - 1) & ~(V::size - 1);
    padWithZeros<V::size> (trace.base, n);
    padWithZeros<V::size> (trace.fromTop, n);

    if (e.linear)
    {
        copyVectors<V> (trace.base, y, padded);
        return;
    }

    for (int i = 0; i < n; i += V::size)
        e.shape (V::load (trace.base + i), V::Mask::load (trace.fromTop + i)).store (y + i);
}

/** Values that stay fixed for one render call. */
struct CallSettings
{
    CallSettings (const VoiceState& v, const SoundParams& p, const UserSample* sample) noexcept
        : pitchBase (v.pitchFollowSemitones + p.oscPitch),
          pitchDepth (v.pitchEnvSemitones),
          waveform (p.oscWaveform),
          filterRes (p.filterRes),
          filterType (p.filterType),
          drive (1.0f + p.distDrive),
          gainLeft (v.outputGain * v.panLeftGain),
          gainRight (v.outputGain * v.panRightGain),
          hasSample (sample != nullptr && sample->length > 0),
          sampleData (hasSample ? sample->data : nullptr),
          sampleLength (hasSample ? sample->length : 0),
          sampleRateRatio (hasSample ? (float) (sample->sourceRate / v.samplePlaybackRate) : 0.0f),
          morph (p.filterType),
          // A depth or amount of 0 times a finite envelope adds an exact zero (of either sign,
          // which the sums that follow make alike), so these passes give the same value at every
          // sample of the call, worked out once below.
          pitchConstant (pitchDepth == 0.0f && v.pitchEnv.staysFinite()),
          cutoffConstant (p.filterEnvAmount == 0.0f && v.noiseEnv.staysFinite())
    {
    }

    const float pitchBase, pitchDepth;
    const int waveform;
    const float filterRes, filterType, drive, gainLeft, gainRight;

    const bool hasSample;
    const float* const sampleData;
    const int sampleLength;
    const float sampleRateRatio;

    const StateVariableFilter::Morph<float> morph;

    const bool pitchConstant, cutoffConstant;
};

/** The oscillator's running values that live across the chunks of one call. */
struct OscillatorCallState
{
    std::optional<TrhPartials> trh;  // set up for the "TRH" waveform only
    float step = 0.0f;  // the phase step of the last frequency, as float
    LastFrequency frequency;
};

/** Values of waveforms 0..3 at phases t with phase steps dt; other waveforms are silent. */
template <typename V>
inline V basicShape (int waveform, V t, V dt) noexcept
{
    switch (waveform)
    {
        case OscWaveform::sine: return fastSin (t);
        case OscWaveform::triangle: return triangle (t);
        case OscWaveform::saw: return polyBlepSaw (t, dt);
        case OscWaveform::square: return polyBlepSquare (t, dt);
        default: return V (0.0f);
    }
}

/** One voice's part in a render call: its state, the values fixed for the call, and the stages
    of a chunk over its scratch arrays. The RenderPipeline below drives the stages; two voices
    rendered together share the filter stage as the lanes of one vector. */
struct Renderer
{
    Renderer (VoiceState& voiceToPlay, VoiceRender::Scratch& scratchArrays, const SoundParams& p, const UserSample* sample) noexcept
        : params (p), voice (voiceToPlay), settings (voice, p, sample), scratch (scratchArrays)
    {
        if (settings.waveform == OscWaveform::trh)
            osc.trh.emplace (voice.trhPartials);

        resonanceDamping = voice.filter.resonanceDampingFor (settings.filterRes);

        if (settings.pitchConstant)
            constantFrequency = frequencyFor (Wide (0.0f));

        if (settings.cutoffConstant)
        {
            const Wide cutoff = cutoffFor (Wide (0.0f));
            constantFilterFrequency = StateVariableFilter::frequencyForCutoff (cutoff, (float) voice.filter.sampleRate);
            constantFilterDamping = StateVariableFilter::dampingFor (constantFilterFrequency, resonanceDamping);
        }
    }

    /** Everything before the filter (stages 1 and 2): the filter's input in scratch.left and
        scratch.right and its coefficients. */
    void recursionsAndFilterInput (int n) noexcept
    {
        recursions (n);
        filterInput (n);
    }

    /** Stage 2: the passes before the filter that follow the recursions. */
    void filterInput (int n) noexcept
    {
        if (! settings.pitchConstant)
            shapeEnvelope<Wide> (voice.pitchEnv, scratch.pitchTrace, scratch.pitchEnvelope, n);
        pitch (n);
        shapeEnvelope<Wide> (voice.noiseEnv, scratch.noiseTrace, scratch.noiseEnvelope, n);
        noiseMix (n);
        oscillator (n);
        shapeEnvelope<Wide> (voice.oscEnv, scratch.oscTrace, scratch.oscEnvelope, n);
        oscillatorMix (n);
        clapper (n);
        filterCoefficients (n);
    }

    void storeBack() noexcept
    {
        // The main oscillator's increment follows the last frequency (its own loop keeps it so).
        const bool incrementKept = settings.waveform != OscWaveform::sample && settings.waveform != OscWaveform::trh;
        if (osc.frequency.known && ! incrementKept)
            voice.osc.phaseIncrement = (double) osc.frequency.value / voice.osc.sampleRate;

        for (int j = 0; osc.trh && j < TrhPartials::numPartials; ++j)
        {
            voice.trhPartials[j].phase = osc.trh->phase[j];
            voice.trhPartials[j].phaseIncrement = osc.trh->increment[j];
        }
    }

    /** The oscillator frequency of each sample, Hz. */
    void pitch (int n) noexcept
    {
        if (settings.pitchConstant)
        {
            fillVectors (constantFrequency, scratch.frequency, n);
            return;
        }

        for (int i = 0; i < n; i += Wide::size)
            frequencyFor (Wide::load (scratch.pitchEnvelope + i)).store (scratch.frequency + i);
    }

    /** The frequencies for a vector of values of the pitch envelope. */
    Wide frequencyFor (Wide envelope) const noexcept
    {
        const Wide semitones = Wide (settings.pitchBase) + envelope * settings.pitchDepth - 69.0f;
        return fastPow2 (semitones / 12.0f) * 440.0f;
    }

    /** The filter's cutoffs for a vector of values of the noise envelope. */
    Wide cutoffFor (Wide noiseEnvelope) const noexcept
    {
        const Wide cutoff = Wide (voice.cutoffHz) * fastExp2Coarse (noiseEnvelope * params.filterEnvAmount * 4.0f);
        return min (max (cutoff, Wide (20.0f)), Wide (20000.0f));
    }

    /** Stage 1: the recursions before the filter that do not depend on one another, in one loop so
        that their chains overlap: the three envelopes' levels and both held noise sources. */
    void recursions (int n) noexcept
    {
        Recursions r (voice);
        for (int i = 0; i < n; ++i)
            r.step (*this, i);
        r.finish (*this, n);
    }

    /** The running values of the recursions, held in locals while a loop steps them. */
    struct Recursions
    {
        explicit Recursions (const VoiceState& v) noexcept
            : pitchEnv (v.pitchEnv), noiseEnv (v.noiseEnv), oscEnv (v.oscEnv),
              random0 (v.noiseRandom[0]), random1 (v.noiseRandom[1]),
              hold0 (v.noiseHold[0]), hold1 (v.noiseHold[1]),
              lowpass0 (v.noiseLowpass[0]), lowpass1 (v.noiseLowpass[1]), coeff (v.noiseFilterCoeff)
        {
        }

        inline void step (Renderer& r, int i) noexcept
        {
            traceEnvelope (pitchEnv, r.scratch.pitchTrace, i);
            traceEnvelope (noiseEnv, r.scratch.noiseTrace, i);
            traceEnvelope (oscEnv, r.scratch.oscTrace, i);

            // Both sequences move on every sample; a value is worked out only where a hold takes it.
            random0.advance();
            random1.advance();

            hold0.counter += 1.0f;
            if (hold0.counter >= hold0.holdPeriod)
            {
                hold0.counter -= hold0.holdPeriod;
                hold0.value = 2.0f * random0.currentFloat() - 1.0f;
            }

            hold1.counter += 1.0f;
            if (hold1.counter >= hold1.holdPeriod)
            {
                hold1.counter -= hold1.holdPeriod;
                hold1.value = 2.0f * random1.currentFloat() - 1.0f;
            }

            lowpass0 += (hold0.value - lowpass0) * coeff;
            lowpass1 += (hold1.value - lowpass1) * coeff;
            r.scratch.noise0[i] = lowpass0;
            r.scratch.noise1[i] = lowpass1;
        }

        /** Stores the values back after n steps and pads the noise to whole vectors. */
        void finish (Renderer& r, int n) noexcept
        {
            padWithZeros<Wide::size> (r.scratch.noise0, n);
            padWithZeros<Wide::size> (r.scratch.noise1, n);

            // Only what the steps change goes back, field by field: a whole-struct store would
            // reload the just-written fields in wider pieces, which stalls a short call.
            auto& v = r.voice;
            storeLevel (v.pitchEnv, pitchEnv);
            storeLevel (v.noiseEnv, noiseEnv);
            storeLevel (v.oscEnv, oscEnv);
            v.noiseRandom[0] = random0;
            v.noiseRandom[1] = random1;
            storeHold (v.noiseHold[0], hold0);
            storeHold (v.noiseHold[1], hold1);
            v.noiseLowpass[0] = lowpass0;
            v.noiseLowpass[1] = lowpass1;
        }

        static void storeLevel (EnvelopeState& to, const EnvelopeState& from) noexcept
        {
            to.stage = from.stage;
            to.level = from.level;
        }

        static void storeHold (SampleAndHold& to, const SampleAndHold& from) noexcept
        {
            to.counter = from.counter;
            to.value = from.value;
        }

        EnvelopeState pitchEnv, noiseEnv, oscEnv;
        NoiseGenerator random0, random1;
        SampleAndHold hold0, hold1;
        float lowpass0, lowpass1;
        const float coeff;
    };

    /** The enveloped noise into left and right, the modulation signal and the modulated cutoff. */
    void noiseMix (int n) noexcept
    {
        const Wide velocityGain = voice.noiseVelocityGain, level = voice.noiseLevel;
        const Wide xMod = params.xModAmount, stereo = params.noiseStereo;
        const Wide mono = 1.0f - stereo;

        for (int i = 0; i < n; i += Wide::size)
        {
            const Wide y = Wide::load (scratch.noiseEnvelope + i);
            const Wide s0 = Wide::load (scratch.noise0 + i);
            const Wide s1 = Wide::load (scratch.noise1 + i);
            const Wide g = velocityGain * level * y;

            (velocityGain * s0 * xMod * 2.0f).store (scratch.modulation + i);
            // Added to a cleared channel: 0 + x, which turns a -0 into +0 as adding to silence does.
            (0.0f + 0.5f * g * s0).store (scratch.left + i);
            (0.0f + 0.5f * (g * s1 * stereo + g * s0 * mono)).store (scratch.right + i);

            if (! settings.cutoffConstant)
                cutoffFor (y).store (scratch.cutoff + i);
        }
    }

    /** The oscillator (or sample) value of each sample. */
    void oscillator (int n) noexcept
    {
        if (settings.waveform == OscWaveform::sample)
        {
            playSample (n);
        }
        else if (settings.waveform == OscWaveform::trh)
        {
            osc.trh->advance (scratch.trh, scratch.frequency, n);
            TrhPartials::shape<Wide> (scratch.trh, scratch.modulation, scratch.wave, n);
            if (n > 0)
                osc.frequency.changesTo (scratch.frequency[n - 1]);
        }
        else
        {
            const int waveform = voice.osc.waveform;
            const double rate = voice.osc.sampleRate;
            double phase = voice.osc.phase, increment = voice.osc.phaseIncrement;
            float step = osc.step;

            // The phase recursion sample by sample; scratch.wave holds the modulated phase until the
            // shaping pass.
            float* const steps = scratch.oscillatorSteps;
            for (int i = 0; i < n; ++i)
            {
                const float f = scratch.frequency[i];
                if (osc.frequency.changesTo (f))
                {
                    increment = (double) f / rate;
                    step = (float) increment;
                }

                phase = wrapPhase (phase + increment);
                scratch.wave[i] = (float) phase + scratch.modulation[i];
                steps[i] = step;
            }

            voice.osc.phase = phase;
            voice.osc.phaseIncrement = increment;
            osc.step = step;

            // The shape of each modulated phase, a vector of samples at a time.
            padWithZeros<Wide::size> (scratch.wave, n);
            padWithZeros<Wide::size> (steps, n);
            for (int i = 0; i < n; i += Wide::size)
                basicShape (waveform, frac (Wide::load (scratch.wave + i)), Wide::load (steps + i)).store (scratch.wave + i);
        }

        padWithZeros<Wide::size> (scratch.wave, n);
    }

    /** The user sample at each sample's rate (its own speed at the root frequency, bent by the
        modulation), interpolated; the main oscillator's phase stays. */
    void playSample (int n) noexcept
    {
        if (n > 0)
            osc.frequency.changesTo (scratch.frequency[n - 1]);

        if (! (voice.samplePlaying && settings.hasSample))
        {
            std::fill (scratch.wave, scratch.wave + n, 0.0f);
            return;
        }

        // The rate of every sample first, a vector at a time (scratch.wave holds it until the value).
        const Wide ratio = settings.sampleRateRatio;
        for (int i = 0; i < n; i += Wide::size)
        {
            const Wide bend = max (Wide (0.0f), 4.0f * Wide::load (scratch.modulation + i) + 1.0f);
            (bend * Wide::load (scratch.frequency + i) / OscWaveform::rootFrequency * ratio).store (scratch.wave + i);
        }

        const float* data = settings.sampleData;
        const int length = settings.sampleLength;
        const double end = (double) length;
        double position = voice.samplePosition;
        bool playing = true;

        for (int i = 0; i < n; ++i)
        {
            const float rate = scratch.wave[i];

            if (! playing)
            {
                scratch.wave[i] = 0.0f;
                continue;
            }

            const double pos = position;
            const int index = pos < end ? (int) pos : -1;

            if (index < 0 || index >= length)
            {
                if (rate > 0.0f)
                    playing = false;

                scratch.wave[i] = 0.0f;
                continue;
            }

            const float a = data[index];
            const float b = index + 1 < length ? data[index + 1] : 0.0f;
            position = pos + rate;

            if (! (position >= 0.0 && position < end))
                playing = false;

            scratch.wave[i] = (b - a) * (float) (pos - index) + a;
        }

        voice.samplePosition = position;
        voice.samplePlaying = playing;
    }

    /** Adds the enveloped oscillator to left and right. */
    void oscillatorMix (int n) noexcept
    {
        const Wide level = voice.oscLevel, velocityGain = voice.oscVelocityGain;
        for (int i = 0; i < n; i += Wide::size)
        {
            const Wide o = Wide::load (scratch.oscEnvelope + i) * level * velocityGain * Wide::load (scratch.wave + i) * 0.5f;
            (Wide::load (scratch.left + i) + o).store (scratch.left + i);
            (Wide::load (scratch.right + i) + o).store (scratch.right + i);
        }
    }

    /** The clapper's two dips: each sample's depth d, then its gain, 1 - (1 - max (d, 0)) x
        strength, on both channels. */
    void clapper (int n) noexcept
    {
        int stage = voice.stutterStage;
        float phase = voice.stutterPhase;
        const float strength = voice.stutterStrength, step1 = voice.stutterStep1, step2 = voice.stutterStep2;

        // The dips' recursion sample by sample, until the clapper ends.
        int dipped = 0;
        for (int i = 0; i < n && stage != 0; ++i)
        {
            float d;

            if (stage == 1)
            {
                phase += step1;
                d = 1.0f - phase;

                if (phase >= 1.0f)
                {
                    stage = 2;
                    phase = 0.0f;
                }
            }
            else
            {
                phase += step2;

                if (phase >= 1.0f)
                {
                    stage = 0;
                    d = 0.0f;
                }
                else
                {
                    d = 1.0f - phase;
                }
            }

            scratch.clapperDip[i] = d;
            ++dipped;
        }

        voice.stutterStage = stage;
        voice.stutterPhase = phase;

        // The gain of each dipped sample applied a vector at a time, the last few alone.
        const Wide strengths = strength;
        const int whole = dipped & ~(Wide::size - 1);
        for (int i = 0; i < whole; i += Wide::size)
        {
            const Wide gain = 1.0f - (1.0f - max (Wide::load (scratch.clapperDip + i), Wide (0.0f))) * strengths;
            (gain * Wide::load (scratch.left + i)).store (scratch.left + i);
            (gain * Wide::load (scratch.right + i)).store (scratch.right + i);
        }

        for (int i = whole; i < dipped; ++i)
        {
            const float gain = 1.0f - (1.0f - max (scratch.clapperDip[i], 0.0f)) * strength;
            scratch.left[i] = gain * scratch.left[i];
            scratch.right[i] = gain * scratch.right[i];
        }
    }

    /** The filter's frequency and damping for each sample's cutoff. */
    void filterCoefficients (int n) noexcept
    {
        if (settings.cutoffConstant)
        {
            fillVectors (constantFilterFrequency, scratch.filterFrequency, n);
            fillVectors (constantFilterDamping, scratch.filterDamping, n);
            return;
        }

        const float rate = (float) voice.filter.sampleRate;
        for (int i = 0; i < n; i += Wide::size)
        {
            const Wide f = StateVariableFilter::frequencyForCutoff (Wide::load (scratch.cutoff + i), rate);
            f.store (scratch.filterFrequency + i);
            StateVariableFilter::dampingFor (f, resonanceDamping).store (scratch.filterDamping + i);
        }
    }

    const SoundParams& params;
    // The voice's own state, worked on in place: copying its 600 bytes in and out would cost a
    // short call more than its samples do. The loops keep what they step in locals.
    VoiceState& voice;
    const CallSettings settings;
    OscillatorCallState osc;
    float resonanceDamping = 2.0f;
    // The values of the passes that are constant for the call (CallSettings::pitchConstant, cutoffConstant).
    Wide constantFrequency, constantFilterFrequency, constantFilterDamping;
    VoiceRender::Scratch& scratch;
};

/** Everything after the filter's input for voice a's na samples and voice b's first nb (nb <= na;
    b may be nullptr with nb 0), their channels as the four lanes of one vector (a's left and right
    in lanes 0 and 1, b's in 2 and 3): the double-sampled filter, morphed, drive and soft clip,
    the EQ, and gain and pan, added to the outputs. The filter's and the EQ's recursions are long
    chains of dependent operations, so each iteration also does alongside (work (i)) what does not
    depend on them. */
template <typename Alongside>
void filterVoices (Renderer& a, float* aLeft, float* aRight, int na,
                   Renderer* b, float* bLeft, float* bRight, int nb, Alongside&& alongside) noexcept
{
    StateVariableFilter::ChannelState unusedFilter[2];
    Biquad::ChannelState unusedEq[2];
    auto& aFilterLeft = a.voice.filter.channels[0];
    auto& aFilterRight = a.voice.filter.channels[1];
    auto& bFilterLeft = b != nullptr ? b->voice.filter.channels[0] : unusedFilter[0];
    auto& bFilterRight = b != nullptr ? b->voice.filter.channels[1] : unusedFilter[1];
    auto& aEqLeft = a.voice.eq.channels[0];
    auto& aEqRight = a.voice.eq.channels[1];
    auto& bEqLeft = b != nullptr ? b->voice.eq.channels[0] : unusedEq[0];
    auto& bEqRight = b != nullptr ? b->voice.eq.channels[1] : unusedEq[1];
    const Renderer& secondLanes = b != nullptr ? *b : a;

    StateVariableFilter::States<Float4> filter { Float4 (aFilterLeft.low, aFilterRight.low, bFilterLeft.low, bFilterRight.low),
                                                 Float4 (aFilterLeft.high, aFilterRight.high, bFilterLeft.high, bFilterRight.high),
                                                 Float4 (aFilterLeft.band, aFilterRight.band, bFilterLeft.band, bFilterRight.band),
                                                 Float4 (aFilterLeft.notch, aFilterRight.notch, bFilterLeft.notch, bFilterRight.notch) };
    Biquad::States<Float4> eq { Float4 (aEqLeft.x1, aEqRight.x1, bEqLeft.x1, bEqRight.x1), Float4 (aEqLeft.x2, aEqRight.x2, bEqLeft.x2, bEqRight.x2),
                                Float4 (aEqLeft.y1, aEqRight.y1, bEqLeft.y1, bEqRight.y1), Float4 (aEqLeft.y2, aEqRight.y2, bEqLeft.y2, bEqRight.y2) };

    const Biquad& aEq = a.voice.eq;
    const Biquad& bEq = secondLanes.voice.eq;
    const Biquad::Coefficients<Float4> eqCoefficients { Float4 (aEq.b0, aEq.b0, bEq.b0, bEq.b0),
                                                        Float4 (aEq.b1, aEq.b1, bEq.b1, bEq.b1),
                                                        Float4 (aEq.b2, aEq.b2, bEq.b2, bEq.b2),
                                                        Float4 (aEq.a1, aEq.a1, bEq.a1, bEq.a1),
                                                        Float4 (aEq.a2, aEq.a2, bEq.a2, bEq.a2) };
    const Float4 drive = Float4 (a.settings.drive, a.settings.drive, secondLanes.settings.drive, secondLanes.settings.drive);
    const Float4 gain = Float4 (a.settings.gainLeft, a.settings.gainRight, secondLanes.settings.gainLeft, secondLanes.settings.gainRight);
    const StateVariableFilter::Morph<Float4> morph (a.settings.morph, secondLanes.settings.morph);

    // One sample of the four lanes: what they add to the outputs.
    auto sample = [&] (Float4 in, Float4 frequency, Float4 damping) noexcept
    {
        StateVariableFilter::step (filter, in, frequency, damping);
        StateVariableFilter::step (filter, in, frequency, damping);
        const Float4 clipped = softClip (drive * morph (filter));
        return gain * Biquad::step (clipped, eq, eqCoefficients);
    };

    const auto& aScratch = a.scratch;
    float out[4];
    int i = 0;

    for (; i < nb; ++i)
    {
        alongside (i);
        const auto& bScratch = b->scratch;
        const float fa = aScratch.filterFrequency[i], da = aScratch.filterDamping[i];
        const float fb = bScratch.filterFrequency[i], db = bScratch.filterDamping[i];
        sample (Float4 (aScratch.left[i], aScratch.right[i], bScratch.left[i], bScratch.right[i]), Float4 (fa, fa, fb, fb),
                Float4 (da, da, db, db))
            .storeLanes (out);
        aLeft[i] += out[0];
        aRight[i] += out[1];
        bLeft[i] += out[2];
        bRight[i] += out[3];
    }

    // The lanes' values in the voices' states.
    auto put = [] (Float4 v, int first, float& left, float& right)
    {
        float values[4];
        v.storeLanes (values);
        left = values[first];
        right = values[first + 1];
    };

    auto putAll = [&] (int first, StateVariableFilter::ChannelState& fl, StateVariableFilter::ChannelState& fr,
                       Biquad::ChannelState& el, Biquad::ChannelState& er)
    {
        put (filter.low, first, fl.low, fr.low);
        put (filter.high, first, fl.high, fr.high);
        put (filter.band, first, fl.band, fr.band);
        put (filter.notch, first, fl.notch, fr.notch);
        put (eq.x1, first, el.x1, er.x1);
        put (eq.x2, first, el.x2, er.x2);
        put (eq.y1, first, el.y1, er.y1);
        put (eq.y2, first, el.y2, er.y2);
    };

    if (nb > 0)
        putAll (2, bFilterLeft, bFilterRight, bEqLeft, bEqRight);

    // The first voice's samples after the second's last, the second's lanes on silence.
    for (; i < na; ++i)
    {
        alongside (i);
        const float fa = aScratch.filterFrequency[i], da = aScratch.filterDamping[i];
        sample (Float4 (aScratch.left[i], aScratch.right[i], 0.0f, 0.0f), Float4 (fa, fa, 0.0f, 0.0f), Float4 (da, da, 0.0f, 0.0f))
            .storeLanes (out);
        aLeft[i] += out[0];
        aRight[i] += out[1];
    }

    putAll (0, aFilterLeft, aFilterRight, aEqLeft, aEqRight);
}

/** A render call of a voice and, optionally, of a second voice's first samples beside it (a
    slot's fading tail, or another slot's voice), as a pipeline over chunks of chunkSize samples.
    A chunk passes three stages:

    1. recursions: the envelope levels and the held noise, sample by sample, into the chunk's
       envelope traces and noise arrays;
    2. filter input: everything else before the filter, a vector of samples at a time (envelope
       shaping, pitch, noise mix, oscillator, clapper, filter coefficients), ending with the
       filter's input in the chunk's left and right and its coefficients beside them;
    3. filter and after: the double-sampled filter, drive, clip, EQ, gain and pan, sample by
       sample, both voices' channels as the four lanes of one vector, added to the outputs.

    The recursions of stage 3 are long chains of dependent operations, so its loop for chunk k
    also runs, beside them, stage 1 of the first voice's chunk k + 1 (stage 2 of chunk k has read
    its arrays already). The second voice renders its own stages 1 and 2 with its scratch.

    Every value sees the same operations in the same order as in a sample-by-sample loop. */
class RenderPipeline
{
public:
    RenderPipeline (Renderer& firstVoice, float* firstLeftOut, float* firstRightOut, int firstSamples,
                    Renderer* secondVoice, float* secondLeftOut, float* secondRightOut, int secondSamplesToRender) noexcept
        : first (firstVoice), second (secondSamplesToRender > 0 ? secondVoice : nullptr),
          firstLeft (firstLeftOut), firstRight (firstRightOut), secondLeft (secondLeftOut), secondRight (secondRightOut),
          numSamples (firstSamples), secondSamples (second != nullptr ? secondSamplesToRender : 0)
    {
    }

    void run() noexcept
    {
        first.recursions (std::min (chunkSize, numSamples));

        for (int start = 0; start < numSamples; start += chunkSize)
            renderChunk (start);

        first.storeBack();
        if (second != nullptr)
            second->storeBack();
    }

private:
    void renderChunk (int start) noexcept
    {
        const int n = std::min (chunkSize, numSamples - start);
        const int nextN = std::max (0, std::min (chunkSize, numSamples - start - chunkSize));
        const int secondN = std::max (0, std::min (n, secondSamples - start));
        Renderer* const secondNow = secondN > 0 ? second : nullptr;

        first.filterInput (n);
        if (secondNow != nullptr)
            secondNow->recursionsAndFilterInput (secondN);

        Renderer::Recursions nextRecursions (first.voice);
        filterVoices (first, firstLeft + start, firstRight + start, n, secondNow, secondLeft + start, secondRight + start,
                      secondN, [&] (int i)
        {
            if (i < nextN)
                nextRecursions.step (first, i);
        });
        if (nextN > 0)
            nextRecursions.finish (first, nextN);
    }

    Renderer& first;
    Renderer* const second;
    float* const firstLeft;
    float* const firstRight;
    float* const secondLeft;
    float* const secondRight;
    const int numSamples;
    const int secondSamples;
};

} // namespace

/** The render calls of this compilation. The file is compiled twice: for the SSE2 baseline with
    four-float vectors, and for processors with AVX2 with eight-float vectors in the passes over a
    scratch (the filter stage keeps its four lanes); the calls below choose one at run time. Both
    give the same bits: every operation rounds as IEEE 754 says on either, no multiply and add is
    ever fused (-ffp-contract=off), and each lane's sums keep their order. */
namespace VoiceRender::TAMBORIX_ISA
{
__attribute__ ((flatten)) void render (VoiceState& voice, Scratch& scratch, const SoundParams& p, const UserSample* sample,
                                       float* left, float* right, int numSamples) noexcept
{
    Renderer renderer (voice, scratch, p, sample);
    RenderPipeline (renderer, left, right, numSamples, nullptr, nullptr, nullptr, 0).run();
}

__attribute__ ((flatten)) void renderPair (VoiceState& first, Scratch& firstScratch, const SoundParams& firstParams,
                                           const UserSample* firstSample, float* firstLeft, float* firstRight, int numSamples,
                                           VoiceState& second, Scratch& secondScratch, const SoundParams& secondParams,
                                           const UserSample* secondSample, float* secondLeft, float* secondRight,
                                           int secondSamples) noexcept
{
    Renderer a (first, firstScratch, firstParams, firstSample), b (second, secondScratch, secondParams, secondSample);
    RenderPipeline (a, firstLeft, firstRight, numSamples, &b, secondLeft, secondRight, secondSamples).run();
}
} // namespace VoiceRender::TAMBORIX_ISA

#if ! defined(__AVX2__)
// The baseline compilation chooses between the two.

namespace VoiceRender::isa_avx2
{
void render (VoiceState&, Scratch&, const SoundParams&, const UserSample*, float*, float*, int) noexcept;
void renderPair (VoiceState&, Scratch&, const SoundParams&, const UserSample*, float*, float*, int,
                 VoiceState&, Scratch&, const SoundParams&, const UserSample*, float*, float*, int) noexcept;
} // namespace VoiceRender::isa_avx2

namespace
{
bool processorHasAvx2() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();  // in case this runs before the library has read the processor
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
}

std::atomic<bool> wideVectorsAllowed { true };

bool useAvx2() noexcept
{
    return processorHasAvx2() && wideVectorsAllowed.load (std::memory_order_relaxed);
}
} // namespace

bool VoiceRender::processorHasWideVectors() noexcept
{
    return processorHasAvx2();
}

void VoiceRender::allowWideVectors (bool allowed) noexcept
{
    wideVectorsAllowed.store (allowed, std::memory_order_relaxed);
}

void VoiceRender::render (VoiceState& voice, Scratch& scratch, const SoundParams& p, const UserSample* sample,
                          float* left, float* right, int numSamples) noexcept
{
    if (useAvx2())
        isa_avx2::render (voice, scratch, p, sample, left, right, numSamples);
    else
        isa_sse2::render (voice, scratch, p, sample, left, right, numSamples);
}

void VoiceRender::renderPair (VoiceState& first, Scratch& firstScratch, const SoundParams& firstParams,
                              const UserSample* firstSample, float* firstLeft, float* firstRight, int numSamples,
                              VoiceState& second, Scratch& secondScratch, const SoundParams& secondParams,
                              const UserSample* secondSample, float* secondLeft, float* secondRight, int secondSamples) noexcept
{
    jassert (secondSamples <= numSamples);
    secondSamples = std::min (secondSamples, numSamples);
    if (useAvx2())
        isa_avx2::renderPair (first, firstScratch, firstParams, firstSample, firstLeft, firstRight, numSamples,
                              second, secondScratch, secondParams, secondSample, secondLeft, secondRight, secondSamples);
    else
        isa_sse2::renderPair (first, firstScratch, firstParams, firstSample, firstLeft, firstRight, numSamples,
                              second, secondScratch, secondParams, secondSample, secondLeft, secondRight, secondSamples);
}
#endif
