#include "SettingsFiles.h"
#include "FileAccess.h"
#include "SafeXml.h"
#include "SampleDecoding.h"
#include "engine/DebugLog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include <fcntl.h>

namespace tamborix
{
namespace
{
// JUCE's names in a settings file (juce_PropertiesFile.cpp).
constexpr std::string_view rootTag = "PROPERTIES";
constexpr std::string_view valueTag = "VALUE";
constexpr std::string_view nameAttribute = "name";
constexpr std::string_view valueAttribute = "val";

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

/** The highest code point JUCE's UTF-8 decoder yields (a lead byte of 0xf8 to 0xff with three
    more), so the highest its writer can put into a reference; its reader puts each one back as
    the same bytes, surrogates and code points past U+10FFFF included. */
constexpr juce::int64 maxReferencedCharacter = 0x3fffff;

/** Where JUCE reads an audio setup's channel masks (AudioDeviceManager::initialiseFromXML). */
bool isChannelMask (const std::string& attribute)
{
    return attribute == "audioDeviceInChans" || attribute == "audioDeviceOutChans";
}

constexpr auto noLimit = std::numeric_limits<juce::int64>::max() / 2;

/** How JUCE's writer lays a document out by default. */
const juce::XmlElement::TextFormat& writersFormat()
{
    static const juce::XmlElement::TextFormat format;
    return format;
}

/** What the writer ends a line with. */
std::string_view newLine() { return writersFormat().newLineChars; }

/** The characters JUCE's writer puts into text as they are (XmlOutputFunctions); every other one
    it writes as a reference. */
bool isPlainCharacter (juce::uint32 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c != 0 && c < 128 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
}

/** The same, looked up: the check reads every byte of the file through it. */
struct CharacterTables
{
    CharacterTables()
    {
        for (juce::uint32 c = 0; c < 256; ++c)
        {
            plain[c] = isPlainCharacter (c);
            base64[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.';
            digit[c] = c >= '0' && c <= '9';
            nameStart[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
            name[c] = nameStart[c] || digit[c] || c == '-' || c == '.';
        }
    }

    bool plain[256] {}, base64[256] {}, digit[256] {}, nameStart[256] {}, name[256] {};
};

const CharacterTables& tables()
{
    static const CharacterTables t;
    return t;
}

juce::String fromUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

std::string asciiLowerCase (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    return text;
}

/** The bytes of a file, or of a text, as the check reads them: one at a time, or in runs. */
class Input
{
public:
    explicit Input (RegularFileInput& fileToRead) : file (&fileToRead), buffer ((size_t) 1 << 20) {}
    Input (const char* data, size_t size) : start (data), pos (data), end (data + size) {}

    /** The next byte, or -1 at the end (and when reading failed). */
    int peek() { return pos < end || refill() ? (juce::uint8) *pos : -1; }

    bool take (char c)
    {
        if (peek() != (juce::uint8) c)
            return false;

        ++pos;
        return true;
    }

    /** Whether the text comes next; what matches of it is taken either way. */
    bool take (std::string_view text)
    {
        for (const auto c : text)
            if (! take (c))
                return false;

        return true;
    }

    bool takeSpaces (size_t count)
    {
        for (; count > 0; --count)
            if (! take (' '))
                return false;

        return true;
    }

    bool atEnd() { return peek() < 0 && ! failed; }

    /** How many bytes were taken so far. */
    juce::int64 position() const { return before + (pos - start); }

    /** Takes the bytes up to the first that table does not hold, but no more than one past limit,
        handing each run to use; how many were taken. */
    template <typename UseRun>
    juce::int64 takeWhile (const bool (&table)[256], UseRun&& use, juce::int64 limit = noLimit)
    {
        juce::int64 count = 0;

        while (count <= limit && peek() >= 0)
        {
            const auto* stop = pos + juce::jmin ((juce::int64) (end - pos), limit + 1 - count);
            const auto* p = pos;

            while (p < stop && table[(juce::uint8) *p])
                ++p;

            use (pos, (size_t) (p - pos));
            count += p - pos;
            const auto stopped = p < stop;
            pos = p;

            if (stopped)
                break;
        }

        return count;
    }

private:
    bool refill()
    {
        if (file == nullptr || failed)
            return false;

        const auto got = file->read (buffer.data(), buffer.size());
        failed = got < 0;

        if (got <= 0)
            return false;

        before = position();
        start = pos = buffer.data();
        end = pos + got;
        return true;
    }

    RegularFileInput* file = nullptr;
    std::vector<char> buffer;
    juce::int64 before = 0;
    const char* start = nullptr;
    const char* pos = nullptr;
    const char* end = nullptr;
    bool failed = false;
};

/** Appends a run to text, when there is one to append to. */
auto appendTo (std::string* text)
{
    return [text] (const char* run, size_t size) { if (text != nullptr) text->append (run, size); };
}

using SettingsValues = std::vector<std::pair<juce::String, juce::String>>;

/** Reads a settings file as JUCE's writer would have written it, and nothing else (see
    isReadableSettingsFile). Given values, it keeps what JUCE will read there. */
class SettingsReader
{
public:
    SettingsReader (Input& inputToRead, SettingsValues* valuesToKeep) : in (inputToRead), values (valuesToKeep) {}

    bool readFile()
    {
        return in.take (R"(<?xml version="1.0" encoding="UTF-8"?>)") && in.take (newLine()) && in.take (newLine())
               && readRoot() && in.take (newLine()) && in.atEnd() && withinLimits();
    }

    /** Empty, or what MemoryBlock::toBase64Encoding writes for at most maxBytes bytes: the count
        in decimal (no leading zero), ".", then exactly the characters of JUCE's alphabet that
        the count needs. How many bytes that took, or -1. */
    juce::int64 readBase64 (juce::int64 maxBytes, std::string* copy)
    {
        juce::int64 count = 0;
        auto firstDigit = -1;

        const auto digits = in.takeWhile (tables().digit, [&] (const char* run, size_t size) {
            appendTo (copy) (run, size);

            for (size_t i = 0; i < size; ++i)
            {
                if (firstDigit < 0)
                    firstDigit = run[i] - '0';

                if (count <= maxBytes)
                    count = count * 10 + (run[i] - '0');
            }
        });

        if (digits == 0)
            return in.peek() == '"' ? 0 : -1;

        if ((firstDigit == 0 && digits > 1) || count > maxBytes || ! in.take ('.'))
            return -1;

        appendTo (copy) (".", 1);
        const auto characters = in.takeWhile (tables().base64, appendTo (copy));
        return characters == (count * 8 + 5) / 6 ? digits + 1 + characters : -1;
    }

private:
    bool readRoot()
    {
        if (! countElement() || ! in.take ('<') || ! in.take (rootTag))
            return false;

        if (in.take ("/>"))
            return true;

        return in.take ('>') && readChildren (0, rootTag, [this] { return readValue(); });
    }

    /** One "VALUE": its name, then its value as a "val" attribute or as one element. */
    bool readValue()
    {
        if (++valueCount > maxSettingsValues || ! countElement() || ! in.take ('<') || ! in.take (valueTag))
            return false;

        std::string name, value;
        auto hasAttributeValue = false;
        auto* copy = values != nullptr ? &value : nullptr;

        const auto readAttribute = [&] (int index, const std::string& attribute) -> juce::int64
        {
            if (index == 0 && attribute == nameAttribute)
                return readValueName (name);

            if (index == 1 && attribute == valueAttribute)
            {
                hasAttributeValue = true;

                if (! isKeptState (name))
                    return readPlainValue (copy);

                const auto length = readBase64 (maxKeptStateBytes, copy);
                keptStateBytes += juce::jmax ((juce::int64) 0, length);
                return length;
            }

            return -1;
        };

        if (! readAttributes (2 + valueTag.size() + 1, readAttribute) || name.empty())
            return false;

        if (hasAttributeValue)
        {
            if (! in.take ("/>"))
                return false;
        }
        else
        {
            // The writer gives a value that is XML its own element; the kept state never is.
            auto children = 0;

            const auto readOnlyElement = [&]
            {
                valueStart = in.position();
                return ++children == 1 && readElement (4, 2, copy) && withinLimits();
            };

            if (isKeptState (name) || ! in.take ('>') || ! readChildren (2, valueTag, readOnlyElement))
                return false;

            valueStart = -1;
        }

        if (! withinLimits())
            return false;

        if (values != nullptr)
            values->emplace_back (fromUtf8 (name), fromUtf8 (value));

        return true;
    }

    /** An element inside a value, any depth down: its tag, attributes and child elements, no
        text. Its copy is the value JUCE reads, the element written on one line. */
    bool readElement (size_t indent, int depth, std::string* copy)
    {
        std::string tag;

        if (depth > maxNestingDepth || ! countElement() || ! withinLimits() || ! in.take ('<') || ! readName (tag))
            return false;

        appendTo (copy) ("<", 1);
        appendTo (copy) (tag.data(), tag.size());

        const auto readAttribute = [&] (int, const std::string& attribute)
        {
            if (copy != nullptr)
                copy->append (" ").append (attribute).append ("=\"");

            const auto length = readEscapedText (copy, false, nullptr, isChannelMask (attribute) ? maxChannelMaskBytes : maxSettingsTextBytes);
            appendTo (copy) ("\"", 1);
            return withinLimits() ? length : -1;
        };

        if (! readAttributes (indent + tag.size() + 1, readAttribute))
            return false;

        if (in.take ("/>"))
        {
            appendTo (copy) ("/>", 2);
            return true;
        }

        if (! in.take ('>'))
            return false;

        appendTo (copy) (">", 1);

        if (! readChildren (indent, tag, [&] { return readElement (indent + 2, depth + 1, copy); }))
            return false;

        if (copy != nullptr)
            copy->append ("</").append (tag).append (">");

        return true;
    }

    /** After a start tag's '>': the children, each on a line of its own indented two more than
        the parent, then the end tag on a line of its own. At least one child. */
    template <typename ReadChild>
    bool readChildren (size_t indent, std::string_view tag, ReadChild&& readChild)
    {
        if (! in.take (newLine()) || ! in.takeSpaces (indent + 2) || ! readChild())
            return false;

        for (;;)
        {
            if (! in.take (newLine()) || ! in.takeSpaces (indent))
                return false;

            if (in.peek() == '<')
                return in.take ("</") && in.take (tag) && in.take ('>');

            if (! in.takeSpaces (2) || ! readChild())
                return false;
        }
    }

    /** A start tag's attributes, laid out as the writer lays them: each after a blank, and after
        one that ends a line longer than the writer's wrap length, on a new line indented to
        line up with the first. readValue (index, name) reads a value up to its closing quote
        and gives the bytes it took, or -1. Stops before the tag's "/>" or ">". */
    template <typename ReadValue>
    bool readAttributes (size_t indent, ReadValue&& readValue)
    {
        std::unordered_set<std::string> names;
        juce::int64 lineLength = 0;

        for (int index = 0;; ++index)
        {
            const auto next = in.peek();

            if (next == '/' || next == '>')
                return true;

            if (lineLength > writersFormat().lineWrapLength)
            {
                if (! in.take (newLine()) || ! in.takeSpaces (indent))
                    return false;

                lineLength = 0;
            }

            std::string name;

            if (++attributes > maxAttributeCount || ! in.take (' ') || ! readName (name)
                || ! names.insert (name).second || ! in.take ("=\""))
                return false;

            const auto length = readValue (index, name);

            if (length < 0 || ! in.take ('"'))
                return false;

            lineLength += (juce::int64) (1 + name.size() + 2) + length + 1;
        }
    }

    /** An element's or attribute's name: what both JUCE's writer and reader take as it is. */
    bool readName (std::string& name)
    {
        if (in.peek() < 0 || ! tables().nameStart[in.peek()])
            return false;

        return readShortRun (tables().name, name);
    }

    /** A value's name: plain ASCII that the writer puts as it is, and no other value's name in
        any case (JUCE may look names up either way). */
    juce::int64 readValueName (std::string& name)
    {
        if (! readShortRun (tables().plain, name) || name.empty() || ! valueNames.insert (asciiLowerCase (name)).second)
            return -1;

        return (juce::int64) name.size();
    }

    bool readShortRun (const bool (&table)[256], std::string& text)
    {
        const auto length = in.takeWhile (table, appendTo (&text), maxSettingsNameBytes);
        return length > 0 && length <= maxSettingsNameBytes;
    }

    /** A "val" that JUCE would not read as XML: JUCE's writer gives such a value an element, and
        JUCE's reader tries every value that starts with '<' after blanks. Anything written as a
        reference may be a blank to JUCE. */
    juce::int64 readPlainValue (std::string* copy)
    {
        auto startsWithMarkup = false;
        const auto length = readEscapedText (copy, true, &startsWithMarkup, maxSettingsTextBytes);
        return startsWithMarkup ? -1 : length;
    }

    /** An attribute value as the writer escapes it, up to its closing quote: the writer's plain
        characters as they are, "&amp;", "&quot;", "&lt;" and "&gt;" for those four, and "&#",
        the decimal code, ";" for every other character. copy receives the text as it stands, or
        the characters it stands for when decoded. startsWithMarkup, when given, tells whether a
        '<' comes before anything but blanks and references. The bytes taken, or -1 (also when
        they are more than maxBytes). */
    juce::int64 readEscapedText (std::string* copy, bool decoded, bool* startsWithMarkup, juce::int64 maxBytes)
    {
        juce::int64 length = 0;
        auto beforeContent = true;

        for (;;)
        {
            length += in.takeWhile (tables().plain, [&] (const char* run, size_t size) {
                appendTo (copy) (run, size);

                for (size_t i = 0; beforeContent && i < size; ++i)
                    beforeContent = run[i] == ' ';
            }, maxBytes - length);

            if (length > maxBytes)
                return -1;

            if (in.peek() == '"')
                return length;

            const auto escape = readEscape();
            length += escape.length;

            if (escape.character < 0 || length > maxBytes)
                return -1;

            if (escape.character == '<' && beforeContent && startsWithMarkup != nullptr)
                *startsWithMarkup = true;

            beforeContent = beforeContent && escape.numeric;

            if (copy != nullptr)
            {
                if (decoded)
                    appendCharacter (*copy, (juce::juce_wchar) escape.character);
                else
                    copy->append (writtenEscape (escape.character));
            }
        }
    }

    struct Escape
    {
        juce::int64 character = -1, length = 0;
        bool numeric = false;
    };

    /** One of the writer's escapes, with what it stands for and its length; a character of -1
        for anything else. */
    Escape readEscape()
    {
        if (! in.take ('&'))
            return {};

        const auto named = [this] (std::string_view rest, char character) -> Escape {
            return in.take (rest) ? Escape { character, (juce::int64) rest.size() + 1 } : Escape {};
        };

        switch (in.peek())
        {
            case 'a': return named ("amp;", '&');
            case 'q': return named ("quot;", '"');
            case 'l': return named ("lt;", '<');
            case 'g': return named ("gt;", '>');
            case '#': break;
            default: return {};
        }

        in.take ('#');
        std::string digits;

        if (! readShortRun (tables().digit, digits) || digits.size() > 7 || digits[0] == '0' || ! in.take (';'))
            return {};

        juce::int64 character = 0;

        for (const auto digit : digits)
            character = character * 10 + (digit - '0');

        const auto writtenAsIs = character < 128 && (isPlainCharacter ((juce::uint32) character)
                                                     || std::strchr ("&\"<>", (int) character) != nullptr);

        if (writtenAsIs || character > maxReferencedCharacter)
            return {};

        return { character, (juce::int64) digits.size() + 3, true };
    }

    /** The only spelling of an escape that passes, the writer's. */
    static std::string writtenEscape (juce::int64 character)
    {
        switch (character)
        {
            case '&': return "&amp;";
            case '"': return "&quot;";
            case '<': return "&lt;";
            case '>': return "&gt;";
            default:  return "&#" + std::to_string (character) + ";";
        }
    }

    static void appendCharacter (std::string& text, juce::juce_wchar character)
    {
        char bytes[8] {};
        juce::CharPointer_UTF8 writer (bytes);
        writer.write (character);
        text.append (bytes, (size_t) (writer.getAddress() - bytes));
    }

    static bool isKeptState (const std::string& name) { return asciiLowerCase (name) == asciiLowerCase (keptStateKey); }

    bool countElement() { return ++elements <= maxElementCount; }

    /** Whether what was read so far stays within the bounds on all but the kept state and on the
        value being read. */
    bool withinLimits() const
    {
        return in.position() - keptStateBytes <= maxSettingsBytesBesideKeptState
               && (valueStart < 0 || in.position() - valueStart <= maxSettingsValueBytes);
    }

    Input& in;
    SettingsValues* values;
    std::unordered_set<std::string> valueNames;
    int elements = 0, attributes = 0, valueCount = 0;
    juce::int64 keptStateBytes = 0, valueStart = -1;
};

/** Whether file passes (see isReadableSettingsFile), keeping its values when given somewhere. */
bool readSettings (const juce::File& file, SettingsValues* values)
{
    // JUCE reads only what exists (a link to nothing does not); a folder it cannot open.
    if (! file.exists() || file.isDirectory())
        return true;

    RegularFileInput bytes (file, maxSettingsFileBytes);
    Input in (bytes);
    return bytes.openedOk() && SettingsReader (in, values).readFile();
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
    Input in (value.toRawUTF8(), value.getNumBytesAsUTF8());
    return SettingsReader (in, nullptr).readBase64 (maxBytes, nullptr) > 0 && in.atEnd();
}

std::optional<SettingsValues> readSettingsValues (const juce::File& file)
{
    SettingsValues values;
    return readSettings (file, &values) ? std::optional<SettingsValues> (std::move (values)) : std::nullopt;
}

bool isReadableSettingsFile (const juce::File& file)
{
    return readSettings (file, nullptr);
}

bool setAsideUnreadableSettings (juce::PropertiesFile::Options options)
{
    auto mayOpen = true;
    juce::File userFile;

    for (const auto common : { false, true })
    {
        options.commonToAllUsers = common;
        const auto file = options.getDefaultFile();

        // The standalone program's two are one file: JUCE takes its folder "~/.config" for both.
        if (file == juce::File() || (common && file == userFile))
            continue;

        userFile = file;

        if (isReadableSettingsFile (file))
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
