/*
 * Exercises the processor's user-sample path from end to end. loadSampleIntoSlot reads a file into
 * a slot's sound, names the sound after the file, and keeps a WAV copy in the "Samples" child of
 * the parameter state; applySampleData and state restores feed stored bytes back to the voices.
 * Each test builds fresh processors, writes its inputs with the shared support helpers, and checks
 * the voice buffer, the sound name and the tree together. Refused inputs must leave the earlier
 * sample pointer, the name and the serialised tree exactly as they were. Accepted samples are held
 * to tamborix::maxSampleMagnitude.
 */
#include "StateTestSupport.h"
#include "state/SampleDecoding.h"
#include "engine/UserSample.h"

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace statetest;

namespace
{
// The slot's node is found by its voiceIndex property. When there is none, the result is an
// invalid tree, and its properties all read as void.
juce::ValueTree sampleNode (TamborixV2AudioProcessor& processor, int slot)
{
    return processor.apvts.state.getChildWithName ("Samples").getChildWithProperty ("voiceIndex", slot);
}

// Null whenever the slot has no node or its data property is not binary, so callers assert before
// dereferencing.
const juce::MemoryBlock* storedWav (TamborixV2AudioProcessor& processor, int slot)
{
    return sampleNode (processor, slot).getProperty ("data").getBinaryData();
}

// Counts rather than finds, so a test can prove that reloading a slot replaces its node instead of
// appending a second one.
int countSampleNodes (TamborixV2AudioProcessor& processor, int slot)
{
    int count = 0;
    for (const auto& node : processor.apvts.state.getChildWithName ("Samples"))
        count += ((int) node.getProperty ("voiceIndex") == slot) ? 1 : 0;
    return count;
}

// Maps the parameter's normalised value through its own range, so comparisons are in the same
// units the setters use.
float plainValue (TamborixV2AudioProcessor& processor, int slot, const juce::String& key)
{
    auto& p = parameter (processor, slot, key);
    return p.convertFrom0to1 (p.getValue());
}

// There is no bounds check, so callers must first assert that the block holds offset + 4 bytes, as
// the size check in the first test does.
juce::uint32 le32At (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

int le16At (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianShort (static_cast<const char*> (block.getData()) + offset);
}

// Four raw bytes read as a chunk identifier, for example "RIFF" at offset 0.
juce::String idAt (const juce::MemoryBlock& block, size_t offset)
{
    return juce::String (static_cast<const char*> (block.getData()) + offset, 4);
}
} // namespace

TEST (UserSamples, WavFileReachesTheVoicesTheTreeAndTheName)
{
    TamborixV2AudioProcessor processor;
    // Read before loading, so the test can show that a sample load leaves the waveform parameter
    // untouched.
    const auto waveform = plainValue (processor, 3, "oscWaveform");
    const auto source = writeWav (makeSignal (2, 1000));
    processor.loadSampleIntoSlot (3, writeFile ("Hit.wav", source));

    const auto* sample = processor.sounds[3].getSample();
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->buffer.getNumChannels(), 2);
    EXPECT_EQ (sample->buffer.getNumSamples(), 1000);
    EXPECT_EQ (sample->sourceRate, 44100.0);
    EXPECT_EQ (processor.sounds[3].name, "Hit");
    EXPECT_EQ (plainValue (processor, 3, "oscWaveform"), waveform);

    // 104 bytes up to the data chunk's header, then 1000 frames of 2 x 16 bits.
    EXPECT_EQ (countSampleNodes (processor, 3), 1);
    const auto* wav = storedWav (processor, 3);
    ASSERT_NE (wav, nullptr);
    // The offsets chain together. A 52-byte JUNK body after its 8-byte header at 12 puts "fmt " at
    // 72, and that chunk's 16-byte body ends at 96. RIFF's length of 4096 is the file size less
    // its own first 8 bytes. 176400 bytes per second is 44100 frames of 4 bytes each, and 4 is the
    // block alignment.
    ASSERT_EQ (wav->getSize(), 4104u);
    EXPECT_EQ (idAt (*wav, 0), "RIFF");
    EXPECT_EQ (le32At (*wav, 4), 4096u);
    EXPECT_EQ (idAt (*wav, 8), "WAVE");
    EXPECT_EQ (idAt (*wav, 12), "JUNK");
    EXPECT_EQ (le32At (*wav, 16), 52u);
    EXPECT_EQ (idAt (*wav, 72), "fmt ");
    EXPECT_EQ (le32At (*wav, 76), 16u);
    EXPECT_EQ (le16At (*wav, 80), 1);
    EXPECT_EQ (le16At (*wav, 82), 2);
    EXPECT_EQ (le32At (*wav, 84), 44100u);
    EXPECT_EQ (le32At (*wav, 88), 176400u);
    EXPECT_EQ (le16At (*wav, 92), 4);
    EXPECT_EQ (le16At (*wav, 94), 16);
    EXPECT_EQ (idAt (*wav, 96), "data");
    EXPECT_EQ (le32At (*wav, 100), 4000u);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (wav->getData()) + 104,
                            static_cast<const char*> (source.getData()) + 104, 4000), 0)
        << "a 16-bit source is stored sample for sample";

    // A second load into the same slot, with a different channel count and rate, must replace the
    // stored node and the name rather than add to them.
    processor.loadSampleIntoSlot (3, writeFile ("Snap.wav", writeWav (makeSignal (1, 500), 22050.0)));
    EXPECT_EQ (countSampleNodes (processor, 3), 1);
    EXPECT_EQ (processor.sounds[3].name, "Snap");
    // Decoding the stored bytes back checks that the copy took the new file's shape and rate, not
    // the first one's.
    const auto stored = tamborix::decodeWavData (storedWav (processor, 3)->getData(), storedWav (processor, 3)->getSize());
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->buffer.getNumChannels(), 1);
    EXPECT_EQ (stored->buffer.getNumSamples(), 500);
    EXPECT_EQ (stored->sampleRate, 22050.0);
}

TEST (UserSamples, EveryBasicFormatLoadsByItsExtension)
{
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
        int channels;
        double rate;
        const char* name;
    };

    // Extensions match without regard to case, and only the last extension is stripped from the
    // name ("Loop.final.flac" gives "Loop.final"). A leading dot stays part of the name.
    const std::vector<Case> cases {
        { "Loop.final.flac", writeAudio (flac, makeSignal (2, 800), 44100.0, 24), 2, 44100.0, "Loop.final" },
        { "Mono.aiff", writeAudio (aiff, makeSignal (1, 800), 48000.0, 16), 1, 48000.0, "Mono" },
        { "Old.AIF", writeAudio (aiff, makeSignal (2, 800), 32000.0, 24), 2, 32000.0, "Old" },
        { "Tone.ogg", writeAudio (ogg, makeSignal (2, 4000), 44100.0, 16), 2, 44100.0, "Tone" },
        { "Upper.WAV", writeWav (makeSignal (1, 800), 96000.0, 24), 1, 96000.0, "Upper" },
        { ".hidden.wav", writeWav (makeSignal (1, 800)), 1, 44100.0, ".hidden" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        ASSERT_FALSE (c.bytes.isEmpty());
        TamborixV2AudioProcessor processor;
        processor.loadSampleIntoSlot (1, writeFile (c.fileName, c.bytes));

        const auto* sample = processor.sounds[1].getSample();
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->buffer.getNumChannels(), c.channels);
        EXPECT_EQ (sample->sourceRate, c.rate);
        EXPECT_EQ (processor.sounds[1].name, juce::String (c.name));

        const auto* wav = storedWav (processor, 1);
        ASSERT_NE (wav, nullptr);
        const auto stored = tamborix::decodeWavData (wav->getData(), wav->getSize());
        ASSERT_TRUE (stored.has_value());
        EXPECT_EQ (stored->buffer.getNumChannels(), c.channels);
        // The stored copy must hold as many frames as the voices received, whatever the source
        // format.
        EXPECT_EQ (stored->buffer.getNumSamples(), sample->buffer.getNumSamples());
        EXPECT_EQ (stored->sampleRate, c.rate);
    }
}

TEST (UserSamples, FloatSourcePlaysUnclippedAndRestoresClipped)
{
    auto buffer = makeSignal (1, 100);
    // One value above full scale, so the test can tell a float path from a clipping one.
    buffer.setSample (0, 10, 1.5f);

    TamborixV2AudioProcessor first;
    first.loadSampleIntoSlot (0, writeFile ("Hot.wav", writeWav (buffer, 44100.0, 32)));
    ASSERT_NE (first.sounds[0].getSample(), nullptr);
    EXPECT_EQ (peak (first.sounds[0].getSample()->buffer), 1.5f);

    TamborixV2AudioProcessor second;
    // A restore goes through the stored copy, so the 1.5 can only come back as the largest 16-bit
    // value.
    setState (second, stateOf (first));
    ASSERT_NE (second.sounds[0].getSample(), nullptr);
    // JUCE widens 16-bit values to 32 bits and scales by 1 / (2^31 - 1).
    EXPECT_NEAR (peak (second.sounds[0].getSample()->buffer), 32767.0f / 32768.0f, 1e-6f);
}

TEST (UserSamples, FileWithoutFramesGivesAnEmptySample)
{
    // An Ogg Vorbis file of no frames ends at 0, which is no damage.
    juce::OggVorbisAudioFormat ogg;
    // Two channels but zero frames.
    const juce::AudioBuffer<float> nothing (2, 0);

    for (const auto& [fileName, bytes] : { std::pair { "Silent.wav", writeWav (nothing) },
                                           std::pair { "Quiet.ogg", writeAudio (ogg, nothing, 44100.0, 16) } })
    {
        SCOPED_TRACE (fileName);
        TamborixV2AudioProcessor processor;
        processor.loadSampleIntoSlot (4, writeFile (fileName, bytes));

        const auto* sample = processor.sounds[4].getSample();
        // Either outcome is accepted for the voices. The name and a decodable stored node of 2
        // channels and 0 frames are both required.
        EXPECT_TRUE (sample == nullptr || sample->length == 0);
        EXPECT_EQ (processor.sounds[4].name, juce::File (fileName).getFileNameWithoutExtension());
        ASSERT_NE (storedWav (processor, 4), nullptr);
        const auto stored = tamborix::decodeWavData (storedWav (processor, 4)->getData(), storedWav (processor, 4)->getSize());
        ASSERT_TRUE (stored.has_value());
        EXPECT_EQ (stored->buffer.getNumChannels(), 2);
        EXPECT_EQ (stored->buffer.getNumSamples(), 0);
    }
}

TEST (UserSamples, UnreadableFilesChangeNothing)
{
    CraftedWav huge;
    huge.samples = int16Samples ({ 1, 2 });
    // The declared data length is far beyond the two samples actually present.
    huge.declaredDataLength = 0x7ffffff0;

    CraftedWav wide;
    wide.channels = 17;
    // 17 channels of 2 bytes each for 10 frames, zero-filled.
    wide.samples.setSize (17 * 2 * 10, true);

    CraftedWav slow;
    slow.sampleRate = 999;
    slow.samples = int16Samples ({ 1, 2 });

    juce::OggVorbisAudioFormat oggFormat;
    const auto ogg = writeAudio (oggFormat, makeSignal (2, 4000), 44100.0, 16);

    const auto folder = scratchFolder();
    // The directory and the pipe both carry a .wav name, so only their file type, not their
    // extension, can get them refused.
    folder.getChildFile ("Folder.wav").createDirectory();
    ::mkfifo (folder.getChildFile ("Pipe.wav").getFullPathName().toRawUTF8(), 0600);

    const std::vector<std::pair<const char*, juce::File>> cases {
        { "WAV data in a .txt file", writeFile ("Kick.txt", writeWav (makeSignal (1, 100))) },
        { "a missing file", folder.getChildFile ("Missing.wav") },
        { "a directory", folder.getChildFile ("Folder.wav") },
        { "a named pipe", folder.getChildFile ("Pipe.wav") },
        { "a billion frames in 48 bytes", writeFile ("Huge.wav", huge.bytes()) },
        { "17 channels", writeFile ("Wide.wav", wide.bytes()) },
        { "999 Hz", writeFile ("Slow.wav", slow.bytes()) },
        { "not audio", writeFile ("Noise.flac", juce::MemoryBlock ("fLaC but not really", 19)) },
        // The decoder takes a negative end for a length of nothing and gives no frames at all.
        { "Ogg Vorbis ending at -5000", writeFile ("Negative.ogg", withLastOggGranule (ogg, -5000)) },
        { "Ogg Vorbis ending at -1", writeFile ("Unended.ogg", withLastOggGranule (ogg, -1)) },
        { "Ogg Vorbis ending at -2^63", writeFile ("Lowest.ogg", withLastOggGranule (ogg, std::numeric_limits<juce::int64>::min())) },
    };

    TamborixV2AudioProcessor processor;
    processor.loadSampleIntoSlot (6, writeFile ("Before.wav", writeWav (makeSignal (1, 100))));
    const auto* before = processor.sounds[6].getSample();
    ASSERT_NE (before, nullptr);
    // The serialised tree is the reference, and any partial write by a refused load would change
    // it.
    const auto treeBefore = processor.apvts.state.toXmlString();

    for (const auto& [reason, file] : cases)
    {
        SCOPED_TRACE (reason);
        processor.loadSampleIntoSlot (6, file);
        // Pointer equality proves the slot kept the very same sample object, not just an equal
        // copy.
        EXPECT_EQ (processor.sounds[6].getSample(), before);
        EXPECT_EQ (processor.sounds[6].name, "Before");
        EXPECT_EQ (processor.apvts.state.toXmlString(), treeBefore);
    }
}

TEST (UserSamples, SampleDataFromPresetsAndPastesReachesOnlyTheVoices)
{
    TamborixV2AudioProcessor processor;
    processor.loadSampleIntoSlot (5, writeFile ("Hit.wav", writeWav (makeSignal (2, 1000))));
    processor.loadSampleIntoSlot (2, writeFile ("Other.wav", writeWav (makeSignal (1, 300), 22050.0)));
    // Copied out so that later changes to slot 2 cannot alter the bytes being applied.
    const auto otherBytes = *storedWav (processor, 2);
    const auto treeBefore = processor.apvts.state.toXmlString();

    // Applying slot 2's stored bytes to slot 5 switches its voices to the 1-channel, 300-frame,
    // 22050 Hz sample.
    processor.applySampleData (5, otherBytes);
    ASSERT_NE (processor.sounds[5].getSample(), nullptr);
    EXPECT_EQ (processor.sounds[5].getSample()->buffer.getNumChannels(), 1);
    EXPECT_EQ (processor.sounds[5].getSample()->length, 300);
    EXPECT_EQ (processor.sounds[5].getSample()->sourceRate, 22050.0);

    // Nine bytes that start with RIFF do not make a WAV, so slot 2 keeps what it had.
    processor.applySampleData (2, juce::MemoryBlock ("RIFF junk", 9));
    EXPECT_EQ (processor.sounds[2].getSample()->length, 300) << "unreadable bytes leave the sample";

    const auto* slot0 = processor.sounds[0].getSample();
    // Indices on both sides of the slot range must be ignored by both entry points. Slot 0's
    // pointer is the witness that nothing was written to a wrong slot.
    for (const auto index : { -1, 12 })
        processor.applySampleData (index, otherBytes);
    processor.loadSampleIntoSlot (12, writeFile ("Late.wav", writeWav (makeSignal (1, 10))));
    EXPECT_EQ (processor.sounds[0].getSample(), slot0);

    // An empty block clears the voices, which may then hold no sample or an empty one.
    processor.applySampleData (5, {});
    const auto* cleared = processor.sounds[5].getSample();
    EXPECT_TRUE (cleared == nullptr || cleared->length == 0);

    // None of the applied data reaches the name or the tree, which still match their state after
    // the two loads.
    EXPECT_EQ (processor.sounds[5].name, "Hit");
    EXPECT_EQ (processor.apvts.state.toXmlString(), treeBefore);
}

namespace
{
/** Plays slot 0's sample for a while with the settings given (key, plain value) and tells
    whether every output value stayed finite. */
bool playsFinite (TamborixV2AudioProcessor& processor, const std::vector<std::pair<const char*, float>>& settings)
{
    // Plain value 5 of oscWaveform is set first, so a settings list can still override it.
    setPlainValue (processor, 0, "oscWaveform", 5.0f);
    for (const auto& [key, value] : settings)
        setPlainValue (processor, 0, key, value);

    processor.prepareToPlay (44100.0, 256);
    // 24 output channels of 256 frames each; 40 blocks play 10240 frames, about 0.23 s at 44100
    // Hz.
    juce::AudioBuffer<float> buffer (24, 256);
    juce::MidiBuffer hit;
    // Note 36 at full velocity on MIDI channel 1, sent only in the first block; the later blocks
    // let it ring out.
    hit.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);

    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        auto midi = block == 0 ? hit : juce::MidiBuffer();
        processor.processBlock (buffer, midi);

        // Returns false at the first non-finite value in any channel.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;
    }

    return true;
}

CraftedWav floatWav (int bits, const juce::MemoryBlock& samples)
{
    CraftedWav wav;
    // Format tag 3 is the WAV IEEE float format, paired here with whatever bit depth the caller
    // gives.
    wav.formatTag = 3;
    wav.bitsPerSample = bits;
    wav.samples = samples;
    return wav;
}
} // namespace

TEST (UserSamples, NoSampleFileMakesTheOutputNonFinite)
{
    constexpr auto huge = 3.0e38f;
    std::vector<float> extreme;
    // 4000 alternating values near the float maximum, the widest swing a 32-bit float file can
    // carry.
    for (int i = 0; i < 4000; ++i)
        extreme.push_back (i % 2 == 0 ? huge : -huge);

    // "Float" data of 8, 16 or 24 bits is read by JUCE as integer bit patterns (about 1.7e38).
    const std::vector<std::pair<const char*, CraftedWav>> refused {
        { "8-bit float", floatWav (8, juce::MemoryBlock (4000, true)) },
        { "16-bit float", floatWav (16, int16Samples (std::vector<int> (2000, 0x7f7f))) },
        { "24-bit float", floatWav (24, juce::MemoryBlock (6000, true)) },
    };

    // Each odd float width must be refused by both the file loader and the stored-data decoder.
    for (const auto& [reason, wav] : refused)
    {
        SCOPED_TRACE (reason);
        TamborixV2AudioProcessor processor;
        EXPECT_FALSE (processor.loadSampleIntoSlot (0, writeFile ("Odd.wav", wav.bytes())));
        EXPECT_EQ (processor.sounds[0].getSample(), nullptr);
        EXPECT_FALSE (tamborix::decodeWavData (wav.bytes().getData(), wav.bytes().getSize()).has_value());
    }

    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> settings {
        { "default settings", {} },
        { "resonant, driven and boosted", { { "filterRes", 10.0f }, { "filterCutoff", 20000.0f }, { "distDrive", 24.0f },
                                            { "eqGain", 30.0f }, { "eqFreq", 20000.0f }, { "eqQ", 10.0f } } },
        { "notch, pitched down", { { "filterType", 3.0f }, { "filterRes", 10.0f }, { "oscPitch", 0.0f }, { "oscDecay", 10.0f } } },
        { "band-pass at the bottom", { { "filterType", 1.0f }, { "filterRes", 10.0f }, { "filterCutoff", 20.0f } } },
    };

    const auto file = writeFile ("Loud.wav", floatWav (32, floats (extreme)).bytes());

    for (const auto& [reason, values] : settings)
    {
        SCOPED_TRACE (reason);

        TamborixV2AudioProcessor loaded;
        ASSERT_TRUE (loaded.loadSampleIntoSlot (0, file));
        // Loading clamps the ±3e38 values, so the peak is exactly maxSampleMagnitude.
        EXPECT_EQ (peak (loaded.sounds[0].getSample()->buffer), tamborix::maxSampleMagnitude);
        EXPECT_TRUE (playsFinite (loaded, values));

        // The same bytes arriving through a host state.
        TamborixV2AudioProcessor source;
        // The Samples node is built by hand, so the raw float file reaches a restore without first
        // passing through loadSampleIntoSlot.
        auto node = juce::ValueTree ("Sample");
        node.setProperty ("voiceIndex", 0, nullptr);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        node.setProperty ("data", bytes, nullptr);
        source.apvts.state.getOrCreateChildWithName ("Samples", nullptr).appendChild (node, nullptr);

        TamborixV2AudioProcessor restored;
        setState (restored, stateOf (source));
        ASSERT_NE (restored.sounds[0].getSample(), nullptr);
        EXPECT_TRUE (playsFinite (restored, values));
    }

    // Whatever reaches a slot directly is held to the same bound; ordinary values stay exact.
    juce::AudioBuffer<float> direct (1, 4);
    const float values[] = { std::numeric_limits<float>::max(), -huge, 1.5f, -0.25f };
    for (int i = 0; i < 4; ++i)
        direct.setSample (0, i, values[i]);

    TamborixV2AudioProcessor processor;
    // Calling setSample on the sound itself bypasses every loader, and it must still clamp.
    processor.sounds[0].setSample (direct, 44100.0);
    const auto& held = processor.sounds[0].getSample()->buffer;
    EXPECT_EQ (held.getSample (0, 0), tamborix::maxSampleMagnitude);
    EXPECT_EQ (held.getSample (0, 1), -tamborix::maxSampleMagnitude);
    // Values within the bound pass through untouched, which also shows the bound is at least 1.5.
    EXPECT_EQ (held.getSample (0, 2), 1.5f);
    EXPECT_EQ (held.getSample (0, 3), -0.25f);
}

TEST (UserSamples, ASampleTooLargeToComeBackFromAStateIsRefusedAtLoad)
{
    // 8 channels of 2^24 + 1000 frames: within the frame limit, but its 16-bit copy (256 MiB and
    // 16000 bytes) is more than a restore reads. A sparse file: the header tells, nothing is read.
    CraftedWav wide;
    wide.channels = 8;
    // (2^24 + 1000) frames × 8 channels × 2 bytes = 268,451,456 bytes, which is 256 MiB plus
    // 16000.
    wide.declaredDataLength = ((juce::int64) (1 << 24) + 1000) * 8 * 2;
    const auto file = writeFile ("Wide.wav", wide.bytes());
    // Extends the file to the header plus the declared length without writing any data, so the
    // header and the file size agree.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) (wide.bytes().getSize() + (size_t) wide.declaredDataLength)), 0);

    TamborixV2AudioProcessor processor;
    // A small stereo sample goes in first, so the refusal can be compared against a known earlier
    // state.
    ASSERT_TRUE (processor.loadSampleIntoSlot (2, writeFile ("Small.wav", writeWav (makeSignal (2, 100)))));
    const auto* before = processor.sounds[2].getSample();
    const auto treeBefore = processor.apvts.state.toXmlString();

    EXPECT_FALSE (processor.loadSampleIntoSlot (2, file));
    EXPECT_EQ (processor.sounds[2].getSample(), before);
    EXPECT_EQ (processor.sounds[2].name, "Small");
    EXPECT_EQ (processor.apvts.state.toXmlString(), treeBefore);
}
