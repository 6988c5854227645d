/*
 * Tests for the XML reader used on untrusted input. The reader has two entry points: text, and raw
 * bytes in UTF-8 or UTF-16 (with or without a byte order mark). Each test feeds it a table of
 * documents and checks either whether a tree comes back or the exact tree or attribute value. Two
 * related helpers are also tested. The host state block reader is checked against its layout rules
 * and against JUCE's own reader. The parameter cleaner is checked for dropping non-finite values
 * from the root's children only.
 */
#include "StateTestSupport.h"
#include "state/SafeXml.h"
#include "state/FactoryPresetTable.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

using namespace statetest;

TEST (SafeXml, ReadsWellFormedDocumentsWithinTheLimits)
{
    // Builds depth opening tags followed by depth closing tags, so nested (3) gives three levels
    // of a inside each other with no root besides them.
    const auto nested = [] (int depth) {
        return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
    };
    // The root P counts as one element, so siblings (4095) makes 4096 elements in all.
    const auto siblings = [] (int count) { return "<P>" + juce::String::repeatedString ("<a/>", count) + "</P>"; };
    // Produces a P element with count distinct attributes a0, a1, … each set to "1", to probe the
    // per-element attribute limit.
    const auto attributes = [] (int count) {
        juce::String text ("<P");

        for (int i = 0; i < count; ++i)
            text << " a" << i << "=\"1\"";

        return text + "/>";
    };

    struct Case
    {
        const char* reason;
        juce::String text;
        bool parses;
    };

    // The 128 and 129 level pair pins the nesting limit at 128, and the 4096/4097 pairs pin the
    // element and attribute limits. A case expected to parse only needs a non-null result here;
    // later tests check the resulting tree itself.
    const std::vector<Case> cases {
        { "declaration at the start", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <P a=\"1\"/>", true },
        { "no declaration", "<P><C/>text</P>", true },
        { "processing instruction before text (JUCE's parser loops forever)", "<P><?x?>a</P>", true },
        { "processing instruction after the declaration", "<?xml version=\"1.0\"?><P><?x?></P>", true },
        { "declaration after white space", " \r\n<?xml version=\"1.0\"?><P/>", true },
        { "processing instruction at the start", "<?x?><P/>", true },
        { "declaration naming another encoding (read as UTF-8, as JUCE does)", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><P/>", true },
        { "entity defined by itself", "<!DOCTYPE P [<!ENTITY a \"&a;&a;\">]><P>&a;</P>", false },
        { "document type without entities", "<!DOCTYPE P><P/>", false },
        { "external entity", "<!DOCTYPE P [<!ENTITY e SYSTEM \"/etc/passwd\">]><P>&e;</P>", false },
        { "100 levels", nested (100), true },
        { "128 levels", nested (128), true },
        { "129 levels", nested (129), false },
        { "300000 levels", nested (300000), false },
        { "elements closed by end tags", "<P>" + juce::String::repeatedString ("<a x=\"1\"></a>", 1000) + "</P>", true },
        { "markup in comments, CDATA and references", "<!-- <a><a> --><P a=\"&lt;&#60;&#x3C;&quot;\">&amp;<![CDATA[<a><a>]]><!-- <a --></P>", true },
        { "comment that JUCE's parser ends later than XML does", "<P><!--></P>--><a><?x?>b</a></P>", true },
        { "comment of a single dash", "<P><!---></P>--><a><?x?>b</a></P>", true },
        { "a '>' inside an attribute value", "<P a=\"x>y\"><C/></P>", true },
        { "a '<' inside an attribute value", "<P a=\"<b>\"/>", false },
        { "a reference cut by the end of the text", "<P><!--></P>--><a b=\"&#x", false },
        { "a reference without digits", "<P a=\"&#x;\"/>", false },
        { "an unknown entity", "<P>&nbsp;</P>", false },
        { "an entity in capitals", "<P>&AMP;</P>", false },
        { "an attribute given twice", "<P a=\"1\" a=\"2\"/>", false },
        { "end tag that does not match", "<P><a></b></P>", false },
        { "nesting hidden behind a stray quote", "<P><a \"" + nested (200) + "\"/></P>", false },
        { "an end tag before any element", "</P><P/>", false },
        { "text after the document element is not read", "<P/>&junk <", true },
        { "a second document element is not read", "<P/><Q>", true },
        { "4096 elements", siblings (4095), true },
        { "4097 elements", siblings (4096), false },
        { "4096 attributes", attributes (4096), true },
        { "4097 attributes", attributes (4097), false },
        { "unclosed element", "<P><C/>", false },
        { "empty text", "", false },
        { "text without elements", "just words", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        // A rejected document comes back as a null pointer rather than a partial tree, so
        // comparing against nullptr is the whole verdict.
        EXPECT_EQ (tamborix::parseUntrustedXml (c.text) != nullptr, c.parses);
    }
}

TEST (SafeXml, CommentsProcessingInstructionsAndTextReadAsXmlDefinesThem)
{
    // JUCE's parser ends "<!-->" at its own ">" and takes the first end tag for the document's;
    // XML reads a comment up to "-->", so the elements after it belong to the document.
    for (const auto* text : { "<P><!--></P>--><a><?x?>b</a></P>", "<P><!---></P>--><a><?x?>b</a></P>" })
    {
        SCOPED_TRACE (text);
        // Both texts hold a comment whose "-->" lies after a "</P>". An element count of 1 shows
        // that the "</P>" inside the comment did not close the document.
        const auto xml = tamborix::parseUntrustedXml (juce::String (text));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumChildElements(), 1);
        ASSERT_NE (xml->getChildByName ("a"), nullptr);
        EXPECT_EQ (xml->getChildByName ("a")->getAllSubText(), "b");
    }

    // Text between two tags, comments and CDATA included, is one text element; white space alone
    // is none, as with JUCE's parser.
    const auto xml = tamborix::parseUntrustedXml (juce::String ("<P>\n  <a/>\n x<!-- c --> y<![CDATA[<z>]]>\n<b>  </b></P>"));
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_TRUE (xml->getChildElement (1)->isTextElement());
    EXPECT_EQ (xml->getChildElement (1)->getText(), "\n x y<z>\n");
    EXPECT_EQ (xml->getChildByName ("b")->getNumChildElements(), 0);
}

TEST (SafeXml, ReadsWhatJucesWriterWritesToTheSameTreeAsJucesParser)
{
    // Every factory document, a JUCE-written state and kit with awkward names, and the same
    // documents as files in UTF-16 and with byte order marks.
    std::vector<std::pair<juce::String, juce::String>> documents;

    // The factory documents come first. The host state and the kit file are added next, which is
    // why the size check expects two more than the table holds.
    for (int i = 0; i < tamborix::factory_table::size(); ++i)
        documents.emplace_back (tamborix::factory_table::storedName (i), tamborix::factory_table::documentText (i));

    TamborixV2AudioProcessor processor;
    // The slot name mixes markup characters, multi-byte UTF-8, control characters and DEL. The
    // writer must therefore escape or reference each of them, and the reader must turn them back
    // into the same tree.
    processor.sounds[1].name = juce::String (juce::CharPointer_UTF8 ("Ride \"&\" <\xc3\xa9> 'x' \xf0\x9f\xa5\x81 \t\r\n^`\x7f"));
    processor.loadSampleIntoSlot (4, writeFile ("Hit.wav", writeWav (makeSignal (2, 50))));
    processor.midiMapping[3] = 8;
    const auto state = stateOf (processor);
    documents.emplace_back ("host state", blockText (state));
    // Saving under "Written" is expected to produce Written.xml in the kits folder, which the next
    // line reads back as text.
    ASSERT_TRUE (processor.presetManager.saveKit ("Written"));
    documents.emplace_back ("kit file", PresetManager::getKitsFolder().getChildFile ("Written.xml").loadFileAsString());

    // 46 is the factory table plus the two written documents, so the table must hold 44 entries; a
    // change to the factory set fails here first.
    ASSERT_EQ (documents.size(), 46u);

    for (const auto& [name, text] : documents)
    {
        SCOPED_TRACE (name);
        const auto expected = juce::parseXML (text);
        ASSERT_NE (expected, nullptr);

        // Checks the result twice: as XmlElement equivalence, and as ValueTree equivalence. The
        // second catches differences in how attributes become properties.
        const auto expectSame = [&] (const std::unique_ptr<juce::XmlElement>& read, const char* how) {
            SCOPED_TRACE (how);
            ASSERT_NE (read, nullptr);
            EXPECT_TRUE (read->isEquivalentTo (expected.get(), false));
            EXPECT_TRUE (juce::ValueTree::fromXml (*read).isEquivalentTo (juce::ValueTree::fromXml (*expected)));
        };

        expectSame (tamborix::parseUntrustedXml (text), "text");

        const juce::MemoryBlock utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // Each encoding starts with its own mark: EF BB BF for UTF-8, FF FE for little-endian
        // UTF-16, and FE FF for big-endian UTF-16. The UTF-16 streams then get one 16-bit unit per
        // code unit, so a character outside the basic plane is written as two units.
        juce::MemoryOutputStream withBom, utf16le, utf16be;
        withBom << "\xef\xbb\xbf" << text;
        utf16le.writeByte ((char) 0xff);
        utf16le.writeByte ((char) 0xfe);
        utf16be.writeByte ((char) 0xfe);
        utf16be.writeByte ((char) 0xff);

        for (const auto* unit = text.toUTF16().getAddress(); *unit != 0; ++unit)
        {
            utf16le.writeShort ((short) *unit);
            utf16be.writeShortBigEndian ((short) *unit);
        }

        // The plain UTF-8 bytes carry no mark, so the byte reader has to default to UTF-8.
        expectSame (tamborix::parseUntrustedXml (utf8.getData(), utf8.getSize()), "UTF-8 file");
        expectSame (tamborix::parseUntrustedXml (withBom.getData(), withBom.getDataSize()), "UTF-8 file with a byte order mark");
        expectSame (tamborix::parseUntrustedXml (utf16le.getData(), utf16le.getDataSize()), "UTF-16 LE file");
        expectSame (tamborix::parseUntrustedXml (utf16be.getData(), utf16be.getDataSize()), "UTF-16 BE file");
    }

    // The host state block must give the same tree through this reader as through
    // AudioProcessor::getXmlFromBinary, the routine that wrote it.
    const auto fromBlock = tamborix::getXmlFromStateBlock (state.getData(), (int) state.getSize());
    ASSERT_NE (fromBlock, nullptr);
    EXPECT_TRUE (fromBlock->isEquivalentTo (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()).get(), false));
}

TEST (SafeXml, CharactersXmlForbidsBecomeReplacementCharacters)
{
    // JUCE's writer puts a control character of a slot name into a character reference that XML
    // forbids; such a document still reads, with U+FFFD in that place.
    const auto replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);

    struct Case
    {
        const char* text;
        juce::String value;
    };

    // Every reference in the second case is out of range for XML: NUL, a C0 control, U+FFFE,
    // U+FFFF, a surrogate, one past U+10FFFF, and a number too large for any integer. That makes
    // seven replacement characters. Tab, LF, CR and U+10FFFF are allowed and kept.
    const Case cases[] = {
        { "<P a=\"x&#1;y\"/>", "x" + replacement + "y" },
        { "<P a=\"&#0;&#x1F;&#65534;&#xFFFF;&#55296;&#1114112;&#99999999999999999999;\"/>", juce::String::repeatedString (replacement, 7) },
        { "<P a=\"&#9;&#10;&#13;&#x10FFFF;\"/>", juce::String ("\t\n\r") + juce::String::charToString ((juce::juce_wchar) 0x10ffff) },
        { "<P a=\"\x01\x0b\x7f\"/>", replacement + replacement + juce::String::charToString ((juce::juce_wchar) 0x7f) },
        { "<P a=\"\xef\xbf\xbe\"/>", replacement },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto xml = tamborix::parseUntrustedXml (juce::String::fromUTF8 (c.text));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("a"), c.value);
    }
}

TEST (SafeXml, MalformedUtf8IsRepairedBeforeParsing)
{
    // The bytes go straight to the byte overload, measured with strlen, so malformed UTF-8 reaches
    // the reader's own repair step instead of being decoded by juce::String first.
    const auto parse = [] (const char* bytes) { return tamborix::parseUntrustedXml (bytes, std::strlen (bytes)); };
    const auto replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);

    // An overlong "<" (0xc0 0xbc) would hide a processing instruction from any byte-wise check.
    const auto hidden = parse ("<P>\xc0\xbc?x?>a</P>");
    ASSERT_NE (hidden, nullptr);
    // Each byte of the overlong pair becomes its own U+FFFD, leaving "?x?>a" as plain text rather
    // than a processing instruction.
    EXPECT_EQ (hidden->getAllSubText(), replacement + replacement + "?x?>a");

    struct Case
    {
        const char* bytes;
        juce::String value;
    };

    const Case cases[] = {
        { "<P a=\"\xc3\xa9\"/>", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")) },
        { "<P a=\"\xc3\"/>", replacement },                                   // cut sequence
        { "<P a=\"\xed\xa0\x80\"/>", replacement + replacement + replacement },  // surrogate
        { "<P a=\"\xf4\x90\x80\x80\"/>", replacement + replacement + replacement + replacement },  // beyond U+10FFFF
        { "<P a=\"\xff\"/>", replacement },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        const auto xml = parse (c.bytes);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("a"), c.value);
    }

    // A truncated lead byte after the document element still parses, since text after the root is
    // not read.
    EXPECT_NE (parse ("<P/>\xf0"), nullptr) << "a lead byte at the very end";
}

TEST (SafeXml, DropsBase64AttributesThatWouldAllocateMoreThanTheyHold)
{
    struct Case
    {
        const char* value;
        int keptBytes;  // -1: dropped
    };

    // The number before the dot is the claimed byte count. Six 'A' characters carry 36 bits,
    // enough for 4 bytes but not for 5, so "5.AAAAAA" is dropped. "007" with ten characters gives
    // 60 bits, which holds 7 bytes.
    const Case cases[] = {
        { "4.AAAAAA", 4 },         // 6 characters hold 36 bits
        { "5.AAAAAA", -1 },
        { "0.", 0 },
        { "3.AA AA", 3 },          // only characters JUCE decodes count
        { "007.AAAAAAAAAA", 7 },
        { "", -1 },
        { "12", -1 },
        { ".AAAA", -1 },
        { "-1.AAAA", -1 },
        { "+1.AAAA", -1 },
        { " 1.AAAA", -1 },
        { "1 .AAAA", -1 },
        { "2000000000.AAAA", -1 },
        { "99999999999999999999.AAAA", -1 },
        { "268435457.AAAA", -1 },  // beyond the cap
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The same value goes on the root and on a child element, so the rule is checked below the
        // root as well.
        const auto text = juce::String ("<P x=\"1\" base64:data=\"") + c.value + "\"><C base64:d=\"" + c.value + "\"/></P>";
        const auto xml = tamborix::parseUntrustedXml (text);
        ASSERT_NE (xml, nullptr);

        const auto tree = juce::ValueTree::fromXml (*xml);
        EXPECT_EQ (tree.getProperty ("x").toString(), "1");

        for (const auto& [node, name] : { std::pair (tree, "data"), std::pair (tree.getChild (0), "d") })
        {
            const auto* data = node.getProperty (name).getBinaryData();

            if (c.keptBytes < 0)
            {
                // A dropped attribute must leave neither the decoded name nor the raw "base64:"
                // name behind as a property.
                EXPECT_FALSE (node.hasProperty (name));
                EXPECT_FALSE (node.hasProperty (juce::String ("base64:") + name));
            }
            else
            {
                ASSERT_NE (data, nullptr);
                EXPECT_EQ ((int) data->getSize(), c.keptBytes);
            }
        }
    }

    // "base64:a" and "a" set one property; the first is read, and dropping a bad first one lets
    // the second through.
    const auto pair = [] (const char* first, const char* second) {
        const auto xml = tamborix::parseUntrustedXml (juce::String ("<P ") + first + " " + second + "/>");
        return juce::ValueTree::fromXml (*xml).getProperty ("a");
    };
    // The "-1" count is invalid, so "base64:a" is dropped and the plain "a" that follows becomes
    // the property.
    EXPECT_EQ (pair ("base64:a=\"-1.AAAA\"", "a=\"x\""), juce::var ("x"));
    // The plain "a" comes first and wins; the later base64 form is not read.
    EXPECT_EQ (pair ("a=\"x\"", "base64:a=\"1.AA\""), juce::var ("x"));
    // "AA" carries 12 bits, enough for the single claimed byte, so the first attribute wins as
    // binary data.
    EXPECT_EQ (pair ("base64:a=\"1.AA\"", "a=\"x\"").getBinaryData()->getSize(), 1u);
}

TEST (SafeXml, StateBlocksFollowTheHostLayoutRules)
{
    const juce::String text = "<Parameters a=\"1\"/>";

    struct Case
    {
        const char* reason;
        juce::MemoryBlock block;
        bool parses;
    };

    // Altering byte 3 breaks the four-byte magic that begins each block.
    auto wrongMagic = makeBlock (text);
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    // The text stops inside a three-byte character; nothing past the block may be read.
    const char cutCharacter[] = { 'V', 'C', '2', '!', 7, 0, 0, 0, '<', 'P', ' ', 'a', '=', '"', '\xe2' };

    const std::vector<Case> cases {
        { "a well-formed block", makeBlock (text), true },
        { "8 bytes", juce::MemoryBlock (makeBlock (text).getData(), 8), false },
        { "wrong magic", wrongMagic, false },
        { "length 0", makeBlock (text, 0), false },
        { "negative length", makeBlock (text, 0xfffffff0u), false },
        { "length beyond the block", makeBlock (text, 1000000), true },
        { "length ending inside an attribute", makeBlock (text, 16), false },
        { "text ending inside a character", juce::MemoryBlock (cutCharacter, sizeof (cutCharacter)), false },
        { "text JUCE's parser hangs on", makeBlock ("<Parameters><?x?>a</Parameters>"), true },
        { "a byte order mark", makeBlock (juce::String::fromUTF8 ("\xef\xbb\xbf<Parameters/>")), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        EXPECT_EQ (tamborix::getXmlFromStateBlock (c.block.getData(), (int) c.block.getSize()) != nullptr, c.parses);
    }

    // A null pointer with a nonzero size yields no tree rather than a read.
    EXPECT_EQ (tamborix::getXmlFromStateBlock (nullptr, 100), nullptr);
}

TEST (SafeXml, NonFiniteValuesAreRemovedFromTheRootsChildren)
{
    // 1e39 exceeds the largest float, about 3.4028e38, while 3.4e38 is just below it. F has two
    // value attributes, so only the non-finite one may go.
    const auto xml = juce::parseXML ("<P><A value=\"nan\"/><B value=\"-INF\"/><C value=\"1e39\"/><D value=\"3.4e38\"/>"
                                     "<E value=\"0.25\"/><F value=\"nan\" value=\"2\"/><G><H value=\"nan\"/></G></P>");
    ASSERT_NE (xml, nullptr);
    tamborix::removeNonFiniteParameterValues (*xml);

    EXPECT_FALSE (xml->getChildByName ("A")->hasAttribute ("value"));
    EXPECT_FALSE (xml->getChildByName ("B")->hasAttribute ("value"));
    EXPECT_FALSE (xml->getChildByName ("C")->hasAttribute ("value")) << "beyond the float range";
    EXPECT_EQ (xml->getChildByName ("D")->getStringAttribute ("value"), "3.4e38");
    EXPECT_EQ (xml->getChildByName ("E")->getStringAttribute ("value"), "0.25");
    // With the "nan" attribute removed, the second value attribute is the one left to read.
    EXPECT_EQ (xml->getChildByName ("F")->getStringAttribute ("value"), "2");
    EXPECT_EQ (xml->getChildByName ("G")->getChildByName ("H")->getStringAttribute ("value"), "nan")
        << "only the root's children stand for parameters";
}
