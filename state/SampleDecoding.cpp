#include "SampleDecoding.h"
#include "FileAccess.h"
#include "engine/UserSample.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <new>

namespace tamborix
{
namespace
{
using juce::int64;
using juce::uint8;
using juce::uint32;

/** A stream made of a small header followed by a region of another stream: how a WAV or AIFF
    file is shown to JUCE's reader with nothing but its format and sample-data chunks. */
class SplicedInputStream : public juce::InputStream
{
public:
    SplicedInputStream (juce::MemoryBlock headerToUse, juce::InputStream& sourceToUse, int64 regionStart, int64 regionLength)
        : header (std::move (headerToUse)), source (sourceToUse), start (regionStart), length (regionLength)
    {
    }

    int64 getTotalLength() override { return (int64) header.getSize() + length; }
    bool isExhausted() override { return position >= getTotalLength(); }
    int64 getPosition() override { return position; }

    bool setPosition (int64 newPosition) override
    {
        position = juce::jlimit ((int64) 0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<char*> (destBuffer);
        int done = 0;
        const auto headerSize = (int64) header.getSize();

        while (done < maxBytesToRead && position < getTotalLength())
        {
            const auto wanted = juce::jmin ((int64) (maxBytesToRead - done), getTotalLength() - position);
            int got = 0;

            if (position < headerSize)
            {
                got = (int) juce::jmin (wanted, headerSize - position);
                std::memcpy (dest + done, juce::addBytesToPointer (header.getData(), position), (size_t) got);
            }
            else
            {
                if (! source.setPosition (start + position - headerSize))
                    break;

                got = source.read (dest + done, (int) wanted);

                if (got <= 0)
                    break;
            }

            done += got;
            position += got;
        }

        return done;
    }

private:
    const juce::MemoryBlock header;
    juce::InputStream& source;
    const int64 start, length;
    int64 position = 0;
};

/** Where a container's format chunk and sample-data chunk lie, and the header that shows only
    them to JUCE. */
struct SplicedLayout
{
    juce::MemoryBlock header;
    int64 dataStart = -1;
    int64 dataLength = 0;
};

bool readAt (juce::InputStream& in, int64 position, void* dest, int numBytes)
{
    return in.setPosition (position) && in.read (dest, numBytes) == numBytes;
}

bool hasId (const uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }
uint32 le32 (const uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
uint32 be32 (const uint8* p) { return juce::ByteOrder::bigEndianInt (p); }
int le16 (const uint8* p) { return juce::ByteOrder::littleEndianShort (p); }
int be16 (const uint8* p) { return juce::ByteOrder::bigEndianShort (p); }

bool isReadableBitDepth (int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

/** The chunks of an IFF-style container (RIFF or FORM) from firstChunk up to end. JUCE's readers
    stop at the same end. A format or data chunk reaching past the bytes present makes the file
    unreadable; any other damaged chunk ends the walk, since nothing behind it is needed. The walk
    also ends after maxContainerChunks chunks, so a file of millions of empty chunks costs no more
    than a real one; the stream should be buffered, as the headers are read 8 bytes at a time. */
struct Chunk
{
    uint8 id[4] {};
    int64 start = 0;  // first byte of the chunk's content
    int64 length = 0;

    bool is (const char* name) const { return hasId (id, name); }
};

enum class Walk { unreadable, goOn, stop };

template <typename Visitor>
bool walkChunks (juce::InputStream& in, int64 firstChunk, int64 end, bool bigEndian, bool padToEvenLength, Visitor&& visit)
{
    const auto total = in.getTotalLength();
    end = juce::jmin (end, total);
    int visited = 0;

    for (auto position = firstChunk; position + 8 <= end && visited < maxContainerChunks; ++visited)
    {
        uint8 head[8];

        if (! readAt (in, position, head, 8))
            return true;

        Chunk chunk;
        std::memcpy (chunk.id, head, 4);
        chunk.start = position + 8;
        chunk.length = bigEndian ? be32 (head + 4) : le32 (head + 4);

        const auto fits = chunk.length <= total - chunk.start;

        switch (visit (chunk, fits))
        {
            case Walk::unreadable: return false;
            case Walk::stop:       return true;
            case Walk::goOn:       break;
        }

        position = chunk.start + chunk.length;
        position += padToEvenLength ? (chunk.length & 1) : (position & 1);
    }

    return true;
}

/** Room for a run of chunk headers in one read: the walk reads them through this much buffer. */
constexpr int chunkWalkBufferBytes = 4096;

std::optional<SplicedLayout> findWavLayout (juce::InputStream& source)
{
    juce::BufferedInputStream in (source, chunkWalkBufferBytes);
    uint8 riff[12];

    if (! readAt (in, 0, riff, 12) || ! hasId (riff + 8, "WAVE"))
        return {};

    const auto isRF64 = hasId (riff, "RF64");

    if (! isRF64 && ! hasId (riff, "RIFF"))
        return {};

    int64 end = 8 + (int64) le32 (riff + 4), firstChunk = 12, rf64DataLength = 0;

    if (isRF64)
    {
        uint8 ds64[8 + 24];

        if (! readAt (in, 12, ds64, (int) sizeof (ds64)) || ! hasId (ds64, "ds64") || le32 (ds64 + 4) < 28)
            return {};

        const auto riffSize = (int64) juce::ByteOrder::littleEndianInt64 (ds64 + 8);
        rf64DataLength = (int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);
        end = riffSize < 0 ? 0 : 8 + juce::jmin (riffSize, in.getTotalLength());
        firstChunk = 20 + le32 (ds64 + 4) + (le32 (ds64 + 4) & 1);
    }

    juce::MemoryBlock format;
    SplicedLayout layout;

    const auto ok = walkChunks (in, firstChunk, end, false, true, [&] (Chunk& chunk, bool fits)
    {
        if (chunk.is ("data"))
        {
            if (isRF64 && rf64DataLength > 0)
                chunk.length = rf64DataLength;

            if (chunk.length > in.getTotalLength() - chunk.start)
                return Walk::unreadable;

            layout.dataStart = chunk.start;
            layout.dataLength = chunk.length;
            return Walk::goOn;
        }

        if (chunk.is ("fmt "))
        {
            if (! fits || chunk.length < 16 || chunk.length > 1024)
                return Walk::unreadable;

            format.setSize ((size_t) chunk.length);
            return readAt (in, chunk.start, format.getData(), (int) chunk.length) ? Walk::goOn : Walk::unreadable;
        }

        return fits ? Walk::goOn : Walk::stop;
    });

    if (! ok || format.isEmpty() || layout.dataStart < 0)
        return {};

    const auto* fmt = static_cast<const uint8*> (format.getData());
    const auto formatTag = le16 (fmt), channels = le16 (fmt + 2), bits = le16 (fmt + 14);
    const auto rate = (int) le32 (fmt + 4);

    // Checked before JUCE sees the chunk: its reader divides by the rate for some bit depths and
    // cannot make progress on frames wider than its scratch buffer.
    if ((formatTag != 1 && formatTag != 3 && formatTag != 0xfffe)
        || channels < 1 || channels > maxSampleChannels
        || rate < (int) minSampleRate || rate > (int) maxSampleRate
        || ! isReadableBitDepth (bits)
        || layout.dataLength / (channels * bits / 8) > maxSampleFrames)
        return {};

    juce::MemoryOutputStream out (layout.header, false);
    const auto formatSize = (uint32) format.getSize();
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 8 + formatSize + (formatSize & 1) + 8 + (uint32) layout.dataLength));
    out.write ("WAVEfmt ", 8);
    out.writeInt ((int) formatSize);
    out << format;

    if ((formatSize & 1) != 0)
        out.writeByte (0);

    out.write ("data", 4);
    out.writeInt ((int) (uint32) layout.dataLength);
    out.flush();
    return layout;
}

std::optional<SplicedLayout> findAiffLayout (juce::InputStream& source)
{
    juce::BufferedInputStream in (source, chunkWalkBufferBytes);
    uint8 form[12];

    if (! readAt (in, 0, form, 12) || ! hasId (form, "FORM") || ! (hasId (form + 8, "AIFF") || hasId (form + 8, "AIFC")))
        return {};

    const auto formLength = (int) be32 (form + 4);

    if (formLength <= 0)
        return {};

    juce::MemoryBlock common;
    SplicedLayout layout;

    const auto ok = walkChunks (in, 12, 8 + (int64) formLength, true, false, [&] (Chunk& chunk, bool fits)
    {
        if (chunk.is ("SSND"))
        {
            if (! fits || chunk.length < 8)
                return Walk::unreadable;

            layout.dataStart = chunk.start;
            layout.dataLength = chunk.length;
            return Walk::goOn;
        }

        if (chunk.is ("COMM"))
        {
            if (! fits || chunk.length < 18 || chunk.length > 1024)
                return Walk::unreadable;

            common.setSize ((size_t) chunk.length);
            return readAt (in, chunk.start, common.getData(), (int) chunk.length) ? Walk::goOn : Walk::unreadable;
        }

        return fits ? Walk::goOn : Walk::stop;
    });

    if (! ok || common.isEmpty() || layout.dataStart < 0)
        return {};

    const auto* comm = static_cast<const uint8*> (common.getData());
    const auto channels = be16 (comm), bits = be16 (comm + 6);

    if (channels < 1 || channels > maxSampleChannels || ! isReadableBitDepth (bits))
        return {};

    juce::MemoryOutputStream out (layout.header, false);
    const auto commonSize = (uint32) common.getSize();
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + 8 + commonSize + (commonSize & 1) + 8 + (uint32) layout.dataLength));
    out.write (form + 8, 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian ((int) commonSize);
    out << common;

    if ((commonSize & 1) != 0)
        out.writeByte (0);

    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (uint32) layout.dataLength);
    out.flush();
    return layout;
}

/** Room for the header of a 16-bit WAV copy, whatever the channel count. */
constexpr int64 wavHeaderAllowance = 1024;

bool hasAcceptableLayout (const juce::AudioFormatReader& reader)
{
    return reader.numChannels >= 1 && reader.numChannels <= (unsigned int) maxSampleChannels
           && std::isfinite (reader.sampleRate)
           && reader.sampleRate >= minSampleRate && reader.sampleRate <= maxSampleRate;
}

bool isAcceptable (const juce::AudioFormatReader& reader, int64 framesTheBytesCanHold)
{
    return hasAcceptableLayout (reader)
           && reader.lengthInSamples >= 0 && reader.lengthInSamples <= maxSampleFrames
           && reader.lengthInSamples <= framesTheBytesCanHold;
}

std::optional<DecodedSample> readWhole (juce::AudioFormatReader& reader)
{
    try
    {
        DecodedSample result { juce::AudioBuffer<float> ((int) reader.numChannels, (int) reader.lengthInSamples),
                               reader.sampleRate };
        result.buffer.clear();

        if (! reader.read (&result.buffer, 0, result.buffer.getNumSamples(), 0, true, true))
            return {};

        limitSampleValues (result.buffer);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

/** The most frames whose 16-bit WAV copy can travel in a host state or kit. */
int64 framesThatFitInState (unsigned int numChannels)
{
    return (maxSampleWavBytes - wavHeaderAllowance) / (2 * (int64) juce::jmax (1u, numChannels));
}

/** Whether the 16-bit WAV copy of what reader holds can travel in a host state or kit. */
bool copyFitsInState (const juce::AudioFormatReader& reader)
{
    return reader.lengthInSamples <= framesThatFitInState (reader.numChannels);
}

/** What a compressed file's header announces is only a claim: JUCE's FLAC and Ogg Vorbis readers
    pad with silence up to it, and its MP3 reader pads without end once the file is used up. So
    only the frames the decoder actually produces are kept, counted by the library JUCE's reader
    is built on (FLAC, Ogg Vorbis) or found by reading until JUCE's reader reports that no block
    is left (MP3). Counting and reading stop at limit frames: beyond it the file is refused, so
    neither time nor memory follows a claim. */
constexpr int64 notCountable = -1;

struct FlacCount
{
    juce::InputStream& in;
    const int64 limit;
    int64 frames = 0;
};

FLAC__StreamDecoderReadStatus flacRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto& in = static_cast<FlacCount*> (client)->in;
    const auto got = in.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
    *bytes = (size_t) juce::jmax (0, got);
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus flacSeek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    return static_cast<FlacCount*> (client)->in.setPosition ((int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                             : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus flacTell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    *offset = (FLAC__uint64) static_cast<FlacCount*> (client)->in.getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    *length = (FLAC__uint64) static_cast<FlacCount*> (client)->in.getTotalLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacEof (const FLAC__StreamDecoder*, void* client)
{
    return static_cast<FlacCount*> (client)->in.isExhausted();
}

FLAC__StreamDecoderWriteStatus flacWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* client)
{
    auto& count = *static_cast<FlacCount*> (client);
    count.frames += frame->header.blocksize;
    return count.frames > count.limit ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

int64 countFlacFrames (juce::InputStream& in, int64 limit)
{
    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return notCountable;

    FlacCount count { in, limit };
    auto ok = FLAC__stream_decoder_init_stream (decoder, flacRead, flacSeek, flacTell, flacLength, flacEof, flacWrite,
                                                nullptr, flacError, &count)
              == FLAC__STREAM_DECODER_INIT_STATUS_OK;

    ok = ok && FLAC__stream_decoder_process_until_end_of_stream (decoder) && count.frames <= limit;
    FLAC__stream_decoder_delete (decoder);
    return ok ? count.frames : notCountable;
}

size_t oggRead (void* dest, size_t size, size_t count, void* source)
{
    const auto wanted = (int) juce::jmin (size * count, (size_t) 1 << 20);
    return size == 0 ? 0 : (size_t) juce::jmax (0, static_cast<juce::InputStream*> (source)->read (dest, wanted)) / size;
}

int oggSeek (void* source, ogg_int64_t offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*> (source);
    const auto base = whence == SEEK_CUR ? in.getPosition() : whence == SEEK_END ? in.getTotalLength() : 0;
    return in.setPosition (base + offset) ? 0 : -1;
}

long oggTell (void* source)
{
    return (long) static_cast<juce::InputStream*> (source)->getPosition();
}

/** Whether the last page of the logical stream serial, among the pages that end the stream, gives
    a negative end (granule position). The decoder reads such an end as a length of nothing and
    hands out no frames at all, though the file holds audio: that file is damaged, not empty. The
    stream's position is left as it was. */
bool endsBeforeItsStart (juce::InputStream& in, long serial)
{
    constexpr int64 largestPage = 27 + 255 + 255 * 255;
    const auto resumeAt = in.getPosition();
    const auto total = in.getTotalLength();
    const auto tailStart = juce::jmax ((int64) 0, total - 2 * largestPage);

    ogg_sync_state sync;
    ogg_sync_init (&sync);
    const auto tailLength = (long) (total - tailStart);
    auto* tail = ogg_sync_buffer (&sync, tailLength);
    auto negative = false;

    if (tail != nullptr && in.setPosition (tailStart) && in.read (tail, (int) tailLength) == (int) tailLength)
    {
        ogg_sync_wrote (&sync, tailLength);
        ogg_page page;

        for (long step; (step = ogg_sync_pageseek (&sync, &page)) != 0;)
            if (step > 0 && ogg_page_serialno (&page) == serial)
                negative = ogg_page_granulepos (&page) < 0;
    }

    ogg_sync_clear (&sync);
    in.setPosition (resumeAt);
    return negative;
}

int64 countOggFrames (juce::InputStream& in, int64 limit)
{
    OggVorbis_File file;

    if (ov_open_callbacks (&in, &file, nullptr, 0, { oggRead, oggSeek, nullptr, oggTell }) != 0)
        return notCountable;

    if (endsBeforeItsStart (in, ov_serialnumber (&file, (int) ov_streams (&file) - 1)))
    {
        ov_clear (&file);
        return notCountable;
    }

    int64 frames = 0;

    // JUCE's reader stops at the first call that gives nothing, a hole in the stream included.
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const auto got = ov_read_float (&file, &pcm, 4096, &section);

        if (got <= 0)
            break;

        frames += got;

        if (frames > limit)
            break;
    }

    ov_clear (&file);
    return frames <= limit ? frames : notCountable;
}

bool isDigitalSilence (const juce::AudioBuffer<float>& buffer, int start, int numFrames)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < start + numFrames; ++i)
            if (buffer.getSample (channel, i) != 0.0f)
                return false;

    return true;
}

/** JUCE's MP3 reader answers false once no frame is left, after handing out one block of 1152
    frames of silence for the frame it could not complete. So the frames are read in steps that
    divide every MPEG block (384, 576 and 1152 frames) until the reader answers false, and a
    last 1152 frames of digital silence are dropped: at worst that is silence the file itself
    ends with. */
std::optional<DecodedSample> readMp3UntilTheEnd (juce::AudioFormatReader& reader, int64 limit)
{
    constexpr int step = 192, filler = 1152;

    try
    {
        DecodedSample result { juce::AudioBuffer<float> ((int) reader.numChannels, step), reader.sampleRate };
        int frames = 0;

        for (;;)
        {
            if (frames + step > result.buffer.getNumSamples())
                result.buffer.setSize ((int) reader.numChannels, (int) juce::jmin ((int64) frames * 2 + step, limit + filler + step), true);

            if (! reader.read (&result.buffer, frames, step, frames, true, true))
                break;

            frames += step;

            if (frames > limit + filler)
                return {};
        }

        if (frames >= filler && isDigitalSilence (result.buffer, frames - filler, filler))
            frames -= filler;

        if (frames > limit)
            return {};

        result.buffer.setSize ((int) reader.numChannels, frames, true);
        limitSampleValues (result.buffer);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

std::optional<DecodedSample> decodeMp3 (juce::AudioFormat& format, const juce::File& file, int64 fileSize)
{
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr || ! hasAcceptableLayout (*reader))
        return {};

    return readMp3UntilTheEnd (*reader, juce::jmin ((int64) maxSampleFrames, fileSize * maxFramesPerCompressedByte,
                                                    framesThatFitInState (reader->numChannels)));
}

/** FLAC and Ogg Vorbis: counted before JUCE's reader is made, since JUCE's FLAC reader decodes a
    whole file without a length in its header just to learn it. */
std::optional<DecodedSample> decodeCounted (juce::AudioFormat& format, const juce::File& file, int64 fileSize)
{
    const auto limit = juce::jmin ((int64) maxSampleFrames, fileSize * maxFramesPerCompressedByte);
    const auto isFlac = dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr;
    const auto isOgg = dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr;

    juce::FileInputStream counted (file);

    if (! counted.openedOk() || ! (isFlac || isOgg))
        return {};

    const auto produced = isFlac ? countFlacFrames (counted, limit) : countOggFrames (counted, limit);

    if (produced == notCountable)
        return {};

    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr || ! hasAcceptableLayout (*reader))
        return {};

    reader->lengthInSamples = juce::jlimit ((int64) 0, produced, reader->lengthInSamples);

    if (! copyFitsInState (*reader))
        return {};

    return readWhole (*reader);
}

enum class Purpose { restore, load };

/** Decodes a WAV or AIFF container from source, showing JUCE only its two essential chunks. */
std::optional<DecodedSample> decodePcmContainer (juce::AudioFormat& format, juce::InputStream& source,
                                                 const std::optional<SplicedLayout>& layout, Purpose purpose)
{
    if (! layout.has_value())
        return {};

    auto spliced = std::make_unique<SplicedInputStream> (layout->header, source, layout->dataStart, layout->dataLength);
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (spliced.release(), true));

    if (reader == nullptr || ! isReadableBitDepth ((int) reader->bitsPerSample)
        || (reader->usesFloatingPointData && reader->bitsPerSample != 32))
        return {};

    const auto bytesPerFrame = (int64) reader->numChannels * reader->bitsPerSample / 8;

    if (bytesPerFrame <= 0 || ! isAcceptable (*reader, layout->dataLength / bytesPerFrame)
        || (purpose == Purpose::load && ! copyFitsInState (*reader)))
        return {};

    return readWhole (*reader);
}
} // namespace

std::optional<DecodedSample> decodeWavData (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    juce::MemoryInputStream source (data, numBytes, false);
    juce::WavAudioFormat wav;
    return decodePcmContainer (wav, source, findWavLayout (source), Purpose::restore);
}

std::optional<DecodedSample> decodeSampleFile (const juce::File& file)
{
    if (! tamborix::isRegularFile (file))
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return {};

    juce::FileInputStream source (file);

    if (! source.openedOk())
        return {};

    if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
        return decodePcmContainer (*format, source, findWavLayout (source), Purpose::load);

    if (dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
        return decodePcmContainer (*format, source, findAiffLayout (source), Purpose::load);

    if (dynamic_cast<juce::MP3AudioFormat*> (format) != nullptr)
        return decodeMp3 (*format, file, source.getTotalLength());

    return decodeCounted (*format, file, source.getTotalLength());
}
} // namespace tamborix
