// processBlock at 48000 Hz with blocks of 1, 8, 32, 64, 128 and 512 samples, in four loads:
//   Idle               nothing sounding;
//   AllSounding        all twelve slots sounding (long envelopes, retriggered once a second);
//   WorstCase          all twelve retriggered every block, so twelve tails fade beside twelve hits,
//                      with "TRH" and sample playback, noise, clapper, filter envelope, drive and
//                      EQ on; the retrigger rate follows the block size, so block sizes do not
//                      compare;
//   WorstCaseEvery256  the same sounds retriggered every 256 samples of the stream whatever the
//                      block size (a block may hold several hits, or none), so each tail fades out
//                      just as the next one starts and every block size does the same work.
// Counters: rtf = audio time / CPU time (real-time factor on one core); ns_per_voice_sample = CPU
// time per sample that a voice renders (a sounding main voice, or a fading tail voice for the
// samples of its fade only).
//
// Run: cmake --build <build> --target tamborix_bench && <build>/tamborix_bench
#include "BenchHome.h"
#include "engine/PluginProcessor.h"
#include "tests/engine/ProcessorTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>
#include <time.h>

namespace
{
constexpr double sampleRate = 48000.0;

class BenchDrums
{
public:
    explicit BenchDrums (int blockSize)
        : processor (std::make_unique<TamborixV2AudioProcessor>()),
          buffer (24, blockSize)
    {
        for (int slot = 0; slot < 12; ++slot)
        {
            for (const auto& info : tamborix::parameterSpecs())
                set (slot, info.key, info.defaultValue);
            processor->midiMapping[(size_t) slot].store (slot);
        }

        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        for (int note = 36; note < 48; ++note)
            allTwelve.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
    }

    void set (int slot, const char* key, float value)
    {
        setSlotParameter (*processor, slot, key, value);
    }

    void setLongEnvelopes()
    {
        for (int slot = 0; slot < 12; ++slot)
        {
            set (slot, "oscDecay", 10.0f);
            set (slot, "noiseDecay", 10.0f);
            set (slot, "outputBus", (float) (slot + 1));
        }
    }

    void setWorstCase()
    {
        setLongEnvelopes();

        juce::AudioBuffer<float> sample (1, (int) sampleRate);
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (0, i, 0.7f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 261.626 * i / sampleRate));

        for (int slot = 0; slot < 12; ++slot)
        {
            // Half the slots play "TRH" (six partials), the other half the user sample.
            set (slot, "oscWaveform", slot % 2 == 0 ? 4.0f : 5.0f);
            set (slot, "sourceMix", 0.5f);
            set (slot, "xModAmount", 0.2f);
            set (slot, "noiseStereo", 1.0f);
            set (slot, "pitchEnvAmount", 12.0f);
            set (slot, "stutterStrength", 0.9f);
            set (slot, "stutterLength", 1.0f);
            set (slot, "filterEnvAmount", 0.8f);
            set (slot, "filterCutoff", 4000.0f);
            set (slot, "filterRes", 2.0f);
            set (slot, "filterType", 1.5f);
            set (slot, "distDrive", 12.0f);
            set (slot, "eqFreq", 2500.0f);
            set (slot, "eqGain", 9.0f);
            set (slot, "eqQ", 2.0f);
            processor->sounds[(size_t) slot].setSample (sample, sampleRate);
        }
    }

    void process (juce::MidiBuffer& midi) { processor->processBlock (buffer, midi); }

    /** The fade samples the twelve tails have left. */
    int tailSamplesLeft() const
    {
        int left = 0;
        for (const auto& sound : processor->sounds)
            left += sound.isTailActive() ? sound.getTailSamplesLeft() : 0;
        return left;
    }

    /** The tail samples a block rendered; every slot sounds, so a hit at the block's start hands
        each slot's voice to a fresh tail (cutting short the tail it had). */
    int tailSamplesRendered (int leftBefore, bool retriggeredAtStart) const
    {
        const auto left = tailSamplesLeft();
        return (retriggeredAtStart ? 12 * Sound::tailLength : leftBefore) - left;
    }

    /** The tail samples a block rendered when its hits come after every earlier tail has faded
        out, so none is cut short. */
    int tailSamplesRendered (int leftBefore, int hits) const
    {
        return leftBefore + hits * 12 * Sound::tailLength - tailSamplesLeft();
    }

    std::unique_ptr<TamborixV2AudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer allTwelve, none;
};

/** CPU time of the calling thread, the time base of the real-time factor. */
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

/** Times the benchmark loop on the thread's CPU clock and reports the two counters; the body
    processes one block and returns how many voice samples it rendered. */
template <typename Body>
void runBlocks (benchmark::State& state, int blockSize, Body&& processOneBlock)
{
    double voiceSamples = 0.0;
    const auto cpuStart = threadCpuSeconds();
    for (auto _ : state)
        voiceSamples += processOneBlock();
    const auto cpuSeconds = threadCpuSeconds() - cpuStart;

    const auto blocks = (double) state.iterations();
    state.counters["rtf"] = blocks * blockSize / sampleRate / cpuSeconds;
    if (voiceSamples > 0.0)
        state.counters["ns_per_voice_sample"] = cpuSeconds * 1.0e9 / voiceSamples;
}

void Idle (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    BenchDrums drums (blockSize);
    drums.process (drums.none);

    runBlocks (state, blockSize, [&]
    {
        drums.process (drums.none);
        benchmark::DoNotOptimize (drums.buffer.getReadPointer (0));
        return 0;
    });
}

void AllSounding (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    BenchDrums drums (blockSize);
    drums.setLongEnvelopes();
    drums.process (drums.allTwelve);

    int sinceHit = 0;
    runBlocks (state, blockSize, [&]
    {
        sinceHit += blockSize;
        const auto retrigger = sinceHit >= (int) sampleRate;
        if (retrigger)
            sinceHit = 0;

        const auto tailsBefore = drums.tailSamplesLeft();
        drums.process (retrigger ? drums.allTwelve : drums.none);
        benchmark::DoNotOptimize (drums.buffer.getReadPointer (0));
        return 12 * blockSize + drums.tailSamplesRendered (tailsBefore, retrigger);
    });

    if (drums.processor->activeSoundCount.load() != 12)
        state.SkipWithError ("not all twelve slots were sounding");
}

void WorstCase (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    BenchDrums drums (blockSize);
    drums.setWorstCase();
    drums.process (drums.allTwelve);

    runBlocks (state, blockSize, [&] // twelve hits and twelve tails
    {
        const auto tailsBefore = drums.tailSamplesLeft();
        drums.process (drums.allTwelve);
        benchmark::DoNotOptimize (drums.buffer.getReadPointer (0));
        return 12 * blockSize + drums.tailSamplesRendered (tailsBefore, true);
    });

    if (drums.processor->activeSoundCount.load() != 12)
        state.SkipWithError ("not all twelve slots were sounding");
}

void WorstCaseEvery256 (benchmark::State& state)
{
    constexpr int hitInterval = Sound::tailLength;
    const auto blockSize = (int) state.range (0);
    BenchDrums drums (blockSize);
    drums.setWorstCase();

    // The hits of every block, built before timing: the stream repeats after the least common
    // multiple of the block size and the hit interval.
    const auto period = std::lcm (blockSize, hitInterval) / blockSize;
    std::vector<juce::MidiBuffer> blockMidi ((size_t) period);
    std::vector<int> blockHits ((size_t) period, 0);
    for (int b = 0; b < period; ++b)
    {
        for (int offset = 0; offset < blockSize; ++offset)
        {
            if ((b * blockSize + offset) % hitInterval != 0)
                continue;

            for (int note = 36; note < 48; ++note)
                blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), offset);
            ++blockHits[(size_t) b];
        }
    }

    // One whole period first, so every slot sounds and every tail runs as it will while timed.
    for (auto& midi : blockMidi)
        drums.process (midi);

    int block = 0;
    runBlocks (state, blockSize, [&]
    {
        // Nothing is injected through the keyboard state, so processBlock leaves each buffer as
        // it is and the same buffers serve every period.
        auto& midi = blockMidi[(size_t) block];
        const auto hits = blockHits[(size_t) block];
        block = (block + 1) % period;

        const auto tailsBefore = drums.tailSamplesLeft();
        drums.process (midi);
        benchmark::DoNotOptimize (drums.buffer.getReadPointer (0));
        return 12 * blockSize + drums.tailSamplesRendered (tailsBefore, hits);
    });

    if (drums.processor->activeSoundCount.load() != 12)
        state.SkipWithError ("not all twelve slots were sounding");
}
} // namespace

BENCHMARK (Idle)->Arg (1)->Arg (8)->Arg (32)->Arg (64)->Arg (128)->Arg (512);
BENCHMARK (AllSounding)->Arg (1)->Arg (8)->Arg (32)->Arg (64)->Arg (128)->Arg (512);
BENCHMARK (WorstCase)->Arg (1)->Arg (8)->Arg (32)->Arg (64)->Arg (128)->Arg (512);
BENCHMARK (WorstCaseEvery256)->Arg (1)->Arg (8)->Arg (32)->Arg (64)->Arg (128)->Arg (512);

int main (int argc, char** argv)
{
    const auto home = makeBenchHome();
    if (home.isEmpty())
        return 2;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}
