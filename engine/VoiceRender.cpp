#include "VoiceRender.h"
#include "FastMath.h"
#include "TrhPartials.h"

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
        Float4::load (from + i).storeUnaligned (to + i);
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
    const auto point = e.advance();
    trace.base[i] = point.base;
    trace.top[i] = point.fromTop;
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

    for (int i = 0; i < n; i += 4)
        e.shape (Float4::load (trace.base + i), Float4::load (trace.top + i)).store (y + i);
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
          stutterStep2 (v.stutterStage != 0 ? (1.0f / v.stutterRate) / v.stutterInterval2 : 0.0f),
          morph (p.filterType)
    {
        hasSample = sample != nullptr && sample->length > 0;
        sampleData = hasSample ? sample->data : nullptr;
        sampleLength = hasSample ? sample->length : 0;
        sampleRateRatio = hasSample ? (float) (sample->sourceRate / v.samplePlaybackRate) : 0.0f;
    }

    const float pitchBase, pitchDepth;
    const int waveform;
    const float filterRes, filterType, drive, gainLeft, gainRight;
    const float stutterStep1, stutterStep2;

    bool hasSample;
    const float* sampleData;
    int sampleLength;
    float sampleRateRatio;

    const StateVariableFilter::Morph morph;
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

/** Values of waveforms 0..3 at phases t with phase steps dt; other waveforms are silent. */
inline Float4 basicShape (int waveform, Float4 t, Float4 dt) noexcept
{
    switch (waveform)
    {
        case OscWaveform::sine: return fastSin (t);
        case OscWaveform::triangle: return triangle (t);
        case OscWaveform::saw: return polyBlepSaw (t, dt);
        case OscWaveform::square: return polyBlepSquare (t, dt);
        default: return Float4 (0.0f);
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
        const Float4 base = run.pitchBase, depth = run.pitchDepth;
        for (int i = 0; i < n; i += 4)
        {
            const Float4 semitones = base + Float4::load (c.pitchEnvelope + i) * depth - 69.0f;
            (fastPow2 (semitones / 12.0f) * 440.0f).store (c.frequency + i);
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
        const Float4 velocityGain = s.noiseVelocityGain, level = s.noiseLevel;
        const Float4 xMod = params.xModAmount, stereo = params.noiseStereo;
        const Float4 mono = 1.0f - stereo;
        const Float4 envAmount = params.filterEnvAmount, cutoffHz = s.cutoffHz;

        for (int i = 0; i < n; i += 4)
        {
            const Float4 y = Float4::load (c.noiseEnvelope + i);
            const Float4 s0 = Float4::load (c.noise0 + i);
            const Float4 s1 = Float4::load (c.noise1 + i);
            const Float4 g = velocityGain * level * y;

            (velocityGain * s0 * xMod * 2.0f).store (c.modulation + i);
            // Added to a cleared channel: 0 + x, which turns a -0 into +0 as adding to silence does.
            (0.0f + 0.5f * g * s0).store (c.left + i);
            (0.0f + 0.5f * (g * s1 * stereo + g * s0 * mono)).store (c.right + i);

            const Float4 cutoff = cutoffHz * fastExp2Coarse (y * envAmount * 4.0f);
            min (max (cutoff, Float4 (20.0f)), Float4 (20000.0f)).store (c.cutoff + i);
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

            // The phase recursion sample by sample; c.wave holds the modulated phase until the
            // shaping pass.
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

            // The shape of each modulated phase, four samples at a time.
            padWithZeros (c.wave, n);
            padWithZeros (steps, n);
            for (int i = 0; i < n; i += 4)
                basicShape (waveform, frac (Float4::load (c.wave + i)), Float4::load (steps + i)).store (c.wave + i);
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
        const Float4 ratio = run.sampleRateRatio;
        for (int i = 0; i < n; i += 4)
        {
            const Float4 bend = max (Float4 (0.0f), 4.0f * Float4::load (c.modulation + i) + 1.0f);
            (bend * Float4::load (c.frequency + i) / sampleRootFrequency * ratio).store (c.wave + i);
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
        const Float4 level = s.oscLevel, velocityGain = s.oscVelocityGain;
        for (int i = 0; i < n; i += 4)
        {
            const Float4 o = Float4::load (c.oscEnvelope + i) * level * velocityGain * Float4::load (c.wave + i) * 0.5f;
            (Float4::load (c.left + i) + o).store (c.left + i);
            (Float4::load (c.right + i) + o).store (c.right + i);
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
        const float rate = (float) s.filter.sampleRate;
        for (int i = 0; i < n; i += 4)
        {
            const Float4 f = StateVariableFilter::frequencyForCutoff (Float4::load (c.cutoff + i), rate);
            f.store (c.filterFrequency + i);
            StateVariableFilter::dampingFor (f, resonanceDamping).store (c.filterDamping + i);
        }
    }

    /** Drive and soft clip, then the EQ's feed-forward sums of both channels. */
    void clipAndFeedForward (int n) noexcept
    {
        const Float4 drive = run.drive;
        for (int i = 0; i < n; i += 4)
        {
            softClip (drive * Float4::load (c.left + i)).store (c.left + i);
            softClip (drive * Float4::load (c.right + i)).store (c.right + i);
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

        for (int i = 0; i < n; i += 4)
            s.eq.feedForward (Float4::load (x + i), Float4::loadUnaligned (previous + i + 1), Float4::loadUnaligned (previous + i))
                .store (out + i);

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

    StateVariableFilter::States<Float4> lanes { Float4 (al.low, ar.low, bl.low, br.low), Float4 (al.high, ar.high, bl.high, br.high),
                                                Float4 (al.band, ar.band, bl.band, br.band), Float4 (al.notch, ar.notch, bl.notch, br.notch) };

    const auto& morph = a.run.morph;
    static const float silence[chunkSize] = {};
    const float* bLeft = b != nullptr ? b->c.left : silence;
    const float* bRight = b != nullptr ? b->c.right : silence;
    const float* bFrequency = b != nullptr ? b->c.filterFrequency : silence;
    const float* bDamping = b != nullptr ? b->c.filterDamping : silence;
    float* outB[2] = { b != nullptr ? b->c.left : nullptr, b != nullptr ? b->c.right : nullptr };

    auto put = [] (Float4 v, int first, float& left, float& right)
    {
        float values[4];
        v.storeLanes (values);
        left = values[first];
        right = values[first + 1];
    };

    for (int i = 0; i < na; ++i)
    {
        work (i);
        const bool withB = i < nb;
        const Float4 in (a.c.left[i], a.c.right[i], withB ? bLeft[i] : 0.0f, withB ? bRight[i] : 0.0f);
        const float fb = withB ? bFrequency[i] : 0.0f, db = withB ? bDamping[i] : 0.0f;
        const Float4 f (a.c.filterFrequency[i], a.c.filterFrequency[i], fb, fb);
        const Float4 d (a.c.filterDamping[i], a.c.filterDamping[i], db, db);

        StateVariableFilter::step (lanes, in, f, d);
        StateVariableFilter::step (lanes, in, f, d);

        float out[4];
        morph (lanes).storeLanes (out);
        a.c.left[i] = out[0];
        a.c.right[i] = out[1];

        if (withB)
        {
            outB[0][i] = out[2];
            outB[1][i] = out[3];

            if (i + 1 == nb)
            {
                put (lanes.low, 2, bl.low, br.low);
                put (lanes.high, 2, bl.high, br.high);
                put (lanes.band, 2, bl.band, br.band);
                put (lanes.notch, 2, bl.notch, br.notch);
            }
        }
    }

    put (lanes.low, 0, al.low, ar.low);
    put (lanes.high, 0, al.high, ar.high);
    put (lanes.band, 0, al.band, ar.band);
    put (lanes.notch, 0, al.notch, ar.notch);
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

        const float yl = Biquad::feedBack (voice->c.forwardLeft[i], a1, a2, l1, l2);
        const float yr = Biquad::feedBack (voice->c.forwardRight[i], a1, a2, r1, r2);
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
