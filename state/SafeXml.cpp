#include "SafeXml.h"
#include "state/StateTree.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tamborix
{
namespace
{
bool startsWithAt (const char* text, size_t length, size_t position, const char* prefix, bool ignoreCase)
{
    for (size_t i = 0; prefix[i] != 0; ++i)
    {
        if (position + i >= length)
            return false;

        auto a = text[position + i], b = prefix[i];

        if (ignoreCase)
        {
            a = (char) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) a);
            b = (char) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) b);
        }

        if (a != b)
            return false;
    }

    return true;
}

/** Length of the well-formed UTF-8 sequence at bytes[0] (RFC 3629: no overlong forms, no
    surrogates, nothing above U+10FFFF), or 0. */
size_t validSequenceLength (const juce::uint8* bytes, size_t available)
{
    const auto lead = bytes[0];

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    juce::uint8 low = 0x80, high = 0xbf;  // range of the first continuation byte

    if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
    else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
    else if (lead == 0xed)                 { length = 3; high = 0x9f; }
    else if (lead >= 0xe1 && lead <= 0xef) length = 3;
    else if (lead == 0xf0)                 { length = 4; low = 0x90; }
    else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
    else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
    else                                   return 0;

    if (length > available || bytes[1] < low || bytes[1] > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;

    return length;
}

/** The text up to its first zero byte, with every byte that does not start a well-formed UTF-8
    sequence replaced by U+FFFD. JUCE keeps a string's bytes as they came, and its character
    pointer then steps over the terminator of a string that ends in a lead byte, or reads an
    overlong "<" that no byte-wise check can see. */
juce::String validUtf8 (const char* data, size_t numBytes)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
    std::string repaired;
    size_t i = 0, runStart = 0;

    while (i < numBytes && bytes[i] != 0)
    {
        if (bytes[i] < 0x80)
        {
            ++i;
        }
        else if (const auto length = validSequenceLength (bytes + i, numBytes - i); length > 0)
        {
            i += length;
        }
        else
        {
            repaired.append (data + runStart, i - runStart).append ("\xef\xbf\xbd");
            runStart = ++i;
        }
    }

    if (runStart == 0)
        return juce::String::fromUTF8 (data, (int) i);

    repaired.append (data + runStart, i - runStart);
    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}

/** Walks text the way JUCE's parser will, to find how deeply its elements nest before the
    parser recurses into them. Only a strict subset of XML is walked: anything that JUCE might
    read differently (a "<" inside a tag or an attribute value, a character reference that is not
    well-formed, markup JUCE would give up on) makes the text unsafe. So no "<" is ever hidden from
    this walk in a place where JUCE would still see an element. Every character looked at is
    ASCII, and no byte of a multi-byte sequence is, so the bytes are scanned directly. */
class MarkupWalk
{
public:
    MarkupWalk (const char* textToUse, size_t lengthToUse) : text (textToUse), length (lengthToUse) {}

    bool isSafe()
    {
        // The declaration is the only processing instruction let through: one inside an element
        // followed by text makes JUCE loop forever.
        if (startsWith ("<?xml") && ! skipPast ("?>"))
            return false;

        // JUCE reads nothing after the document element.
        while (position < length && ! documentElementEnded)
        {
            if (text[position] == '&')
            {
                if (! skipReference())
                    return false;
            }
            else if (text[position] != '<')
            {
                ++position;
            }
            else if (! markup())
            {
                return false;
            }
        }

        return true;
    }

private:
    bool markup()
    {
        if (++elements > maxMarkupCount)
            return false;

        if (startsWith ("<!--"))
            return skipPast ("-->");

        if (startsWith ("<![CDATA["))
            return skipPast ("]]>");

        // Processing instructions, and document type declarations, whose entities JUCE's
        // expansion was never hardened for.
        if (startsWith ("<?") || startsWith ("<!"))
            return false;

        if (startsWith ("</"))
        {
            if (depth == 0)
                return false;

            documentElementEnded = --depth == 0;
            return skipPast (">");
        }

        return startTag();
    }

    bool startTag()
    {
        ++position;

        if (! skipName())
            return false;

        for (;;)
        {
            skipWhitespace();

            if (startsWith ("/>"))
            {
                position += 2;
                documentElementEnded = depth == 0;
                return true;
            }

            if (startsWith (">"))
            {
                ++position;
                return ++depth <= maxNestingDepth;
            }

            if (! skipName())
                return false;

            skipWhitespace();

            if (! startsWith ("="))
                return false;

            ++position;
            skipWhitespace();

            if (++attributes > maxMarkupCount || ! skipQuotedValue())
                return false;
        }
    }

    bool skipQuotedValue()
    {
        const auto quote = position < length ? text[position] : 0;

        if (quote != '"' && quote != '\'')
            return false;

        for (++position; position < length; )
        {
            const auto c = text[position];

            if (c == quote)
            {
                ++position;
                return true;
            }

            if (c == '<')
                return false;

            if (c == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++position;
            }
        }

        return false;
    }

    /** "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" (any case, as JUCE reads them), "&#" and up to
        12 digits, or "&#x" and up to 8 hex digits, each ending in ";". JUCE reads anything else
        past characters this walk would look at. */
    bool skipReference()
    {
        for (auto* name : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
        {
            if (startsWith (name, true))
            {
                position += std::strlen (name);
                return true;
            }
        }

        const auto hex = startsWith ("&#x", true);

        if (! hex && ! startsWith ("&#"))
            return false;

        position += hex ? 3 : 2;
        const auto digitsStart = position;

        while (position < length && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[position]) >= 0
                                         : juce::CharacterFunctions::isDigit (text[position])))
            ++position;

        const auto digits = position - digitsStart;

        if (digits == 0 || digits > (hex ? 8u : 12u) || ! startsWith (";"))
            return false;

        ++position;
        return true;
    }

    bool skipName()
    {
        const auto start = position;

        while (position < length && isNameByte ((unsigned char) text[position]))
            ++position;

        return position > start;
    }

    static bool isNameByte (unsigned char c)
    {
        // Bytes of multi-byte characters count as name characters: whatever JUCE makes of them,
        // no "<" can hide inside a tag.
        return c >= 0x80 || juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    void skipWhitespace()
    {
        while (position < length && (text[position] == ' ' || (text[position] >= 9 && text[position] <= 13)))
            ++position;
    }

    bool skipPast (const char* terminator)
    {
        const auto* found = std::strstr (text + position, terminator);

        if (found == nullptr)
            return false;

        position = (size_t) (found - text) + std::strlen (terminator);
        return true;
    }

    bool startsWith (const char* prefix, bool ignoreCase = false) const
    {
        return startsWithAt (text, length, position, prefix, ignoreCase);
    }

    const char* const text;
    const size_t length;
    size_t position = 0;
    int depth = 0, elements = 0, attributes = 0;
    bool documentElementEnded = false;
};

/** Whether JUCE's parser can be given text, which must be well-formed UTF-8. */
bool isSafeToParse (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return MarkupWalk (bytes, std::strlen (bytes)).isSafe();
}

/** Whether ValueTree::fromXml may decode this "base64:" value: "<count>.<characters>" with a
    plain decimal count that the characters can fill and that stays below the cap. JUCE allocates
    the count before it reads a character and counts every character from '+' to 'z' as 6 bits. */
bool isSafeBase64Value (const juce::String& value)
{
    auto p = value.getCharPointer();
    juce::int64 count = 0;
    int digits = 0;

    for (; ! p.isEmpty() && *p != '.'; ++p)
    {
        const auto c = *p;

        if (c < '0' || c > '9')
            return false;

        count = count * 10 + (c - '0');
        ++digits;

        if (count > maxBase64Bytes)
            return false;
    }

    if (digits == 0 || p.isEmpty())
        return false;

    juce::int64 decodedCharacters = 0;

    for (++p; ! p.isEmpty(); ++p)
        if (juce::isPositiveAndBelow ((int) *p - 43, 80))
            ++decodedCharacters;

    // JUCE counts the decoded bits in an int.
    if (decodedCharacters > std::numeric_limits<int>::max() / 6)
        return false;

    return count <= decodedCharacters * 6 / 8;
}

/** The property an attribute becomes in a ValueTree: "base64:data" and "data" both set "data". */
juce::String propertyNameOf (const juce::String& attributeName)
{
    return attributeName.startsWith ("base64:") ? attributeName.substring (7) : attributeName;
}

/** Drops, in element and below, every "base64:" attribute that is unsafe to decode and every
    attribute whose property an earlier attribute of the element already sets. A ValueTree keeps
    repeated properties and reads the first, while writing it back keeps the last. */
void tidyAttributes (juce::XmlElement& element)
{
    const auto numAttributes = element.getNumAttributes();
    juce::StringArray seen;
    std::vector<std::pair<juce::String, juce::String>> kept;

    for (int i = 0; i < numAttributes; ++i)
    {
        const auto& name = element.getAttributeName (i);
        const auto& value = element.getAttributeValue (i);

        if (name.startsWith ("base64:") && ! isSafeBase64Value (value))
            continue;

        const auto property = propertyNameOf (name);

        if (seen.contains (property))
            continue;

        seen.add (property);
        kept.emplace_back (name, value);
    }

    if ((int) kept.size() != numAttributes)
    {
        element.removeAllAttributes();

        for (const auto& [name, value] : kept)
            element.setAttribute (name, value);
    }

    for (auto* child : element.getChildIterator())
        tidyAttributes (*child);
}

bool holdsSampleData (const juce::XmlElement& sample)
{
    const auto data = sample.getStringAttribute ("base64:data");
    return data.isNotEmpty() && ! data.startsWith ("0.");
}

/** In "Samples", one "Sample" per slot: the last that holds data, else the last of the slot. */
void keepOneSamplePerSlot (juce::XmlElement& samples)
{
    std::vector<juce::XmlElement*> chosen ((size_t) numSounds, nullptr);

    for (auto* sample : samples.getChildIterator())
    {
        const auto slot = sample->getIntAttribute (tree::voiceIndexProperty);

        if (sample->hasTagName (tree::sampleType) && tree::isSlotIndex (slot))
            if (chosen[(size_t) slot] == nullptr || holdsSampleData (*sample) || ! holdsSampleData (*chosen[(size_t) slot]))
                chosen[(size_t) slot] = sample;
    }

    std::vector<juce::XmlElement*> dropped;

    for (auto* sample : samples.getChildIterator())
    {
        const auto slot = sample->getIntAttribute (tree::voiceIndexProperty);

        if (sample->hasTagName (tree::sampleType) && tree::isSlotIndex (slot) && chosen[(size_t) slot] != sample)
            dropped.push_back (sample);
    }

    for (auto* sample : dropped)
        samples.removeChildElement (sample, true);
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& untrustedText)
{
    const auto* raw = untrustedText.toRawUTF8();
    const auto text = validUtf8 (raw, std::strlen (raw));

    if (! isSafeToParse (text))
        return {};

    auto xml = juce::parseXML (text);

    if (xml != nullptr)
        tidyAttributes (*xml);

    return xml;
}

std::unique_ptr<juce::XmlElement> getXmlFromStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto numBytes = (size_t) juce::jmin (sizeInBytes - 8, length);
    return parseUntrustedXml (validUtf8 (static_cast<const char*> (data) + 8, numBytes));
}

bool isFiniteFloat (double value)
{
    return std::isfinite (value) && std::abs (value) <= (double) std::numeric_limits<float>::max();
}

void keepOneOfEachSection (juce::XmlElement& root)
{
    juce::StringArray sectionsSeen, idsSeen;
    std::vector<juce::XmlElement*> dropped;

    for (auto* child : root.getChildIterator())
    {
        const auto tag = child->getTagName();
        const auto isSection = tag == tree::samplesType.toString() || tag == tree::midiMappingType.toString()
                               || tag == tree::soundMetadataType.toString();

        // The parameter state takes the first child of an "id", whatever its element name.
        if (child->hasAttribute (tree::idProperty))
        {
            const auto id = child->getStringAttribute (tree::idProperty);

            if (idsSeen.contains (id))
            {
                dropped.push_back (child);
                continue;
            }

            idsSeen.add (id);
        }

        if (isSection)
        {
            if (sectionsSeen.contains (tag))
            {
                dropped.push_back (child);
                continue;
            }

            sectionsSeen.add (tag);
        }
    }

    for (auto* child : dropped)
        root.removeChildElement (child, true);

    if (auto* samples = root.getChildByName (tree::samplesType))
        keepOneSamplePerSlot (*samples);
}

void prepareParameterState (juce::XmlElement& root)
{
    keepOneOfEachSection (root);
    removeNonFiniteParameterValues (root);
}

void removeNonFiniteParameterValues (juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
        if (child->hasAttribute (tree::valueProperty) && ! isFiniteFloat (child->getStringAttribute (tree::valueProperty).getDoubleValue()))
            child->removeAttribute (tree::valueProperty);
}
} // namespace tamborix
