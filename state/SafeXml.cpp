#include "SafeXml.h"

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

/** Whether JUCE's parser can be given text, which must be well-formed UTF-8. Every character
    looked at is ASCII, and no byte of a multi-byte sequence is, so the bytes are scanned
    directly. */
bool isSafeToParse (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto length = std::strlen (bytes);
    int openTagEnds = 0, elements = 0, attributes = 0;

    for (size_t i = 0; i < length; ++i)
    {
        switch (bytes[i])
        {
            case '<':
                if (++elements > maxMarkupCount)
                    return false;

                // A processing instruction inside an element followed by text makes the parser
                // loop forever; only the declaration at the very start is let through.
                if (startsWithAt (bytes, length, i, "<?", false) && ! (i == 0 && startsWithAt (bytes, length, 0, "<?xml", false)))
                    return false;

                // Our documents never declare entities; JUCE's expansion of them is not hardened.
                if (startsWithAt (bytes, length, i, "<!doctype", true))
                    return false;

                break;

            case '>':
                if ((i == 0 || bytes[i - 1] != '/') && ++openTagEnds > maxOpenTagEnds)
                    return false;

                break;

            case '=':
                if (++attributes > maxMarkupCount)
                    return false;

                break;

            default:
                break;
        }
    }

    return true;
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

void removeUnsafeBase64Attributes (juce::XmlElement& element)
{
    const auto numAttributes = element.getNumAttributes();
    bool anyUnsafe = false;

    for (int i = 0; i < numAttributes && ! anyUnsafe; ++i)
        anyUnsafe = element.getAttributeName (i).startsWith ("base64:")
                    && ! isSafeBase64Value (element.getAttributeValue (i));

    if (anyUnsafe)
    {
        std::vector<std::pair<juce::String, juce::String>> kept;

        for (int i = 0; i < numAttributes; ++i)
        {
            const auto& name = element.getAttributeName (i);
            const auto& value = element.getAttributeValue (i);

            if (! (name.startsWith ("base64:") && ! isSafeBase64Value (value)))
                kept.emplace_back (name, value);
        }

        // Readers take the first attribute of a name; setAttribute would keep the last.
        element.removeAllAttributes();

        for (const auto& [name, value] : kept)
            if (! element.hasAttribute (name))
                element.setAttribute (name, value);
    }

    for (auto* child : element.getChildIterator())
        removeUnsafeBase64Attributes (*child);
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& untrustedText)
{
    const auto* raw = untrustedText.toRawUTF8();
    const auto text = validUtf8 (raw, std::strlen (raw));

    if (! isSafeToParse (text))
        return {};

    auto xml = juce::parseXML (text);

    // Attribute names hold no character references, so without this text there is nothing to
    // remove.
    if (xml != nullptr && text.contains ("base64:"))
        removeUnsafeBase64Attributes (*xml);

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

void removeNonFiniteParameterValues (juce::XmlElement& root)
{
    const auto isFiniteAsFloat = [] (double v)
    {
        return std::isfinite (v) && std::abs (v) <= (double) std::numeric_limits<float>::max();
    };

    for (auto* child : root.getChildIterator())
        while (child->hasAttribute ("value") && ! isFiniteAsFloat (child->getStringAttribute ("value").getDoubleValue()))
            child->removeAttribute ("value");
}
} // namespace tamborix
