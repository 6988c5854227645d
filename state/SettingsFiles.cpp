#include "SettingsFiles.h"
#include "FileAccess.h"
#include "SafeXml.h"
#include "SampleDecoding.h"
#include "engine/DebugLog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

namespace tamborix
{
namespace
{
// JUCE's names in a settings file (juce_PropertiesFile.cpp).
constexpr const char* rootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

/** The kept state is a host state block: the magic, the length, the longest text the reader
    takes and a zero byte. JUCE reads the byte count as an int. */
constexpr juce::int64 maxKeptStateBytes = juce::jmin ((juce::int64) INT_MAX, maxDocumentBytes + 9);

/** The reader takes no longer text. */
constexpr juce::int64 maxSettingsFileBytes = juce::jmin ((juce::int64) INT_MAX, maxDocumentBytes);

// The standalone program keeps its whole state block in its settings file, in Base64 (four
// characters for three bytes), so the settings file of the longest state any save writes must be
// one the reader takes, or that state would be moved aside at the next start.
static_assert ((maxStateDocumentBytes + 9 + 2) / 3 * 4 + 64 * 1024 <= maxSettingsFileBytes,
               "the settings file of the largest state must stay within what the reader takes");

bool isBase64Char (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.';
}

bool isXmlSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** The document element of these bytes when JUCE's parser reads them as the project's reader
    does; nullptr otherwise. Both read well-formed XML of elements, attributes, text and references
    alike; JUCE's goes its own way on processing instructions, comments, CDATA and document types,
    and on bytes that are not UTF-8. In well-formed XML every '<' opens markup, so "<?" and "<!"
    find every one of those. */
std::unique_ptr<juce::XmlElement> parsePlainXml (const char* data, size_t size)
{
    if (size < 3 || size > (size_t) maxSettingsFileBytes || std::memchr (data, 0, size) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return {};

    size_t start = juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;

    while (start < size && isXmlSpace (data[start]))
        ++start;

    // The XML declaration, which both readers take.
    if (size - start > 6 && std::memcmp (data + start, "<?xml", 5) == 0 && (isXmlSpace (data[start + 5]) || data[start + 5] == '?'))
        if (const auto* end = static_cast<const char*> (::memmem (data + start, size - start, "?>", 2)))
            start = (size_t) (end - data) + 2;

    for (size_t i = start; i + 1 < size; ++i)
        if (data[i] == '<' && (data[i + 1] == '?' || data[i + 1] == '!'))
            return {};

    return parseUntrustedXml (data, size);
}

/** JUCE parses a value as XML when it saves it, and reads the audio setup back that way, when
    its first character apart from white space is '<'. */
bool isSafeValue (const juce::String& value)
{
    return ! value.trimStart().startsWithChar ('<') || parsePlainXml (value.toRawUTF8(), value.getNumBytesAsUTF8()) != nullptr;
}

/** The value JUCE's PropertiesFile reads from one "VALUE" element. */
juce::String valueOf (const juce::XmlElement& element)
{
    if (const auto* child = element.getFirstChildElement())
        return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    return element.getStringAttribute (valueAttribute);
}

bool isReadableSettingsText (const juce::MemoryBlock& data)
{
    const auto root = parsePlainXml (static_cast<const char*> (data.getData()), data.getSize());

    if (root == nullptr || ! root->hasTagName (rootTag))
        return false;

    for (const auto* element : root->getChildWithTagNameIterator (valueTag))
    {
        const auto value = valueOf (*element);

        if (! isSafeValue (value))
            return false;

        // JUCE looks the name up with or without case as the file's options say; either way
        // this is the value its standalone holder decodes.
        if (element->getStringAttribute (nameAttribute).equalsIgnoreCase (keptStateKey)
            && value.isNotEmpty() && ! isExactBase64 (value, maxKeptStateBytes))
            return false;
    }

    return true;
}

/** Renames file to a name beside it that nothing holds yet; the new name, or an empty File. */
juce::File moveAside (const juce::File& file)
{
    const auto base = file.getFullPathName() + ".unreadable";

    for (int n = 1; n <= 1000; ++n)
    {
        const auto target = juce::File (n == 1 ? base : base + "-" + juce::String (n));
        const auto* from = file.getFullPathName().toRawUTF8();
        const auto* to = target.getFullPathName().toRawUTF8();

        // Never over an earlier one, even when another process moves one aside at the same time.
        if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return target;

        if (errno == EEXIST)
            continue;

        // A file system that cannot refuse to replace: look first.
        if (errno != EINVAL && errno != ENOSYS)
            return {};

        if (somethingExistsAt (target))
            continue;

        return std::rename (from, to) == 0 ? target : juce::File();
    }

    return {};
}
} // namespace

bool isExactBase64 (const juce::String& value, juce::int64 maxBytes)
{
    const auto* text = value.toRawUTF8();
    const auto* dot = std::strchr (text, '.');

    if (dot == nullptr || dot == text || dot - text > 19)
        return false;

    juce::int64 count = 0;

    for (const auto* p = text; p < dot; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;

        count = count * 10 + (*p - '0');

        if (count > maxBytes)
            return false;
    }

    const auto* chars = dot + 1;
    const auto numChars = (juce::int64) std::strlen (chars);

    if (numChars != (count * 8 + 5) / 6)
        return false;

    for (auto* p = chars; *p != 0; ++p)
        if (! isBase64Char (*p))
            return false;

    return true;
}

bool isReadableSettingsFile (const juce::File& file)
{
    // JUCE reads only what exists (a link to nothing does not); a folder it cannot open.
    if (! file.exists() || file.isDirectory())
        return true;

    juce::MemoryBlock data;
    return readRegularFile (file, maxSettingsFileBytes, data) && isReadableSettingsText (data);
}

bool setAsideUnreadableSettings (juce::PropertiesFile::Options options)
{
    auto mayOpen = true;

    for (const auto common : { false, true })
    {
        options.commonToAllUsers = common;
        const auto file = options.getDefaultFile();

        if (file == juce::File() || isReadableSettingsFile (file))
            continue;

        const auto keptAs = moveAside (file);

        if (keptAs == juce::File())
        {
            debugLog ("The settings file \"" + file.getFullPathName() + "\" cannot be read and could not be moved aside");
            mayOpen = false;
            continue;
        }

        debugLog ("The settings file \"" + file.getFullPathName() + "\" cannot be read: kept as \"" + keptAs.getFileName()
                  + "\", starting with default settings");
    }

    return mayOpen;
}

juce::PropertiesFile::Options standaloneSettingsOptions()
{
    // As juce::StandaloneFilterApp sets them (juce_StandaloneFilterApp.cpp).
    juce::PropertiesFile::Options options;
    options.applicationName = "Tamborix V2";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #else
    options.folderName = "";
   #endif
    return options;
}
} // namespace tamborix
