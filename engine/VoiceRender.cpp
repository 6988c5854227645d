#include "VoiceRender.h"
#include "FastMath.h"
#include "TrhPartials.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace tamborix;

namespace
{
constexpr int chunkSize = 32;  // a multiple of 4; short, so that little of a call runs outside the overlapped loops
constexpr float sampleRootFrequency = 261.626f;

/** The per-sample arrays of one chunk, padded to whole vectors. */
struct Chunk
{
    alignas (16) float pitchEnvelope[chunkSize];
    alignas (16) float frequency[chunkSize];
    alignas (16) float noise0[chunkSize];
    alignas (16) float noise1[chunkSize];
    alignas (16) float noiseEnvelope[chunkSize];
    alignas (16) float modulation[chunkSize];
    alignas (16) float cutoff[chunkSize];
    alignas (16) float wave[chunkSize];
    alignas (16) float oscEnvelope[chunkSize];
    alignas (16) float left[chunkSize];
    alignas (16) float right[chunkSize];
    alignas (16) float filterFrequency[chunkSize];
    alignas (16) float filterDamping[chunkSize];
    alignas (16) float forwardLeft[chunkSize];
    alignas (16) float forwardRight[chunkSize];
};

inline __m128 splat (float x) noexcept { return _mm_set1_ps (x); }

/** Zeros a[n] up to the next whole vector. Written out, because a library call for the one to
    three values would cost a short run more than the values do. */
inline void padWithZeros (float* a, int n) noexcept
{
    switch (n & 3)
    {
        case 1: a[n + 2] = 0.0f; [[fallthrough]];
        case 2: a[n + 1] = 0.0f; [[fallthrough]];
        case 3: a[n] = 0.0f; break;
        default: break;
    }
}

/** Copies n values (a multiple of 4) from an aligned source, a vector at a time. */
inline void copyVectors (const float* from, float* to, int n) noexcept
{
    for (int i = 0; i < n; i += 4)
    {
        _mm_storeu_ps (to + i, _mm_load_ps (from + i));
        keepLoopAsWritten();
    }
}

/** One envelope's per-sample record for the shaping pass: the base of the power (the level, or
    1 - level when shaped from the top, 0 while idle) and whether it is shaped from the top. */
struct EnvelopeTrace
{
    alignas (16) float base[chunkSize];
    alignas (16) float top[chunkSize];
};

/** Advances an envelope by one sample and records what its shaped value is made of (the scalar
    tick without the power). */
inline void traceEnvelope (EnvelopeState& e, EnvelopeTrace& trace, int i) noexcept
{
    if (e.stage == 0)
    {
        trace.base[i] = 0.0f;
        trace.top[i] = 0.0f;
        return;
    }

    e.step();
    const bool fromTop = ! e.linear && e.shapesFromTop();
    trace.base[i] = fromTop ? 1.0f - e.level : e.level;
    trace.top[i] = fromTop ? 1.0f : 0.0f;
}

/** The shaped values of a traced envelope, four samples at a time. */
void shapeEnvelope (const EnvelopeState& e, EnvelopeTrace& trace, float* y, int n) noexcept
{
    const int padded = (n + 3) & ~3;
    padWithZeros (trace.base, n);
    padWithZeros (trace.top, n);

    if (e.linear)
    {
        copyVectors (trace.base, y, padded);
        return;
    }

    const __m128 curve = splat (e.curve), inverse = splat (e.inverseCurve), one = splat (1.0f);
    for (int i = 0; i < n; i += 4)
    {
        const __m128 fromTop = _mm_cmpeq_ps (_mm_load_ps (trace.top + i), one);
        const __m128 exponent = _mm_or_ps (_mm_and_ps (fromTop, inverse), _mm_andnot_ps (fromTop, curve));
        const __m128 power = lanes::fastPow (_mm_load_ps (trace.base + i), exponent);
        _mm_store_ps (y + i, _mm_or_ps (_mm_and_ps (fromTop, _mm_sub_ps (one, power)), _mm_andnot_ps (fromTop, power)));
    }
}

/** Values that stay fixed for one render call. */
struct Run
{
    Run (const VoiceState& v, const SoundParams& p, const UserSample* sample) noexcept
        : pitchBase (v.pitchFollowSemitones + p.oscPitch),
          pitchDepth (v.pitchEnvSemitones),
          waveform (p.oscWaveform),
          filterRes (p.filterRes),
          filterType (p.filterType),
          drive (1.0f + p.distDrive),
          gainLeft (v.outputGain * v.panLeftGain),
          gainRight (v.outputGain * v.panRightGain),
          // Only a hit starts the clapper, so an idle one stays idle for the whole call.
          stutterStep1 (v.stutterStage != 0 ? (1.0f / v.stutterRate) / v.stutterInterval : 0.0f),
          stutterStep2 (v.stutterStage != 0 ? (1.0f / v.stutterRate) / v.stutterInterval2 : 0.0f)
    {
        hasSample = sample != nullptr && sample->length > 0;
        sampleData = hasSample ? sample->data : nullptr;
        sampleLength = hasSample ? sample->length : 0;
        sampleRateRatio = hasSample ? (float) (sample->sourceRate / v.samplePlaybackRate) : 0.0f;

        // The morph's two neighbours and their weights depend only on the type.
        if (filterType <= 1.0f)
        {
            firstWeight = 1.0f - filterType;
            secondWeight = filterType;
            pair = 0;
        }
        else if (filterType <= 2.0f)
        {
            const float h = filterType - 1.0f;
            firstWeight = 1.0f - h;
            secondWeight = h;
            pair = 1;
        }
        else
        {
            const float h = std::min (1.0f, filterType - 2.0f);
            firstWeight = 1.0f - h;
            secondWeight = h;
            pair = 2;
        }
    }

    const float pitchBase, pitchDepth;
    const int waveform;
    const float filterRes, filterType, drive, gainLeft, gainRight;
    const float stutterStep1, stutterStep2;

    bool hasSample;
    const float* sampleData;
    int sampleLength;
    float sampleRateRatio;

    float firstWeight, secondWeight;
    int pair;
};

/** The oscillator's running values that live across the chunks of one call. */
struct OscillatorRun
{
    std::optional<TrhPartials> trh;  // set up for the "TRH" waveform only
    float oscStep = 0.0f;
    float lastFrequency = 0.0f;
    bool frequencyKnown = false;

    /** Remembers the frequency; true when it differs from the previous sample's. */
    bool noteFrequency (float f) noexcept
    {
        if (frequencyKnown && f == lastFrequency)
            return false;

        lastFrequency = f;
        frequencyKnown = true;
        return true;
    }
};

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

/** One voice's render call: the voice's state, the values fixed for the call and the
    arrays of the chunk in hand. Two renderers (a slot's main voice and its fading tail) can share
    the filter and EQ passes, as the lanes of one vector. */
struct Renderer
{
    Renderer (VoiceState& voiceToPlay, const SoundParams& p, const UserSample* sample) noexcept
        : params (p), s (voiceToPlay), run (s, p, sample)
    {
        if (run.waveform == OscWaveform::trh)
        {
            auto& trh = osc.trh.emplace();
            for (int j = 0; j < 6; ++j)
            {
                trh.phase[j] = s.trhPartials[j].phase;
                trh.increment[j] = s.trhPartials[j].phaseIncrement;
                trh.step[j] = (float) trh.increment[j];
                trh.rate[j] = s.trhPartials[j].sampleRate;
            }
        }

        resonanceDamping = s.filter.resonanceDampingFor (run.filterRes);
    }

    /** Everything before the filter: the filter's input in c.left and c.right and its
        coefficients. */
    void front (int n) noexcept
    {
        recursions (n);
        frontAfterRecursions (n);
    }

    /** The front's passes that follow the recursions. */
    void frontAfterRecursions (int n) noexcept
    {
        shapeEnvelope (s.pitchEnv, pitchTrace, c.pitchEnvelope, n);
        pitch (n);
        shapeEnvelope (s.noiseEnv, noiseTrace, c.noiseEnvelope, n);
        noiseMix (n);
        oscillator (n);
        shapeEnvelope (s.oscEnv, oscTrace, c.oscEnvelope, n);
        oscillatorMix (n);
        clapper (n);
        filterCoefficients (n);
    }

    void storeBack() noexcept
    {
        // The main oscillator's increment follows the last frequency (its own loop keeps it so).
        const bool incrementKept = run.waveform != OscWaveform::sample && run.waveform != OscWaveform::trh;
        if (osc.frequencyKnown && ! incrementKept)
            s.osc.phaseIncrement = (double) osc.lastFrequency / s.osc.sampleRate;

        for (int j = 0; osc.trh && j < 6; ++j)
        {
            s.trhPartials[j].phase = osc.trh->phase[j];
            s.trhPartials[j].phaseIncrement = osc.trh->increment[j];
        }
    }

    /** The oscillator frequency of each sample, Hz. */
    void pitch (int n) noexcept
    {
        const __m128 base = splat (run.pitchBase), depth = splat (run.pitchDepth);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 y = _mm_load_ps (c.pitchEnvelope + i);
            const __m128 semitones = _mm_sub_ps (_mm_add_ps (base, _mm_mul_ps (y, depth)), splat (69.0f));
            _mm_store_ps (c.frequency + i, _mm_mul_ps (lanes::fastPow2 (_mm_div_ps (semitones, splat (12.0f))), splat (440.0f)));
        }
    }

    /** The recursions of the voice's front that do not depend on one another, in one loop so
        that their chains overlap: the three envelopes' levels and both held noise sources. */
    void recursions (int n) noexcept
    {
        Recursions r (s);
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
            traceEnvelope (pitchEnv, r.pitchTrace, i);
            traceEnvelope (noiseEnv, r.noiseTrace, i);
            traceEnvelope (oscEnv, r.oscTrace, i);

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

            lowpass0 += (hold0.value - lowpass0) * coeff;
            lowpass1 += (hold1.value - lowpass1) * coeff;
            r.c.noise0[i] = lowpass0;
            r.c.noise1[i] = lowpass1;
        }

        /** Stores the values back after n steps and pads the noise to whole vectors. */
        void finish (Renderer& r, int n) noexcept
        {
            padWithZeros (r.c.noise0, n);
            padWithZeros (r.c.noise1, n);

            // Only what the steps change goes back, field by field: a whole-struct store would
            // reload the just-written fields in wider pieces, which stalls a short call.
            auto& v = r.s;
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
        const __m128 velocityGain = splat (s.noiseVelocityGain), level = splat (s.noiseLevel);
        const __m128 xMod = splat (params.xModAmount), stereo = splat (params.noiseStereo);
        const __m128 mono = _mm_sub_ps (splat (1.0f), stereo);
        const __m128 envAmount = splat (params.filterEnvAmount), cutoffHz = splat (s.cutoffHz);
        const __m128 zero = _mm_setzero_ps(), half = splat (0.5f);

        for (int i = 0; i < n; i += 4)
        {
            const __m128 y = _mm_load_ps (c.noiseEnvelope + i);
            const __m128 s0 = _mm_load_ps (c.noise0 + i);
            const __m128 s1 = _mm_load_ps (c.noise1 + i);
            const __m128 g = _mm_mul_ps (_mm_mul_ps (velocityGain, level), y);

            _mm_store_ps (c.modulation + i, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (velocityGain, s0), xMod), splat (2.0f)));
            _mm_store_ps (c.left + i, _mm_add_ps (zero, _mm_mul_ps (_mm_mul_ps (half, g), s0)));
            _mm_store_ps (c.right + i, _mm_add_ps (zero, _mm_mul_ps (half, _mm_add_ps (_mm_mul_ps (_mm_mul_ps (g, s1), stereo),
                                                                                       _mm_mul_ps (_mm_mul_ps (g, s0), mono)))));

            const __m128 octaves = _mm_mul_ps (_mm_mul_ps (y, envAmount), splat (4.0f));
            const __m128 cutoff = _mm_mul_ps (cutoffHz, lanes::fastExp2Coarse (octaves));
            _mm_store_ps (c.cutoff + i, _mm_min_ps (splat (20000.0f), _mm_max_ps (splat (20.0f), cutoff)));
        }
    }

    /** The oscillator (or sample) value of each sample. */
    void oscillator (int n) noexcept
    {
        if (run.waveform == OscWaveform::sample)
        {
            playSample (n);
        }
        else if (run.waveform == OscWaveform::trh)
        {
            for (int i = 0; i < n; ++i)
            {
                const float f = c.frequency[i];
                if (osc.noteFrequency (f))
                    osc.trh->setFrequency (f);

                c.wave[i] = osc.trh->next (c.modulation[i]);
            }
        }
        else
        {
            const int waveform = s.osc.waveform;
            const double rate = s.osc.sampleRate;
            double phase = s.osc.phase, increment = s.osc.phaseIncrement;
            float step = osc.oscStep;

            // The phase recursion sample by sample; the shape of each phase afterwards, four at
            // a time for the sine and the triangle. c.wave holds the modulated phase until then.
            alignas (16) float steps[chunkSize];
            for (int i = 0; i < n; ++i)
            {
                const float f = c.frequency[i];
                if (osc.noteFrequency (f))
                {
                    increment = (double) f / rate;
                    step = (float) increment;
                }

                phase = wrapPhase (phase + increment);
                c.wave[i] = (float) phase + c.modulation[i];
                steps[i] = step;
            }

            s.osc.phase = phase;
            s.osc.phaseIncrement = increment;
            osc.oscStep = step;

            if (waveform == OscWaveform::sine || waveform == OscWaveform::triangle)
            {
                padWithZeros (c.wave, n);

                for (int i = 0; i < n; i += 4)
                {
                    const __m128 t = lanes::frac (_mm_load_ps (c.wave + i));
                    __m128 w;
                    if (waveform == OscWaveform::sine)
                    {
                        w = lanes::fastSin (t);
                    }
                    else
                    {
                        const __m128 rising = _mm_sub_ps (_mm_mul_ps (splat (4.0f), t), splat (1.0f));
                        const __m128 falling = _mm_sub_ps (_mm_mul_ps (_mm_sub_ps (splat (1.0f), t), splat (4.0f)), splat (1.0f));
                        const __m128 firstHalf = _mm_cmple_ps (t, splat (0.5f));
                        w = _mm_or_ps (_mm_and_ps (firstHalf, rising), _mm_andnot_ps (firstHalf, falling));
                    }
                    _mm_store_ps (c.wave + i, w);
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                    c.wave[i] = basicShape (waveform, frac (c.wave[i]), steps[i]);
            }
        }

        padWithZeros (c.wave, n);
    }

    /** The user sample at each sample's rate (its own speed at 261.626 Hz, bent by the
        modulation), interpolated; the main oscillator's phase stays. */
    void playSample (int n) noexcept
    {
        if (n > 0)
            osc.noteFrequency (c.frequency[n - 1]);

        if (! (s.samplePlaying && run.hasSample))
        {
            std::fill (c.wave, c.wave + n, 0.0f);
            return;
        }

        // The rate of every sample first, four at a time (c.wave holds it until the value).
        const __m128 ratio = splat (run.sampleRateRatio);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 bend = _mm_max_ps (_mm_add_ps (_mm_mul_ps (splat (4.0f), _mm_load_ps (c.modulation + i)), splat (1.0f)),
                                            _mm_setzero_ps());
            const __m128 speed = _mm_div_ps (_mm_mul_ps (bend, _mm_load_ps (c.frequency + i)), splat (sampleRootFrequency));
            _mm_store_ps (c.wave + i, _mm_mul_ps (speed, ratio));
        }

        const float* data = run.sampleData;
        const int length = run.sampleLength;
        double position = s.samplePosition;
        bool playing = true;

        for (int i = 0; i < n; ++i)
        {
            const float rate = c.wave[i];

            if (! playing)
            {
                c.wave[i] = 0.0f;
                continue;
            }

            const double pos = position;
            const int index = pos < (double) length ? (int) pos : -1;

            if (index < 0 || index >= length)
            {
                if (rate > 0.0f)
                    playing = false;

                c.wave[i] = 0.0f;
                continue;
            }

            const float a = data[index];
            const float b = index + 1 < length ? data[index + 1] : 0.0f;
            position = pos + rate;

            if (! (position >= 0.0 && position < (double) length))
                playing = false;

            c.wave[i] = (b - a) * (float) (pos - index) + a;
        }

        s.samplePosition = position;
        s.samplePlaying = playing;
    }

    /** Adds the enveloped oscillator to left and right. */
    void oscillatorMix (int n) noexcept
    {
        const __m128 level = splat (s.oscLevel), velocityGain = splat (s.oscVelocityGain), half = splat (0.5f);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 y = _mm_load_ps (c.oscEnvelope + i);
            const __m128 o = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (y, level), velocityGain), _mm_load_ps (c.wave + i)), half);
            _mm_store_ps (c.left + i, _mm_add_ps (_mm_load_ps (c.left + i), o));
            _mm_store_ps (c.right + i, _mm_add_ps (_mm_load_ps (c.right + i), o));
        }
    }

    /** The clapper's two dips. */
    void clapper (int n) noexcept
    {
        int stage = s.stutterStage;
        float phase = s.stutterPhase;
        const float strength = s.stutterStrength;

        for (int i = 0; i < n && stage != 0; ++i)
        {
            float d;

            if (stage == 1)
            {
                phase += run.stutterStep1;
                d = 1.0f - phase;

                if (phase >= 1.0f)
                {
                    stage = 2;
                    phase = 0.0f;
                }
            }
            else
            {
                phase += run.stutterStep2;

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

            const float gain = 1.0f - (1.0f - std::max (d, 0.0f)) * strength;
            c.left[i] = gain * c.left[i];
            c.right[i] = gain * c.right[i];
        }

        s.stutterStage = stage;
        s.stutterPhase = phase;
    }

    /** The filter's frequency and damping for each sample's cutoff. */
    void filterCoefficients (int n) noexcept
    {
        const __m128 twiceRate = splat (2.0f * (float) s.filter.sampleRate);
        const __m128 resonance = splat (resonanceDamping);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 ratio = _mm_min_ps (_mm_div_ps (_mm_load_ps (c.cutoff + i), twiceRate), splat (0.25f));
            const __m128 f = _mm_mul_ps (splat (2.0f), lanes::fastSin (_mm_mul_ps (splat (0.5f), ratio)));
            const __m128 fd = _mm_min_ps (_mm_sub_ps (_mm_div_ps (splat (2.0f), f), _mm_mul_ps (f, splat (0.5f))), splat (2.0f));
            _mm_store_ps (c.filterFrequency + i, f);
            _mm_store_ps (c.filterDamping + i, _mm_min_ps (fd, resonance));
        }
    }

    /** Drive and soft clip, then the EQ's feed-forward sums of both channels. */
    void clipAndFeedForward (int n) noexcept
    {
        const __m128 drive = splat (run.drive);
        for (int i = 0; i < n; i += 4)
        {
            _mm_store_ps (c.left + i, lanes::softClip (_mm_mul_ps (drive, _mm_load_ps (c.left + i))));
            _mm_store_ps (c.right + i, lanes::softClip (_mm_mul_ps (drive, _mm_load_ps (c.right + i))));
        }

        feedForward (s.eq.channels[0], c.left, c.forwardLeft, n);
        feedForward (s.eq.channels[1], c.right, c.forwardRight, n);
    }

    /** The feed-forward part of the EQ over one channel, four samples at a time; the input's
        last two samples become the channel's new x1 and x2. */
    void feedForward (Biquad::ChannelState& state, const float* x, float* out, int n) const noexcept
    {
        alignas (16) float previous[chunkSize + 4];  // x[i - 2] at previous[i], x[i - 1] at previous[i + 1]
        previous[0] = state.x2;
        previous[1] = state.x1;
        copyVectors (x, previous + 2, (n + 3) & ~3);

        const __m128 b0 = splat (s.eq.b0), b1 = splat (s.eq.b1), b2 = splat (s.eq.b2);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 x0 = _mm_load_ps (x + i);
            const __m128 x1 = _mm_loadu_ps (previous + i + 1);
            const __m128 x2 = _mm_loadu_ps (previous + i);
            _mm_store_ps (out + i, _mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, x1), _mm_mul_ps (b0, x0)), _mm_mul_ps (b2, x2)));
        }

        state.x2 = previous[n];
        state.x1 = previous[n + 1];
    }

    const SoundParams& params;
    // The voice's own state, worked on in place: copying its 600 bytes in and out would cost a
    // short call more than its samples do. The loops keep what they step in locals.
    VoiceState& s;
    Run run;
    OscillatorRun osc;
    float resonanceDamping;
    Chunk c;
    EnvelopeTrace pitchTrace, noiseTrace, oscTrace;
};

/** The double-sampled filter, morphed, for voice a's na samples and voice b's first nb (nb <= na;
    b may be nullptr with nb 0): a's left and right in lanes 0 and 1, b's in lanes 2 and 3. The
    filter's recursion is a long chain of dependent operations, so each iteration also does
    alongside (work (i)) what does not depend on it. */
template <typename Work>
void filterVoices (Renderer& a, Renderer* b, int na, int nb, Work&& work) noexcept
{
    StateVariableFilter::ChannelState unused[2];
    auto& al = a.s.filter.channels[0];
    auto& ar = a.s.filter.channels[1];
    auto& bl = b != nullptr ? b->s.filter.channels[0] : unused[0];
    auto& br = b != nullptr ? b->s.filter.channels[1] : unused[1];

    __m128 low = _mm_setr_ps (al.low, ar.low, bl.low, br.low);
    __m128 high = _mm_setr_ps (al.high, ar.high, bl.high, br.high);
    __m128 band = _mm_setr_ps (al.band, ar.band, bl.band, br.band);
    __m128 notch = _mm_setr_ps (al.notch, ar.notch, bl.notch, br.notch);

    const auto& run = a.run;
    const __m128 firstWeight = splat (run.firstWeight), secondWeight = splat (run.secondWeight);
    static const float silence[chunkSize] = {};
    const float* bLeft = b != nullptr ? b->c.left : silence;
    const float* bRight = b != nullptr ? b->c.right : silence;
    const float* bFrequency = b != nullptr ? b->c.filterFrequency : silence;
    const float* bDamping = b != nullptr ? b->c.filterDamping : silence;
    float* outB[2] = { b != nullptr ? b->c.left : nullptr, b != nullptr ? b->c.right : nullptr };

    alignas (16) float lanes[4];
    auto put = [&lanes] (__m128 v, int first, float& left, float& right)
    {
        _mm_store_ps (lanes, v);
        left = lanes[first];
        right = lanes[first + 1];
    };

    for (int i = 0; i < na; ++i)
    {
        work (i);
        const bool withB = i < nb;
        const __m128 in = _mm_setr_ps (a.c.left[i], a.c.right[i], withB ? bLeft[i] : 0.0f, withB ? bRight[i] : 0.0f);
        const __m128 fa = _mm_set1_ps (a.c.filterFrequency[i]), da = _mm_set1_ps (a.c.filterDamping[i]);
        const __m128 fb = _mm_set1_ps (withB ? bFrequency[i] : 0.0f), db = _mm_set1_ps (withB ? bDamping[i] : 0.0f);
        const __m128 f = _mm_shuffle_ps (fa, fb, _MM_SHUFFLE (0, 0, 0, 0));
        const __m128 d = _mm_shuffle_ps (da, db, _MM_SHUFFLE (0, 0, 0, 0));

        for (int step = 0; step < 2; ++step)
        {
            // The filter's drive is 0 in this program: the cubic term is an exact zero.
            notch = _mm_sub_ps (in, _mm_mul_ps (d, band));
            low = _mm_add_ps (low, _mm_mul_ps (f, band));
            high = _mm_sub_ps (notch, low);
            band = _mm_add_ps (_mm_mul_ps (f, high), band);
        }

        const __m128 first = run.pair == 0 ? low : (run.pair == 1 ? band : high);
        const __m128 second = run.pair == 0 ? band : (run.pair == 1 ? high : notch);
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_add_ps (_mm_mul_ps (firstWeight, first), _mm_mul_ps (secondWeight, second)));
        a.c.left[i] = out[0];
        a.c.right[i] = out[1];

        if (withB)
        {
            outB[0][i] = out[2];
            outB[1][i] = out[3];

            if (i + 1 == nb)
            {
                put (low, 2, bl.low, br.low);
                put (high, 2, bl.high, br.high);
                put (band, 2, bl.band, br.band);
                put (notch, 2, bl.notch, br.notch);
            }
        }
    }

    put (low, 0, al.low, ar.low);
    put (high, 0, al.high, ar.high);
    put (band, 0, al.band, ar.band);
    put (notch, 0, al.notch, ar.notch);
}

/** One voice's two EQ recursions over a chunk's feed-forward sums, with gain and pan, added to
    its output. */
struct EqualiserChains
{
    void start (Renderer& r, float* left, float* right, int n) noexcept
    {
        const auto& eq = r.s.eq;
        voice = &r;
        outLeft = left;
        outRight = right;
        count = n;
        l1 = eq.channels[0].y1;
        l2 = eq.channels[0].y2;
        r1 = eq.channels[1].y1;
        r2 = eq.channels[1].y2;
        a1 = eq.a1;
        a2 = eq.a2;
        gainLeft = r.run.gainLeft;
        gainRight = r.run.gainRight;
    }

    inline void step (int i) noexcept
    {
        if (i >= count)
            return;

        const float yl = voice->c.forwardLeft[i] - a1 * l1 - a2 * l2;
        const float yr = voice->c.forwardRight[i] - a1 * r1 - a2 * r2;
        l2 = l1;
        l1 = yl;
        r2 = r1;
        r1 = yr;
        outLeft[i] += gainLeft * yl;
        outRight[i] += gainRight * yr;
    }

    void store() noexcept
    {
        if (voice != nullptr)
        {
            auto& eq = voice->s.eq;
            eq.channels[0].y1 = l1;
            eq.channels[0].y2 = l2;
            eq.channels[1].y1 = r1;
            eq.channels[1].y2 = r2;
        }

        voice = nullptr;
        count = 0;
    }

    // Only these mark the chain idle; start sets the rest before anything reads them. Zeroing
    // them all would cost a short call a string instruction.
    Renderer* voice = nullptr;
    int count = 0;
    float *outLeft, *outRight;
    float l1, l2, r1, r2, a1, a2, gainLeft, gainRight;
};

/** The EQ of a chunk of a slot's main voice and of its fading tail's first samples, left to be
    stepped one sample at a time inside the next chunk's filter loop, beside its dependency chain. */
struct PendingEqualiser
{
    void start (Renderer& a, float* left, float* right, int na, Renderer* b, float* tailLeft, float* tailRight, int nb) noexcept
    {
        main.start (a, left, right, na);
        if (b != nullptr && nb > 0)
            tail.start (*b, tailLeft, tailRight, nb);
    }

    inline void step (int i) noexcept
    {
        main.step (i);
        tail.step (i);
    }

    /** Steps the samples from 'from' on and stores the chains' states; nothing is pending after. */
    void finish (int from) noexcept
    {
        for (int i = from; i < std::max (main.count, tail.count); ++i)
            step (i);

        main.store();
        tail.store();
    }

    EqualiserChains main, tail;
};

/** Voice a's chunk of na samples, and voice b's first nb of it when b is given, up to their
    feed-forward sums; the previous chunk's EQ runs in the filter's loop and this chunk's is left
    in pending. a's recursions for this chunk are done; those of its next chunk (nextA samples,
    at most na) are done here too. */
void renderChunk (Renderer& a, float* aLeft, float* aRight, int na, int nextA, Renderer* b, float* bLeft, float* bRight,
                  int nb, PendingEqualiser& pending) noexcept
{
    if (b == nullptr || nb <= 0)
    {
        b = nullptr;
        nb = 0;
    }

    a.frontAfterRecursions (na);
    if (b != nullptr)
        b->front (nb);

    // Everything of this chunk that the recursions feed has been computed: the next chunk's
    // recursions can fill the same arrays while the filter runs, and the previous chunk's EQ
    // runs beside them. Both work on local copies, which stay in registers.
    Renderer::Recursions next (a.s);
    auto equaliser = pending;
    filterVoices (a, b, na, nb, [&] (int i)
    {
        if (i < nextA)
            next.step (a, i);
        equaliser.step (i);
    });
    if (nextA > 0)
        next.finish (a, nextA);
    equaliser.finish (na);

    a.clipAndFeedForward (na);
    if (b != nullptr)
        b->clipAndFeedForward (nb);

    equaliser.start (a, aLeft, aRight, na, b, bLeft, bRight, nb);
    pending = equaliser;
}
} // namespace

void VoiceRender::render (VoiceState& voice, const SoundParams& p, const UserSample* sample, float* left, float* right,
                          int numSamples) noexcept
{
    Renderer renderer (voice, p, sample);
    renderer.recursions (std::min (chunkSize, numSamples));

    PendingEqualiser pending;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        const int next = std::max (0, std::min (chunkSize, numSamples - start - chunkSize));
        renderChunk (renderer, left + start, right + start, n, next, nullptr, nullptr, nullptr, 0, pending);
    }

    pending.finish (0);
    renderer.storeBack();
}

void VoiceRender::renderPair (VoiceState& main, VoiceState& tail, const SoundParams& p, const UserSample* sample,
                              float* mainLeft, float* mainRight, int numSamples,
                              float* tailLeft, float* tailRight, int tailSamples) noexcept
{
    jassert (tailSamples <= numSamples);
    Renderer a (main, p, sample), b (tail, p, sample);
    a.recursions (std::min (chunkSize, numSamples));

    PendingEqualiser pending;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int na = std::min (chunkSize, numSamples - start);
        const int next = std::max (0, std::min (chunkSize, numSamples - start - chunkSize));
        const int nb = std::max (0, std::min (na, tailSamples - start));
        renderChunk (a, mainLeft + start, mainRight + start, na, next, &b, tailLeft + start, tailRight + start, nb, pending);
    }

    pending.finish (0);

    a.storeBack();
    b.storeBack();
}
