#include "StateTestSupport.h"
#include "state/SafeXml.h"

#include <gtest/gtest.h>

using namespace statetest;

TEST (SafeXml, RefusesTextThatCouldHangOrExhaustTheParser)
{
    const auto nested = [] (int depth) {
        return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
    };
    const auto siblings = [] (int count) { return "<P>" + juce::String::repeatedString ("<a/>", count) + "</P>"; };
    const auto attributes = [] (int count) { return "<P " + juce::String::repeatedString ("a=\"1\" ", count) + "/>"; };

    struct Case
    {
        const char* reason;
        juce::String text;
        bool parses;
    };

    const std::vector<Case> cases {
        { "declaration at the start", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <P a=\"1\"/>", true },
        { "no declaration", "<P><C/>text</P>", true },
        { "processing instruction before text (JUCE loops forever)", "<P><?x?>a</P>", false },
        { "processing instruction after the declaration", "<?xml version=\"1.0\"?><P><?x?></P>", false },
        { "declaration not at the very start", " <?xml version=\"1.0\"?><P/>", false },
        { "processing instruction at the start", "<?x?><P/>", false },
        { "entity defined by itself", "<!DOCTYPE P [<!ENTITY a \"&a;&a;\">]><P>&a;</P>", false },
        { "document type in lower case", "<!doctype P><P/>", false },
        { "100 levels", nested (100), true },
        { "128 levels", nested (128), true },
        { "129 levels", nested (129), false },
        { "elements closed by end tags", "<P>" + juce::String::repeatedString ("<a x=\"1\"></a>", 1000) + "</P>", true },
        { "markup in comments, CDATA and references", "<!-- <a><a> --><P a=\"&lt;&#60;&#x3C;&QUOT;\">&amp;<![CDATA[<a><a>]]><!-- <a --></P>", true },
        { "a '>' inside an attribute value", "<P a=\"x>y\"><C/></P>", true },
        { "a '<' inside an attribute value", "<P a=\"<b>\"/>", false },
        { "a reference JUCE reads past", "<P a=\"&#x\"/>", false },
        { "an unknown entity", "<P>&nbsp;</P>", false },
        { "nesting hidden behind a stray quote", "<P><a \"" + nested (200) + "\"/></P>", false },
        { "an end tag before any element", "</P><P/>", false },
        { "text after the document element is not read", "<P/>&junk <", true },
        { "4000 elements", siblings (4000), true },
        { "5000 elements", siblings (5000), false },
        { "4000 attributes", attributes (4000), true },
        { "5000 attributes", attributes (5000), false },
        { "unclosed element", "<P><C/>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        EXPECT_EQ (tamborix::parseUntrustedXml (c.text) != nullptr, c.parses);
    }
}

TEST (SafeXml, MalformedUtf8IsRepairedBeforeParsing)
{
    const auto parse = [] (const char* bytes) {
        return tamborix::parseUntrustedXml (juce::String::fromUTF8 (bytes, (int) std::strlen (bytes)));
    };
    const auto replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);

    // An overlong "<" (0xc0 0xbc) would hide a processing instruction from any byte-wise check.
    const auto hidden = parse ("<P>\xc0\xbc?x?>a</P>");
    ASSERT_NE (hidden, nullptr);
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

    EXPECT_NE (parse ("<P/>\xf0"), nullptr) << "a lead byte at the very end";
}

TEST (SafeXml, DropsBase64AttributesThatWouldAllocateMoreThanTheyHold)
{
    struct Case
    {
        const char* value;
        int keptBytes;  // -1: dropped
    };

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

    // Of two attributes with one name the first is read; dropping a bad first one lets the
    // second through, and a bad second one changes nothing.
    const auto pair = [] (const char* first, const char* second) {
        const auto xml = tamborix::parseUntrustedXml (juce::String ("<P base64:a=\"") + first + "\" base64:a=\"" + second + "\"/>");
        const auto tree = juce::ValueTree::fromXml (*xml);  // owns the data read below
        const auto* data = tree.getProperty ("a").getBinaryData();
        return data == nullptr ? -1 : (int) data->getSize();
    };
    EXPECT_EQ (pair ("-1.AAAA", "1.AA"), 1);
    EXPECT_EQ (pair ("1.AA", "-1.AAAA"), 1);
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
        { "hanging text", makeBlock ("<Parameters><?x?>a</Parameters>"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        EXPECT_EQ (tamborix::getXmlFromStateBlock (c.block.getData(), (int) c.block.getSize()) != nullptr, c.parses);
    }

    EXPECT_EQ (tamborix::getXmlFromStateBlock (nullptr, 100), nullptr);
}

TEST (SafeXml, NonFiniteValuesAreRemovedFromTheRootsChildren)
{
    const auto xml = juce::parseXML ("<P><A value=\"nan\"/><B value=\"-INF\"/><C value=\"1e39\"/><D value=\"3.4e38\"/>"
                                     "<E value=\"0.25\"/><F value=\"nan\" value=\"2\"/><G><H value=\"nan\"/></G></P>");
    ASSERT_NE (xml, nullptr);
    tamborix::removeNonFiniteParameterValues (*xml);

    EXPECT_FALSE (xml->getChildByName ("A")->hasAttribute ("value"));
    EXPECT_FALSE (xml->getChildByName ("B")->hasAttribute ("value"));
    EXPECT_FALSE (xml->getChildByName ("C")->hasAttribute ("value")) << "beyond the float range";
    EXPECT_EQ (xml->getChildByName ("D")->getStringAttribute ("value"), "3.4e38");
    EXPECT_EQ (xml->getChildByName ("E")->getStringAttribute ("value"), "0.25");
    EXPECT_EQ (xml->getChildByName ("F")->getStringAttribute ("value"), "2");
    EXPECT_EQ (xml->getChildByName ("G")->getChildByName ("H")->getStringAttribute ("value"), "nan")
        << "only the root's children stand for parameters";
}
