#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>

/** Reading XML that comes from outside the program (host state blocks, kit and sound files), and
    keeping what the program writes from it readable.

    Outside text is parsed by expat, never by JUCE's XmlDocument: JUCE's parser reads comments,
    processing instructions and references in ways that can hang, recurse without bound or read
    past its buffer on hostile text, and no check placed in front of it can read the text exactly
    as it does. The juce::XmlElement tree is built from expat's callbacks within the limits below.
    No document type declaration is accepted, so no entity beyond XML's own five and character
    references is ever expanded and nothing outside the text is ever loaded.

    Threads: any; nothing here is shared. */
namespace tamborix
{
/** Largest byte count a "base64:" attribute may announce: 25 minutes of stereo 16-bit audio at
    44.1 kHz, far beyond any drum sample. */
constexpr juce::int64 maxBase64Bytes = (juce::int64) 256 * 1024 * 1024;

/** At most this many elements open inside one another; our documents nest three deep. */
constexpr int maxNestingDepth = 128;

/** The most text expat takes in one XML_Parse call: built with XML_CONTEXT_BYTES (as Debian's
    2.5 is), it copies the text into a buffer that doubles from 1 KiB within an int, so 2^30 bytes
    is the largest it holds, and more fails as "out of memory". */
constexpr juce::int64 maxParseCallBytes = (juce::int64) 1 << 30;

/** Largest document text read: the reader hands expat the whole text in one call (given in
    pieces, expat 2.5 parses a long attribute value again from its start at every call, which
    takes time that grows with the square of its length). Saves write less, at most
    maxStateDocumentBytes, so that the standalone program's settings file, which holds its state
    once more in Base64, is read too. */
constexpr juce::int64 maxDocumentBytes = maxParseCallBytes;

/** At most this many elements, and this many attributes, in one whole document. JUCE's identifier
    pool and attribute lists take time that grows with the square of their size (60000 unique
    attribute names take seconds); our documents hold about 500 elements and 1000 attributes. */
constexpr int maxElementCount = 4096;
constexpr int maxAttributeCount = 4096;

/** The document element of text, or nullptr when the text is not a well-formed document within
    the limits above.
    - Read as UTF-8 up to its first zero byte, as JUCE reads a string. Bytes that are not
      well-formed UTF-8, and characters XML does not allow (most control characters, U+FFFE,
      U+FFFF), whether raw or as character references, become U+FFFD. A leading byte order mark
      and leading white space are skipped.
    - Refused: a document type declaration, an entity other than XML's five, more elements or
      attributes or deeper nesting than the limits.
    - Nothing after the document element is read.
    - Text as JUCE's parser gives it: the text between two tags (CDATA included) becomes a text
      element when it holds anything but white space.
    - Every "base64:" attribute whose byte count is not a plain non-negative decimal, exceeds what
      its characters can hold, or exceeds maxBase64Bytes is removed, so the value it stood for
      reads as missing. Of "data" and "base64:data" on one element only the first is kept: both
      set the same property, and a ValueTree reads the first while writing back the last. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

/** The same for the bytes of a file: UTF-8, or UTF-16 with a byte order mark. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes);

/** Reads a block in the layout of juce::AudioProcessor::copyXmlToBinary ("VC2!", a 32-bit
    little-endian text length, the UTF-8 text, a zero byte) with the same acceptance rules as
    juce::AudioProcessor::getXmlFromBinary (more than 8 bytes, the magic, a length field above 0
    read as signed, the text cut to the bytes present), and parses the text with
    parseUntrustedXml. */
std::unique_ptr<juce::XmlElement> getXmlFromStateBlock (const void* data, int sizeInBytes);

/** Whether ValueTree::fromXml may decode this "base64:" attribute value into bytes: a plain
    decimal byte count, at most maxBase64Bytes, that the characters after its "." can fill. JUCE
    allocates the count before it reads a character. */
bool isSafeBase64Value (const juce::String& value);

/** Makes a document that is about to become the parameter state hold one of everything its
    readers and writers find by name, so that what plays is what a later save writes: the first
    "Samples", "MidiMapping" and "SoundMetadata" child of root (by exact name; a child whose name
    differs from one of these only in case goes too) and the first "PARAM" of each "id" (the ones
    that are read), and in "Samples" nothing but the node of each slot that tree::findSampleNode
    takes (StateTree.h). */
void keepOneOfEachSection (juce::XmlElement& root);

/** What a document that is about to become the parameter state (a host state, a kit) goes
    through: keepOneOfEachSection, removeNonFiniteParameterValues, then keepSaveable. False when
    the document must not become the state. */
bool prepareParameterState (juce::XmlElement& root);

/** True for a value that a float parameter can hold: finite, and finite once narrowed. */
bool isFiniteFloat (double value);

/** Removes the "value" attribute of every child of root whose value, read as a float the way
    the parameter state reads it, is not finite ("nan", "inf", "1e999"): the parameter that child
    stands for then takes its default instead of poisoning the audio path. */
void removeNonFiniteParameterValues (juce::XmlElement& root);

/** Whatever becomes the state must come back from its own save: the parameter state adds the
    parameters a document lacks, every save adds the note map, the slot metadata and the root's
    "type", and samples and the editor's size may be added later, so a document that the reader
    just accepted could otherwise be saved as one it refuses. When the most a save of root could
    hold exceeds the reader's limits, everything the program does not read is dropped (other root
    attributes and children, other attributes and children of the parameters and samples); false
    when even that is too much (slot names of hundreds of megabytes). */
bool keepSaveable (juce::XmlElement& root);

/** Drops from root everything the program does not read (see keepSaveable). */
void dropUnreadContent (juce::XmlElement& root);

/** Whether a new instance reads document back whole: within the reader's element, attribute and
    depth limits, no property set twice on one element, and every "base64:" attribute
    decodable. The byte size is looked at where the text is written. */
bool isReadableBack (const juce::XmlElement& document);

/** Writes document as a kit or sound file (JUCE's default text format, through a temporary file
    that then replaces file, see replaceFileWith) only when a new instance reads it back whole;
    false, with any old file left in place, when it would not or the write fails. The file's
    folder must exist. */
bool writeReadableDocument (const juce::XmlElement& document, const juce::File& file);
} // namespace tamborix
