/*
 * Tests tamborix::decodeWavData on WAV and RF64 byte images, and tamborix::decodeSampleFile on
 * FLAC, Ogg Vorbis, MP3, WAV and AIFF files and on paths that are not regular files. The helpers
 * in the anonymous namespace build these inputs in memory, often with one header field changed;
 * files go through writeFile. Each test is a table of cases, named with SCOPED_TRACE. Each case
 * states whether decoding must succeed and, if so, how many frames (and sometimes channels) the
 * buffer must hold.
 */
#include "StateTestSupport.h"
#include "state/SampleDecoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace statetest;

namespace
{
// Only the first byte of each int's storage is kept, so every value must lie in 0 to 255 to come
// through unchanged; { 0x40, 0xc0 } gives two bytes.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock out;
    for (auto v : values)
        out.append (&v, 1);  // little-endian: the low byte
    return out;
}

// Every other CraftedWav field keeps its default, so only the data differs between the cases built
// from this.
CraftedWav mono16 (std::vector<int> values)
{
    CraftedWav wav;
    wav.samples = int16Samples (values);
    return wav;
}

// Writes an RF64 file whose RIFF and data sizes are -1, so the real sizes can only come from the
// ds64 chunk after WAVE; JUCE's stream writes these integers little-endian.
juce::MemoryBlock rf64 (const juce::MemoryBlock& samples)
{
    juce::MemoryBlock out;
    juce::MemoryOutputStream s (out, false);
    s.write ("RF64", 4);
    s.writeInt (-1);
    s.write ("WAVEds64", 8);
    // The ds64 body holds three 64-bit sizes (RIFF, data, frame count) and a 32-bit table length:
    // 8 + 8 + 8 + 4 = 28 bytes.
    s.writeInt (28);
    // "WAVE" (4) + ds64 with its header (8 + 28 = 36) + fmt with its header (8 + 16 = 24) + the
    // data header (8) + the samples; three samples of 6 bytes give 78.
    s.writeInt64 ((juce::int64) (4 + 36 + 24 + 8 + samples.getSize()));
    s.writeInt64 ((juce::int64) samples.getSize());
    // Mono 16-bit, so two bytes make one frame: 6 bytes give 3 frames.
    s.writeInt64 ((juce::int64) samples.getSize() / 2);
    // No entries in the ds64 size table.
    s.writeInt (0);
    s.write ("fmt ", 4);
    s.writeInt (16);
    // Format tag 1 (integer PCM) and one channel; 88200 bytes per second is 44100 frames of 2
    // bytes, and 2 is the block align.
    s.writeShort (1);
    s.writeShort (1);
    s.writeInt (44100);
    s.writeInt (88200);
    s.writeShort (2);
    s.writeShort (16);
    s.write ("data", 4);
    // -1 sends the reader to the ds64 data size.
    s.writeInt (-1);
    s << samples;
    // Flushing brings out's size down to the bytes actually written before it is returned.
    s.flush();
    return out;
}

/** The FLAC file with STREAMINFO's 36-bit total sample count (ending at byte 26) set to total. */
juce::MemoryBlock withFlacTotal (juce::MemoryBlock flac, juce::uint32 total)
{
    // STREAMINFO starts at byte 8, after "fLaC" and the 4-byte block header; its 36-bit count
    // takes the low four bits of byte 21 and all of bytes 22 to 25.
    auto* info = static_cast<juce::uint8*> (flac.getData());
    // Clears the count's top four bits and keeps the upper nibble, which belongs to the fields
    // before it.
    info[21] &= 0xf0;
    // Writes total big-endian into bytes 22 to 25; 1000 becomes 00 00 03 e8.
    for (int i = 0; i < 4; ++i)
        info[22 + i] = (juce::uint8) (total >> (24 - 8 * i));
    return flac;
}

/** MPEG-1 layer III frames of silence (128 kbit/s, 44.1 kHz, joint stereo: 417 bytes, 1152
    frames each), after a Xing header announcing announcedFrames when that is not negative. */
juce::MemoryBlock silentMp3 (int frames, int announcedFrames)
{
    const juce::uint8 header[] = { 0xff, 0xfb, 0x90, 0x64 };
    juce::MemoryBlock out;

    // The Xing frame has the same 417 bytes and header as the others, zero-filled.
    if (announcedFrames >= 0)
    {
        juce::MemoryBlock xing (417, true);
        auto* x = static_cast<juce::uint8*> (xing.getData());
        std::memcpy (x, header, 4);
        // The tag follows the 4-byte header and 32 bytes of side information.
        std::memcpy (x + 36, "Xing", 4);
        x[43] = 1; // the frame count is present
        // The frame count is stored big-endian after the 4-byte flags field, whose last byte was
        // set just above.
        for (int i = 0; i < 4; ++i)
            x[44 + i] = (juce::uint8) (announcedFrames >> (24 - 8 * i));
        out.append (xing.getData(), xing.getSize());
    }

    // Each frame is the header followed by zeros.
    for (int i = 0; i < frames; ++i)
    {
        juce::MemoryBlock frame (417, true);
        std::memcpy (frame.getData(), header, 4);
        out.append (frame.getData(), frame.getSize());
    }

    return out;
}
} // namespace

// Every case passes one changed header field or chunk to decodeWavData, which must either refuse
// the bytes or return exactly the expected frames and channels.
TEST (SampleDecoding, WavHeadersAreCheckedBeforeAnythingIsAllocated)
{
    struct Case
    {
        const char* reason;
        juce::MemoryBlock bytes;
        int frames;  // -1: unreadable
        int channels = 1;
    };

    // wav is taken by value, so fourFrames is never changed by a case.
    const auto with = [] (CraftedWav wav, auto&& change) { change (wav); return wav.bytes(); };
    // Four mono 16-bit frames, 8 bytes of data.
    const auto fourFrames = mono16 ({ 16384, -16384, 0, 32767 });

    // JUCE's reader divides the byte rate by the sample rate for depths above 64 bits.
    juce::MemoryBlock divideByMinusOne = with (fourFrames, [] (auto& w) { w.bitsPerSample = 65; w.sampleRate = 0xffffffff; });
    // With the format chunk right after the 12-byte RIFF header, bytes 28 to 31 hold the byte
    // rate; they are set to -2^31, whose quotient by -1 does not fit a 32-bit int.
    std::memcpy (static_cast<char*> (divideByMinusOne.getData()) + 28, "\x00\x00\x00\x80", 4);

    // The bounds are tested from both sides: 16 channels pass and 17 fail, 1000 and 768000 Hz pass
    // and 999 and 768001 Hz fail. The 17- and 16-channel cases grow the data to four whole frames,
    // so only the channel count decides them.
    const std::vector<Case> cases {
        { "16-bit mono", fourFrames.bytes(), 4 },
        { "written by JUCE, three channels (extensible format)", writeWav (makeSignal (3, 50)), 50, 3 },
        { "RF64", rf64 (int16Samples ({ 1, 2, 3 })), 3 },
        { "no channels", with (fourFrames, [] (auto& w) { w.channels = 0; }), -1 },
        { "17 channels", with (fourFrames, [] (auto& w) { w.channels = 17; w.samples.setSize (17 * 2 * 4, true); }), -1 },
        { "16 channels", with (fourFrames, [] (auto& w) { w.channels = 16; w.samples.setSize (16 * 2 * 4, true); }), 4, 16 },
        { "999 Hz", with (fourFrames, [] (auto& w) { w.sampleRate = 999; }), -1 },
        { "1000 Hz", with (fourFrames, [] (auto& w) { w.sampleRate = 1000; }), 4 },
        { "768000 Hz", with (fourFrames, [] (auto& w) { w.sampleRate = 768000; }), 4 },
        { "768001 Hz", with (fourFrames, [] (auto& w) { w.sampleRate = 768001; }), -1 },
        { "negative rate", with (fourFrames, [] (auto& w) { w.sampleRate = 0xffffffff; }), -1 },
        { "12 bits", with (fourFrames, [] (auto& w) { w.bitsPerSample = 12; }), -1 },
        { "64-bit float", with (fourFrames, [] (auto& w) { w.formatTag = 3; w.bitsPerSample = 64; }), -1 },
        { "byte rate divided by -1", divideByMinusOne, -1 },
        { "ADPCM", with (fourFrames, [] (auto& w) { w.formatTag = 2; }), -1 },
        { "data one byte beyond the file", with (fourFrames, [] (auto& w) { w.declaredDataLength = 9; }), -1 },
        { "a billion frames in 48 bytes", with (fourFrames, [] (auto& w) { w.declaredDataLength = 0x7ffffff0; }), -1 },
        { "cue chunk announcing 2 GB after the data", with (fourFrames, [] (auto& w) {
              // The cue chunk's size runs far past the end of the file, yet it lies after the
              // data, so all four frames still decode.
              w.chunksAfterData = chunk ("cue ", 0x7ffffff0, bytesOf ({ 0xff, 0xff, 0xff, 0x7f })); }), 4 },
        { "smpl chunk announcing 4 GB before the data", with (fourFrames, [] (auto& w) {
              // Here the oversized chunk lies before the data, which therefore cannot be reached,
              // and the file is refused.
              w.chunksBeforeData = chunk ("smpl", 0xfffffff0, {}); }), -1 },
        { "metadata chunk before the data", with (fourFrames, [] (auto& w) {
              // An ordinary 4-byte LIST chunk before the data is stepped over.
              w.chunksBeforeData = chunk ("LIST", 4, juce::MemoryBlock ("INFO", 4)); }), 4 },
        { "not RIFF", juce::MemoryBlock ("RIFX\0\0\0\0WAVE", 12), -1 },
        { "RIFF header only", juce::MemoryBlock ("RIFF\4\0\0\0WAVE", 12), -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto decoded = tamborix::decodeWavData (c.bytes.getData(), c.bytes.getSize());
        // ASSERT stops the case at once, so a wrong has_value never reaches the buffer checks.
        ASSERT_EQ (decoded.has_value(), c.frames >= 0);

        if (decoded.has_value())
        {
            EXPECT_EQ (decoded->buffer.getNumSamples(), c.frames);
            EXPECT_EQ (decoded->buffer.getNumChannels(), c.channels);
        }
    }

    // A null pointer with a nonzero size is refused.
    EXPECT_FALSE (tamborix::decodeWavData (nullptr, 10).has_value());
}

// 8-bit mono data takes one byte per frame, so the data size is the frame count; one frame past
// maxSampleFrames must be refused.
TEST (SampleDecoding, FrameLimitIsTwoToThe25)
{
    for (const auto frames : { tamborix::maxSampleFrames, tamborix::maxSampleFrames + 1 })
    {
        SCOPED_TRACE (frames);
        CraftedWav wav;
        wav.bitsPerSample = 8;
        wav.samples.setSize ((size_t) frames, true);
        const auto bytes = wav.bytes();
        const auto decoded = tamborix::decodeWavData (bytes.getData(), bytes.getSize());
        ASSERT_EQ (decoded.has_value(), frames <= tamborix::maxSampleFrames);
    }
}

// Each encoding stores -0.5, 0.5 and 0.25. 8-bit data is unsigned around 0x80: 0x40 - 0x80 = -64,
// and -64 / 128 = -0.5. In 24-bit little-endian, 00 00 c0 is 0xc00000, which signed is -0x400000
// and over 0x800000 is -0.5.
TEST (SampleDecoding, EveryBitDepthDecodesToTheSameValues)
{
    struct Case
    {
        const char* reason;
        int formatTag, bits;
        juce::MemoryBlock samples;
    };

    // -0.5, 0.5, 0.25 in each encoding.
    const Case cases[] = {
        { "8-bit unsigned", 1, 8, bytesOf ({ 0x40, 0xc0, 0xa0 }) },
        { "16-bit", 1, 16, int16Samples ({ -16384, 16384, 8192 }) },
        { "24-bit", 1, 24, bytesOf ({ 0, 0, 0xc0, 0, 0, 0x40, 0, 0, 0x20 }) },
        { "32-bit", 1, 32, bytesOf ({ 0, 0, 0, 0xc0, 0, 0, 0, 0x40, 0, 0, 0, 0x20 }) },
        { "32-bit float", 3, 32, floats ({ -0.5f, 0.5f, 0.25f }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        CraftedWav wav;
        wav.formatTag = c.formatTag;
        wav.bitsPerSample = c.bits;
        // 48000 differs from CraftedWav's other cases and is read back through sampleRate.
        wav.sampleRate = 48000;
        wav.samples = c.samples;
        const auto bytes = wav.bytes();

        const auto decoded = tamborix::decodeWavData (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (decoded->sampleRate, 48000.0);
        ASSERT_EQ (decoded->buffer.getNumSamples(), 3);
        // JUCE scales integers by 1 / (2^31 - 1), which is within 1e-6 of the exact fraction.
        EXPECT_NEAR (decoded->buffer.getSample (0, 0), -0.5f, 1e-6f);
        EXPECT_NEAR (decoded->buffer.getSample (0, 1), 0.5f, 1e-6f);
        EXPECT_NEAR (decoded->buffer.getSample (0, 2), 0.25f, 1e-6f);
    }
}

// NaN and both infinities must come out as 0, while 1.5 shows that finite values are not clamped.
TEST (SampleDecoding, NonFiniteFloatSamplesBecomeSilence)
{
    CraftedWav wav;
    wav.formatTag = 3;
    wav.bitsPerSample = 32;
    wav.samples = floats ({ std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.5f });
    const auto bytes = wav.bytes();

    const auto decoded = tamborix::decodeWavData (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (decoded->buffer.getSample (0, 1), 0.0f);
    EXPECT_EQ (decoded->buffer.getSample (0, 2), 0.0f);
    EXPECT_EQ (decoded->buffer.getSample (0, 3), 1.5f) << "values beyond 1 are kept";
}

TEST (SampleDecoding, FilesMustBeRegularAndHoldWhatTheyAnnounce)
{
    juce::FlacAudioFormat flacFormat;
    const auto flac = writeAudio (flacFormat, makeSignal (2, 100), 44100.0, 16);
    // The whole STREAMINFO block (4 + 4 + 34 = 42 bytes) must be there before withFlacTotal edits
    // it.
    ASSERT_GT (flac.getSize(), 42u);

    // Announces maxSampleFrames frames, yet only the 100 frames actually encoded may be kept.
    const auto claimsMore = withFlacTotal (flac, (juce::uint32) tamborix::maxSampleFrames);

    const auto folder = scratchFolder();
    folder.getChildFile ("Folder.wav").createDirectory();
    // A named pipe is a path that exists and is not a regular file.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    writeFile ("Linked.wav", writeWav (makeSignal (1, 10)));
    // Link.wav points at Linked.wav; writeFile is taken to place its file in the scratch folder.
    ASSERT_TRUE (folder.getChildFile ("Linked.wav").createSymbolicLink (folder.getChildFile ("Link.wav"), true));

    struct Case
    {
        const char* reason;
        juce::File file;
        int frames;  // -1: unreadable
    };

    const std::vector<Case> cases {
        { "FLAC", writeFile ("Good.flac", flac), 100 },
        { "FLAC announcing 2^25 frames in a few hundred bytes", writeFile ("Claims.flac", claimsMore), 100 },
        { "a directory", folder.getChildFile ("Folder.wav"), -1 },
        { "a named pipe (opening it would wait for a writer)", folder.getChildFile ("Pipe.wav"), -1 },
        { "a link to a regular file", folder.getChildFile ("Link.wav"), 10 },
        { "a missing file", folder.getChildFile ("Missing.wav"), -1 },
        { "an empty file", writeFile ("Empty.aiff", {}), -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto decoded = tamborix::decodeSampleFile (c.file);
        ASSERT_EQ (decoded.has_value(), c.frames >= 0);

        if (decoded.has_value())
            EXPECT_EQ (decoded->buffer.getNumSamples(), c.frames);
    }
}

// Each JUNK chunk is 8 bytes with a size of zero, so every one counts as a chunk and holds
// nothing.
TEST (SampleDecoding, OnlyTheFirstChunksOfAContainerAreLookedAt)
{
    const auto emptyChunks = [] (int count)
    {
        juce::MemoryBlock out;
        for (int i = 0; i < count; ++i)
            out.append ("JUNK\0\0\0\0", 8);
        return out;
    };

    // A WAV file's format chunk comes first; the empty chunks lie between it and the data.
    const auto wav = [&] (int before, int after)
    {
        // The data chunk comes after the fmt chunk and all `before` empty chunks, so it is chunk
        // before + 2.
        auto crafted = mono16 ({ 1, 2, 3, 4 });
        crafted.chunksBeforeData = emptyChunks (before);
        crafted.chunksAfterData = emptyChunks (after);
        return crafted.bytes();
    };

    // An AIFF file with the empty chunks in front of both of its own.
    const auto aiff = [&] (int before)
    {
        juce::AiffAudioFormat format;
        const auto written = writeAudio (format, makeSignal (1, 4), 44100.0, 16);
        juce::MemoryBlock out;
        juce::MemoryOutputStream s (out, false);
        s.write ("FORM", 4);
        // The FORM size excludes its own 8-byte header and grows by 8 for each empty chunk added;
        // with before = 2 it grows by 16.
        s.writeIntBigEndian ((int) (written.getSize() - 8 + 8 * (size_t) before));
        // The 4-byte form type at bytes 8 to 11 is copied; after the empty chunks, the written
        // file's own chunks follow from byte 12.
        s.write (static_cast<const char*> (written.getData()) + 8, 4);
        s << emptyChunks (before);
        s.write (static_cast<const char*> (written.getData()) + 12, written.getSize() - 12);
        s.flush();
        return out;
    };

    constexpr auto cap = tamborix::maxContainerChunks;

    struct Case
    {
        const char* reason;
        const char* fileName;
        juce::MemoryBlock bytes;
        bool readable;
    };

    // With the fmt chunk first, wav (cap - 2, 0) puts the data at chunk number cap and wav (cap -
    // 1, 0) puts it at cap + 1. In the AIFF file, cap - 2 empty chunks plus its two own make the
    // sound data chunk number cap. Empty chunks after the WAV data are never counted against the
    // cap.
    const std::vector<Case> cases {
        { "WAV data as the last chunk looked at", "Last.wav", wav (cap - 2, 0), true },
        { "WAV data one chunk further", "Beyond.wav", wav (cap - 1, 0), false },
        { "WAV format and data followed by twice the cap of empty chunks", "Trailing.wav", wav (0, 2 * cap), true },
        { "AIFF sound data as the last chunk looked at", "Last.aiff", aiff (cap - 2), true },
        { "AIFF sound data one chunk further", "Beyond.aiff", aiff (cap - 1), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto decoded = tamborix::decodeSampleFile (writeFile (c.fileName, c.bytes));
        ASSERT_EQ (decoded.has_value(), c.readable);
        if (decoded.has_value())
            EXPECT_EQ (decoded->buffer.getNumSamples(), 4);

        // Bytes from a host state or kit are walked alike.
        if (juce::String (c.fileName).endsWith (".wav"))
            EXPECT_EQ (tamborix::decodeWavData (c.bytes.getData(), c.bytes.getSize()).has_value(), c.readable);
    }
}

// In FLAC and MP3 files the frames the decoder produces set the length, whether the header
// announces more than that or no length at all. A header that announces fewer frames cuts the
// length down to it.
TEST (SampleDecoding, CompressedFilesKeepOnlyTheFramesTheDecoderProduces)
{
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    const auto flac = writeAudio (flacFormat, makeSignal (2, 2205), 44100.0, 16);
    const auto flac8 = writeAudio (flacFormat, makeSignal (8, 300), 44100.0, 16);
    const auto ogg = writeAudio (oggFormat, makeSignal (2, 4000), 44100.0, 16);
    // An empty writer output would make every later case meaningless.
    ASSERT_FALSE (flac.isEmpty() || flac8.isEmpty() || ogg.isEmpty());

    // Each lie stays within the allowance of 8192 frames per file byte, which a header alone
    // used to be held to.
    struct Case
    {
        const char* reason;
        const char* fileName;
        juce::MemoryBlock bytes;
        int minFrames, maxFrames;
    };

    // The Ogg upper bound leaves 2048 frames of room for the encoder's last block.
    const std::vector<Case> cases {
        { "FLAC as written", "True.flac", flac, 2205, 2205 },
        { "FLAC announcing 8,900,000 frames", "Long.flac", withFlacTotal (flac, 8900000), 2205, 2205 },
        { "FLAC without a length", "Unknown.flac", withFlacTotal (flac, 0), 2205, 2205 },
        { "FLAC announcing fewer frames: the header bounds the length", "Short.flac", withFlacTotal (flac, 1000), 1000, 1000 },
        { "8-channel FLAC announcing 2^24 frames", "Wide.flac", withFlacTotal (flac8, 1 << 24), 300, 300 },
        // The encoder's last block may reach a little beyond the signal; a granule position says
        // where it ends, and a lying one no longer adds silence.
        { "Ogg Vorbis announcing 4,000,000 frames", "Long.ogg", withLastOggGranule (ogg, 4000000), 4000, 4000 + 2048 },
        { "MP3 of 5 frames", "Plain.mp3", silentMp3 (5, -1), 5 * 1152, 5 * 1152 },
        { "MP3 of 5 frames announcing 7000", "Long.mp3", silentMp3 (5, 7000), 5 * 1152, 5 * 1152 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto decoded = tamborix::decodeSampleFile (writeFile (c.fileName, c.bytes));
        ASSERT_TRUE (decoded.has_value());
        EXPECT_GE (decoded->buffer.getNumSamples(), c.minFrames);
        EXPECT_LE (decoded->buffer.getNumSamples(), c.maxFrames);
    }

    // The real frames are the file's own; only the tail of silence is gone.
    const auto honest = tamborix::decodeSampleFile (writeFile ("Honest.flac", flac));
    const auto lying = tamborix::decodeSampleFile (writeFile ("Lying.flac", withFlacTotal (flac, 8900000)));
    // The lying file's 8,900,000 announced frames add nothing, so both buffers must match sample
    // for sample.
    ASSERT_TRUE (honest.has_value() && lying.has_value());
    EXPECT_TRUE (identical (honest->buffer, lying->buffer));
}

