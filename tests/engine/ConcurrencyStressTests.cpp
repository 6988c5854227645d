// The audio thread renders while the message thread changes everything it may change. Run under
// the thread sanitizer (tools/test.sh does), a data race between the two fails the test; in any
// build the output must stay finite.
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

TEST (Concurrency, MessageThreadChangesEverythingWhileTheAudioThreadRenders)
{
    TamborixV2AudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);

    juce::MemoryBlock hostState;
    processor.getStateInformation (hostState);

    juce::AudioBuffer<float> sample (1, 3000);
    for (int i = 0; i < sample.getNumSamples(); ++i)
        sample.setSample (0, i, 0.8f * (float) std::sin (0.03 * i));

    std::atomic<bool> running { true };
    std::atomic<bool> nonFinite { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        std::mt19937 random (1);
        juce::AudioBuffer<float> buffer (24, 64);
        while (running.load())
        {
            juce::MidiBuffer midi;
            for (int n = (int) (random() % 3); n > 0; --n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (int) (random() % 12), (juce::uint8) (1 + random() % 127)),
                               (int) (random() % 64));
            buffer.clear();
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        nonFinite = true;
            ++blocks;
        }
    });

    std::mt19937 random (2);
    auto& parameters = processor.getParameters();
    for (int round = 0; round < 60; ++round)
    {
        for (int k = 0; k < 40; ++k)
            parameters[(int) (random() % (unsigned) parameters.size())]->setValueNotifyingHost ((float) (random() % 1001) / 1000.0f);

        const auto slot = (size_t) (random() % 12);
        processor.midiMapping[slot].store ((int) (random() % 12));
        processor.sounds[slot].muted = random() % 4 == 0;
        processor.sounds[slot].soloed = random() % 8 == 0;
        processor.sounds[(size_t) (random() % 12)].setSample (sample, 44100.0);

        switch (round % 6)
        {
            case 1: processor.setStateInformation (hostState.getData(), (int) hostState.getSize()); break;
            case 3: processor.presetManager.loadPreset ("Kits/Factory/Default/Zevedi", -1); break;
            case 5: processor.sounds[slot].setSample (juce::AudioBuffer<float>(), 44100.0); break;
            default: break;
        }

        // Every change should meet some rendering, however fast this thread runs.
        const auto seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }

    running = false;
    audio.join();

    EXPECT_FALSE (nonFinite.load());
    EXPECT_GT (blocks.load(), 120);

    // No change was lost on the way: after one more block every slot plays what its parameters hold.
    juce::AudioBuffer<float> buffer (24, 64);
    juce::MidiBuffer none;
    processor.processBlock (buffer, none);
    for (size_t slot = 0; slot < 12; ++slot)
    {
        float raw[tamborix::numParamsPerSound];
        for (size_t f = 0; f < std::size (raw); ++f)
            raw[f] = processor.rawParameterValue ((int) slot, (int) f).load();

        SoundParams expected;
        tamborix::storeSoundParams (expected, raw);
        EXPECT_EQ (std::memcmp (&expected, &processor.paramSnapshot[slot], sizeof (SoundParams)), 0) << "slot " << slot;
    }
}

TEST (Concurrency, SampleReaderOnlyEverSeesWholeInstalledSamples)
{
    // The writer swaps whole samples and no sample at all in quick turns while the reader keeps
    // reading; every sample holds one value throughout, so a freed or half-built one shows as a
    // mixed read (and as a race under the thread sanitizer). A read that leaves its announcement
    // behind would make publish wait for ever.
    SampleHandOver handOver;
    std::atomic<bool> running { true }, mixed { false };
    std::atomic<int> reads { 0 };

    std::thread reader ([&]
    {
        while (running.load())
        {
            const SampleHandOver::ScopedRead read (&handOver);
            if (const auto* sample = read.get())
                for (int i = 1; i < sample->length; ++i)
                    if (sample->data[i] != sample->data[0])
                        mixed = true;
            ++reads;
        }
    });

    for (int round = 0; round < 3000; ++round)
    {
        // Each change should meet some reading, however fast this thread runs.
        const auto seen = reads.load();
        while (reads.load() == seen)
            std::this_thread::yield();

        if (round % 3 == 2)
        {
            handOver.publish (nullptr);
            continue;
        }

        juce::AudioBuffer<float> sample (1, 64);
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (0, i, (float) round);
        handOver.publish (std::make_unique<const UserSample> (sample, 44100.0));
    }

    running = false;
    reader.join();

    EXPECT_FALSE (mixed.load());
}
