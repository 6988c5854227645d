#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The settings files that JUCE opens on its own: the standalone program's (its window position,
    audio setup and kept state) and the editor's. JUCE reads them with its own XML parser, which
    hangs or reads past its buffer on some texts, and the standalone program decodes the kept
    state with JUCE's Base64 decoder, which allocates whatever size the text announces. So each
    file is checked with the project's reader before JUCE opens it, and one that fails is moved
    aside (kept under a new name beside it) so the program starts with its defaults.

    Threads: any, but not while JUCE has the same file open; nothing here is shared. */
namespace tamborix
{
/** The name under which a settings file holds the standalone program's kept state (the host
    state block in JUCE's Base64 form); JUCE's standalone holder decodes it at start. */
inline constexpr const char* keptStateKey = "filterState";

/** Whether JUCE may open file as its settings: nothing is there (or a link to nothing), or a
    regular file of well-formed UTF-8 XML that the project's reader accepts, whose root is
    "PROPERTIES", that holds only elements, attributes, text and references (no processing
    instruction beyond the XML declaration, no comment, CDATA section or document type: what JUCE
    writes), whose values that JUCE would read as XML are the same kind of XML, and whose kept
    state is empty or exact Base64 of at most a host state block's size. */
bool isReadableSettingsFile (const juce::File& file);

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
