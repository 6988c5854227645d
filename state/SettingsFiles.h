#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <utility>
#include <vector>

/** The settings files that JUCE opens on its own: the standalone program's (its window position,
    audio setup and kept state) and the editor's. JUCE reads them with its own XML parser, which
    hangs or reads past its buffer on some texts, and the standalone program decodes the kept
    state with JUCE's Base64 decoder, which allocates whatever size the text announces. So each
    file is checked before JUCE opens it, and one that fails is moved aside (kept under a new name
    beside it) so the program starts with its defaults.

    The check passes only what JUCE's own PropertiesFile writes: the file must be, byte for byte,
    what JUCE's writer puts out for the names and values the check reads from it, so JUCE's reader
    only ever meets text of its own writer's making and reads from it the very names and values
    that were judged. Every character outside plain ASCII is then one of the writer's character
    references, so no byte sequence can stand for a character in a way the check and JUCE decode
    differently. One pass over the raw bytes, with no tree and no copy of a long value.

    Threads: any, but not while JUCE has the same file open; nothing here is shared. */
namespace tamborix
{
/** The name under which a settings file holds the standalone program's kept state (the host
    state block in JUCE's Base64 form); JUCE's standalone holder decodes it at start. */
inline constexpr const char* keptStateKey = "filterState";

/** How much a settings file may hold beside its kept state. JUCE reads some things in time that
    grows with the square of their size: its XML reader copies a whole text again for every run of
    plain characters and every character reference that it appends, its property set looks each
    name up among all the names before it, and its device manager parses a channel mask one digit
    at a time over the whole number. So each is bounded here, by what JUCE writes for this program
    with ample room, and small enough that JUCE reads the worst file they let pass (every value at
    its limit, dense with references) in about a twentieth of a second
    (bench/state/SettingsCheckBench):
    - a text JUCE reads as one string (a "val", or an attribute in a value written as XML), in the
      file's bytes: the longest is a state file's path, at most 4,095 bytes (PATH_MAX less its
      zero), each written as at most six ("&quot;", "&#127;"): 24,570 bytes;
    - a value: the longest is the audio setup, which keeps every MIDI input ever enabled; 512
      inputs whose names are at ALSA's longest (63 bytes), every character written as a
      six-byte reference, take about 230 KB, and a setup as JUCE writes it is rarely 2 KB;
    - all the file but the kept state: the audio setup and a path at their limits, with room;
    - the values: the standalone program writes six, the editor none;
    - a channel mask ("audioDeviceInChans", "audioDeviceOutChans"): one digit a channel, and
      JUCE opens at most 256 channels of an ALSA device;
    - a name: the program's are short identifiers. */
inline constexpr juce::int64 maxSettingsTextBytes = 32 * 1024;
inline constexpr juce::int64 maxSettingsValueBytes = 256 * 1024;
inline constexpr juce::int64 maxSettingsBytesBesideKeptState = 512 * 1024;
inline constexpr int maxSettingsValues = 64;
inline constexpr juce::int64 maxChannelMaskBytes = 1024;
inline constexpr juce::int64 maxSettingsNameBytes = 1024;

/** Whether JUCE may open file as its settings: nothing is there (or a link to nothing), or a
    regular file that is exactly what JUCE's PropertiesFile writes (its declaration, layout,
    line breaks and character escapes) for a "PROPERTIES" root whose "VALUE" elements each hold a
    name and either a "val" attribute or one element without text, where
    - the names are plain ASCII, none the same as another in any case;
    - no more values, and no longer names, texts, values or channel masks, than the limits
      above allow;
    - no "val" is text that JUCE would read as XML (starting with '<' after any blank);
    - the kept state is empty or exact Base64 of at most a host state block's size;
    - there are no more elements, attributes or levels than the project's XML reader takes.
    Nothing else passes: a byte order mark, another layout, a comment or processing
    instruction, bytes outside ASCII, a reference JUCE's writer would not have written. */
bool isReadableSettingsFile (const juce::File& file);

/** The names and values that JUCE's PropertiesFile reads from file, in the file's order, when
    isReadableSettingsFile passes it (none when nothing is there); nothing when it fails. The same
    pass as isReadableSettingsFile, keeping a copy of every value: for tests and the fuzzer. */
std::optional<std::vector<std::pair<juce::String, juce::String>>> readSettingsValues (const juce::File& file);

/** Whether value is exactly what juce::MemoryBlock::toBase64Encoding writes for at most maxBytes
    bytes: the byte count in decimal, ".", and as many characters of JUCE's alphabet as those
    bytes need, no more, no fewer. */
bool isExactBase64 (const juce::String& value, juce::int64 maxBytes);

/** Checks the user's and the common settings file that options name, as JUCE's
    ApplicationProperties opens them, and moves each that fails aside: renamed to its name plus
    ".unreadable" (then "-2", "-3" ... so an earlier one is never replaced), with a line in the
    debug log. Returns false when a file that fails could not be moved aside, so JUCE must not
    open it. Call before JUCE opens the files. */
bool setAsideUnreadableSettings (juce::PropertiesFile::Options options);

/** The settings of JUCE's standalone program wrapper, as it sets them itself. */
juce::PropertiesFile::Options standaloneSettingsOptions();
} // namespace tamborix
