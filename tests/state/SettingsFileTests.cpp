#include "state/SettingsFiles.h"
#include "state/SafeXml.h"
#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace
{
using Values = std::vector<std::pair<juce::String, juce::String>>;

juce::File settingsFile() { return tamborix::standaloneSettingsOptions().getDefaultFile(); }

/** What JUCE's own PropertiesFile reads from the settings file: every name and value, in order. */
Values valuesJuceReads()
{
    juce::PropertiesFile settings (tamborix::standaloneSettingsOptions());
    Values values;

    for (int i = 0; i < settings.getAllProperties().size(); ++i)
        values.emplace_back (settings.getAllProperties().getAllKeys()[i], settings.getAllProperties().getAllValues()[i]);

    return values;
}

/** The settings file as JUCE writes it for these values (an XML value given as its element's text). */
juce::MemoryBlock writtenByJuce (const Values& values)
{
    settingsFile().deleteFile();

    {
        juce::PropertiesFile settings (tamborix::standaloneSettingsOptions());

        for (const auto& [name, value] : values)
            settings.setValue (name, value);

        EXPECT_TRUE (settings.save());
    }

    juce::MemoryBlock bytes;
    EXPECT_TRUE (settingsFile().loadFileAsData (bytes));
    return bytes;
}

juce::String singleLine (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

/** The values the standalone program keeps once it ran: a real kept state, an audio setup,
    the window's place and a state file's path. */
Values standaloneValues()
{
    TamborixV2AudioProcessor processor;
    processor.sounds[3].name = "Ride <1> & \"2\"";
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", juce::CharPointer_UTF8 ("default <&> \"out\" \xc3\xa9\xf0\x9f\x8e\xb9"));
    setup.setAttribute ("audioInputDeviceName", "");
    setup.setAttribute ("audioDeviceRate", 48000.0);
    setup.setAttribute ("audioDeviceBufferSize", 512);
    setup.createNewChildElement ("MIDIINPUT")->setAttribute ("identifier", "hw:1,0,0");

    return { { "filterState", state.toBase64Encoding() }, { "audioSetup", singleLine (setup) },
             { "shouldMuteInput", "1" }, { "lastStateFile", "/tmp/<kept> & state.bin" },
             { "windowX", "12" }, { "windowY", "-40" } };
}

/** A value of n characters drawn from every kind the writer treats its own way: its plain
    characters, the four it names, line breaks and other controls, characters past ASCII, and
    ones beyond the first plane. It starts with a letter: a value starting with '<' would be one
    JUCE reads as XML. */
juce::String randomText (juce::Random& random, int n)
{
    static const juce::juce_wchar kinds[] = { 'a', 'Z', '7', ' ', '.', '\'', '\\', '&', '"', '<', '>', '\n', '\r', '\t',
                                              1, 0x1f, 0x7f, '^', '`', 0xa0, 0xe9, 0x2028, 0x3000, 0xfeff, 0xfffd,
                                              0xfffe, 0x1f3b9, 0x10ffff };
    juce::String text ("v");

    for (int i = 0; i < n; ++i)
        text << (random.nextInt (3) == 0 ? (juce::juce_wchar) random.nextInt ({ 1, 0x3000 })
                                         : kinds[random.nextInt ((int) std::size (kinds))]);

    return text;
}

std::unique_ptr<juce::XmlElement> randomElement (juce::Random& random, int depth)
{
    auto element = std::make_unique<juce::XmlElement> ("E" + juce::String (random.nextInt (1000)));

    for (int i = random.nextInt (9); --i >= 0;)
        element->setAttribute ("a" + juce::String (i) + juce::String::repeatedString ("_", random.nextInt (30)),
                               randomText (random, random.nextInt (40)));

    for (int i = depth < 3 ? random.nextInt (4) : 0; --i >= 0;)
        element->addChildElement (randomElement (random, depth + 1).release());

    return element;
}

/** A set of names and values of every kind, names long enough to wrap the line among them. */
Values randomValues (juce::Random& random)
{
    Values values;

    for (int i = random.nextInt (8); --i >= 0;)
    {
        const auto name = "n" + juce::String (i) + juce::String::repeatedString ("x", random.nextInt (70));
        values.emplace_back (name, random.nextBool() ? singleLine (*randomElement (random, 0)) : randomText (random, random.nextInt (200)));
    }

    return values;
}
} // namespace

// With TAMBORIX_WRITE_SETTINGS_SEEDS set to a folder (fuzz/corpus/SettingsFile), this test also
// writes the files of the named sets there: the settings fuzzer's seeds, all of JUCE's writing.
TEST (SettingsFile, WhatJuceWritesPassesWithTheValuesJuceReadsAndComesBackTheSame)
{
    juce::MemoryBlock large (48 << 20);
    juce::Random (3).fillBitsRandomly (large.getData(), large.getSize());
    const juce::MemoryBlock smallState ("VC2!\x05\0\0\0<a/>\0", 13);

    struct Case
    {
        juce::String what;
        Values values;
        const char* seed = nullptr;
    };

    std::vector<Case> cases = {
        { "the standalone program's", standaloneValues(), "standalone" },
        { "no values", {}, "empty" },
        { "the window's place and a state file",
          { { "windowX", "120" }, { "windowY", "-4" }, { "shouldMuteInput", "1" },
            { "lastStateFile", juce::CharPointer_UTF8 ("/home/user/Kits/<live> & \"set\"\ttab \xe2\x80\xa8.state") } },
          "window" },
        { "a small kept state", { { "filterState", smallState.toBase64Encoding() }, { "windowX", "3" } }, "small-state" },
        { "an empty kept state", { { "filterState", "" } } },
        { "a kept state of no bytes", { { "filterState", juce::MemoryBlock().toBase64Encoding() } } },
        { "a kept state of 48 MiB", { { "filterState", large.toBase64Encoding() }, { "windowX", "3" } } },
        { "a value that only starts like XML later", { { "x", "a<?x?>" } } },
        { "a name that wraps the value to a line of its own", { { juce::String::repeatedString ("n", 53), "1" } } },
    };

    juce::Random random (20261215);

    for (int i = 0; i < 150; ++i)
        cases.push_back ({ "random set " + juce::String (i), randomValues (random) });

    const juce::String seedFolder (std::getenv ("TAMBORIX_WRITE_SETTINGS_SEEDS"));

    for (const auto& [what, values, seed] : cases)
    {
        SCOPED_TRACE (what);
        const auto written = writtenByJuce (values);
        ASSERT_EQ (valuesJuceReads(), values) << "JUCE reads back what it wrote";

        const auto checked = tamborix::readSettingsValues (settingsFile());
        ASSERT_TRUE (checked.has_value()) << written.toString().substring (0, 2000);
        EXPECT_TRUE (tamborix::isReadableSettingsFile (settingsFile()));
        EXPECT_EQ (*checked, values);

        // JUCE's writer puts the same bytes back.
        juce::PropertiesFile (tamborix::standaloneSettingsOptions()).save();
        juce::MemoryBlock again;
        ASSERT_TRUE (settingsFile().loadFileAsData (again));
        EXPECT_TRUE (again == written);

        if (seed != nullptr && seedFolder.isNotEmpty())
            ASSERT_TRUE (juce::File (seedFolder).getChildFile (juce::String (seed) + ".settings").replaceWithData (written.getData(), written.getSize()));
    }
}

TEST (SettingsFile, AnythingElseIsRefused)
{
    // JUCE's own file for a few values; each case changes it in one place.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Keys");
    const Values values = { { "windowX", "3" }, { "audioSetup", singleLine (setup) }, { "lastStateFile", "/a & b" },
                            { "filterState", "3.AAAA" } };
    const auto block = writtenByJuce (values);
    const std::string written (static_cast<const char*> (block.getData()), block.getSize());
    const std::string declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

    // Bytes, not text: a juce::String would repair the malformed ones.
    const auto replaced = [] (std::string text, const std::string& from, const std::string& to)
    {
        for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
            text.replace (at, from.size(), to);

        return text;
    };

    const auto edited = [&] (const std::string& from, const std::string& to)
    {
        EXPECT_NE (written.find (from), std::string::npos) << from;
        return replaced (written, from, to);
    };

    ASSERT_EQ (written, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                            "  <VALUE name=\"windowX\" val=\"3\"/>\r\n"
                            "  <VALUE name=\"audioSetup\">\r\n"
                            "    <DEVICESETUP deviceType=\"ALSA\">\r\n"
                            "      <MIDIINPUT name=\"Keys\"/>\r\n"
                            "    </DEVICESETUP>\r\n"
                            "  </VALUE>\r\n"
                            "  <VALUE name=\"lastStateFile\" val=\"/a &amp; b\"/>\r\n"
                            "  <VALUE name=\"filterState\" val=\"3.AAAA\"/>\r\n"
                            "</PROPERTIES>\r\n");

    EXPECT_TRUE (tamborix::isReadableSettingsFile (settingsFile())) << "as JUCE wrote it";

    struct Case
    {
        const char* what;
        std::string bytes;
    };

    const Case cases[] = {
        // JUCE's parser loops on the first two and aborts on the last two: a '<' or an 'e'
        // written in an overlong form, or a reference to character 0, that JUCE decodes its own way.
        { "an overlong '<' opening a processing instruction", declaration + "<PROPERTIES>\xc0\xbc?x?>a</PROPERTIES>" },
        { "a value of XML behind a reference to character 0",
          declaration + "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&#0;&lt;DEVICESETUP&gt;&lt;?x?&gt;a&lt;/DEVICESETUP&gt;\"/></PROPERTIES>" },
        { "the kept state's name with an overlong 'e'", declaration + "<PROPERTIES><VALUE name=\"filterStat\xc1\xa5\" val=\"-1.AAAA\"/></PROPERTIES>" },
        { "the kept state's name with a reference to character 0",
          declaration + "<PROPERTIES><VALUE name=\"filterState&#0;\" val=\"-1.AAAA\"/></PROPERTIES>" },

        // The same in JUCE's own layout.
        { "laid out: an overlong '<'", edited ("<PROPERTIES>\r\n", "<PROPERTIES>\xc0\xbc?x?>a\r\n") },
        { "laid out: an overlong '<' in a value", edited ("val=\"3\"", "val=\"\xc0\xbc?x?>\"") },
        { "laid out: a three-byte overlong '<'", edited ("val=\"3\"", "val=\"\xe0\x80\xbc?x?>\"") },
        { "laid out: XML behind &#0;", edited ("val=\"3\"", "val=\"&#0;&lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"") },
        { "laid out: an overlong 'e' in the kept state's name", edited ("filterState\" val=\"3.AAAA", "filterStat\xc1\xa5\" val=\"-1.AAAA") },
        { "laid out: &#0; in the kept state's name", edited ("filterState\" val=\"3.AAAA", "filterState&#0;\" val=\"-1.AAAA") },

        // References the writer never writes.
        { "&#x0;", edited ("val=\"3\"", "val=\"3&#x0;\"") },
        { "&#00;", edited ("val=\"3\"", "val=\"3&#00;\"") },
        { "a leading zero", edited ("val=\"3\"", "val=\"3&#0233;\"") },
        { "a hexadecimal reference", edited ("val=\"3\"", "val=\"3&#xe9;\"") },
        { "a number for a character the writer puts as it is", edited ("val=\"3\"", "val=\"&#51;\"") },
        { "a number for a character the writer names", edited ("val=\"3\"", "val=\"3&#60;\"") },
        { "a name in capitals", edited ("&amp;", "&AMP;") },
        { "&apos;", edited ("val=\"3\"", "val=\"3&apos;\"") },
        { "an entity of its own", edited ("val=\"3\"", "val=\"3&x;\"") },
        { "a surrogate", edited ("val=\"3\"", "val=\"3&#55296;\"") },
        { "past U+10FFFF", edited ("val=\"3\"", "val=\"3&#1114112;\"") },
        { "twelve digits", edited ("val=\"3\"", "val=\"3&#100000000060;\"") },
        { "an unfinished reference", edited ("val=\"3\"", "val=\"3&#233\"") },

        // Characters the writer puts otherwise.
        { "well-formed UTF-8", edited ("val=\"3\"", "val=\"\xc3\xa9\"") },
        { "a raw '<'", edited ("val=\"3\"", "val=\"3<\"") },
        { "a raw '>'", edited ("val=\"3\"", "val=\"3>\"") },
        { "a raw '&'", edited ("&amp;", "&") },
        { "a raw tab", edited ("val=\"3\"", "val=\"3\t\"") },
        { "a raw line break in a value", edited ("val=\"3\"", "val=\"3\r\n\"") },
        { "a zero byte", edited ("val=\"3\"", std::string ("val=\"3\0\"", 7)) },
        { "a byte order mark", "\xef\xbb\xbf" + written },

        // Another layout.
        { "line feeds alone", replaced (written, "\r\n", "\n") },
        { "no indentation", replaced (written, "\r\n  ", "\r\n") },
        { "a blank before \"/>\"", edited ("val=\"3\"/>", "val=\"3\" />") },
        { "single quotes", edited ("val=\"3\"", "val='3'") },
        { "a line break between attributes the writer keeps on one", edited (" val=\"3\"", "\r\n         val=\"3\"") },
        { "a second declaration", edited ("<PROPERTIES>", "<?xml version=\"1.0\"?><PROPERTIES>") },
        { "nothing after the end", written.substr (0, written.size() - 2) },
        { "something after the end", written + " " },
        { "cut short", written.substr (0, written.size() - 20) },
        { "white space only", " \n " },
        { "JUCE's binary form", std::string ("PROP\x01\x00\x00\x00", 8) },

        // Markup the writer never writes.
        { "a processing instruction", edited ("<PROPERTIES>", "<PROPERTIES><?x?>") },
        { "a comment", edited ("<PROPERTIES>", "<PROPERTIES><!-- note -->") },
        { "a CDATA section", edited ("<MIDIINPUT name=\"Keys\"/>", "<![CDATA[a]]>") },
        { "a document type", edited ("<PROPERTIES>", "<!DOCTYPE PROPERTIES []><PROPERTIES>") },
        { "text in an XML value", edited ("<MIDIINPUT name=\"Keys\"/>", "a") },
        // JUCE writes the value it reads here on one line, and its writer follows text with an
        // element of its own children by writing a line break it does not have: it crashes.
        { "text before an element with children", edited ("<MIDIINPUT name=\"Keys\"/>", "a<B><C/></B>") },
        { "an end tag of another name", edited ("</DEVICESETUP>", "</DEVICE>") },
        { "another root", replaced (written, "PROPERTIES", "Parameters") },
        { "another element among the values", edited ("<VALUE name=\"windowX\"", "<VALUES name=\"windowX\"") },

        // Values the writer would not write so, or JUCE would read as XML.
        { "a value without a name", edited ("<VALUE name=\"windowX\" val=\"3\"/>", "<VALUE val=\"3\"/>") },
        { "an empty name", edited ("name=\"windowX\"", "name=\"\"") },
        { "the value before the name", edited ("name=\"windowX\" val=\"3\"", "val=\"3\" name=\"windowX\"") },
        { "a third attribute", edited ("val=\"3\"", "val=\"3\" x=\"1\"") },
        { "a value with neither", edited ("<VALUE name=\"windowX\" val=\"3\"/>", "<VALUE name=\"windowX\"/>") },
        { "a name twice", edited ("name=\"windowX\"", "name=\"lastStateFile\"") },
        { "a name twice in other case", edited ("name=\"windowX\"", "name=\"LASTSTATEFILE\"") },
        { "an attribute twice", edited ("<MIDIINPUT name=\"Keys\"/>", "<MIDIINPUT name=\"Keys\" name=\"Pads\"/>") },
        { "a name past ASCII", edited ("name=\"windowX\"", "name=\"window&#233;\"") },
        { "a value of XML", edited ("val=\"3\"", "val=\"&lt;a/&gt;\"") },
        { "a value of XML after blanks", edited ("val=\"3\"", "val=\" &#9;&#10;&lt;a/&gt;\"") },
        { "a value of XML after a character JUCE may take for a blank", edited ("val=\"3\"", "val=\"&#12288;&lt;a/&gt;\"") },
        { "a value of XML with a processing instruction",
          edited ("val=\"3\"", "val=\" &lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"") },

        // Kept states JUCE's decoder would take its own way.
        { "a kept state of -1 bytes", edited ("3.AAAA", "-1.AAAA") },
        { "a kept state past an int", edited ("3.AAAA", "4294967297.AAAA") },
        { "a kept state with a leading zero", edited ("3.AAAA", "03.AAAA") },
        { "a kept state with characters missing", edited ("3.AAAA", "4.AAAAA") },
        { "a kept state with characters to spare", edited ("3.AAAA", "3.AAAAA") },
        { "a kept state with a character outside the alphabet", edited ("3.AAAA", "3.AA/A") },
        { "a kept state with a reference", edited ("3.AAAA", "3.AAA&#65;") },
        { "a kept state without a dot", edited ("3.AAAA", "3AAAA") },
        { "a kept state named in other case", edited ("filterState\" val=\"3.AAAA", "FILTERSTATE\" val=\"-1.AAAA") },
        { "a kept state as an element", edited ("<VALUE name=\"audioSetup\">", "<VALUE name=\"filterState\">") },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (settingsFile().replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE (tamborix::isReadableSettingsFile (settingsFile())) << c.what;
        EXPECT_FALSE (tamborix::readSettingsValues (settingsFile()).has_value()) << c.what;
    }

    // The limits of the project's XML reader hold here too.
    juce::XmlElement tooDeep ("E");
    auto* inner = &tooDeep;
    for (int i = 0; i < tamborix::maxNestingDepth; ++i)
        inner = inner->createNewChildElement ("E");

    writtenByJuce ({ { "deep", singleLine (tooDeep) } });
    EXPECT_FALSE (tamborix::isReadableSettingsFile (settingsFile())) << "nested deeper than the reader takes";

    EXPECT_TRUE (tamborix::isExactBase64 ("3.AAAA", 3));
    EXPECT_FALSE (tamborix::isExactBase64 ("3.AAAA", 2)) << "more bytes than allowed";
    EXPECT_FALSE (tamborix::isExactBase64 ("", 2)) << "nothing at all";
}

TEST (SettingsFile, OneThatFailsIsKeptUnderANewNameAndLogged)
{
    const auto file = settingsFile();
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");
    const auto asideAgain = file.getSiblingFile (file.getFileName() + ".unreadable-2");
    ASSERT_TRUE (file.getParentDirectory().createDirectory() && file.deleteFile());

    // Nothing there, or a file that reads: nothing moves.
    EXPECT_TRUE (tamborix::setAsideUnreadableSettings (tamborix::standaloneSettingsOptions()));
    writtenByJuce ({ { "windowX", "3" } });
    EXPECT_TRUE (tamborix::setAsideUnreadableSettings (tamborix::standaloneSettingsOptions()));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (aside.exists());
    EXPECT_EQ (getLastLogMessage(), "No logs yet");

    // A file that fails, then a pipe that would block whoever opens it: each is kept, the earlier
    // one is not replaced.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><?x?>a</PROPERTIES>"));
    EXPECT_TRUE (tamborix::setAsideUnreadableSettings (tamborix::standaloneSettingsOptions()));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (aside.loadFileAsString(), "<PROPERTIES><?x?>a</PROPERTIES>");
    EXPECT_EQ (getLastLogMessage(), "The settings file \"" + file.getFullPathName()
                                        + "\" cannot be read: kept as \"Tamborix V2.settings.unreadable\", starting with default settings");

    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_TRUE (tamborix::setAsideUnreadableSettings (tamborix::standaloneSettingsOptions()));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (aside.loadFileAsString(), "<PROPERTIES><?x?>a</PROPERTIES>");
    struct stat info {};
    EXPECT_TRUE (::lstat (asideAgain.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode));

    // JUCE then opens no file and starts from defaults.
    juce::PropertiesFile settings (tamborix::standaloneSettingsOptions());
    EXPECT_EQ (settings.getAllProperties().size(), 0);
}
