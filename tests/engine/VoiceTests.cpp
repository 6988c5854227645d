/*
 * These tests check the voice stage by stage: envelope steps and shapes, the per-hit values set
 * from velocity and note, and signal-chain behaviour measured from rendered output. Output is
 * measured by zero-crossing frequency, RMS after the attack, and per-sample inspection of the
 * voice state through stepSamples. Most tests build a TestVoice, hit it, render it and compare
 * against worked numbers. A few tests set state through SoundGeneratorTestAccess to avoid noteOn's
 * velocity gate.
 */
#include "VoiceTestSupport.h"
#include "engine/TrhPartials.h"

#include <functional>

namespace
{
/** Frequency from the rising zero crossings of channel 0 in [start, end), interpolated. */
double measuredFrequency (const juce::AudioBuffer<float>& buffer, int start, int end, double rate)
{
    const auto* x = buffer.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = start + 1; i < end; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The crossing is placed between the two samples by linear interpolation. For -0.2
            // then 0.6 it falls a quarter of the way along.
            const double position = (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);
            if (first < 0.0)
                first = position;
            last = position;
            ++crossings;
        }

    // This counts the periods between the first and last crossing. Fewer than two crossings give
    // 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

double rms (const juce::AudioBuffer<float>& buffer, int start)
{
    // Only channel 0 is used, from start to the end, so the attack can be skipped.
    return buffer.getRMSLevel (0, start, buffer.getNumSamples() - start);
}

/** Runs the voice one sample at a time and reports each step through inspect. */
void stepSamples (TestVoice& v, const SoundParams& p, int numSamples, const std::function<void (int)>& inspect)
{
    juce::AudioBuffer<float> out (2, 1);
    for (int i = 0; i < numSamples; ++i)
    {
        // Each call renders one sample, so inspect sees the state as it stands after every single
        // sample.
        v.voice.process (out, 0, 1, p);
        inspect (i);
    }
}
} // namespace

//==============================================================================
TEST (Envelope, RisesAndFallsByItsRatesAndEndsOnZero)
{
    EnvelopeState env;
    env.setShape (1.0f, 0.25f, 0.5f);
    // Setting stage 1 starts the attack directly, without a hit. Stage 2 is the decay and 0 is
    // off.
    env.stage = 1;

    // The level rises by 0.25 per tick to 1, moves to the decay there, falls by 0.5 per tick and
    // stops at 0.
    const float expected[] = { 0.25f, 0.5f, 0.75f, 1.0f, 0.5f, 0.0f, 0.0f };
    const int stages[] = { 1, 1, 1, 2, 2, 0, 0 };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (tick (env), expected[i]) << "tick " << i;
        EXPECT_EQ (env.stage, stages[i]) << "tick " << i;
    }

    // A 0 s stage (rate 1) lasts one sample.
    env.setShape (1.0f, 1.0f, 1.0f);
    env.stage = 1;
    EXPECT_EQ (tick (env), 1.0f);
    EXPECT_EQ (tick (env), 0.0f);
    EXPECT_EQ (env.stage, 0);
}

TEST (Envelope, PositiveShapesRiseFastAndFallSlowlyAtFirst)
{
    // The four checked points fit 2^(-shape/20).
    const float curve = SoundGenerator::shapeToCurve (20.0f);  // 0.5
    EXPECT_EQ (curve, 0.5f);

    EnvelopeState env;
    env.setShape (curve, 0.25f, 0.25f);
    env.stage = 1;

    EXPECT_EQ (tick (env), tamborix::fastPow (0.25f, 0.5f));          // attack: level^curve
    for (int i = 0; i < 3; ++i)
        tick (env);
    // Four ticks at 0.25 reach 1. The fifth decays to 0.75, shaped to 1 - 0.25² = 0.9375.
    EXPECT_EQ (tick (env), 1.0f - tamborix::fastPow (0.25f, 2.0f));   // decay at 0.75: 1 - (1 - level)^(1/curve)
    EXPECT_GT (env.level, 0.0f);

    EXPECT_EQ (SoundGenerator::shapeToCurve (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (SoundGenerator::shapeToCurve (100.0f), 1.0f / 32.0f);
    EXPECT_FLOAT_EQ (SoundGenerator::shapeToCurve (-100.0f), 32.0f);
}

//==============================================================================
TEST (VoiceControl, VelocityAndNoteSetTheHitsValues)
{
    using Setup = std::function<void (SoundParams&)>;
    using Read = std::function<float (const SoundGenerator&)>;

    const Read oscGain = [] (const SoundGenerator& g) { return g.voiceState().oscVelocityGain; };
    const Read noiseGain = [] (const SoundGenerator& g) { return g.voiceState().noiseVelocityGain; };
    const Read cutoff = [] (const SoundGenerator& g) { return g.voiceState().cutoffHz; };
    const Read pitchDepth = [] (const SoundGenerator& g) { return g.voiceState().pitchEnvSemitones; };
    const Read gain = [] (const SoundGenerator& g) { return g.voiceState().outputGain; };
    const Read panLeft = [] (const SoundGenerator& g) { return g.voiceState().panLeftGain; };
    const Read panRight = [] (const SoundGenerator& g) { return g.voiceState().panRightGain; };
    const Read follow = [] (const SoundGenerator& g) { return g.voiceState().pitchFollowSemitones; };
    const Read oscAttack = [] (const SoundGenerator& g) { return g.oscEnv.attackRate.load(); };
    const Read oscDecay = [] (const SoundGenerator& g) { return g.oscEnv.decayRate.load(); };
    const Read noiseAttack = [] (const SoundGenerator& g) { return g.noiseEnv.attackRate.load(); };
    const Read pitchDecay = [] (const SoundGenerator& g) { return g.pitchEnv.decayRate.load(); };
    const Read oscLevel = [] (const SoundGenerator& g) { return g.voiceState().oscLevel; };
    const Read noiseLevel = [] (const SoundGenerator& g) { return g.voiceState().noiseLevel; };

    struct Case
    {
        const char* what;
        Setup setup;
        float velocity;
        Read read;
        float expected;
        int note = 36;
    };

    // The decay and attack rates fit 1/(seconds·rate + 1). For example, 0.5 s at 44100 gives
    // 1/22051, doubled it gives 1/44101, and a tenth gives 1/2206. Pitch follow 2 from note 36 to
    // 40 gives (40 - 36)·2 = 8 semitones.
    const Case cases[] = {
        { "velOsc 1 silences soft hits", [] (SoundParams& p) { p.velOsc = 1.0f; }, 0.0f, oscGain, 0.0f },
        { "velOsc 1 leaves hard hits", [] (SoundParams& p) { p.velOsc = 1.0f; }, 1.0f, oscGain, 1.0f },
        { "velOsc -1 silences hard hits", [] (SoundParams& p) { p.velOsc = -1.0f; }, 1.0f, oscGain, 0.0f },
        { "velOsc -1 leaves soft hits", [] (SoundParams& p) { p.velOsc = -1.0f; }, 0.0f, oscGain, 1.0f },
        { "velOsc 0.5 at half velocity", [] (SoundParams& p) { p.velOsc = 0.5f; }, 0.5f, oscGain, 0.75f },
        { "velNoise 1 silences soft hits", [] (SoundParams& p) { p.velNoise = 1.0f; }, 0.0f, noiseGain, 0.0f },
        { "velNoise -1 silences hard hits", [] (SoundParams& p) { p.velNoise = -1.0f; }, 1.0f, noiseGain, 0.0f },
        { "velNoise 0.5 at half velocity", [] (SoundParams& p) { p.velNoise = 0.5f; }, 0.5f, noiseGain, 0.75f },
        { "velCut 1: soft hits scale by 0.1, not 0", [] (SoundParams& p) { p.velCut = 1.0f; p.filterCutoff = 5000.0f; }, 0.0f, cutoff, 500.0f },
        { "velCut 1: hard hits double", [] (SoundParams& p) { p.velCut = 1.0f; p.filterCutoff = 5000.0f; }, 1.0f, cutoff, 10000.0f },
        { "cutoff held at 20000", [] (SoundParams& p) { p.velCut = 1.0f; p.filterCutoff = 15000.0f; }, 1.0f, cutoff, 20000.0f },
        { "cutoff held at 20", [] (SoundParams& p) { p.velCut = 1.0f; p.filterCutoff = 20.0f; }, 0.0f, cutoff, 20.0f },
        { "velPitch 1: no sweep when soft", [] (SoundParams& p) { p.velPitch = 1.0f; p.pitchEnvAmount = 12.0f; }, 0.0f, pitchDepth, 0.0f },
        { "velPitch 1: half sweep at half", [] (SoundParams& p) { p.velPitch = 1.0f; p.pitchEnvAmount = 12.0f; }, 0.5f, pitchDepth, 6.0f },
        { "velPitch 1: full sweep when hard", [] (SoundParams& p) { p.velPitch = 1.0f; p.pitchEnvAmount = 12.0f; }, 1.0f, pitchDepth, 12.0f },
        { "velPitch -1: double sweep when soft", [] (SoundParams& p) { p.velPitch = -1.0f; p.pitchEnvAmount = 12.0f; }, 0.0f, pitchDepth, 24.0f },
        { "velVol 1: silent when soft", [] (SoundParams& p) { p.velVol = 1.0f; p.masterVol = 0.8f; }, 0.0f, gain, 0.0f },
        { "velVol 1: half at half", [] (SoundParams& p) { p.velVol = 1.0f; p.masterVol = 0.8f; }, 0.5f, gain, 0.4f },
        { "velVol 0: volume alone", [] (SoundParams& p) { p.velVol = 0.0f; p.masterVol = 0.8f; }, 0.0f, gain, 0.8f },
        { "pan -1: left", [] (SoundParams& p) { p.pan = -1.0f; }, 1.0f, panLeft, 1.0f },
        { "pan -1: nothing right", [] (SoundParams& p) { p.pan = -1.0f; }, 1.0f, panRight, 0.0f },
        { "pan 0: left", [] (SoundParams& p) { p.pan = 0.0f; }, 1.0f, panLeft, 0.70710677f },
        { "pan 0: right", [] (SoundParams& p) { p.pan = 0.0f; }, 1.0f, panRight, 0.70710677f },
        { "pan 1: right", [] (SoundParams& p) { p.pan = 1.0f; }, 1.0f, panRight, 1.0f },
        { "pitch follow from note 36", [] (SoundParams& p) { p.pitchFollow = 2.0f; }, 1.0f, follow, 8.0f, 40 },
        { "oscillator attack is 1 ms", [] (SoundParams&) {}, 1.0f, oscAttack, 1.0f / 45.1f },
        { "0.5 s decay at half velocity", [] (SoundParams& p) { p.oscDecay = 0.5f; p.velDecay = 1.0f; }, 0.5f, oscDecay, 1.0f / 22051.0f },
        { "velDecay 1 doubles hard decays", [] (SoundParams& p) { p.oscDecay = 0.5f; p.velDecay = 1.0f; }, 1.0f, oscDecay, 1.0f / 44101.0f },
        { "velDecay 1: soft decays not below 0.1 x", [] (SoundParams& p) { p.oscDecay = 0.5f; p.velDecay = 1.0f; }, 0.0f, oscDecay, 1.0f / 2206.0f },
        { "velAttack 1 doubles hard attacks", [] (SoundParams& p) { p.noiseAttack = 0.1f; p.velAttack = 1.0f; }, 1.0f, noiseAttack, 1.0f / 8821.0f },
        { "velAttack 1: soft attacks 0.1 x", [] (SoundParams& p) { p.noiseAttack = 0.1f; p.velAttack = 1.0f; }, 0.0f, noiseAttack, 1.0f / 442.0f },
        { "velDecay -1 shortens hard pitch decays", [] (SoundParams& p) { p.pitchEnvDecay = 0.2f; p.velDecay = -1.0f; }, 1.0f, pitchDecay, 1.0f / 883.0f },
        { "sourceMix 0: oscillator", [] (SoundParams& p) { p.sourceMix = 0.0f; }, 1.0f, oscLevel, 1.0f },
        { "sourceMix 0: no noise", [] (SoundParams& p) { p.sourceMix = 0.0f; }, 1.0f, noiseLevel, 0.0f },
        { "sourceMix 0.25: half noise", [] (SoundParams& p) { p.sourceMix = 0.25f; }, 1.0f, noiseLevel, 0.5f },
        { "sourceMix 0.5: full oscillator", [] (SoundParams& p) { p.sourceMix = 0.5f; }, 1.0f, oscLevel, 1.0f },
        { "sourceMix 0.5: full noise", [] (SoundParams& p) { p.sourceMix = 0.5f; }, 1.0f, noiseLevel, 1.0f },
        { "sourceMix 1: no oscillator", [] (SoundParams& p) { p.sourceMix = 1.0f; }, 1.0f, oscLevel, 0.0f },
    };

    for (const auto& c : cases)
    {
        TestVoice v;
        auto p = parameterDefaults();
        c.setup (p);
        v.voice.setParams (p);
        SoundGeneratorTestAccess::setHit (v.voice, c.velocity, c.note);
        // setHit plus updateNoteParams skips noteOn, whose gate would ignore the velocity 0 cases.
        v.voice.updateNoteParams (p);
        // The tolerance is relative to the expected value, and never less than 1e-6.
        EXPECT_NEAR (c.read (v.voice), c.expected, 1e-6f * std::max (1.0f, std::abs (c.expected))) << c.what;
    }
}

TEST (VoiceControl, HitsAtOrBelowOneThousandthAreIgnored)
{
    const auto p = parameterDefaults();

    TestVoice quiet, audible;
    // The hit gate lies between 0.001, which is ignored, and 0.0011, which is played.
    quiet.hit (p, 0.001f);
    audible.hit (p, 0.0011f);
    EXPECT_FALSE (quiet.voice.isActive());
    EXPECT_TRUE (audible.voice.isActive());
}

TEST (VoiceControl, RetriggerAttackStartsFromTheCurrentLevel)
{
    const auto p = plainTone();
    TestVoice v;
    v.hit (p);
    // With a 1 ms attack and a 10 s decay, 2000 samples leave the level early in the decay and
    // well above 0.5.
    v.render (p, 2000);

    const float level = v.voice.oscEnv.level.load();
    ASSERT_GT (level, 0.5f);
    v.voice.noteOn (36, 1.0f, p);
    EXPECT_EQ (v.voice.oscEnv.stage.load(), 1);
    EXPECT_EQ (v.voice.oscEnv.level.load(), level);

    v.render (p, 1);
    // Retriggering keeps the level. The next sample adds one attack step, capped at 1.
    EXPECT_EQ (v.voice.oscEnv.level.load(), std::min (1.0f, level + v.voice.oscEnv.attackRate.load()));
}

TEST (VoiceControl, EveryHitReplaysTheSameNoise)
{
    auto p = parameterDefaults();
    p.sourceMix = 0.75f;
    // The short decays let the voice end within 4410 samples. The noise and clapper are on, so the
    // second hit must start them from the same state.
    p.oscDecay = 0.02f;
    p.noiseDecay = 0.02f;
    p.stutterStrength = 0.5f;

    TestVoice v;
    v.hit (p, 0.9f);
    const auto first = v.render (p, 4410);
    ASSERT_FALSE (v.voice.isActive());
    v.hit (p, 0.9f);
    EXPECT_TRUE (buffersIdentical (first, v.render (p, 4410)));
}

TEST (VoiceControl, CopiedStateContinuesBitForBit)
{
    for (int waveform = OscWaveform::sine; waveform <= OscWaveform::sample; ++waveform)
    {
        auto p = parameterDefaults();
        p.oscWaveform = waveform;
        p.oscDecay = 1.0f;
        p.oscShape = 30.0f;
        p.noiseShape = -40.0f;
        p.noiseDecay = 0.5f;
        p.xModAmount = 0.3f;
        p.noiseStereo = 0.7f;
        p.stutterStrength = 0.8f;
        p.stutterLength = 0.3f;
        p.pitchEnvAmount = 12.0f;
        p.pitchFollow = 1.0f;
        p.filterEnvAmount = 0.5f;
        p.filterType = 1.3f;
        p.filterRes = 3.0f;
        p.distDrive = 2.0f;
        p.eqFreq = 3000.0f;
        p.eqGain = 6.0f;
        p.eqQ = 2.0f;

        TestVoice original;
        original.setSample (noiseSample (20000), 32000.0);
        original.hit (p, 0.8f, 40);
        original.render (p, 300, 128);
        // The copy is taken mid-clapper, so the stutter stage and phase must carry over too.
        ASSERT_EQ (original.voice.voiceState().stutterStage, 1) << "the clapper is still running at the copy";

        SoundGenerator copy;
        copy.setSampleSource (&original.samples);
        copy.prepare (44100.0);
        copy.copyStateFrom (original.voice);

        juce::AudioBuffer<float> fromCopy (2, 3000);
        fromCopy.clear();
        for (int start = 0; start < 3000; start += 128)
            copy.process (fromCopy, start, std::min (128, 3000 - start), p);

        // The original continues in the same 128-sample chunks as the copy.
        const auto fromOriginal = original.render (p, 3000, 128);
        EXPECT_GT (fromOriginal.getMagnitude (0, 3000), 0.01f) << "waveform " << waveform;
        EXPECT_TRUE (buffersIdentical (fromOriginal, fromCopy)) << "waveform " << waveform;
    }
}

//==============================================================================
TEST (SignalChain, PitchFollowsOscPitch)
{
    struct Case { float pitch; double expectedHz; } cases[] = { { 60.0f, 261.6256 }, { 69.0f, 440.0 } };

    for (const auto& c : cases)
    {
        const auto p = plainTone (OscWaveform::sine, c.pitch);
        TestVoice v;
        v.hit (p);
        const auto out = v.render (p, 44100);
        // Measuring starts at sample 2000, after the attack, with a relative tolerance of 1.5e-4.
        EXPECT_NEAR (measuredFrequency (out, 2000, 44100, 44100.0), c.expectedHz, c.expectedHz * 1.5e-4) << c.pitch;
    }

    // The "TRH" partials at oscPitch 60 sit at their own frequencies.
    const auto p = plainTone (OscWaveform::trh, 60.0f);
    TestVoice v;
    v.hit (p);
    v.render (p, 100);
    for (int j = 0; j < 6; ++j)
    {
        // Increment per sample times the rate gives Hz.
        const double hz = v.voice.voiceState().trhPartials[j].phaseIncrement * 44100.0;
        EXPECT_NEAR (hz, TrhPartials::ratios[j], TrhPartials::ratios[j] * 1.5e-4) << "partial " << j;
    }
}

TEST (SignalChain, NoiseHoldsEachValueForSampleRateOverColourSamples)
{
    // At 44100 Hz, colour 20 gives a period of 2205, and the counter reaches it on sample 2205,
    // index 2204. Colour 20000 gives 2.205, first reached on index 2.
    struct Case { float colour; int expectedChanges; int firstChange; } cases[] = {
        { 20.0f, 20, 2204 },      // every 2205 samples
        { 20000.0f, 20000, 2 },   // every 2.205 samples, the fraction carried
    };

    for (const auto& c : cases)
    {
        auto p = parameterDefaults();
        p.sourceMix = 1.0f;
        p.noiseDecay = 10.0f;
        p.noiseFilterCutoff = c.colour;

        TestVoice v;
        v.hit (p);
        int changes = 0, first = -1;
        float held = 0.0f;

        stepSamples (v, p, 44100, [&] (int i)
        {
            const float value = v.voice.voiceState().noiseHold[0].value;
            if (value != held)
            {
                ++changes;
                if (first < 0)
                    first = i;
                held = value;
            }
            // Until the first change both holds are still at 0, so the two sources start together.
            if (first < 0)
                ASSERT_EQ (v.voice.voiceState().noiseHold[1].value, 0.0f) << "both sources start from 0";
        });

        EXPECT_NEAR (changes, c.expectedChanges, 1) << c.colour;
        EXPECT_EQ (first, c.firstChange) << c.colour;
    }
}

TEST (SignalChain, NoiseStereoZeroGivesIdenticalChannels)
{
    auto p = parameterDefaults();
    p.sourceMix = 0.7f;
    p.noiseDecay = 0.5f;
    // A nonzero xModAmount lets the noise modulate the oscillator too. The channels must still
    // match with noiseStereo 0.
    p.xModAmount = 0.5f;

    TestVoice mono;
    mono.hit (p);
    const auto out = mono.render (p, 8000);
    ASSERT_GT (out.getMagnitude (0, 8000), 0.01f);
    for (int i = 0; i < 8000; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;

    p.noiseStereo = 1.0f;
    TestVoice wide;
    wide.hit (p);
    const auto stereo = wide.render (p, 8000);
    EXPECT_NE (stereo.getSample (0, 4000), stereo.getSample (1, 4000));
}

TEST (SignalChain, ClapperDipsTwiceThenStops)
{
    // 2 ms at 44100 Hz is 88.2 samples. The stage moves on the sample where the phase reaches 1,
    // giving 89. 20 ms is exactly 882.
    struct Case { float length, strength; int firstDip, secondDip; const char* reason; } cases[] = {
        { 0.0f, 1.0f, 89, 177, "2 ms and 4 ms at 44100 Hz" },
        { 1.0f, 0.5f, 882, 1764, "20 ms and 40 ms" },
        { 1.0f, 0.01f, 0, 0, "strength 0.01 disables the clapper" },
    };

    for (const auto& c : cases)
    {
        auto p = plainTone();
        p.stutterLength = c.length;
        p.stutterStrength = c.strength;

        TestVoice v;
        v.hit (p);
        int inStage[3] = { 0, 0, 0 };
        int previousStage = v.voice.voiceState().stutterStage;
        stepSamples (v, p, 4000, [&] (int)
        {
            // previousStage is the stage this sample was rendered in, so each sample is counted in
            // that stage.
            ++inStage[previousStage];
            previousStage = v.voice.voiceState().stutterStage;
        });

        EXPECT_EQ (inStage[1], c.firstDip) << c.reason;
        EXPECT_EQ (inStage[2], c.secondDip) << c.reason;
    }
}

TEST (SignalChain, FilterTypeMorphsFromLowPassToNotch)
{
    struct Case { float type, cutoff; double low, high; const char* reason; } cases[] = {
        { 0.0f, 2000.0f, 0.95, 1.05, "low-pass passes a tone below its cutoff" },
        { 1.0f, 2000.0f, 0.08, 0.20, "band-pass rejects it" },
        { 2.0f, 2000.0f, 0.005, 0.04, "high-pass rejects it more" },
        { 3.0f, 2000.0f, 0.90, 1.05, "notch passes it" },
        { 3.0f, 261.6f, 0.0, 0.05, "notch at the tone removes it" },
        { 1.0f, 261.6f, 0.4, 0.6, "band-pass at the tone: 1 / damping" },
        { 1.5f, 2000.0f, 0.05, 0.12, "half band-pass, half high-pass" },
    };

    // Reference: a low-pass well above the tone. (Near half the sample rate the double-sampled
    // filter sits on its damping limit and lifts the whole pass band, so that is no reference.)
    auto reference = plainTone();
    reference.filterCutoff = 5000.0f;
    TestVoice open;
    open.hit (reference);
    // The level is measured from 0.1 s on, past the attack.
    const double openLevel = rms (open.render (reference, 44100), 4410);

    for (const auto& c : cases)
    {
        auto p = plainTone();
        p.filterType = c.type;
        p.filterCutoff = c.cutoff;
        TestVoice v;
        v.hit (p);
        const double ratio = rms (v.render (p, 44100), 4410) / openLevel;
        EXPECT_GE (ratio, c.low) << c.reason;
        EXPECT_LE (ratio, c.high) << c.reason;
    }
}

TEST (SignalChain, SamplePlaysAtItsOwnRateAndStopsAtItsEnd)
{
    const auto p = plainTone (OscWaveform::sample, 60.0f);
    const double step = 48000.0 / 44100.0;  // 48 kHz source on a 44.1 kHz host

    TestVoice v;
    v.setSample (noiseSample (10000), 48000.0);
    v.hit (p);
    v.render (p, 4410);
    EXPECT_NEAR (v.voice.voiceState().samplePosition, 4410 * step, 4410 * step * 1.5e-4);
    EXPECT_TRUE (v.voice.voiceState().samplePlaying);

    TestVoice shortSample;
    shortSample.setSample (noiseSample (100), 48000.0);
    shortSample.hit (p);
    // The step is 48000/44100 ≈ 1.088 per sample.
    shortSample.render (p, 91);  // 91 x 1.088 = 99.05: still inside
    EXPECT_TRUE (shortSample.voice.voiceState().samplePlaying);
    shortSample.render (p, 1);   // 100.14: past the end
    EXPECT_FALSE (shortSample.voice.voiceState().samplePlaying);

    // Without a sample the oscillator is silent, but the noise still sounds.
    TestVoice empty;
    empty.hit (p);
    const auto silent = empty.render (p, 2000);
    // Without a sample and without noise the output is exactly zero.
    EXPECT_EQ (silent.getMagnitude (0, 2000), 0.0f);

    auto withNoise = p;
    withNoise.sourceMix = 0.5f;
    TestVoice noisy;
    noisy.hit (withNoise);
    EXPECT_GT (noisy.render (withNoise, 2000).getMagnitude (0, 2000), 0.01f);
}

TEST (SignalChain, ExtremeSettingsStayFinite)
{
    auto highest = parameterDefaults();
    highest.oscPitch = 127.0f;
    highest.pitchEnvAmount = 60.0f;
    highest.velPitch = -1.0f;
    highest.pitchFollow = 4.0f;
    highest.pitchEnvDecay = 10.0f;
    highest.xModAmount = 1.0f;
    highest.noiseFilterCutoff = 20000.0f;
    highest.filterCutoff = 20000.0f;
    highest.filterRes = 10.0f;
    highest.filterEnvAmount = 1.0f;
    highest.filterType = 2.5f;
    highest.distDrive = 24.0f;
    highest.eqFreq = 20000.0f;
    highest.eqGain = 30.0f;
    highest.eqQ = 10.0f;
    highest.stutterStrength = 1.0f;
    highest.masterVol = 1.0f;

    auto lowest = highest;
    lowest.oscPitch = 0.0f;
    lowest.pitchEnvAmount = -60.0f;
    lowest.pitchFollow = 0.0f;
    lowest.filterCutoff = 20.0f;
    lowest.filterEnvAmount = -1.0f;
    lowest.filterRes = 0.1f;
    lowest.eqFreq = 20.0f;
    lowest.eqGain = -30.0f;
    lowest.eqQ = 0.1f;

    // Both extremes are tried at every rate and every waveform, including the sample.
    for (const double rate : { 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
        for (int waveform = OscWaveform::sine; waveform <= OscWaveform::sample; ++waveform)
            for (auto p : { highest, lowest })
            {
                p.oscWaveform = waveform;
                TestVoice v (rate);
                v.setSample (noiseSample (4000), 8000.0);
                // This is the quietest velocity above the gate, with note 47 above the default 36.
                v.hit (p, 0.0011f, 47);
                EXPECT_TRUE (allFiniteAndBelow (v.render (p, (int) (rate / 4), 512), 100.0f))
                    << rate << " Hz, waveform " << waveform << ", pitch " << p.oscPitch;

                // Partials far above the sample rate step more than a turn per sample; the phases
                // still stay within one turn.
                for (const auto* o : { &v.voice.voiceState().osc, &v.voice.voiceState().trhPartials[0], &v.voice.voiceState().trhPartials[5] })
                {
                    EXPECT_GE (o->phase, 0.0);
                    EXPECT_LT (o->phase, 1.0);
                }
            }
}

TEST (SignalChain, RandomSettingsStayFinite)
{
    // The fixed seed gives the same trials on every run.
    juce::Random random (2024);
    const auto& fields = tamborix::soundParamFields();

    for (const double rate : { 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
        for (int trial = 0; trial < 40; ++trial)
        {
            // Each trial starts from a fresh SoundParams with every field drawn across its range.
            SoundParams p;
            for (size_t f = 0; f < fields.size(); ++f)
            {
                const auto* info = tamborix::findParameterSpec (fields[f].key);
                tamborix::setSoundParamField (p, (int) f, info->minValue + random.nextFloat() * (info->maxValue - info->minValue));
            }

            TestVoice v (rate);
            v.setSample (noiseSample (3000), 44100.0);
            v.hit (p, 0.0011f + random.nextFloat() * 0.9989f, 36 + random.nextInt (12));
            EXPECT_TRUE (allFiniteAndBelow (v.render (p, 4096, 512), 100.0f)) << rate << " Hz, trial " << trial;
        }
}
