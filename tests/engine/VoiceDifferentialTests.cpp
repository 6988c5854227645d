// The voice's render loop against a plain one: the same stages, one sample at a time, written
// from the same primitives instantiated for float. The render loop cuts a run into chunks,
// overlaps the recursions of neighbouring chunks and runs a slot's main voice and its tail as
// lanes of one vector; none of that may change a single bit of the output. Buffers are compared
// bit for bit, so -0.0 against +0.0 or another NaN payload counts as a difference.
#include "RenderWidths.h"
#include "VoiceTestSupport.h"
#include "engine/Sound.h"
#include "engine/TrhPartials.h"

#include <cstring>
#include <vector>

using namespace tamborix;

namespace
{
/** One sample of the voice through every stage, on plain floats. */
class PlainVoice
{
public:
    // A null or zero-length sample is turned into nullptr here, so sampleValue only has to test
    // one pointer. The voice state is held by reference and advanced in place.
    PlainVoice (VoiceState& voiceToPlay, const SoundParams& params, const UserSample* sampleToPlay)
        : v (voiceToPlay), p (params), sample (sampleToPlay != nullptr && sampleToPlay->length > 0 ? sampleToPlay : nullptr)
    {
    }

    // Each sample is added to what the buffers already hold, not written over it. This lets the
    // expected buffers start from the same found content, including signed zeros, as the render's
    // output.
    void render (float* left, float* right, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float l = 0.0f, r = 0.0f;
            next (l, r);
            left[i] += l;
            right[i] += r;
        }
    }

private:
    // The stages run in a fixed order: pitch, noise, noise envelope, oscillator, clapper, filter,
    // then drive, EQ and pan. Every envelope tick and random draw happens once per sample, in this
    // order, so the shared state advances exactly as the render loop's does.
    void next (float& outLeft, float& outRight)
    {
        // Pitch.
        const float pitchY = tick (v.pitchEnv);
        // Pitch is in semitones around 69 = 440 Hz. For example, oscPitch 60 with no follow and no
        // envelope gives 2^((60-69)/12)·440 ≈ 261.6 Hz.
        const float frequency = fastPow2 ((v.pitchFollowSemitones + p.oscPitch + pitchY * v.pitchEnvSemitones - 69.0f) / 12.0f) * 440.0f;

        // Noise.
        const float r0 = v.noiseRandom[0].nextFloat();
        const float r1 = v.noiseRandom[1].nextFloat();
        const float random[2] = { r0, r1 };
        for (int k = 0; k < 2; ++k)
        {
            auto& hold = v.noiseHold[k];
            // The counter counts samples. When it passes the hold period, the period is subtracted
            // rather than the counter zeroed, so the fraction carries. With period 2.205 the
            // counter goes 1, 2, 3→0.795, 1.795, 2.795→0.59. A new value in [-1, 1) is drawn from
            // the random value on each wrap.
            hold.counter += 1.0f;
            if (hold.counter >= hold.holdPeriod)
            {
                hold.counter -= hold.holdPeriod;
                hold.value = 2.0f * random[k] - 1.0f;
            }
        }
        for (int k = 0; k < 2; ++k)
            v.noiseLowpass[k] += (v.noiseHold[k].value - v.noiseLowpass[k]) * v.noiseFilterCoeff;

        // Noise envelope, modulation and cutoff.
        const float s0 = v.noiseLowpass[0], s1 = v.noiseLowpass[1];
        const float noiseY = tick (v.noiseEnv);
        // The gain g and the modulation m are both built from the left source's filtered value s0.
        // m later shifts the oscillator phase, or the sample rate, instead of being heard
        // directly.
        const float g = v.noiseVelocityGain * v.noiseLevel * noiseY;
        const float m = v.noiseVelocityGain * s0 * p.xModAmount * 2.0f;
        // `0.0f +` turns a -0.0 product into +0.0, as a sum started from zero would. Without it,
        // the sign bit of a silent sample could differ.
        float left = 0.0f + 0.5f * g * s0;
        // noiseStereo blends the two sources on the right channel. At 0 the right side is built
        // from s0 like the left; at 1 it comes from s1 alone.
        float right = 0.0f + 0.5f * (g * s1 * p.noiseStereo + g * s0 * (1.0f - p.noiseStereo));
        // The noise envelope scales the cutoff by 2^(noiseY·amount·4), clamped to [20, 20000]. For
        // example, amount 0.5 at noiseY 1 multiplies the cutoff by 4, so 1000 Hz becomes 4000 Hz.
        const float cutoff = min (max (v.cutoffHz * fastExp2Coarse (noiseY * p.filterEnvAmount * 4.0f), 20.0f), 20000.0f);

        // Oscillator.
        const float w = p.oscWaveform == OscWaveform::sample ? sampleValue (frequency, m)
                      : p.oscWaveform == OscWaveform::trh    ? trhValue (frequency, m)
                                                             : basicValue (frequency, m);
        // The oscillator envelope is ticked on every sample, even when the waveform returns 0, for
        // example when there is no sample.
        const float o = tick (v.oscEnv) * v.oscLevel * v.oscVelocityGain * w * 0.5f;
        left += o;
        right += o;

        // Clapper.
        if (v.stutterStage != 0)
        {
            float d;
            if (v.stutterStage == 1)
            {
                // Each sample the phase rises by (1/stutterRate)/stutterInterval. This grouping
                // fixes the float rounding; a regrouped formula may round differently and fail the
                // bit comparison.
                v.stutterPhase += (1.0f / v.stutterRate) / v.stutterInterval;
                // d is taken before the stage change, so on the crossing sample it is 1 - phase ≤
                // 0, which max clamps to 0 below.
                d = 1.0f - v.stutterPhase;
                if (v.stutterPhase >= 1.0f)
                {
                    v.stutterStage = 2;
                    v.stutterPhase = 0.0f;
                }
            }
            else
            {
                v.stutterPhase += (1.0f / v.stutterRate) / v.stutterInterval2;
                if (v.stutterPhase >= 1.0f)
                {
                    v.stutterStage = 0;
                    // On the last sample of the second dip the full strength applies (d = 0), and
                    // then the clapper is off.
                    d = 0.0f;
                }
                else
                {
                    d = 1.0f - v.stutterPhase;
                }
            }

            // This maps d from 1 (no dip) to 0 (full dip). For example, strength 0.5 and d 0.25
            // give a gain of 1 - 0.75·0.5 = 0.625.
            const float gain = 1.0f - (1.0f - std::max (d, 0.0f)) * v.stutterStrength;
            left = gain * left;
            right = gain * right;
        }

        // Filter, twice per sample.
        const float f = StateVariableFilter::frequencyForCutoff (cutoff, (float) v.filter.sampleRate);
        // Coefficients are worked out once per sample from this sample's cutoff and shared by both
        // channels and both steps.
        const float damping = StateVariableFilter::dampingFor (f, v.filter.resonanceDampingFor (p.filterRes));
        const StateVariableFilter::Morph morph (p.filterType);
        float in[2] = { left, right };
        float filtered[2];
        for (int c = 0; c < 2; ++c)
        {
            // The filter is stepped twice with the same input per sample. The morph then reads the
            // channel's state after the second step.
            StateVariableFilter::step (v.filter.channels[c], in[c], f, damping);
            StateVariableFilter::step (v.filter.channels[c], in[c], f, damping);
            filtered[c] = morph (v.filter.channels[c]);
        }

        // Drive, EQ, gain and pan.
        const float gains[2] = { v.outputGain * v.panLeftGain, v.outputGain * v.panRightGain };
        float out[2];
        for (int c = 0; c < 2; ++c)
        {
            // Drive is a pre-gain of (1 + distDrive) into the soft clipper. The EQ runs per
            // channel on its own state, and the gain after it combines output gain and pan.
            const float x = softClip ((1.0f + p.distDrive) * filtered[c]);
            out[c] = gains[c] * Biquad::step (x, v.eq.channels[c], v.eq.coefficients());
        }

        outLeft = out[0];
        outRight = out[1];
    }

    // The stored phase is a wrapped double. The modulation m is added only to the float copy and
    // wrapped by frac, so it never moves the stored phase. The increment is also stored in the
    // state.
    float basicValue (float frequency, float m)
    {
        const double increment = (double) frequency / v.osc.sampleRate;
        v.osc.phaseIncrement = increment;
        v.osc.phase = wrapPhase (v.osc.phase + increment);
        const float t = frac ((float) v.osc.phase + m);
        const float dt = (float) increment;

        // The switch uses the oscillator state's own waveform field, not p.oscWaveform. Any other
        // value gives 0.
        switch (v.osc.waveform)
        {
            case OscWaveform::sine: return fastSin (t);
            case OscWaveform::triangle: return triangle (t);
            case OscWaveform::saw: return polyBlepSaw (t, dt);
            case OscWaveform::square: return polyBlepSquare (t, dt);
            default: return 0.0f;
        }
    }

    float trhValue (float frequency, float m)
    {
        // Each of the six partials runs at k·ratio Hz, with k the frequency relative to
        // rootFrequency. All partials get the same m, and their polyBLEP squares are averaged.
        const float k = frequency / OscWaveform::rootFrequency;
        float sum = 0.0f;
        for (int j = 0; j < 6; ++j)
        {
            auto& partial = v.trhPartials[j];
            partial.phaseIncrement = (double) (k * TrhPartials::ratios[j]) / partial.sampleRate;
            partial.phase = wrapPhase (partial.phase + partial.phaseIncrement);
            sum += polyBlepSquare (frac ((float) partial.phase + m), (float) partial.phaseIncrement);
        }
        return sum / 6.0f;
    }

    float sampleValue (float frequency, float m)
    {
        if (! (v.samplePlaying && sample != nullptr))
            return 0.0f;

        // For example, with m = 0, frequency equal to rootFrequency, a 48000 source and a 44100
        // playback rate, the position moves by about 1.088 per sample. A negative 4m + 1 is held
        // at 0, freezing the position.
        const float rate = max (0.0f, 4.0f * m + 1.0f) * frequency / OscWaveform::rootFrequency
                           * (float) (sample->sourceRate / v.samplePlaybackRate);
        const double pos = v.samplePosition;
        // Positions at or past the end get index -1, so the range test below catches them.
        const int index = pos < (double) sample->length ? (int) pos : -1;

        if (index < 0 || index >= sample->length)
        {
            // Playback stops only when moving forward. At rate 0 the voice stays playing but
            // silent.
            if (rate > 0.0f)
                v.samplePlaying = false;
            return 0.0f;
        }

        const float a = sample->data[index];
        // This is linear interpolation with a zero past the last frame. At pos 99.05 in a
        // 100-frame sample: index 99, b = 0, result 0.95·a.
        const float b = index + 1 < sample->length ? sample->data[index + 1] : 0.0f;
        // The position advances after the read, so the sample that steps past the end is still
        // heard. Playback ends on leaving [0, length).
        v.samplePosition = pos + rate;
        if (! (v.samplePosition >= 0.0 && v.samplePosition < (double) sample->length))
            v.samplePlaying = false;

        return (b - a) * (float) (pos - index) + a;
    }

    VoiceState& v;
    const SoundParams& p;
    const UserSample* sample;
};

// Floats are compared with memcmp, so -0.0 and +0.0 differ and a NaN only matches an identical
// payload. firstDifference is written only on a mismatch.
bool sameBits (const float* a, const float* b, int n, int& firstDifference)
{
    for (int i = 0; i < n; ++i)
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
        {
            firstDifference = i;
            return false;
        }
    return true;
}

template <typename T>
bool sameBits (const T& a, const T& b)
{
    // The whole object is compared as raw bytes, used here for an entire EQ channel state.
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

/** The running values that the render advances, compared bit for bit. */
::testing::AssertionResult sameRunningState (const VoiceState& a, const VoiceState& b)
{
    auto differs = [] (const char* what) { return ::testing::AssertionFailure() << what << " differs"; };

    // Levels are compared bit for bit, while stages are integers compared with !=. The checks stop
    // at the first difference found.
    if (! sameBits (a.oscEnv.level, b.oscEnv.level) || ! sameBits (a.noiseEnv.level, b.noiseEnv.level)
        || ! sameBits (a.pitchEnv.level, b.pitchEnv.level))
        return differs ("an envelope level");
    if (a.oscEnv.stage != b.oscEnv.stage || a.noiseEnv.stage != b.noiseEnv.stage || a.pitchEnv.stage != b.pitchEnv.stage)
        return differs ("an envelope stage");
    if (! sameBits (a.osc.phase, b.osc.phase))
        return differs ("the oscillator phase");
    for (int j = 0; j < 6; ++j)
        if (! sameBits (a.trhPartials[j].phase, b.trhPartials[j].phase))
            return differs ("a partial's phase");
    if (! sameBits (a.samplePosition, b.samplePosition) || a.samplePlaying != b.samplePlaying)
        return differs ("the sample player");
    for (int k = 0; k < 2; ++k)
    {
        // Each random generator is compared by its internal state, so a missed or extra draw shows
        // up even when the held value is unchanged.
        if (a.noiseRandom[k].getState() != b.noiseRandom[k].getState() || ! sameBits (a.noiseHold[k].counter, b.noiseHold[k].counter)
            || ! sameBits (a.noiseHold[k].value, b.noiseHold[k].value) || ! sameBits (a.noiseLowpass[k], b.noiseLowpass[k]))
            return differs ("a noise source");
        const auto& fa = a.filter.channels[k];
        const auto& fb = b.filter.channels[k];
        if (! sameBits (fa.low, fb.low) || ! sameBits (fa.high, fb.high) || ! sameBits (fa.band, fb.band) || ! sameBits (fa.notch, fb.notch))
            return differs ("a filter state");
        if (! sameBits (a.eq.channels[k], b.eq.channels[k]))
            return differs ("an EQ state");
    }
    if (a.stutterStage != b.stutterStage || ! sameBits (a.stutterPhase, b.stutterPhase))
        return differs ("the clapper");
    return ::testing::AssertionSuccess();
}

struct Scenario
{
    const char* name;
    // This lets Scenario initializers of five values leave twoSlots off.
    bool withTail;       // a slot's main voice and its fading tail rendered together
    bool swapsSamples;   // the slot's sample is replaced between runs
    bool changesRate;    // the voices are prepared for another rate between runs
    bool clearedBuffers; // every run adds into a cleared buffer (otherwise into earlier content)
    bool twoSlots = false; // the second voice is another slot's, with its own parameters, sample and hits
};

SoundParams randomParams (juce::Random& random, bool playsSample)
{
    SoundParams p;
    const auto& fields = soundParamFields();
    for (size_t f = 0; f < fields.size(); ++f)
    {
        const auto* info = findParameterSpec (fields[f].key);
        // Every field is drawn uniformly across its spec's [minValue, maxValue].
        setSoundParamField (p, (int) f, info->minValue + random.nextFloat() * (info->maxValue - info->minValue));
    }

    // Every waveform in turn, the sample more often where it matters.
    if (playsSample || random.nextInt (6) == 0)
        p.oscWaveform = OscWaveform::sample;

    // No pitch or filter envelope (of either zero) often: the render loop then works out pitch and
    // cutoff once per call.
    if (random.nextInt (3) == 0)
        p.pitchEnvAmount = random.nextBool() ? 0.0f : -0.0f;
    // Both signs of zero are used. Whatever shortcut the render takes for a zero amount must give
    // the same bits for -0.0 as for +0.0.
    if (random.nextInt (3) == 0)
        p.filterEnvAmount = random.nextBool() ? 0.0f : -0.0f;
    return p;
}

juce::AudioBuffer<float> randomSample (juce::Random& random)
{
    // 1 to 3000 frames with values in [-1, 1), so a sample may be as short as a single frame.
    juce::AudioBuffer<float> sample (1, 1 + random.nextInt (3000));
    for (int i = 0; i < sample.getNumSamples(); ++i)
        sample.setSample (0, i, 2.0f * random.nextFloat() - 1.0f);
    return sample;
}

/** Fills a buffer the way a render may find it: cleared, or holding earlier output with signed
    zeros among it. */
void fillAsFound (juce::AudioBuffer<float>& buffer, juce::Random& random, bool cleared)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, cleared ? 0.0f : (random.nextInt (4) == 0 ? -0.0f : random.nextFloat() - 0.5f));
}

class VoiceDifferential : public ::testing::TestWithParam<Scenario>
{
};
} // namespace

TEST_P (VoiceDifferential, RenderLoopGivesThePlainLoopsOutputBitForBit)
{
    const auto scenario = GetParam();
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0 };

    // Each form of the render calls runs the same random scenarios.
    for (const auto width : renderWidthsHere())
    {
        const ScopedRenderWidth form (width);
        // The seed depends only on the scenario name. Each render width therefore replays the same
        // trials, events and buffers.
        juce::Random random (juce::String (scenario.name).hashCode64());

        for (int trial = 0; trial < 12; ++trial)
        {
            SampleHandOver samples, otherSamples;
            samples.publish (std::make_unique<const UserSample> (randomSample (random), rates[random.nextInt (4)]));
            otherSamples.publish (std::make_unique<const UserSample> (randomSample (random), rates[random.nextInt (4)]));

            // The second voice: the slot's tail, or (twoSlots) another slot's voice.
            SoundGenerator main, tail;
            main.setSampleSource (&samples);
            tail.setSampleSource (scenario.twoSlots ? &otherSamples : &samples);
            // The first rate cycles through the four rates by trial. Later changes pick one at
            // random per voice.
            for (auto* voice : { &main, &tail })
                voice->prepare (rates[trial % 4]);

            auto p = randomParams (random, scenario.swapsSamples);
            auto tailParams = scenario.twoSlots ? randomParams (random, random.nextBool()) : p;
            main.setParams (p);
            tail.setParams (tailParams);

            // The plain voices start from copies of the render's state. They are refreshed after
            // every round of events.
            VoiceState plainMain = main.voiceState(), plainTail = tail.voiceState();
            int tailSamplesLeft = 0;

            for (int run = 0; run < 60; ++run)
            {
                const auto where = juce::String (scenario.name) + ", " + width.name + ", trial " + juce::String (trial) + ", run " + juce::String (run);

                // What happens between runs: a hit (handing a sounding one to the tail), new
                // parameters, a new sample, a new rate.
                ASSERT_TRUE (sameRunningState (plainMain, main.voiceState())) << where;
                ASSERT_TRUE (sameRunningState (plainTail, tail.voiceState())) << where;

                // 0–2 is a hit, 3 new parameters, 4 a sample swap, 5 a rate change, and 6–9
                // nothing. Events 4 and 5 happen only in scenarios that allow them.
                const int event = random.nextInt (10);
                // In twoSlots, half of the hits go to the other slot's voice, with its own
                // parameters.
                if (event < 3 && scenario.twoSlots && random.nextBool())
                {
                    tail.noteOn (36 + random.nextInt (12), 0.0011f + 0.9989f * random.nextFloat(), tailParams);
                }
                else if (event < 3)
                {
                    // A sounding main voice is copied into the tail before it is retriggered. The
                    // tail then gets a budget of tailLength samples.
                    if (scenario.withTail && main.isActive())
                    {
                        tail.copyStateFrom (main);
                        tailSamplesLeft = Sound::tailLength;
                    }
                    main.noteOn (36 + random.nextInt (12), 0.0011f + 0.9989f * random.nextFloat(), p);
                }
                else if (event == 3)
                {
                    p = randomParams (random, scenario.swapsSamples);
                    tailParams = scenario.twoSlots ? randomParams (random, random.nextBool()) : p;
                    main.setParams (p);
                    tail.setParams (tailParams);
                }
                else if (event == 4 && scenario.swapsSamples)
                {
                    auto& swapped = scenario.twoSlots && random.nextBool() ? otherSamples : samples;
                    // One swap in five publishes nullptr, leaving the slot without a sample.
                    swapped.publish (random.nextInt (5) == 0 ? nullptr
                                                             : std::make_unique<const UserSample> (randomSample (random), rates[random.nextInt (4)]));
                }
                else if (event == 5 && scenario.changesRate)
                {
                    // setParams is reapplied after each prepare, in the same order as at the start
                    // of a trial.
                    main.prepare (rates[random.nextInt (4)]);
                    main.setParams (p);
                    tail.prepare (rates[random.nextInt (4)]);
                    tail.setParams (tailParams);
                }

                // The plain voices take the state the events leave, after showing that they had
                // arrived at the same one.
                plainMain = main.voiceState();
                plainTail = tail.voiceState();

                const int n = 1 + random.nextInt (100);
                // Outside twoSlots the tail renders only what is left of its budget. With 30 left
                // and n = 50, the tail renders 30 samples and its budget drops to 0.
                const int tailSamples = scenario.twoSlots ? n : std::min (n, tailSamplesLeft);
                tailSamplesLeft -= tailSamples;

                // max(1, ...) keeps the tail buffer non-empty when the tail renders nothing this
                // run.
                juce::AudioBuffer<float> out (2, n), tailOut (2, std::max (1, tailSamples));
                fillAsFound (out, random, scenario.clearedBuffers);
                fillAsFound (tailOut, random, scenario.clearedBuffers);
                // The expected buffers start as copies of the found content, so both paths add
                // into identical bytes.
                juce::AudioBuffer<float> expected (out), expectedTail (tailOut);

                // The pair path runs only when the tail has samples; otherwise the main voice
                // renders alone.
                if (tailSamples > 0)
                    SoundGenerator::processPair ({ main, p, out, 0, n }, { tail, tailParams, tailOut, 0, tailSamples });
                else
                    main.process (out, 0, n, p);

                // The sample is read from the hand-over after this run's events, and only when the
                // waveform plays a sample.
                const auto* sample = p.oscWaveform == OscWaveform::sample ? samples.current() : nullptr;
                PlainVoice (plainMain, p, sample).render (expected.getWritePointer (0), expected.getWritePointer (1), n);
                const auto& tailHandOver = scenario.twoSlots ? otherSamples : samples;
                const auto* tailSample = tailParams.oscWaveform == OscWaveform::sample ? tailHandOver.current() : nullptr;
                if (tailSamples > 0)
                    PlainVoice (plainTail, tailParams, tailSample).render (expectedTail.getWritePointer (0), expectedTail.getWritePointer (1), tailSamples);

                int at = 0;
                for (int c = 0; c < 2; ++c)
                {
                    ASSERT_TRUE (sameBits (out.getReadPointer (c), expected.getReadPointer (c), n, at))
                        << where << ", channel " << c << " sample " << at << " of " << n << ": " << out.getSample (c, at)
                        << " against " << expected.getSample (c, at);
                    // When tailSamples is 0 this compares nothing and passes.
                    ASSERT_TRUE (sameBits (tailOut.getReadPointer (c), expectedTail.getReadPointer (c), tailSamples, at))
                        << where << ", tail channel " << c << " sample " << at << " of " << tailSamples;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, VoiceDifferential,
    ::testing::Values (Scenario { "SingleVoice", false, false, false, true },
                       Scenario { "VoiceWithTail", true, false, false, true },
                       Scenario { "SampleSwap", false, true, false, true },
                       Scenario { "RateChange", true, false, true, true },
                       Scenario { "BufferHoldingEarlierOutput", true, false, false, false },
                       Scenario { "TwoSlotsTogether", false, true, true, true, true }),
    [] (const ::testing::TestParamInfo<Scenario>& info) { return std::string (info.param.name); });
