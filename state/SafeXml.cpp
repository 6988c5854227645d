#include "SafeXml.h"

#include <expat.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamborix
{
namespace
{
constexpr const char* replacementCharacter = "\xef\xbf\xbd";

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

/** The characters XML 1.0 allows in a document. */
bool isXmlCharacter (juce::uint32 c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
           || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

/** When bytes start with a well-formed character reference ("&#" digits ";" or "&#x" hex digits
    ";") to a character XML does not allow, its length; else 0. JUCE's writer puts any character a
    string holds into such a reference (a slot named after a file with a control character in its
    name), and expat refuses the whole document for one. */
size_t forbiddenReferenceLength (const juce::uint8* bytes, size_t available)
{
    if (available < 4 || bytes[0] != '&' || bytes[1] != '#')
        return 0;

    const auto hex = bytes[2] == 'x';
    size_t i = hex ? 3 : 2;
    const auto digitsStart = i;
    juce::uint32 value = 0;

    for (; i < available; ++i)
    {
        const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) bytes[i])
                               : (bytes[i] >= '0' && bytes[i] <= '9' ? bytes[i] - '0' : -1);

        if (digit < 0)
            break;

        // Anything past U+10FFFF is as forbidden as anything else; stop growing there.
        value = juce::jmin ((juce::uint32) 0x110000, value * (hex ? 16u : 10u) + (juce::uint32) digit);
    }

    if (i == digitsStart || i >= available || bytes[i] != ';' || isXmlCharacter (value))
        return 0;

    return i + 1;
}

bool isXmlWhitespace (juce::uint8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** The text expat is given: up to the first zero byte, without a leading byte order mark or
    white space (JUCE's parser skips white space before the declaration, expat refuses it), with
    malformed UTF-8 and characters XML does not allow replaced by U+FFFD. The text itself when
    nothing needs replacing (as in everything JUCE's writer puts out), otherwise the repaired copy
    kept in storage. Nothing when the text, or its copy, is longer than maxDocumentBytes: what JUCE
    writes is never made longer here (a forbidden reference of at least four bytes becomes the
    three of U+FFFD), so a document written within that limit is read. */
std::optional<std::string_view> xmlText (const char* data, size_t numBytes, std::string& storage)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);

    if (const auto* zero = numBytes > 0 ? std::memchr (data, 0, numBytes) : nullptr)
        numBytes = (size_t) (static_cast<const char*> (zero) - data);

    if ((juce::int64) numBytes > maxDocumentBytes)
        return {};

    size_t i = 0;

    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        i = 3;

    while (i < numBytes && isXmlWhitespace (bytes[i]))
        ++i;

    const auto start = i;
    auto runStart = i;
    bool copying = false;

    const auto replace = [&] (size_t length) {
        if (! copying)
        {
            storage.clear();
            storage.reserve (numBytes - start);
            copying = true;
        }

        storage.append (data + runStart, i - runStart).append (replacementCharacter);
        i += length;
        runStart = i;
        return (juce::int64) storage.size() <= maxDocumentBytes;
    };

    while (i < numBytes)
    {
        const auto c = bytes[i];

        if (c == '&')
        {
            if (const auto length = forbiddenReferenceLength (bytes + i, numBytes - i); length > 0)
            {
                if (! replace (length))
                    return {};
            }
            else
            {
                ++i;
            }
        }
        else if (c < 0x80)
        {
            if (isXmlCharacter (c))
                ++i;
            else if (! replace (1))
                return {};
        }
        else if (const auto length = validSequenceLength (bytes + i, numBytes - i); length == 0)
        {
            if (! replace (1))
                return {};
        }
        else
        {
            // U+FFFE and U+FFFF are the only well-formed sequences XML refuses.
            if (length == 3 && c == 0xef && bytes[i + 1] == 0xbf && bytes[i + 2] >= 0xbe)
            {
                if (! replace (3))
                    return {};
            }
            else
            {
                i += length;
            }
        }
    }

    if (! copying)
        return std::string_view (data + start, numBytes - start);

    storage.append (data + runStart, numBytes - runStart);

    if ((juce::int64) storage.size() > maxDocumentBytes)
        return {};

    return std::string_view (storage);
}

/** The property an attribute becomes in a ValueTree: "base64:data" and "data" both set "data". */
juce::String propertyNameOf (const juce::String& attributeName)
{
    return attributeName.startsWith ("base64:") ? attributeName.substring (7) : attributeName;
}

/** Builds the element tree from expat's callbacks, refusing the document as soon as it passes a
    limit, so that no more of it is read. */
class TreeBuilder
{
public:
    std::unique_ptr<juce::XmlElement> parse (std::string_view text)
    {
        static_assert (maxDocumentBytes <= maxParseCallBytes);

        // The encoding given here overrides the declaration's: the text is UTF-8 by now, whatever
        // the document claims, as it is for JUCE's parser.
        const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate ("UTF-8"), XML_ParserFree);

        if (owner == nullptr)
            return {};

        parser = owner.get();
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characters);
        XML_SetStartDoctypeDeclHandler (parser, refuseDocumentType);
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

        // One call for the whole text: expat 2.5 parses a token that spans several calls again
        // from its start at every call, which for a long attribute value takes quadratic time.
        const auto status = XML_Parse (parser, text.data(), (int) text.size(), XML_TRUE);

        if (failed || ! documentElementEnded)
            return {};

        // Ending the document element stops the parser, which reports that as an error.
        if (status == XML_STATUS_ERROR && XML_GetErrorCode (parser) != XML_ERROR_ABORTED)
            return {};

        return std::move (root);
    }

private:
    static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (self)->start (name, attributes);
    }

    static void XMLCALL endElement (void* self, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->end();
    }

    static void XMLCALL characters (void* self, const XML_Char* text, int length)
    {
        auto& builder = *static_cast<TreeBuilder*> (self);

        if (! builder.failed)
            builder.pendingText.append (text, (size_t) length);
    }

    static void XMLCALL refuseDocumentType (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (self)->fail();
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (failed)
            return;

        if (++elements > maxElementCount || (int) open.size() >= maxNestingDepth)
            return fail();

        addPendingText();
        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

        if (! addAttributes (*element, attributes))
            return fail();

        auto* added = element.get();

        if (open.empty())
            root = std::move (element);
        else
            open.back()->addChildElement (element.release());

        open.push_back (added);
    }

    void end()
    {
        if (failed)
            return;

        addPendingText();
        open.pop_back();

        // JUCE reads nothing after the document element, and neither do we.
        if (open.empty())
        {
            documentElementEnded = true;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    bool addAttributes (juce::XmlElement& element, const XML_Char** attributes)
    {
        juce::StringArray properties;

        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            if (++attributeCount > maxAttributeCount)
                return false;

            const auto name = juce::String::fromUTF8 (attributes[i]);
            const auto value = juce::String::fromUTF8 (attributes[i + 1]);

            if (name.startsWith ("base64:") && ! isSafeBase64Value (value))
                continue;

            const auto property = propertyNameOf (name);

            if (property.isEmpty() || properties.contains (property))
                continue;

            properties.add (property);
            element.setAttribute (juce::Identifier (name), value);
        }

        return true;
    }

    /** The text since the last tag, as JUCE's parser keeps it: only when it holds anything but
        white space. Text is not split where a comment or processing instruction stood, so there
        are never more text elements than elements. */
    void addPendingText()
    {
        if (pendingText.empty())
            return;

        const auto text = juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size());
        pendingText.clear();

        if (! open.empty() && text.containsNonWhitespaceChars())
            open.back()->addChildElement (juce::XmlElement::createTextElement (text));
    }

    void fail()
    {
        failed = true;
        XML_StopParser (parser, XML_FALSE);
    }

    XML_Parser parser = nullptr;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    std::string pendingText;
    int elements = 0, attributeCount = 0;
    bool failed = false, documentElementEnded = false;
};

std::unique_ptr<juce::XmlElement> parseUtf8 (const char* data, size_t numBytes)
{
    std::string storage;
    const auto text = xmlText (data, numBytes, storage);
    return text.has_value() ? TreeBuilder().parse (*text) : nullptr;
}
} // namespace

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

    // JUCE counts every character from '+' to 'z' as 6 bits.
    juce::int64 decodedCharacters = 0;

    for (++p; ! p.isEmpty(); ++p)
        if (juce::isPositiveAndBelow ((int) *p - 43, 80))
            ++decodedCharacters;

    // JUCE counts the decoded bits in an int.
    if (decodedCharacters > std::numeric_limits<int>::max() / 6)
        return false;

    return count <= decodedCharacters * 6 / 8;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    return parseUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    // As JUCE reads a file: UTF-16 only when a byte order mark says so.
    if (numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return parseUntrustedXml (juce::String::createStringFromData (data, (int) juce::jmin (numBytes, (size_t) maxDocumentBytes)));

    return parseUtf8 (static_cast<const char*> (data), numBytes);
}

std::unique_ptr<juce::XmlElement> getXmlFromStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    return parseUtf8 (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
}
} // namespace tamborix
