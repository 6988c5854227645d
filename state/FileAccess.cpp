/*
 * Wraps POSIX calls so that every look at a path, every new file and every read or append acts on
 * what the path is at that moment. stat and lstat tell a link from what it ends at, O_EXCL and
 * O_NOFOLLOW refuse anything already in a name's place, and every loop over read or write retries
 * EINTR and handles short counts. replaceFileWith writes through a buffered descriptor stream into
 * a hidden temporary file, fsyncs it and renames it over the target. FoldersForFile remembers the
 * folders it made so its destructor can remove them after a failed save. RegularFileInput fixes
 * the size when the file is opened, and readRegularFile reads exactly that many bytes.
 */
#include "FileAccess.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamborix
{
namespace
{
// True when the path exists and its file type bits equal type; with followLinks false, lstat
// reports a link as a link, so a link to a regular file fails an S_IFREG check.
bool statIs (const juce::File& file, bool followLinks, mode_t type)
{
    struct stat info {};
    const auto* path = file.getFullPathName().toRawUTF8();
    const auto result = followLinks ? ::stat (path, &info) : ::lstat (path, &info);
    return result == 0 && (info.st_mode & S_IFMT) == type;
}

/** Closes a descriptor when it goes out of scope. */
struct Descriptor
{
    explicit Descriptor (int fdToUse) : fd (fdToUse) {}
    ~Descriptor() { if (fd >= 0) ::close (fd); }

    const int fd;

    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};
} // namespace

bool isRegularFile (const juce::File& file) { return statIs (file, true, S_IFREG); }
bool isPlainFile (const juce::File& file) { return statIs (file, false, S_IFREG); }
bool isPlainFolder (const juce::File& folder) { return statIs (folder, false, S_IFDIR); }

bool somethingExistsAt (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

namespace
{
// O_CREAT with O_EXCL fails with EEXIST when anything is at the path, a dangling link included,
// and O_NOFOLLOW adds that no link is followed; the result is the descriptor, or -1 with errno
// set.
int openNewFile (const juce::File& file)
{
    return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

/** Writes to a descriptor through a buffer, every byte or a failure: a short write (a disk that
    fills up) counts as one, where JUCE's file stream takes it for success. */
class DescriptorOutputStream : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int fdToUse) : fd (fdToUse) { buffer.reserve (bufferBytes); }

    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);
        // Counts bytes accepted, not bytes on disk, so getPosition runs ahead of the file until a
        // flush.
        position += (juce::int64) numBytes;

        // A write that would overflow the buffer flushes it first, and one at least as large as
        // the buffer then goes straight to the descriptor: with 100 bytes buffered, a 70000-byte
        // write sends those 100, then all 70000 directly.
        if (buffer.size() + numBytes > bufferBytes)
        {
            flushBuffer();

            if (numBytes >= bufferBytes)
                return writeAll (bytes, numBytes);
        }

        buffer.insert (buffer.end(), bytes, bytes + numBytes);
        // Returns ok, so a failure from an earlier flush is still reported by later writes.
        return ok;
    }

    void flush() override { flushBuffer(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    /** Everything written reached the file and the disk. */
    bool finish()
    {
        flushBuffer();
        // The fsync puts the bytes on disk before replaceFileWith renames the file over its
        // target.
        return ok && ::fsync (fd) == 0;
    }

private:
    static constexpr size_t bufferBytes = 1 << 16;

    void flushBuffer()
    {
        writeAll (buffer.data(), buffer.size());
        buffer.clear();
    }

    bool writeAll (const char* bytes, size_t numBytes)
    {
        // Once ok is false nothing more is written; a count of zero, or an error other than EINTR,
        // ends the loop, so a full disk cannot make it spin.
        while (ok && numBytes > 0)
        {
            const auto done = ::write (fd, bytes, numBytes);

            if (done < 0 && errno == EINTR)
                continue;

            if (done <= 0)
                ok = false;
            else
            {
                bytes += done;
                numBytes -= (size_t) done;
            }
        }

        return ok;
    }

    const int fd;
    std::vector<char> buffer;
    juce::int64 position = 0;
    bool ok = true;
};
} // namespace

NewFile createNewFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return NewFile::failed;

    const Descriptor created (openNewFile (file));

    if (created.fd >= 0)
        return NewFile::created;

    // errno is read in the return expression, before the Descriptor's destructor closes anything.
    return errno == EEXIST ? NewFile::alreadyThere : NewFile::failed;
}

bool replaceFileWith (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    const auto folder = target.getParentDirectory();

    // The root is its own parent and has no folder to hold a temporary file, so it is refused.
    if (target.getFullPathName().isEmpty() || folder == target)
        return false;

    // Hidden and without ".xml": the catalogue and the folder tidying pass it by. The process and
    // a counter make a name no other save is using; one left by a crash is stepped over.
    static std::atomic<juce::uint32> counter { 0 };
    juce::File temporary;
    int fd = -1;

    // Up to 100 names are tried; only EEXIST moves on to the next counter value, and any other
    // error ends the save at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile (".save-" + juce::String::toHexString ((int) ::getpid()) + "-"
                                         + juce::String::toHexString ((int) counter++) + ".tmp");
        fd = openNewFile (temporary);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    auto written = false;

    {
        // fd is closed when this block ends, after finish has flushed and synced it and before the
        // rename.
        const Descriptor out (fd);
        DescriptorOutputStream stream (fd);
        written = write (stream) && stream.finish();
    }

    // The temporary file sits in target's own folder, so rename swaps it in as one step and a
    // reader sees the old file or the new one, never part of either.
    if (written && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink (temporary.getFullPathName().toRawUTF8());
    return false;
}

FoldersForFile::~FoldersForFile()
{
    // Deepest first, because rmdir only removes an empty folder: a folder that still holds
    // something is left in place.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        ::rmdir (folder->getFullPathName().toRawUTF8());
}

bool FoldersForFile::create (const juce::File& file)
{
    std::vector<juce::File> missing;

    // The walk stops at the first path where something exists; a dangling link there stops it too,
    // and the mkdir below that link then fails.
    for (auto folder = file.getParentDirectory(); ! somethingExistsAt (folder); folder = folder.getParentDirectory())
    {
        if (folder == folder.getParentDirectory())
            return false;

        missing.push_back (folder);
    }

    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder)
    {
        // EEXIST means another process made the folder meanwhile; it is not recorded, so the
        // destructor never removes it.
        if (::mkdir (folder->getFullPathName().toRawUTF8(), 0777) == 0)
            made.push_back (*folder);
        else if (errno != EEXIST)
            return false;
    }

    return true;
}

RegularFileInput::RegularFileInput (const juce::File& file, juce::int64 maxBytes)
{
    if (file.getFullPathName().isEmpty())
        return;

    // O_NONBLOCK: opening a pipe without a writer would otherwise wait forever. A regular file
    // ignores the flag.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};

    // fstat examines the descriptor that was opened, so a pipe or device swapped in at the path is
    // refused, and the size found here bounds every later read.
    if (fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0
        && (juce::int64) info.st_size <= maxBytes)
    {
        size = (juce::int64) info.st_size;
        return;
    }

    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

RegularFileInput::~RegularFileInput()
{
    if (fd >= 0)
        ::close (fd);
}

juce::int64 RegularFileInput::read (void* dest, size_t numBytes)
{
    if (fd < 0)
        return -1;

    // Capped at the size fixed at open, so a file that grows is read only up to that size, and a
    // read at that size returns 0.
    numBytes = (size_t) juce::jmin ((juce::int64) numBytes, size - position);

    if (numBytes == 0)
        return 0;

    for (;;)
    {
        const auto got = ::read (fd, dest, numBytes);

        if (got < 0 && errno == EINTR)
            continue;

        // A file cut short while it is read fails rather than ending early.
        if (got <= 0)
        {
            ::close (fd);
            fd = -1;
            return -1;
        }

        position += got;
        return got;
    }
}

bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& dest)
{
    dest.reset();
    RegularFileInput in (file, maxBytes);

    if (! in.openedOk())
        return false;

    // A size of zero skips the loop and returns true with dest empty.
    dest.setSize ((size_t) in.getSize());

    for (size_t done = 0; done < dest.getSize();)
    {
        const auto got = in.read (static_cast<char*> (dest.getData()) + done, dest.getSize() - done);

        // A failure or an early end empties dest, so a caller never keeps part of a file.
        if (got <= 0)
        {
            dest.reset();
            return false;
        }

        done += (size_t) got;
    }

    return true;
}

bool appendToRegularFile (const juce::File& file, const void* data, size_t numBytes)
{
    if (file.getFullPathName().isEmpty())
        return false;

    // O_NOFOLLOW: a link in the file's place is refused, not written through. O_NONBLOCK: a pipe
    // without a reader refuses at once instead of waiting for one; O_NOCTTY: a terminal never
    // becomes ours.
    const Descriptor out (::open (file.getFullPathName().toRawUTF8(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    struct stat info {};

    // The type is checked with fstat on the opened descriptor, not with stat before the open.
    if (out.fd < 0 || ::fstat (out.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    for (size_t done = 0; done < numBytes;)
    {
        const auto written = ::write (out.fd, static_cast<const char*> (data) + done, numBytes - done);

        if (written < 0 && errno == EINTR)
            continue;

        // A failed write returns false, but bytes already appended stay in the file.
        if (written <= 0)
            return false;

        done += (size_t) written;
    }

    return true;
}
} // namespace tamborix
