// Blocks of the shapes a host keeps, and each one survives a restore into a fresh processor
// byte for byte. They also seed the state fuzzer, together with a few WAV files for its sample
// path: with TAMBORIX_WRITE_STATE_SEEDS set to a folder (fuzz/corpus/State), this test writes
// them there.

#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace statetest;

TEST (StateSeeds, TypicalBlocksRestoreToTheSameBytes)
{
    // An eight-frame mono WAV at 22050 Hz, embedded as base64 by both hand-written seeds.
    const auto tinyWav = writeWav (makeSignal (1, 8), 22050.0);

    // Each seed pairs a name with a function that builds its block. The name is used for the trace
    // and the output file name.
    const std::vector<std::pair<const char*, std::function<juce::MemoryBlock()>>> seeds {
        { "default", [] {
              TamborixV2AudioProcessor processor;
              return stateOf (processor);
          } },
        { "full", [] {
              TamborixV2AudioProcessor processor;
              // Fills every section with non-default content: a muted slot, a soloed slot, a name
              // needing XML escaping plus a non-ASCII character, a reversed note map (note k plays
              // slot 11 - k), a loaded sample and a waveform.
              processor.sounds[2].muted = true;
              processor.sounds[7].soloed = true;
              processor.sounds[7].name = juce::String (juce::CharPointer_UTF8 ("Ride \"&\" <\xc3\xa9>"));
              for (int k = 0; k < 12; ++k)
                  processor.midiMapping[(size_t) k] = 11 - k;
              processor.loadSampleIntoSlot (0, writeFile ("Seed.wav", writeWav (makeSignal (2, 32))));
              setPlainValue (processor, 0, "oscWaveform", 5.0f);
              return stateOf (processor);
          } },
        // Small enough for the fuzzer to reach the WAV decoder through many mutations.
        { "minimal-sample", [tinyWav] {
              // Hand-written text with an XML declaration and a space before the root, holding one
              // parameter, one sample for slot 0, one note mapping and one sound entry.
              return makeBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"s01_oscWaveform\" value=\"5.0\"/>"
                                "<Samples><Sample voiceIndex=\"0\" base64:data=\"" + tinyWav.toBase64Encoding()
                                + "\"/></Samples><MidiMapping note0=\"0\"/><SoundMetadata><Sound index=\"0\" name=\"Tiny\""
                                  " muted=\"0\" soloed=\"0\"/></SoundMetadata></Parameters>");
          } },
        // Another writer's shape: end tags, and sections given twice.
        { "repeated-sections", [tinyWav] {
              // The expected name "Tiny" means the first of the two SoundMetadata sections is the
              // one restored.
              return makeBlock ("<Parameters><PARAM id=\"s01_oscWaveform\" value=\"5.0\"></PARAM>"
                                "<Samples><Sample voiceIndex=\"0\" base64:data=\"" + tinyWav.toBase64Encoding()
                                + "\"></Sample></Samples><Samples/><MidiMapping note0=\"0\"></MidiMapping><MidiMapping note0=\"3\"/>"
                                  "<SoundMetadata><Sound index=\"0\" name=\"Tiny\"></Sound></SoundMetadata>"
                                  "<SoundMetadata><Sound index=\"0\" name=\"Other\"/></SoundMetadata></Parameters>");
          } },
    };

    // When this variable names a folder, each seed's block is also written there as name.block.
    const juce::String seedFolder (std::getenv ("TAMBORIX_WRITE_STATE_SEEDS"));

    for (const auto& [name, make] : seeds)
    {
        SCOPED_TRACE (name);
        const auto block = make();

        // Restores the seed, saves it, and restores that save into a third processor, whose own
        // save must equal the second save byte for byte.
        TamborixV2AudioProcessor restored;
        setState (restored, block);
        const auto again = stateOf (restored);

        TamborixV2AudioProcessor twice;
        setState (twice, again);
        EXPECT_TRUE (stateOf (twice) == again);

        // Only the blocks the processor saved itself must come back unchanged. For the
        // hand-written text, only the restored name is checked.
        if (std::string (name) == "default" || std::string (name) == "full")
            EXPECT_TRUE (again == block);
        else
            EXPECT_EQ (restored.sounds[0].name, "Tiny");

        if (seedFolder.isNotEmpty())
            ASSERT_TRUE (juce::File (seedFolder).getChildFile (juce::String (name) + ".block").replaceWithData (block.getData(), block.getSize()));
    }
}

TEST (StateSeeds, SampleSeedsPlayFromSlotZero)
{
    // A float WAV, format tag 3, whose two 32-bit samples are given as raw bytes.
    CraftedWav floatWav;
    floatWav.formatTag = 3;
    floatWav.bitsPerSample = 32;
    floatWav.samples.append ("\0\0\xc0\x3f\0\0\0\xbf", 8);  // 1.5, -0.5

    // Each WAV is fed straight into slot 0 and must yield a sample with at least one frame.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> seeds {
        { "stereo-16", writeWav (makeSignal (2, 16)) },
        { "three-channel-24", writeWav (makeSignal (3, 8), 96000.0, 24) },
        { "float", floatWav.bytes() },
        { "float-near-the-limit", [] {
              CraftedWav wav;
              wav.formatTag = 3;
              wav.bitsPerSample = 32;
              wav.samples = floats ({ 3.0e38f, -3.0e38f, 3.0e38f, 0.5f });
              return wav.bytes();
          }() },
        { "with-metadata", [] {
              CraftedWav wav;
              wav.samples = int16Samples ({ 100, -100, 200 });
              wav.chunksBeforeData = chunk ("LIST", 4, juce::MemoryBlock ("INFO", 4));
              wav.chunksAfterData = chunk ("cue ", 4, juce::MemoryBlock (4, true));
              return wav.bytes();
          }() },
    };

    const juce::String seedFolder (std::getenv ("TAMBORIX_WRITE_STATE_SEEDS"));

    for (const auto& [name, wav] : seeds)
    {
        SCOPED_TRACE (name);
        TamborixV2AudioProcessor processor;
        // applySampleData takes the bytes directly, with no file and no state tree involved.
        processor.applySampleData (0, wav);
        ASSERT_NE (processor.sounds[0].getSample(), nullptr);
        EXPECT_GT (processor.sounds[0].getSample()->length, 0);

        if (seedFolder.isNotEmpty())
            ASSERT_TRUE (juce::File (seedFolder).getChildFile (juce::String (name) + ".wav").replaceWithData (wav.getData(), wav.getSize()));
    }
}
