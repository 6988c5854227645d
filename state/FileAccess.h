#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Looking at and reading files that anybody may have put into the presets folder or handed to
    the instrument: a name can stand for a pipe that blocks whoever opens it, a device that never
    ends, or a link to somewhere else. Every check of "is this a file we may read" goes through
    here, so a guard added once protects every way in.

    Threads: any; nothing here is shared. */
namespace tamborix
{
/** A regular file, or a symbolic link that ends at one. Looked at without opening anything. */
bool isRegularFile (const juce::File& file);

/** A regular file that is not a symbolic link. */
bool isPlainFile (const juce::File& file);

/** A directory that is not a symbolic link. */
bool isPlainFolder (const juce::File& folder);

/** Anything at all at this path, a dangling link included. */
bool somethingExistsAt (const juce::File& file);

/** What createNewFile found. */
enum class NewFile { created, alreadyThere, failed };

/** Creates an empty file at this path only when nothing is there yet (not even a link), in one
    step that no other process can come between: of two that ask for the same name, one gets it
    and the other learns that it is taken. */
NewFile createNewFile (const juce::File& file);

/** Writes target whole or not at all: what write puts into the stream goes to a temporary file
    beside target, which then takes target's place in one rename. The temporary file's name is
    short and hidden, whatever target's length, so every name that fits as a file can be written;
    it is gone afterwards whatever happened. False, with target as it was, when write returns
    false or anything fails; target's folder must exist. */
bool replaceFileWith (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);

/** The folders that lead to a file, made where missing. Unless keep() is called, the folders this
    object made are removed again when it goes (deepest first, and only while they are empty), so
    a save that fails leaves the tree as it found it; folders that were there before, or that
    another process made meanwhile, always stay. */
class FoldersForFile
{
public:
    FoldersForFile() = default;
    ~FoldersForFile();

    /** Makes the missing folders above file; false when one cannot be made. */
    bool create (const juce::File& file);

    void keep() { made.clear(); }

private:
    std::vector<juce::File> made;  // in the order they were made, outermost first

    JUCE_DECLARE_NON_COPYABLE (FoldersForFile)
};

/** A regular file (or what a link to one ends at) of at most maxBytes, opened for reading. It is
    opened without blocking and checked again after opening, so a pipe or device swapped in after
    a look is never read from. Reading stops at the size the file had when it was opened, so the
    bound holds for a file that grows meanwhile. */
class RegularFileInput
{
public:
    RegularFileInput (const juce::File& file, juce::int64 maxBytes);
    ~RegularFileInput();

    /** False for anything but such a file (missing, too large, a pipe, a device, a folder). */
    bool openedOk() const { return fd >= 0; }

    /** The size the file had when it was opened. */
    juce::int64 getSize() const { return size; }

    /** Reads up to numBytes into dest: the number read, 0 at the end, or -1 when reading failed
        (then also at every later call). */
    juce::int64 read (void* dest, size_t numBytes);

private:
    int fd = -1;
    juce::int64 size = 0, position = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileInput)
};

/** Reads a regular file (see RegularFileInput) whole into dest, when it holds at most maxBytes;
    false for anything else, and dest is then empty. */
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& dest);

/** Appends the bytes to a regular file, creating it when nothing is there. The file is opened
    without following a link in its place and without blocking, and written only when what was
    opened is a regular file: a pipe, a device or a link put there is never written to (nor
    through), and the call returns at once. False when nothing was written. */
bool appendToRegularFile (const juce::File& file, const void* data, size_t numBytes);
} // namespace tamborix
