// The whole instrument's output, bit for bit, against digests recorded from a known-good build.
// Any change to the arithmetic of a voice (a reordered sum, a reciprocal in place of a division,
// a fused multiply-add) changes a digest. Each block size has its own digests: a voice whose
// envelopes have ended stops at the end of that call, so the filter's last ringing depends on
// where blocks end.
//
// The scenarios under GoldenRunWithMeters also fold in what the editor reads (every slot's scope
// ring and write position, the active-sound count after every block) and may re-prepare the
// processor or vary the block size within a run.
//
// After a deliberate change of the sound, print the new table with
//   TAMBORIX_PRINT_GOLDEN=1 build/tamborix_engine_tests --gtest_filter='GoldenRun*'
#include "ProcessorTestSupport.h"
#include "RenderWidths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 96000.0 };
constexpr int blockSizes[] = { 1, 7, 64, 512, 8192 };
constexpr double renderMilliseconds = 400.0;

class GoldenDrums;

/** Something that happens at a moment of the render: a hit, or any change from the message
    thread (parameters, mute, solo, note map, samples), which lands between blocks. */
struct Moment
{
    double milliseconds;
    int note = 0;  // 0: a change, no hit
    int velocity = 100;
    std::function<void (GoldenDrums&)> change = {};
};

struct Scenario
{
    const char* name;
    std::function<void (GoldenDrums&)> setUp;
    std::vector<Moment> moments;
    std::uint64_t digests[4][5];  // per entry of sampleRates and blockSizes

    /** The length of block number index of a run whose column is blockSize (a change still cuts
        a block short). Empty: every block is blockSize long. */
    std::function<int (int index, int blockSize)> blockLength = {};

    /** A property of the whole output (24 channels) that the scenario is about. */
    std::function<::testing::AssertionResult (const juce::AudioBuffer<float>&)> check = {};
};

/** FNV-1a over 32-bit words. */
class Digest
{
public:
    void add (std::uint32_t word) { value = (value ^ word) * 1099511628211ull; }

    void add (float sample)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &sample, sizeof (bits));
        add (bits);
    }

    std::uint64_t value = 1469598103934665603ull;
};

class GoldenDrums
{
public:
    GoldenDrums (double rate, int blockSize) : sampleRate (rate), preparedBlockSize (blockSize)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        resetEverySlot (processor);
        for (auto& sound : processor.sounds)
            sound.setSample (juce::AudioBuffer<float>(), 44100.0);
    }

    void set (int slot, const char* key, float value) { setSlotParameter (processor, slot, key, value); }

    /** A plucked, decaying tone of length samples recorded at rate (values within +-1). */
    void setSample (int slot, int length, double rate)
    {
        juce::AudioBuffer<float> sample (1, length);
        for (int i = 0; i < length; ++i)
            sample.setSample (0, i, (float) (0.9 * std::exp (-3.0 * i / length) * std::sin (0.05 * i + 0.0003 * i * i)));
        processor.sounds[(size_t) slot].setSample (sample, rate);
    }

    struct Result
    {
        std::uint64_t output = 0;
        std::uint64_t withMeters = 0;  // the output's digest continued over the meters and rings
        juce::AudioBuffer<float> all;
    };

    /** Renders the scenario in blocks of blockSize, cut short where a change must land, into the
        digest of all 24 channels; with meters, folds each slot's scope ring and write position in
        whenever a ring's worth of samples has passed (and at the end), and the active-sound count
        after every block. */
    Result run (const Scenario& scenario, int blockSize, bool meters)
    {
        const auto total = toSamples (renderMilliseconds);
        std::vector<int> changeAt;
        for (const auto& moment : scenario.moments)
            if (moment.change)
                changeAt.push_back (toSamples (moment.milliseconds));

        juce::AudioBuffer<float> block (24, blockSize);
        Result result;
        result.all.setSize (24, total);
        Digest meterDigest;
        int blockIndex = 0;
        int sinceRings = 0;

        for (int start = 0; start < total;)
        {
            for (const auto& moment : scenario.moments)
                if (moment.change && toSamples (moment.milliseconds) == start)
                    moment.change (*this);

            const auto length = scenario.blockLength ? scenario.blockLength (blockIndex++, blockSize) : blockSize;
            int end = std::min (total, start + length);
            for (auto at : changeAt)
                if (at > start && at < end)
                    end = at;

            juce::MidiBuffer midi;
            for (const auto& moment : scenario.moments)
            {
                const auto at = toSamples (moment.milliseconds);
                if (moment.note != 0 && at >= start && at < end)
                    midi.addEvent (juce::MidiMessage::noteOn (1, moment.note, (juce::uint8) moment.velocity), at - start);
            }

            block.setSize (24, end - start, false, false, true);
            block.clear();
            processor.processBlock (block, midi);
            for (int channel = 0; channel < 24; ++channel)
                result.all.copyFrom (channel, start, block, channel, 0, end - start);

            if (meters)
            {
                meterDigest.add ((std::uint32_t) processor.activeSoundCount.load());
                sinceRings += end - start;
                if (sinceRings >= Sound::scopeSize || end == total)
                {
                    addScopeRings (meterDigest);
                    sinceRings = 0;
                }
            }

            start = end;
        }

        Digest digest;
        for (int channel = 0; channel < 24; ++channel)
            for (int i = 0; i < total; ++i)
                digest.add (result.all.getSample (channel, i));
        result.output = digest.value;

        digest.add ((std::uint32_t) (meterDigest.value >> 32));
        digest.add ((std::uint32_t) meterDigest.value);
        result.withMeters = digest.value;
        return result;
    }

    void addScopeRings (Digest& digest) const
    {
        for (const auto& sound : processor.sounds)
        {
            digest.add ((std::uint32_t) sound.scopeWritePos.load());
            for (const auto& sample : sound.scopeBuffer)
                digest.add (sample.load());
        }
    }

    /** Re-prepares the processor between blocks, as a host does when its rate changes; the
        scenario's moments stay on the first rate's sample grid. */
    void reprepare (double newRate, int blockSize)
    {
        processor.setRateAndBufferSizeDetails (newRate, blockSize);
        processor.prepareToPlay (newRate, blockSize);
    }

    int toSamples (double milliseconds) const { return (int) std::lround (milliseconds * sampleRate / 1000.0); }

    double sampleRate;
    int preparedBlockSize;
    TamborixV2AudioProcessor processor;
};

void routeEachSlotToItsOwnBus (GoldenDrums& drums)
{
    for (int slot = 0; slot < 12; ++slot)
        drums.set (slot, "outputBus", (float) (slot + 1));
}

std::vector<Moment> hitEverySlot (double at, int velocity)
{
    std::vector<Moment> hits;
    for (int slot = 0; slot < 12; ++slot)
        hits.push_back ({ at + 1.5 * slot, 36 + slot, velocity });
    return hits;
}

std::vector<Moment> operator+ (std::vector<Moment> a, const std::vector<Moment>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

Scenario everyWaveformAtDefaults()
{
    return { "EveryWaveformAtDefaults",
             [] (GoldenDrums& d)
             {
                 routeEachSlotToItsOwnBus (d);
                 for (int slot = 0; slot < 12; ++slot)
                 {
                     d.set (slot, "oscWaveform", (float) (slot % 6));
                     d.set (slot, "oscPitch", 30.0f + 6.0f * (float) slot);
                     d.set (slot, "oscDecay", 0.25f);
                 }
                 d.setSample (5, 9000, 44100.0);
                 d.setSample (11, 3000, 32000.0);
             },
             hitEverySlot (0.0, 127) + hitEverySlot (120.0, 1)
                 + std::vector<Moment> { { 200.0, 36, 64 }, { 200.0, 36, 90 }, { 260.0, 41, 100 }, { 260.5, 47, 20 } },
             { { 0xcaf5b23ca39a81a3ull, 0xd83c121e131c3437ull, 0xfd29b4e44676cf77ull, 0xc3460e20899ae30bull, 0xf58ca40bb308ca43ull },
               { 0xe76db6b836ea4e3bull, 0xcda0f10f19dab297ull, 0xdc1c45457493411bull, 0x18095ab95b735a47ull, 0xfd1c7c975dc58263ull },
               { 0x3fce7fb541a31293ull, 0x2f6298cf624327ffull, 0x846a6a6cbe876003ull, 0x5fdf657f3cf7bd5bull, 0x31ab67d492813bcbull },
               { 0x884fe8a54a674867ull, 0x38ac201f33c71e3bull, 0xb5ac3f5c532ccc47ull, 0x349ccbdec729b63full, 0x58fd2ce49393b94full } } };
}

Scenario everyStageOn()
{
    auto sweep = [] (float cutoff, float type, float drive)
    {
        return [=] (GoldenDrums& d)
        {
            for (int slot = 0; slot < 12; slot += 2)
            {
                d.set (slot, "filterCutoff", cutoff * (1.0f + 0.1f * (float) slot));
                d.set (slot, "filterType", type);
                d.set (slot, "distDrive", drive);
            }
        };
    };

    return { "EveryStageOnWithChokesAndChanges",
             [] (GoldenDrums& d)
             {
                 routeEachSlotToItsOwnBus (d);
                 for (int slot = 0; slot < 12; ++slot)
                 {
                     const auto s = (float) slot;
                     d.set (slot, "oscWaveform", (float) (slot % 6));
                     d.set (slot, "oscPitch", 40.0f + 3.0f * s);
                     d.set (slot, "oscDecay", 0.4f);
                     d.set (slot, "oscShape", -60.0f + 10.0f * s);
                     d.set (slot, "sourceMix", s / 11.0f);
                     d.set (slot, "xModAmount", 0.05f * s);
                     d.set (slot, "noiseAttack", 0.002f * s);
                     d.set (slot, "noiseDecay", 0.15f);
                     d.set (slot, "noiseShape", 40.0f - 8.0f * s);
                     d.set (slot, "noiseFilterCutoff", 300.0f + 1500.0f * s);
                     d.set (slot, "noiseStereo", s / 11.0f);
                     d.set (slot, "pitchEnvAmount", slot % 2 == 0 ? 24.0f : -12.0f);
                     d.set (slot, "pitchEnvAttack", 0.001f * s);
                     d.set (slot, "pitchEnvDecay", 0.05f);
                     d.set (slot, "pitchEnvShape", 20.0f - 5.0f * s);
                     d.set (slot, "pitchFollow", 0.25f * s);
                     d.set (slot, "stutterLength", 0.3f + 0.05f * s);
                     d.set (slot, "stutterStrength", slot % 3 == 0 ? 0.0f : 0.8f);
                     d.set (slot, "filterCutoff", 400.0f + 900.0f * s);
                     d.set (slot, "filterRes", 0.5f + 0.8f * s);
                     d.set (slot, "filterType", 0.27f * s);
                     d.set (slot, "filterEnvAmount", slot % 2 == 0 ? 0.7f : -0.5f);
                     d.set (slot, "distDrive", 2.0f * s);
                     d.set (slot, "eqFreq", 200.0f + 1200.0f * s);
                     d.set (slot, "eqGain", -12.0f + 2.5f * s);
                     d.set (slot, "eqQ", 0.3f + 0.7f * s);
                     d.set (slot, "masterVol", 0.9f);
                     d.set (slot, "pan", -1.0f + s / 5.5f);
                     d.set (slot, "velVol", 0.5f);
                     d.set (slot, "velCut", 0.6f);
                     d.set (slot, "velPitch", -0.3f);
                     d.set (slot, "velNoise", slot % 2 == 0 ? 0.4f : -0.4f);
                     d.set (slot, "velOsc", slot % 2 == 0 ? -0.5f : 0.5f);
                     d.set (slot, "velDecay", 0.3f);
                     d.set (slot, "velAttack", -0.3f);
                 }
                 // Hats choke each other, and so do the two snares.
                 for (int slot : { 6, 8, 10 })
                     d.set (slot, "chokeGroup", 1.0f);
                 for (int slot : { 2, 4 })
                     d.set (slot, "chokeGroup", 2.0f);
                 d.setSample (5, 20000, 48000.0);
                 d.setSample (11, 700, 11025.0);
             },
             hitEverySlot (0.0, 110)
                 + std::vector<Moment> {
                     { 20.0, 42, 90 }, { 20.0, 46, 120 },                       // choke and hit on one sample
                     { 45.0, 44, 70 }, { 47.0, 46, 100 }, { 60.0, 40, 127 },    // chokes both ways
                     { 80.0, 0, 0, sweep (800.0f, 2.5f, 20.0f) },
                     { 90.0, 36, 100 }, { 90.1, 36, 50 }, { 90.2, 36, 120 },     // retriggers within a tail
                     { 150.0, 0, 0, [] (GoldenDrums& d) { d.processor.sounds[3].muted = true; d.processor.sounds[7].soloed = true; } },
                     { 170.0, 0, 0, [] (GoldenDrums& d) { d.processor.sounds[7].soloed = false; d.processor.midiMapping[0].store (9); } },
                     { 180.0, 36, 127 }, { 185.0, 41, 100 }, { 185.0, 47, 80 },
                     { 230.0, 0, 0, [] (GoldenDrums& d) { d.setSample (5, 500, 96000.0); d.processor.sounds[3].muted = false; } },
                     { 240.0, 41, 127 },
                     { 250.0, 0, 0, sweep (3000.0f, 0.5f, 0.0f) },
                     { 300.0, 42, 60 }, { 300.0, 44, 60 }, { 301.0, 46, 127 }, { 330.0, 38, 100 }, { 331.0, 40, 100 } },
             { { 0x3f674a3812fef077ull, 0x3f674a3812fef077ull, 0x3f674a3812fef077ull, 0x3f674a3812fef077ull, 0x3f674a3812fef077ull },
               { 0x1e23dad36c18fac7ull, 0x1e23dad36c18fac7ull, 0x1e23dad36c18fac7ull, 0x1e23dad36c18fac7ull, 0x1e23dad36c18fac7ull },
               { 0x87195b4929cb3544ull, 0x87195b4929cb3544ull, 0x87195b4929cb3544ull, 0x87195b4929cb3544ull, 0x87195b4929cb3544ull },
               { 0x5cd2be25511c3e93ull, 0x5cd2be25511c3e93ull, 0x5cd2be25511c3e93ull, 0x5cd2be25511c3e93ull, 0x5cd2be25511c3e93ull } } };
}

Scenario hostileValues()
{
    return { "HostileValues",
             [] (GoldenDrums& d)
             {
                 routeEachSlotToItsOwnBus (d);
                 const float junk[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
                 for (int slot = 0; slot < 12; ++slot)
                 {
                     int k = 0;
                     for (const auto& info : tamborix::parameterSpecs())
                     {
                         const auto key = juce::String (info.key);
                         if (key == "outputBus" || key == "chokeGroup" || key == "oscWaveform")
                             continue;
                         // Alternately every minimum, every maximum, and now and then a value
                         // that is not a number or far outside the range.
                         const auto extreme = (slot + k) % 2 == 0 ? info.minValue : info.maxValue;
                         d.set (slot, info.key, (slot * 7 + k) % 9 == 0 ? junk[(slot + k) % 5] : extreme);
                         ++k;
                     }
                     d.set (slot, "oscWaveform", (float) (slot % 6));
                     d.set (slot, "masterVol", 1.0f);
                     d.set (slot, "oscDecay", slot % 4 == 0 ? 0.0f : 10.0f);
                     d.set (slot, "sourceMix", slot % 3 == 0 ? 1.0f : 0.3f);
                 }
                 d.setSample (5, 1, 8000.0);
                 d.setSample (11, 4000, 192000.0);
             },
             hitEverySlot (0.0, 127) + hitEverySlot (100.0, 127) + hitEverySlot (101.0, 1)
                 + std::vector<Moment> {
                     { 200.0, 0, 0, [] (GoldenDrums& d) { for (int s = 0; s < 12; ++s) d.set (s, "filterRes", 10.0f); } },
                     { 210.0, 0, 0, [] (GoldenDrums& d) { for (int s = 0; s < 12; ++s) d.set (s, "oscPitch", s % 2 == 0 ? 127.0f : 0.0f); } },
                     { 250.0, 0, 0, [] (GoldenDrums& d) { for (int s = 0; s < 12; ++s) d.set (s, "pitchEnvAmount", std::numeric_limits<float>::quiet_NaN()); } },
                     { 260.0, 47, 127 }, { 260.0, 47, 127 }, { 261.0, 36, 127 } },
             { { 0x569d9824f6778c67ull, 0x4855d0ba7f62fe97ull, 0xc1a8017bb7453c87ull, 0x5a5ef739d1fc60deull, 0xe4839b8d9a1e658eull },
               { 0xfd9b50fe9e40ea28ull, 0xff3dd671e1247dedull, 0x7586a9b692f505f5ull, 0x1c0d0a5ef53acddaull, 0x083c4305924b4e69ull },
               { 0xd5871b954a93f683ull, 0x6811cc0bd55dc3d5ull, 0x089fb5408ae78ae5ull, 0x7e645cef63ac920full, 0x9522657b13bc1bacull },
               { 0x2ea09bac48714730ull, 0x2ea09bac48714730ull, 0xc0534918d9eba42aull, 0xa680c3017f7bed74ull, 0x52393c8abb8e39d7ull } } };
}

Scenario randomSettings()
{
    auto randomise = [] (unsigned seed, int firstSlot, int lastSlot)
    {
        return [=] (GoldenDrums& d)
        {
            std::mt19937 random (seed);
            for (int slot = firstSlot; slot <= lastSlot; ++slot)
                for (const auto& info : tamborix::parameterSpecs())
                {
                    const auto u = (float) (random() >> 8) / 16777216.0f;
                    d.set (slot, info.key, info.minValue + u * (info.maxValue - info.minValue));
                }
        };
    };

    std::vector<Moment> moments;
    std::mt19937 random (99);
    for (int k = 0; k < 60; ++k)
        moments.push_back ({ (double) (random() % 3900) / 10.0, 36 + (int) (random() % 12), 1 + (int) (random() % 127) });
    moments.push_back ({ 130.0, 0, 0, randomise (7u, 0, 5) });
    moments.push_back ({ 260.0, 0, 0, randomise (8u, 6, 11) });

    return { "RandomSettings",
             [randomise] (GoldenDrums& d)
             {
                 randomise (6u, 0, 11) (d);
                 d.setSample (0, 6000, 44100.0);
                 d.setSample (5, 2000, 22050.0);
                 d.setSample (9, 12000, 96000.0);
             },
             moments,
             { { 0x4b11f4414e813cf9ull, 0x4b11f4414e813cf9ull, 0x4b11f4414e813cf9ull, 0x4b11f4414e813cf9ull, 0x4b11f4414e813cf9ull },
               { 0xc63130a19216cab6ull, 0xc63130a19216cab6ull, 0xc63130a19216cab6ull, 0xc63130a19216cab6ull, 0xc63130a19216cab6ull },
               { 0x7d8d28674d933ef1ull, 0x7d8d28674d933ef1ull, 0x7d8d28674d933ef1ull, 0x7d8d28674d933ef1ull, 0x7d8d28674d933ef1ull },
               { 0xa3131c047afb47a7ull, 0xa3131c047afb47a7ull, 0xa3131c047afb47a7ull, 0xa3131c047afb47a7ull, 0xa3131c047afb47a7ull } } };
}

/** A scenario built on another keeps its sounds and moments but has digests of its own. */
void replaceDigests (Scenario& scenario, const std::uint64_t (&digests)[4][5])
{
    std::memcpy (scenario.digests, digests, sizeof (digests));
}

Scenario clearedBufferKeepsNegativeZero()
{
    // The kick sits alone on bus 1 and, as the first slot of each block to reach the buffer, is
    // copied into it. Its level is so low that main voice and fading tail, summed, often flush to
    // zero: to -0.0 where the sum was negative.
    return { "ClearedBufferKeepsNegativeZero",
             [] (GoldenDrums& d)
             {
                 routeEachSlotToItsOwnBus (d);
                 d.set (0, "oscDecay", 0.3f);
                 d.set (0, "noiseDecay", 0.3f);
                 d.set (0, "masterVol", 1.5e-37f);
             },
             [] {
                 auto moments = hitEverySlot (0.0, 100);
                 for (double at = 2.0; at < renderMilliseconds; at += 2.0)
                     moments.push_back ({ at, 36, 100 });
                 return moments;
             }(),
             { { 0x217e25661fee1733ull, 0x0e58806627ef00efull, 0xce2b21111092d579ull, 0x934aa730c65900a0ull, 0x3cc10749f856c292ull },
               { 0x57b099496535fecdull, 0x05231f33be7c9be1ull, 0x43d4c600c17f151eull, 0x47a5ee296e2dda0full, 0x712908a61e9c895bull },
               { 0x808fba9151538a1aull, 0x616e10bf994171e2ull, 0x06163bf927f87db0ull, 0xf1f31eedab7a42aaull, 0xf73e3ba089dd9fd9ull },
               { 0x0df539db79ec571cull, 0x687a00678d3fad58ull, 0x75b00973284a441dull, 0x117b5b24945e6724ull, 0x605bb3b6d8d01925ull } },
             {},
             [] (const juce::AudioBuffer<float>& output)
             {
                 for (int i = 0; i < output.getNumSamples(); ++i)
                     if (output.getSample (0, i) == 0.0f && std::signbit (output.getSample (0, i)))
                         return ::testing::AssertionSuccess();
                 return ::testing::AssertionFailure() << "no -0.0 on channel 0";
             } };
}

Scenario sampleRateChangesMidStream()
{
    // Re-prepared at another rate while a retrigger's tail still fades (the 90.2 ms hit), then
    // back at the first rate before the last hits.
    auto scenario = everyStageOn();
    scenario.name = "SampleRateChangesMidStream";
    scenario.moments.push_back ({ 91.0, 0, 0, [] (GoldenDrums& d)
                                  { d.reprepare (d.sampleRate == 96000.0 ? 32000.0 : 2.0 * d.sampleRate, d.preparedBlockSize); } });
    scenario.moments.push_back ({ 280.0, 0, 0, [] (GoldenDrums& d) { d.reprepare (d.sampleRate, d.preparedBlockSize); } });
    replaceDigests (scenario, { { 0x24bd67a22ad35ff8ull, 0x03b287d2895e9998ull, 0x0aef7819b8d968daull, 0x5f73ff0209a68592ull, 0xdf5ba2816ad40ab8ull },
                                { 0x888b898766d9dc21ull, 0xd17841031d754796ull, 0x8b3ebc6ec88596f9ull, 0x532261c03863f064ull, 0x7ac9dabab1dbb457ull },
                                { 0xaef695202402d8e0ull, 0x3f6b455df837c7ccull, 0x3db4ae4375bd0d70ull, 0xcf25983f05a7177full, 0x391e7f8d484269c9ull },
                                { 0xde2543945aadd259ull, 0xd39f79ed6904cc4eull, 0xfff3a0b5f3d9921eull, 0x938ab2601beb81d4ull, 0xf60bb92585c56083ull } });
    return scenario;
}

Scenario blockSizeVariesWithinARun()
{
    // Blocks of the column's size, one sample, a third, more than twice the prepared size, a
    // prime, and three quarters, over and over.
    auto scenario = randomSettings();
    scenario.name = "BlockSizeVariesWithinARun";
    scenario.blockLength = [] (int index, int blockSize)
    {
        const int lengths[] = { blockSize, 1, blockSize / 3 + 1, 2 * blockSize + 3, 17, blockSize - blockSize / 4 };
        return lengths[index % 6];
    };
    replaceDigests (scenario, { { 0x081357ab6efed0e1ull, 0xad265ce5b66e0981ull, 0x06cfb2a11ea37a20ull, 0x4f71c01f20858eb6ull, 0x0086864a344c4527ull },
                                { 0x9fe9dd02029ad230ull, 0x4ea9f34beb2752fbull, 0x1e87e36b93742b18ull, 0x7aef6062ba478a2cull, 0x1db7aba02b73dce6ull },
                                { 0x81d3ac62f35775a9ull, 0x35335936156181b6ull, 0x19492d60addec3cbull, 0x202865dd99b08734ull, 0xf76698c61fb1d90dull },
                                { 0x8dc8d4859fb476c0ull, 0x6a799c4f848cda1bull, 0x4c84f4cc96c63992ull, 0xd1cfed8349461d90ull, 0x1409619a12357728ull } });
    return scenario;
}

class GoldenRender : public ::testing::TestWithParam<Scenario (*)()> {};
class GoldenRunWithMeters : public ::testing::TestWithParam<Scenario (*)()> {};

/** Renders the scenario at every rate and block size, in each form of the render calls, and
    compares each digest with the recorded one (the output's alone, or continued over the meters
    and scope rings); with TAMBORIX_PRINT_GOLDEN set it prints the digests instead, to record a new
    scenario. */
void expectRecordedDigests (const Scenario& scenario, bool withMeters)
{
    const bool print = std::getenv ("TAMBORIX_PRINT_GOLDEN") != nullptr;

    if (print)
        std::printf ("%s\n", scenario.name);

    // Printing records the baseline's digests; checking holds each form to them.
    auto widths = renderWidthsHere();
    if (print)
        widths.resize (1);

    for (const auto width : widths)
    {
        const ScopedRenderWidth form (width);

        for (size_t r = 0; r < std::size (sampleRates); ++r)
        {
            for (size_t b = 0; b < std::size (blockSizes); ++b)
            {
                GoldenDrums drums (sampleRates[r], blockSizes[b]);
                scenario.setUp (drums);
                const auto result = drums.run (scenario, blockSizes[b], withMeters);
                const auto digest = withMeters ? result.withMeters : result.output;
                const auto where = std::string (scenario.name) + " at " + std::to_string ((int) sampleRates[r]) + " Hz, blocks of "
                                   + std::to_string (blockSizes[b]) + ", " + width.name;

                if (scenario.check)
                    EXPECT_TRUE (scenario.check (result.all)) << where;

                if (print)
                    std::printf ("%s0x%016llxull%s", b == 0 ? "{ " : "", (unsigned long long) digest, b + 1 < std::size (blockSizes) ? ", " : " },\n");
                else
                    EXPECT_EQ (digest, scenario.digests[r][b]) << where << ": digest 0x" << std::hex << digest;
            }
        }
    }
}
} // namespace

TEST_P (GoldenRender, EveryBlockSizeRendersTheRecordedOutput)
{
    expectRecordedDigests (GetParam()(), false);
}

INSTANTIATE_TEST_SUITE_P (Scenarios, GoldenRender,
                          ::testing::Values (&everyWaveformAtDefaults, &everyStageOn, &hostileValues, &randomSettings),
                          [] (const auto& info) { return std::string (info.param().name); });

TEST_P (GoldenRunWithMeters, EveryBlockSizeRendersTheRecordedOutputScopesAndMeters)
{
    expectRecordedDigests (GetParam()(), true);
}

INSTANTIATE_TEST_SUITE_P (Scenarios, GoldenRunWithMeters,
                          ::testing::Values (&clearedBufferKeepsNegativeZero, &sampleRateChangesMidStream, &blockSizeVariesWithinARun),
                          [] (const auto& info) { return std::string (info.param().name); });
