// The audio thread renders while the message thread changes everything it may change. Run under
// the thread sanitizer (tools/test.sh does), a data race between the two fails the test; in any
// build the output must stay finite.
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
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
}
