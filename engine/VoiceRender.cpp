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
#if defined(TAMBORIX_COMPILING_FOR_AVX2)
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
    trace.fromTopAsOne[i] = point.fromTopAsOne;
}

/** The shaped values of a traced envelope, a vector of samples at a time. */
template <typename V>
void shapeEnvelope (const EnvelopeState& e, EnvelopeTrace& trace, float* y, int n) noexcept
{
    const int padded = (n + V::size - 1) & ~(V::size - 1);
    padWithZeros<V::size> (trace.base, n);
    padWithZeros<V::size> (trace.fromTopAsOne, n);

    if (e.linear)
    {
        copyVectors<V> (trace.base, y, padded);
        return;
    }

    for (int i = 0; i < n; i += V::size)
        e.shape (V::load (trace.base + i), V::load (trace.fromTopAsOne + i)).store (y + i);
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

/** All that stage 3 (filterAndOutput) reaches of a voice: the filter's input and coefficients
    that stage 2 wrote, the call's settings, the filter and the EQ, whose states it steps, and
    where the output goes. The next chunk's stage 1 runs beside it and rewrites the voice's
    envelopes and noise and their records, none of which is here. */
struct FilterStageVoice
{
    const VoiceRender::Scratch::FilterInput& input;
    const CallSettings& settings;
    StateVariableFilter& filter;
    Biquad& eq;
    float* left;
    float* right;
};

/** One voice's part in a render call: its state, the values fixed for the call, and the stages
    of a chunk over its scratch arrays. The RenderPipeline below drives the stages; two voices
    rendered together share the filter stage as the lanes of one vector. */
struct Renderer
{
    Renderer (const VoiceRender::Job& job, int samplesToRender) noexcept
        : params (job.params), voice (job.voice), settings (voice, params, job.sample), scratch (job.scratch),
          left (job.left), right (job.right), numSamples (samplesToRender)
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

    /** Stage 2: the passes before the filter that follow the recursions. */
    void filterInput (int n) noexcept
    {
        if (! settings.pitchConstant)
            shapeEnvelope<Wide> (voice.pitchEnv, scratch.records.pitchTrace, scratch.pitchEnvelope, n);
        pitch (n);
        shapeEnvelope<Wide> (voice.noiseEnv, scratch.records.noiseTrace, scratch.noiseEnvelope, n);
        noiseMix (n);
        oscillator (n);
        shapeEnvelope<Wide> (voice.oscEnv, scratch.records.oscTrace, scratch.oscEnvelope, n);
        oscillatorMix (n);
        clapper (n);
        filterCoefficients (n);
    }

    /** What stage 3 works with of this voice. */
    FilterStageVoice filterStage() noexcept
    {
        return { scratch.filterInput, settings, voice.filter, voice.eq, left, right };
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
            r.step (scratch.records, i);
        r.finish (voice, scratch.records, n);
    }

    /** The running values of the recursions, held in locals while a loop steps them. The steps
        write the records only, and finish the voice's envelopes and noise: stage 3, which runs
        beside the steps of the next chunk, reads neither. */
    struct Recursions
    {
        explicit Recursions (const VoiceState& v) noexcept
            : pitchEnv (v.pitchEnv), noiseEnv (v.noiseEnv), oscEnv (v.oscEnv),
              random0 (v.noiseRandom[0]), random1 (v.noiseRandom[1]),
              hold0 (v.noiseHold[0]), hold1 (v.noiseHold[1]),
              lowpass0 (v.noiseLowpass[0]), lowpass1 (v.noiseLowpass[1]), coeff (v.noiseFilterCoeff)
        {
        }

        inline void step (VoiceRender::Scratch::Records& records, int i) noexcept
        {
            traceEnvelope (pitchEnv, records.pitchTrace, i);
            traceEnvelope (noiseEnv, records.noiseTrace, i);
            traceEnvelope (oscEnv, records.oscTrace, i);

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
            records.noise0[i] = lowpass0;
            records.noise1[i] = lowpass1;
        }

        /** Stores the values back after n steps and pads the noise to whole vectors. */
        void finish (VoiceState& v, VoiceRender::Scratch::Records& records, int n) noexcept
        {
            padWithZeros<Wide::size> (records.noise0, n);
            padWithZeros<Wide::size> (records.noise1, n);

            // Only what the steps change goes back, field by field: a whole-struct store would
            // reload the just-written fields in wider pieces, which stalls a short call.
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
            const Wide s0 = Wide::load (scratch.records.noise0 + i);
            const Wide s1 = Wide::load (scratch.records.noise1 + i);
            const Wide g = velocityGain * level * y;

            (velocityGain * s0 * xMod * 2.0f).store (scratch.modulation + i);
            // Added to a cleared channel: 0 + x, which turns a -0 into +0 as adding to silence does.
            (0.0f + 0.5f * g * s0).store (scratch.filterInput.left + i);
            (0.0f + 0.5f * (g * s1 * stereo + g * s0 * mono)).store (scratch.filterInput.right + i);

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
            (Wide::load (scratch.filterInput.left + i) + o).store (scratch.filterInput.left + i);
            (Wide::load (scratch.filterInput.right + i) + o).store (scratch.filterInput.right + i);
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
            (gain * Wide::load (scratch.filterInput.left + i)).store (scratch.filterInput.left + i);
            (gain * Wide::load (scratch.filterInput.right + i)).store (scratch.filterInput.right + i);
        }

        for (int i = whole; i < dipped; ++i)
        {
            const float gain = 1.0f - (1.0f - max (scratch.clapperDip[i], 0.0f)) * strength;
            scratch.filterInput.left[i] = gain * scratch.filterInput.left[i];
            scratch.filterInput.right[i] = gain * scratch.filterInput.right[i];
        }
    }

    /** The filter's frequency and damping for each sample's cutoff. */
    void filterCoefficients (int n) noexcept
    {
        if (settings.cutoffConstant)
        {
            fillVectors (constantFilterFrequency, scratch.filterInput.frequency, n);
            fillVectors (constantFilterDamping, scratch.filterInput.damping, n);
            return;
        }

        const float rate = (float) voice.filter.sampleRate;
        for (int i = 0; i < n; i += Wide::size)
        {
            const Wide f = StateVariableFilter::frequencyForCutoff (Wide::load (scratch.cutoff + i), rate);
            f.store (scratch.filterInput.frequency + i);
            StateVariableFilter::dampingFor (f, resonanceDamping).store (scratch.filterInput.damping + i);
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
    // Where the voice's output is added, and how many samples of it this call renders.
    float* const left;
    float* const right;
    const int numSamples;
};

/** The filter stage's lane layout, and the one place where it changes. The passes before the
    filter hold a voice's samples side by side (a Wide vector of samples); the filter and the EQ,
    whose recursions step sample by sample, hold one sample's four channels side by side: voice
    a's left and right in lanes 0 and 1, voice b's in lanes 2 and 3. */
namespace channelLanes
{
/** Sample i's filter input, frequency and damping of a and b, in channel lanes. */
struct SampleInput
{
    Float4 in, frequency, damping;
};

TAMBORIX_LANES SampleInput gather (const VoiceRender::Scratch::FilterInput& a, const VoiceRender::Scratch::FilterInput& b,
                                   int i) noexcept
{
    const float fa = a.frequency[i], da = a.damping[i];
    const float fb = b.frequency[i], db = b.damping[i];
    return { Float4 (a.left[i], a.right[i], b.left[i], b.right[i]), Float4 (fa, fa, fb, fb), Float4 (da, da, db, db) };
}

/** The same of a alone: b's lanes get a zero input, frequency and damping. */
TAMBORIX_LANES SampleInput gather (const VoiceRender::Scratch::FilterInput& a, int i) noexcept
{
    const float fa = a.frequency[i], da = a.damping[i];
    return { Float4 (a.left[i], a.right[i], 0.0f, 0.0f), Float4 (fa, fa, 0.0f, 0.0f), Float4 (da, da, 0.0f, 0.0f) };
}

/** A voice's outputs from the start of a chunk. */
struct Outputs
{
    float* left;
    float* right;
};

/** Adds sample i of the channel lanes to a's outputs and b's. */
TAMBORIX_LANES void addToOutputs (Float4 lanes, Outputs a, Outputs b, int i) noexcept
{
    float out[4];
    lanes.storeLanes (out);
    a.left[i] += out[0];
    a.right[i] += out[1];
    b.left[i] += out[2];
    b.right[i] += out[3];
}

/** The same to a's alone. */
TAMBORIX_LANES void addToOutputs (Float4 lanes, Outputs a, int i) noexcept
{
    float out[4];
    lanes.storeLanes (out);
    a.left[i] += out[0];
    a.right[i] += out[1];
}

/** One field of the voices' two channel states (b's, unless nullptr, or silence) in channel lanes. */
template <typename State, typename Field>
TAMBORIX_LANES Float4 gather (const State (&a)[2], const State* b, Field State::*field) noexcept
{
    return Float4 (a[0].*field, a[1].*field, b != nullptr ? b[0].*field : 0.0f, b != nullptr ? b[1].*field : 0.0f);
}

/** The filter's and the EQ's states of the voices (b's, unless nullptr, or silence) in channel lanes. */
TAMBORIX_LANES StateVariableFilter::States<Float4> gather (const StateVariableFilter& a, const StateVariableFilter* b) noexcept
{
    using State = StateVariableFilter::ChannelState;
    const State* const bc = b != nullptr ? b->channels : nullptr;
    return { gather (a.channels, bc, &State::low), gather (a.channels, bc, &State::high),
             gather (a.channels, bc, &State::band), gather (a.channels, bc, &State::notch) };
}

TAMBORIX_LANES Biquad::States<Float4> gather (const Biquad& a, const Biquad* b) noexcept
{
    using State = Biquad::ChannelState;
    const State* const bc = b != nullptr ? b->channels : nullptr;
    return { gather (a.channels, bc, &State::x1), gather (a.channels, bc, &State::x2),
             gather (a.channels, bc, &State::y1), gather (a.channels, bc, &State::y2) };
}

/** One value per voice in channel lanes: a's in lanes 0 and 1, b's in 2 and 3. */
TAMBORIX_LANES Float4 perVoice (float a, float b) noexcept { return Float4 (a, a, b, b); }

/** Lanes first and first + 1 of v, into left and right. */
TAMBORIX_LANES void scatter (Float4 v, int first, float& left, float& right) noexcept
{
    float values[4];
    v.storeLanes (values);
    left = values[first];
    right = values[first + 1];
}

/** A voice's filter and EQ states from lanes first and first + 1. */
TAMBORIX_LANES void scatter (const StateVariableFilter::States<Float4>& filter, const Biquad::States<Float4>& eq, int first,
                             StateVariableFilter& voiceFilter, Biquad& voiceEq) noexcept
{
    auto& fl = voiceFilter.channels[0];
    auto& fr = voiceFilter.channels[1];
    auto& el = voiceEq.channels[0];
    auto& er = voiceEq.channels[1];
    scatter (filter.low, first, fl.low, fr.low);
    scatter (filter.high, first, fl.high, fr.high);
    scatter (filter.band, first, fl.band, fr.band);
    scatter (filter.notch, first, fl.notch, fr.notch);
    scatter (eq.x1, first, el.x1, er.x1);
    scatter (eq.x2, first, el.x2, er.x2);
    scatter (eq.y1, first, el.y1, er.y1);
    scatter (eq.y2, first, el.y2, er.y2);
}
} // namespace channelLanes

/** Stage 3, everything after the filter's input, for voice a's na samples from start and voice
    b's first nb of them (nb <= na; b may be nullptr with nb 0), in channel lanes: the
    double-sampled filter, morphed, drive and soft clip, the EQ, and gain and pan, added to the
    outputs. The filter's and the EQ's recursions are long chains of dependent operations, so
    each sample also runs alongside (i), which must not depend on them. */
template <typename Alongside>
void filterAndOutput (const FilterStageVoice& a, const FilterStageVoice* b, int start, int na, int nb, Alongside&& alongside) noexcept
{
    using namespace channelLanes;

    // Without a second voice, its lanes run on silence with a's EQ coefficients and settings.
    const FilterStageVoice& secondLanes = b != nullptr ? *b : a;

    StateVariableFilter::States<Float4> filter = gather (a.filter, b != nullptr ? &b->filter : nullptr);
    Biquad::States<Float4> eq = gather (a.eq, b != nullptr ? &b->eq : nullptr);

    const Biquad& aEq = a.eq;
    const Biquad& bEq = secondLanes.eq;
    const Biquad::Coefficients<Float4> eqCoefficients { perVoice (aEq.b0, bEq.b0), perVoice (aEq.b1, bEq.b1),
                                                        perVoice (aEq.b2, bEq.b2), perVoice (aEq.a1, bEq.a1),
                                                        perVoice (aEq.a2, bEq.a2) };
    const Float4 drive = perVoice (a.settings.drive, secondLanes.settings.drive);
    const Float4 gain = Float4 (a.settings.gainLeft, a.settings.gainRight, secondLanes.settings.gainLeft, secondLanes.settings.gainRight);
    const StateVariableFilter::Morph<Float4> morph (a.settings.morph, secondLanes.settings.morph);

    // One sample of the four lanes: what they add to the outputs.
    auto sample = [&] (const SampleInput& x) noexcept
    {
        StateVariableFilter::step (filter, x.in, x.frequency, x.damping);
        StateVariableFilter::step (filter, x.in, x.frequency, x.damping);
        const Float4 clipped = softClip (drive * morph (filter));
        return gain * Biquad::step (clipped, eq, eqCoefficients);
    };

    const Outputs aOut { a.left + start, a.right + start };
    int i = 0;

    if (b != nullptr)
    {
        const Outputs bOut { b->left + start, b->right + start };
        for (; i < nb; ++i)
        {
            alongside (i);
            addToOutputs (sample (gather (a.input, b->input, i)), aOut, bOut, i);
        }
    }

    if (nb > 0)
        scatter (filter, eq, 2, b->filter, b->eq);

    // The first voice's samples after the second's last. The second's lanes go on from its last
    // filter and EQ states, with a zero input, frequency and damping but its own EQ coefficients,
    // drive, morph and gains; its states are stored already, and what the lanes give is dropped.
    for (; i < na; ++i)
    {
        alongside (i);
        addToOutputs (sample (gather (a.input, i)), aOut, i);
    }

    scatter (filter, eq, 0, a.filter, a.eq);
}

/** The schedule of a render call: a voice and, optionally, a second voice's first samples beside
    it (a slot's fading tail, or another slot's voice), chunk by chunk of chunkSize samples. Each
    chunk of a voice passes three stages, over the voice's scratch arrays (VoiceRender::Scratch):

    1. recursions (Renderer::recursions, Renderer::Recursions): the envelope levels and the held
       noise, sample by sample. Writes records (pitchTrace, noiseTrace, oscTrace, noise0 and
       noise1).
    2. filter input (Renderer::filterInput): everything else before the filter, a vector of
       samples at a time: envelope shaping, pitch, noise mix, oscillator, clapper and the filter's
       coefficients. Reads what stage 1 wrote; works through pitchEnvelope, frequency,
       noiseEnvelope, modulation, cutoff, wave (the oscillator's phases or the sample's rates,
       then its values), oscEnvelope, oscillatorSteps, clapperDip and trh; writes filterInput:
       the filter's input (left and right) and its coefficients (frequency and damping).
    3. filter and output (filterAndOutput): the double-sampled filter, drive, clip, EQ, gain and
       pan, sample by sample in channel lanes, both voices together, added to the outputs. Reads
       filterInput, through FilterStageVoice.

    In time, for chunk k: the first voice's stage 2; the second voice's stages 1 and 2; stage 3 of
    both, with the first voice's stage 1 of chunk k + 1 running alongside (its recursions are
    chains of their own, and overlap the filter's; stage 2 of chunk k has read their arrays
    already). The first voice's stage 1 of chunk 0 runs before the first chunk. What the two
    stages that overlap may touch is kept apart by type: stage 3 holds only a FilterStageVoice,
    and the steps of stage 1 write only the records.

    Every value sees the same operations in the same order as in a sample-by-sample loop. */
class RenderPipeline
{
public:
    RenderPipeline (Renderer& firstVoice, Renderer* secondVoice) noexcept
        : first (firstVoice), second (secondVoice != nullptr && secondVoice->numSamples > 0 ? secondVoice : nullptr)
    {
    }

    void run() noexcept
    {
        if (first.numSamples <= 0)
            return;

        first.recursions (std::min (chunkSize, first.numSamples));

        for (int start = 0; start < first.numSamples; start += chunkSize)
            renderChunk (start);

        first.storeBack();
        if (second != nullptr)
            second->storeBack();
    }

private:
    void renderChunk (int start) noexcept
    {
        const int n = std::min (chunkSize, first.numSamples - start);
        const int nextN = std::max (0, std::min (chunkSize, first.numSamples - start - chunkSize));
        const int secondN = second != nullptr ? std::max (0, std::min (n, second->numSamples - start)) : 0;
        Renderer* const secondNow = secondN > 0 ? second : nullptr;

        first.filterInput (n);
        if (secondNow != nullptr)
        {
            secondNow->recursions (secondN);
            secondNow->filterInput (secondN);
        }

        const FilterStageVoice firstStage = first.filterStage();
        const FilterStageVoice secondStage = (secondNow != nullptr ? *secondNow : first).filterStage();
        VoiceRender::Scratch::Records& nextRecords = first.scratch.records;
        Renderer::Recursions nextRecursions (first.voice);
        filterAndOutput (firstStage, secondNow != nullptr ? &secondStage : nullptr, start, n, secondN, [&] (int i)
        {
            if (i < nextN)
                nextRecursions.step (nextRecords, i);
        });
        if (nextN > 0)
            nextRecursions.finish (first.voice, nextRecords, nextN);
    }

    Renderer& first;
    Renderer* const second;
};
} // namespace

/** The render calls of this compilation. The file is compiled twice: for the SSE2 baseline with
    four-float vectors, and for processors with AVX2 with eight-float vectors in the passes over a
    chunk (the filter stage keeps its four lanes); the calls below choose one at run time. Both
    give the same bits: every operation rounds as IEEE 754 says on either, no multiply and add is
    ever fused (-ffp-contract=off), and each lane's sums keep their order. */
namespace VoiceRender::TAMBORIX_ISA
{
__attribute__ ((flatten)) void render (const Job& job) noexcept
{
    Renderer renderer (job, job.numSamples);
    RenderPipeline (renderer, nullptr).run();
}

__attribute__ ((flatten)) void renderPair (const Job& first, const Job& second) noexcept
{
    Renderer a (first, first.numSamples), b (second, std::min (second.numSamples, first.numSamples));
    RenderPipeline (a, &b).run();
}
} // namespace VoiceRender::TAMBORIX_ISA

#if ! defined(TAMBORIX_COMPILING_FOR_AVX2)
// The baseline compilation chooses between the two.

namespace VoiceRender::isa_avx2
{
void render (const Job& job) noexcept;
void renderPair (const Job& first, const Job& second) noexcept;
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

void VoiceRender::render (const Job& job) noexcept
{
    if (useAvx2())
        isa_avx2::render (job);
    else
        isa_sse2::render (job);
}

void VoiceRender::renderPair (const Job& first, const Job& second) noexcept
{
    jassert (second.numSamples <= first.numSamples);
    if (useAvx2())
        isa_avx2::renderPair (first, second);
    else
        isa_sse2::renderPair (first, second);
}
#endif
