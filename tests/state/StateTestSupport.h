#pragma once

// Fixtures shared by the host-state, user-sample and decoding tests: WAV files written by JUCE or
// crafted byte by byte, state blocks built from text, and one rendered block of a processor.

#include "engine/PluginProcessor.h"
#include "engine/ParameterTable.h"
#include "TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <string>
#include <vector>

namespace statetest
{
/** A deterministic test signal: channel c, frame i. */
inline float signal (int channel, int frame)
{
    return 0.5f * std::sin (0.05f * (float) (frame + 1) * (float) (channel + 1));
}

inline juce::AudioBuffer<float> makeSignal (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, signal (c, i));

    return buffer;
}

/** The file JUCE's writer of format makes from buffer. */
inline juce::MemoryBlock writeAudio (juce::AudioFormat& format, const juce::AudioBuffer<float>& buffer,
                                     double rate, int bits)
{
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream, rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));

    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();
    return bytes;
}

inline juce::MemoryBlock writeWav (const juce::AudioBuffer<float>& buffer, double rate = 44100.0, int bits = 16)
{
    juce::WavAudioFormat wav;
    return writeAudio (wav, buffer, rate, bits);
}

/** A WAV file put together byte by byte, so that every header field can lie. */
struct CraftedWav
{
    int formatTag = 1;
    int channels = 1;
    juce::uint32 sampleRate = 44100;
    int bitsPerSample = 16;
    juce::MemoryBlock samples;             // what follows the data chunk's header
    juce::int64 declaredDataLength = -1;   // -1: the size of samples
    juce::MemoryBlock chunksBeforeData;    // whole chunks, headers included
    juce::MemoryBlock chunksAfterData;

    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock out;
        juce::MemoryOutputStream s (out, false);
        const auto dataLength = declaredDataLength >= 0 ? (juce::uint32) declaredDataLength : (juce::uint32) samples.getSize();
        const auto blockAlign = channels * bitsPerSample / 8;

        s.write ("RIFF", 4);
        s.writeInt ((int) (4 + 24 + chunksBeforeData.getSize() + 8 + samples.getSize() + chunksAfterData.getSize()));
        s.write ("WAVEfmt ", 8);
        s.writeInt (16);
        s.writeShort ((short) formatTag);
        s.writeShort ((short) channels);
        s.writeInt ((int) sampleRate);
        s.writeInt ((int) sampleRate * blockAlign);
        s.writeShort ((short) blockAlign);
        s.writeShort ((short) bitsPerSample);
        s << chunksBeforeData;
        s.write ("data", 4);
        s.writeInt ((int) dataLength);
        s << samples;
        s << chunksAfterData;
        s.flush();
        return out;
    }
};

inline juce::MemoryBlock chunk (const char* id, juce::uint32 declaredLength, const juce::MemoryBlock& content)
{
    juce::MemoryBlock out;
    juce::MemoryOutputStream s (out, false);
    s.write (id, 4);
    s.writeInt ((int) declaredLength);
    s << content;
    s.flush();
    return out;
}

inline juce::MemoryBlock int16Samples (const std::vector<int>& values)
{
    juce::MemoryBlock out;
    juce::MemoryOutputStream s (out, false);

    for (auto v : values)
        s.writeShort ((short) v);

    s.flush();
    return out;
}

/** Raw 32-bit floats, as a float WAV file's data chunk holds them. */
inline juce::MemoryBlock floats (const std::vector<float>& values)
{
    juce::MemoryBlock out;
    for (auto v : values)
        out.append (&v, sizeof (float));
    return out;
}

/** A state block in the host layout around text, with the length field set to lengthField
    (default: the text's length). */
inline juce::MemoryBlock makeBlock (const juce::String& text, juce::int64 lengthField = -1)
{
    juce::MemoryBlock out;
    juce::MemoryOutputStream s (out, false);
    const auto utf8Length = text.getNumBytesAsUTF8();
    s.write ("VC2!", 4);
    s.writeInt ((int) (juce::uint32) (lengthField >= 0 ? lengthField : (juce::int64) utf8Length));
    s.write (text.toRawUTF8(), utf8Length);
    s.writeByte (0);
    s.flush();
    return out;
}

inline juce::String blockText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

inline juce::MemoryBlock stateOf (TamborixV2AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void setState (TamborixV2AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

inline juce::RangedAudioParameter& parameter (TamborixV2AudioProcessor& processor, int slot, const juce::String& key)
{
    return *processor.apvts.getParameter (tamborix::parameterId (slot, key));
}

inline void setPlainValue (TamborixV2AudioProcessor& processor, int slot, const juce::String& key, float value)
{
    auto& p = parameter (processor, slot, key);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

inline std::vector<float> allRawValues (TamborixV2AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());

    return values;
}

/** A fresh folder below the test's HOME. */
inline juce::File scratchFolder()
{
    auto folder = juce::File (juce::String (tamborixTestHome())).getChildFile ("scratch");
    folder.createDirectory();
    return folder;
}

inline juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = scratchFolder().getChildFile (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** One block of 256 samples on all 24 channels with a full-velocity hit on note, after
    preparing at 44100 Hz. */
inline juce::AudioBuffer<float> renderHit (TamborixV2AudioProcessor& processor, int note = 36)
{
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (24, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
    processor.processBlock (buffer, midi);
    return buffer;
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

/** The Ogg file with its last page's granule position set to granule, and that page's checksum
    made right again. */
inline juce::MemoryBlock withLastOggGranule (juce::MemoryBlock ogg, juce::int64 granule)
{
    auto* bytes = static_cast<juce::uint8*> (ogg.getData());
    const auto size = (int) ogg.getSize();
    int page = -1;
    for (int i = 0; i + 27 <= size; ++i)
        if (std::memcmp (bytes + i, "OggS", 4) == 0)
            page = i;

    if (page < 0)
        return ogg;
    auto* header = bytes + page;
    for (int i = 0; i < 8; ++i)
        header[6 + i] = (juce::uint8) (granule >> (8 * i));

    int length = 27 + header[26];
    for (int i = 0; i < header[26]; ++i)
        length += header[27 + i];

    std::memset (header + 22, 0, 4);
    juce::uint32 crc = 0;
    for (int i = 0; i < length; ++i)
    {
        crc ^= (juce::uint32) header[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        header[22 + i] = (juce::uint8) (crc >> (8 * i));
    return ogg;
}

inline float peak (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples());
}
} // namespace statetest
