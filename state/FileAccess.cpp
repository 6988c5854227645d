#include "FileAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamborix
{
namespace
{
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

bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& dest)
{
    dest.reset();

    if (file.getFullPathName().isEmpty())
        return false;

    // O_NONBLOCK: opening a pipe without a writer would otherwise wait forever. A regular file
    // ignores the flag.
    const Descriptor in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};

    if (in.fd < 0 || ::fstat (in.fd, &info) != 0 || ! S_ISREG (info.st_mode)
        || info.st_size < 0 || (juce::int64) info.st_size > maxBytes)
        return false;

    // A file that grows while it is read is cut at the size it had, so the bound still holds.
    dest.setSize ((size_t) info.st_size);
    size_t done = 0;

    while (done < dest.getSize())
    {
        const auto got = ::read (in.fd, static_cast<char*> (dest.getData()) + done, dest.getSize() - done);

        if (got < 0 && errno == EINTR)
            continue;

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

    if (out.fd < 0 || ::fstat (out.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    for (size_t done = 0; done < numBytes;)
    {
        const auto written = ::write (out.fd, static_cast<const char*> (data) + done, numBytes - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        done += (size_t) written;
    }

    return true;
}
} // namespace tamborix
