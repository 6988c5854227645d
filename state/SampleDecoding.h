#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "SafeXml.h"
#include "engine/ParameterTable.h"

#include <optional>

/** Decoding user samples from bytes or files that nobody vouches for (host states, kit and sound
    files, files a user drops on a pad).

    An audio header can announce a length far beyond the bytes behind it, any channel count and
    any rate, and JUCE's WAV and AIFF readers allocate and loop over what metadata chunks announce
    before anyone can look. So WAV and AIFF data reaches JUCE's reader only as its format and
    sample-data chunks, after both were found within the bytes present; and every decoder's
    result is accepted only with 1 to 16 channels, a finite rate of 1000 to 768000 Hz and at most
    2^25 frames that the bytes present can hold. Floating-point data is read only as 32-bit
    floats: JUCE would read 8-, 16- or 24-bit "float" data as integer bit patterns. Anything else
    is unreadable. Every decoded value is limited to what the voices carry (limitSampleValues).

    Threads: any (the callers use the message thread); nothing is shared. */
namespace tamborix
{
constexpr int maxSampleChannels = 16;
constexpr double minSampleRate = 1000.0;
constexpr double maxSampleRate = 768000.0;
constexpr int maxSampleFrames = 1 << 25;

/** The most chunks of a WAV or AIFF file that are looked at; the format and sample-data chunks
    must be among them. Writers put a handful of chunks into a file (format, data, a few lists of
    metadata, broadcast, instrument and padding chunks), so no real file comes near this, while
    a file of millions of empty chunks is done with as soon as the first 4096 are. */
constexpr int maxContainerChunks = 4096;

/** A compressed file (FLAC, Ogg Vorbis, MP3) may hold at most this many frames per byte of file;
    digital silence in FLAC's largest blocks stays below it. Its header's length is only a claim:
    what counts, and what is kept, are the frames the decoder actually produces. */
constexpr juce::int64 maxFramesPerCompressedByte = 8192;

/** The most bytes the 16-bit WAV copy of one sample may take: a little below what restoring a host
    state or kit decodes (maxBase64Bytes, and JUCE's decoder counts the bits of that many bytes in
    an int). A file whose copy would be larger is refused when it is loaded, so that every sample
    that loads comes back after a save and a restore. */
constexpr juce::int64 maxSampleWavBytes = maxBase64Bytes - 1024 * 1024;

/** Room in a kit or state for everything but the data of its samples: the parameters, note map
    and slot metadata, slot names typed later, and whatever else a loaded document brings (a
    document that would leave too little of it loses what the program does not read, or is
    refused: keepSaveable). */
constexpr juce::int64 documentRoomBesideSamples = (juce::int64) 128 * 1024 * 1024;

/** The most text that samples of bytes in all, spread over the slots in any way, take in a
    document: JUCE's Base64 form of each sample is its byte count in decimal (at most 10 digits),
    ".", and one character for every 6 bits and one more. */
constexpr juce::int64 sampleTextBytes (juce::int64 bytes)
{
    return bytes / 3 * 4 + 4 + numSounds * 16;
}

/** The longest text of a kit or host state: the standalone program keeps its state block in its
    settings file as Base64 (four characters for three bytes) beside a few other settings, and that
    file too must be a document the reader takes (at most maxDocumentBytes). */
constexpr juce::int64 maxStateDocumentBytes = (maxDocumentBytes - 64 * 1024) / 4 * 3 - 9 - 2;

/** The most bytes the WAV copies of all slots may take together: as many as leave their text,
    beside the room for everything else, within maxStateDocumentBytes (about 480 MiB). Every way a
    sample enters the state is held to it in SampleTotal.h. */
constexpr juce::int64 maxStateSampleBytes = (maxStateDocumentBytes - documentRoomBesideSamples - sampleTextBytes (0)) / 4 * 3;

static_assert (sampleTextBytes (maxStateSampleBytes) + documentRoomBesideSamples <= maxStateDocumentBytes,
               "a kit or state that holds the sample total must be a document the reader takes");
static_assert (maxSampleWavBytes <= maxStateSampleBytes);

struct DecodedSample
{
    juce::AudioBuffer<float> buffer;  // the file's channels and length, values as decoded
    double sampleRate = 0.0;
};

/** Decodes the bytes of a WAV file (read in place, not copied); nothing when unreadable. */
std::optional<DecodedSample> decodeWavData (const void* data, size_t numBytes);

/** Decodes an audio file with JUCE's basic formats, chosen by the file's extension (".wav",
    ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".mp3"); nothing when the file is not a regular file
    (directories, devices, pipes, sockets), is unreadable, or its 16-bit WAV copy would take more
    than maxSampleWavBytes (for WAV and AIFF checked on the header before anything is decoded; a
    compressed file is counted, or read, only up to that many frames). A compressed file gives the
    frames its decoder produces, never more than its header announces for FLAC and Ogg Vorbis. */
std::optional<DecodedSample> decodeSampleFile (const juce::File& file);
} // namespace tamborix
