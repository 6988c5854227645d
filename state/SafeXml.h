#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>

/** Parsing XML that comes from outside the program (host state blocks, kit and sound files).

    JUCE's parser trusts its input more than a host or a downloaded preset deserves: a processing
    instruction followed by text inside an element makes it loop forever, a document type
    declaration feeds entity definitions to expansion code that was never meant for hostile text,
    deep nesting recurses without limit, and ValueTree::fromXml allocates whatever byte count a
    "base64:" attribute names before looking at its characters. These functions refuse or repair
    such text before any of that can happen, so everything that follows works on a tree JUCE
    handles in bounded time and memory.

    Threads: any; nothing here is shared. */
namespace tamborix
{
/** Largest byte count a "base64:" attribute may announce: 25 minutes of stereo 16-bit audio at
    44.1 kHz, far beyond any drum sample. */
constexpr juce::int64 maxBase64Bytes = (juce::int64) 256 * 1024 * 1024;

/** At most this many elements open inside one another. Bounds the parser's recursion; our
    documents nest three deep. */
constexpr int maxNestingDepth = 128;

/** Largest document text read from a file: what a juce::String, and with it a host state block,
    can hold. Loading a user sample keeps every kit and state below it (see maxStateSampleBytes). */
constexpr juce::int64 maxDocumentBytes = std::numeric_limits<int>::max();

/** At most this many tags (start tags, end tags and comments each count) and attributes each.
    JUCE's identifier pool and attribute lists take time that grows with the square of their size
    (60000 unique attribute names take seconds); our documents hold about 500 elements and 1000
    attributes. */
constexpr int maxMarkupCount = 4096;

/** The document element of text, or nullptr when the text is unparseable or could make the
    parser misbehave. Bytes of the text that are not well-formed UTF-8 are first replaced by
    U+FFFD (JUCE's string walking over such bytes can step past the end or see an overlong "<").
    Refused: "<?" anywhere but an XML declaration at the very start, a document type
    declaration, more markup or deeper nesting than the limits above, and markup that JUCE could
    read otherwise than this check does (a "<" inside a tag or an attribute value, a character
    reference that is not well-formed, an entity other than XML's five). Every "base64:" attribute (anywhere in the
    tree) whose byte count is not a plain non-negative decimal, exceeds what its characters can
    hold, or exceeds maxBase64Bytes is removed, so the value it stood for reads as missing.
    An attribute that an element repeats is kept once, its first occurrence ("data" and
    "base64:data" count as one): that is the one every reader looks at. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

/** Reads a block in the layout of juce::AudioProcessor::copyXmlToBinary ("VC2!", a 32-bit
    little-endian text length, the UTF-8 text, a zero byte) with the same acceptance rules as
    juce::AudioProcessor::getXmlFromBinary (more than 8 bytes, the magic, a length field above 0
    read as signed, the text cut to the bytes present), and parses the text with
    parseUntrustedXml. */
std::unique_ptr<juce::XmlElement> getXmlFromStateBlock (const void* data, int sizeInBytes);

/** Makes a document that is about to become the parameter state hold one of everything its
    readers and writers find by name, so that what plays is what a later save writes: the first
    "Samples", "MidiMapping" and "SoundMetadata" child of root and the first "PARAM" of each "id"
    (the ones that are read), and in "Samples" one "Sample" per slot, the last that holds data
    (the one whose sample plays), or the last of the slot when none does. */
void keepOneOfEachSection (juce::XmlElement& root);

/** What a document that is about to become the parameter state (a host state, a kit) goes
    through: keepOneOfEachSection, then removeNonFiniteParameterValues. */
void prepareParameterState (juce::XmlElement& root);

/** True for a value that a float parameter can hold: finite, and finite once narrowed. */
bool isFiniteFloat (double value);

/** Removes the "value" attribute of every child of root whose value, read as a float the way
    the parameter state reads it, is not finite ("nan", "inf", "1e999"): the parameter that child
    stands for then takes its default instead of poisoning the audio path. */
void removeNonFiniteParameterValues (juce::XmlElement& root);
} // namespace tamborix
