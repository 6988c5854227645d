/*
 * Tests Sound, a single drum slot, through its main and tail generators. Retriggering or choking
 * hands the sounding hit to the tail, which fades it out over Sound::tailLength samples. Further
 * tests check which parameter changes setParams applies, that coefficients are recomputed at a new
 * sample rate, that the scope ring records every rendered sample, that rendering allocates
 * nothing, and that the sample can be replaced safely while another thread keeps rendering.
 */
#include "engine/Sound.h"

#include "AllocationCounter.h"
#include "VoiceTestSupport.h"

#include <cstring>
#include <limits>
#include <thread>

namespace
{
// A saw at pitch 57 mixed with noise and panned, still clearly audible after a few hundred
// samples.
SoundParams ringingTone()
{
    auto p = plainTone (OscWaveform::saw, 57.0f);
    p.sourceMix = 0.3f;
    p.noiseDecay = 2.0f;
    p.pan = 0.3f;
    return p;
}

/** A slot prepared at 44100 Hz with blocks of up to 512 samples and the given parameters. */
struct PreparedSound
{
    // Prepares before setting the parameters, as every test here expects.
    explicit PreparedSound (const SoundParams& p)
    {
        sound.prepare (44100.0);
        sound.setParams (p);
    }

    /** Renders the segments one after another into one buffer. */
    juce::AudioBuffer<float> render (std::initializer_list<int> segments)
    {
        // Each render call writes its n samples at the running offset, so the output is one
        // continuous stretch across all the segments.
        int total = 0;
        for (auto n : segments)
            total += n;

        juce::AudioBuffer<float> out (2, total);
        out.clear();
        int start = 0;
        for (auto n : segments)
        {
            sound.render (out, start, n);
            start += n;
        }
        return out;
    }

    Sound sound;
};
} // namespace

TEST (SoundSlot, ChokeFadesTheSoundOutOverTwoHundredFiftySixSamples)
{
    const auto p = ringingTone();
    PreparedSound choked (p), reference (p);
    choked.sound.trigger (40, 0.9f);
    reference.sound.trigger (40, 0.9f);
    choked.render ({ 300 });
    reference.render ({ 300 });

    choked.sound.choke();
    EXPECT_FALSE (choked.sound.mainGenerator.isActive());
    EXPECT_TRUE (choked.sound.isActive());

    // Segments of 1, 100, 155 and 44 samples: the fade spans render calls and ends inside the last.
    const auto faded = choked.render ({ 1, 100, 155, 44 });
    const auto full = reference.render ({ 1, 100, 155, 44 });

    for (int i = 0; i < 300; ++i)
    {
        // The gain falls linearly from 1 at i = 0, to 0.5 at i = 128 when tailLength is 256, and
        // to 1/256 at i = 255; from tailLength onwards it is 0.
        const float gain = i < Sound::tailLength ? (float) (Sound::tailLength - i) / (float) Sound::tailLength : 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (faded.getSample (ch, i), gain * full.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }

    // The reference is still loud over these 300 samples, so the choked output is near zero
    // because of the fade, not because the sound had ended.
    EXPECT_GT (full.getMagnitude (0, 300), 0.01f);
    EXPECT_FALSE (choked.sound.isActive());
    EXPECT_EQ (choked.sound.getTailSamplesLeft(), 0);
}

TEST (SoundSlot, RetriggerHandsTheSoundingHitToAFreshTail)
{
    const auto p = ringingTone();
    PreparedSound slot (p);

    slot.sound.trigger (36, 1.0f);
    // Triggering an idle slot starts no tail.
    EXPECT_FALSE (slot.sound.isTailActive()) << "nothing was sounding";
    slot.render ({ 200 });

    // The main envelope level is recorded before the retrigger. The tail must take it over
    // exactly, along with velocity 1.0, while the main voice restarts at 0.5.
    const float level = slot.sound.mainGenerator.oscEnv.level.load();
    slot.sound.trigger (36, 0.5f);
    EXPECT_TRUE (slot.sound.isTailActive());
    EXPECT_EQ (slot.sound.getTailSamplesLeft(), Sound::tailLength);
    EXPECT_EQ (slot.sound.tailGenerator.oscEnv.level.load(), level);
    EXPECT_EQ (slot.sound.tailGenerator.voiceState().velocity, 1.0f);
    EXPECT_EQ (slot.sound.mainGenerator.voiceState().velocity, 0.5f);

    slot.render ({ 100 });
    EXPECT_EQ (slot.sound.getTailSamplesLeft(), Sound::tailLength - 100);
    // A third trigger during the fade replaces the fading tail with the current main hit at
    // velocity 0.5 and resets its countdown.
    slot.sound.trigger (36, 0.7f);
    EXPECT_EQ (slot.sound.getTailSamplesLeft(), Sound::tailLength) << "the newer sound replaces the fading one at full gain";
    EXPECT_EQ (slot.sound.tailGenerator.voiceState().velocity, 0.5f);
}

TEST (SoundSlot, ChokeLeavesAnIdleOrFadingSlotAlone)
{
    const auto p = ringingTone();
    PreparedSound slot (p);

    // Choking an idle slot does nothing.
    slot.sound.choke();
    EXPECT_FALSE (slot.sound.isTailActive());

    slot.sound.trigger (36, 1.0f);
    slot.render ({ 64 });
    slot.sound.choke();
    slot.render ({ 100 });
    // Choking a slot that is already fading keeps the countdown, so tailLength - 100 samples
    // remain after 100 rendered.
    slot.sound.choke();
    EXPECT_TRUE (slot.sound.isTailActive());
    EXPECT_EQ (slot.sound.getTailSamplesLeft(), Sound::tailLength - 100);
}

TEST (SoundSlot, ParameterChangesBelowOneHundredThousandthAreNotApplied)
{
    // A change of 5e-6 from 0.5 is ignored, while a change of 2e-5 is applied. Any change to an
    // int field is applied, and NaN is never close to anything.
    struct Case { const char* what; void (*change) (SoundParams&); bool applied; } cases[] = {
        { "0.5 to 0.500005", [] (SoundParams& p) { p.sourceMix = 0.500005f; }, false },
        { "0.5 to 0.50002", [] (SoundParams& p) { p.sourceMix = 0.50002f; }, true },
        { "pitch by 5e-6", [] (SoundParams& p) { p.oscPitch += 5e-6f; }, false },
        { "waveform by one", [] (SoundParams& p) { p.oscWaveform = 1; }, true },
        { "output bus by one", [] (SoundParams& p) { p.outputBus = 2; }, true },
        { "choke group by one", [] (SoundParams& p) { p.chokeGroup = 1; }, true },
        { "a NaN is never close", [] (SoundParams& p) { p.pan = std::numeric_limits<float>::quiet_NaN(); }, true },
    };

    for (const auto& c : cases)
    {
        auto base = parameterDefaults();
        base.sourceMix = 0.5f;
        PreparedSound slot (base);

        auto changed = base;
        c.change (changed);
        // Checking both orders confirms that the comparison is symmetric.
        EXPECT_EQ (base.isNearlyEqual (changed), ! c.applied) << c.what;
        EXPECT_EQ (changed.isNearlyEqual (base), ! c.applied) << c.what;

        slot.sound.setParams (changed);
        // When the change is ignored, the stored parameters keep base's bytes; when it is applied,
        // they match the changed parameters byte for byte.
        EXPECT_EQ (std::memcmp (&slot.sound.getParams(), &changed, sizeof (SoundParams)) == 0, c.applied) << c.what;
    }
}

TEST (SoundSlot, FirstParametersAreAppliedEvenWhenEqualToTheStartingValues)
{
    Sound sound;
    // Before any setParams, oscLevel is 0.5. The first call must apply even though SoundParams {}
    // may equal the values the slot starts with.
    EXPECT_EQ (sound.mainGenerator.voiceState().oscLevel, 0.5f);
    sound.setParams (SoundParams {});  // sourceMix 0.5: both levels full
    EXPECT_EQ (sound.mainGenerator.voiceState().oscLevel, 1.0f);
    EXPECT_EQ (sound.tailGenerator.voiceState().noiseLevel, 1.0f);
}

TEST (SoundSlot, PrepareAtANewRateRecomputesTheCoefficients)
{
    auto p = parameterDefaults();
    p.noiseFilterCutoff = 1000.0f;
    p.eqGain = 6.0f;

    Sound sound;
    sound.prepare (44100.0);
    sound.setParams (p);
    // At 44100 Hz with a cutoff of 1000, 44100 / 1000 gives a hold period of 44.1 samples; at
    // 96000 Hz the same cutoff gives 96.
    EXPECT_FLOAT_EQ (sound.mainGenerator.voiceState().noiseHold[0].holdPeriod, 44.1f);

    sound.prepare (96000.0);
    sound.setParams (p);  // unchanged values: applying only on change would leave the old rate's periods

    // A reference biquad prepared at the new rate; the voices' EQ coefficients must equal its
    // coefficients exactly.
    Biquad expected;
    expected.prepare (96000.0);
    expected.setPeaking (p.eqFreq, p.eqGain, p.eqQ);

    for (const auto* voice : { &sound.mainGenerator, &sound.tailGenerator })
    {
        EXPECT_FLOAT_EQ (voice->voiceState().noiseHold[1].holdPeriod, 96.0f);
        EXPECT_EQ (voice->voiceState().eq.b0, expected.b0);
        EXPECT_EQ (voice->voiceState().eq.a1, expected.a1);
    }
}

TEST (SoundSlot, ScopeRingRecordsEveryRenderedSampleIncludingSilence)
{
    const auto p = ringingTone();
    PreparedSound slot (p);

    // 1000 silent samples move the write position to 1000 and record only zeros.
    slot.render ({ 1000 });
    EXPECT_EQ (slot.sound.scopeWritePos.load(), 1000);
    for (const auto& s : slot.sound.scopeBuffer)
        ASSERT_EQ (s.load(), 0.0f);

    slot.sound.trigger (36, 1.0f);
    const auto out = slot.render ({ 50, 50 });
    EXPECT_EQ (slot.sound.scopeWritePos.load(), 76);  // (1000 + 100) mod 1024
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (slot.sound.scopeBuffer[(size_t) ((1000 + i) % 1024)].load(),
                   (out.getSample (1, i) + out.getSample (0, i)) * 0.5f) << i;

    // A request beyond the buffer's end is ignored entirely.
    juce::AudioBuffer<float> small (2, 64);
    small.clear();
    // Start 32 plus 64 samples goes past the 64-sample buffer, so the whole call writes nothing
    // and leaves the position where it was.
    slot.sound.render (small, 32, 64);
    EXPECT_EQ (slot.sound.scopeWritePos.load(), 76);
    EXPECT_EQ (small.getMagnitude (0, 64), 0.0f);
}

TEST (SoundSlot, RenderingWithinThePreparedBlockAllocatesNothing)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation hooks unavailable in this build";

    auto p = ringingTone();
    p.oscWaveform = OscWaveform::sample;
    PreparedSound slot (p);
    slot.sound.setSample (noiseSample (30000), 48000.0);

    const auto other = ringingTone();
    juce::AudioBuffer<float> out (2, 512);
    // Counting starts after setSample, so only the renders, triggers and parameter changes in the
    // loop are measured. Alternating the parameters each block makes setParams apply a change
    // every time.
    ScopedAllocationCounter counter;

    for (int block = 0; block < 20; ++block)
    {
        out.clear();
        slot.sound.render (out, 0, 100);
        slot.sound.trigger (36, 0.8f);  // every block: a new hit and a fading tail
        slot.sound.render (out, 100, 412);
        slot.sound.setParams (block % 2 == 0 ? p : other);
    }

    EXPECT_EQ (counter.getCount(), 0);
}

TEST (SoundSlot, SampleReachesBothVoicesAndIsReplacedWhilePlaying)
{
    auto p = ringingTone();
    p.oscWaveform = OscWaveform::sample;
    PreparedSound slot (p);

    // After setSample, both generators must point at the very same sample object.
    slot.sound.setSample (noiseSample (5000), 22050.0);
    const auto* installed = slot.sound.getSample();
    ASSERT_NE (installed, nullptr);
    EXPECT_EQ (installed->length, 5000);
    EXPECT_EQ (installed->sourceRate, 22050.0);
    EXPECT_EQ (slot.sound.mainGenerator.currentSample(), installed);
    EXPECT_EQ (slot.sound.tailGenerator.currentSample(), installed);

    // The audio thread keeps retriggering and rendering (main voice and tail) while the message
    // thread replaces the sample; every render sees one complete sample object.
    std::atomic<bool> stop { false }, failed { false };
    std::atomic<int> blocks { 0 };
    // Keeps retriggering and rendering, and stops at the first non-finite sample.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, 256);
        while (! stop.load())
        {
            out.clear();
            slot.sound.trigger (36, 1.0f);
            slot.sound.render (out, 0, 256);
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (out.getSample (0, i)))
                {
                    failed = true;
                    return;
                }
            blocks.fetch_add (1);
        }
    });

    // 200 replacements with different lengths and rates race against the audio thread's renders.
    for (int i = 0; i < 200; ++i)
        slot.sound.setSample (noiseSample (100 + 37 * i, i), 8000.0 + 100.0 * i);

    // An empty buffer with no channels removes the sample, leaving getSample returning nullptr.
    slot.sound.setSample (juce::AudioBuffer<float>(), 44100.0);
    // Waits until the audio thread has rendered at least 50 blocks in total, or has failed, before
    // stopping it.
    while (blocks.load() < 50 && ! failed.load())
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ (slot.sound.getSample(), nullptr) << "no channels: no sample";
    EXPECT_FALSE (failed.load()) << "a render produced a non-finite sample";
}
