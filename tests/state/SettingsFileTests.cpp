#include "state/SettingsFiles.h"
#include "state/SafeXml.h"
#include "engine/AppDataFolder.h"
#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "JuceSettingsFile.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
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

juce::String singleLine (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

/** A text that JUCE writes in exactly bytes bytes, dense with references: what JUCE's reader
    takes longest over, a run of plain characters that it then copies again for every piece it
    appends, a plain character and a tab (written "&#9;") in turn. */
juce::String denseText (juce::int64 bytes)
{
    const auto pairs = (int) (bytes * 3 / 25);
    return juce::String::repeatedString ("a", (int) bytes - pairs * 5) + juce::String::repeatedString ("a\t", pairs);
}

/** The bytes between the quotes that follow from, in text. */
juce::int64 quotedSize (const std::string& text, const std::string& from)
{
    const auto start = text.find (from);
    return start == std::string::npos ? -1 : (juce::int64) (text.find ('"', start + from.size()) - start - from.size());
}

/** What the value named name takes in a settings file: its "val" between the quotes, or its
    element, from its '<' to its end tag. */
juce::int64 valueSize (const std::string& file, const juce::String& name)
{
    const auto head = "<VALUE name=\"" + name.toStdString() + "\">\r\n    ";
    const auto start = file.find (head);

    if (start == std::string::npos)
        return quotedSize (file, "<VALUE name=\"" + name.toStdString() + "\" val=\"");

    return (juce::int64) (file.find ("\r\n  </VALUE>", start) - start - head.size());
}

/** All but the kept state's text. */
juce::int64 sizeBesideKeptState (const std::string& file)
{
    return (juce::int64) file.size() - juce::jmax ((juce::int64) 0, quotedSize (file, "name=\"filterState\" val=\""));
}

/** An audio setup as JUCE's device manager keeps it, with channel masks of these lengths, and
    further attributes of dense text at their limit, the last one padBytes long. */
juce::String audioSetup (juce::int64 inMaskBytes, juce::int64 outMaskBytes, int texts = 0, juce::int64 padBytes = 0)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioDeviceInChans", juce::String::repeatedString ("1", (int) inMaskBytes));
    setup.setAttribute ("audioDeviceOutChans", juce::String::repeatedString ("1", (int) outMaskBytes));

    for (int i = 0; i < texts; ++i)
        setup.setAttribute ("t" + juce::String (i), denseText (i < texts - 1 ? tamborix::maxSettingsTextBytes : padBytes));

    return singleLine (setup);
}

/** The values make (bytes) gives, where bytes pads the last of them, padded so that measure of
    the file JUCE writes for them comes to target exactly. */
template <typename Make, typename Measure>
Values fitted (Make&& make, Measure&& measure, juce::int64 target)
{
    const auto unpadded = measure (settingsWrittenByJuce (make (0)));
    auto values = make (target - unpadded);
    EXPECT_EQ (measure (settingsWrittenByJuce (values)), target);
    return values;
}

/** An audio setup that takes exactly bytes in the file. */
Values audioSetupOf (juce::int64 bytes)
{
    const auto texts = (int) (bytes / tamborix::maxSettingsTextBytes);
    return fitted ([&] (juce::int64 pad) { return Values { { "audioSetup", audioSetup (tamborix::maxChannelMaskBytes, tamborix::maxChannelMaskBytes, texts, pad) } }; },
                   [] (const std::string& file) { return valueSize (file, "audioSetup"); }, bytes);
}

/** As many values as a file takes, all but the kept state coming to bytes: one name at its
    longest, an audio setup and texts at their limits, a kept state. */
Values fullFileOf (juce::int64 bytes)
{
    const auto setup = audioSetupOf (tamborix::maxSettingsValueBytes);
    const auto make = [&setup] (juce::int64 pad)
    {
        auto values = setup;
        values.emplace_back ("filterState", "3.AAAA");
        values.emplace_back (juce::String::repeatedString ("n", (int) tamborix::maxSettingsNameBytes), "1");

        for (int i = 0; i < 7; ++i)
            values.emplace_back ("text" + juce::String (i), denseText (tamborix::maxSettingsTextBytes));

        while ((int) values.size() < tamborix::maxSettingsValues - 1)
            values.emplace_back ("v" + juce::String ((int) values.size()), "1");

        values.emplace_back ("last", denseText (pad));
        return values;
    };

    return fitted (make, sizeBesideKeptState, bytes);
}

Values manyValues (int count)
{
    Values values;

    for (int i = 0; i < count; ++i)
        values.emplace_back ("v" + juce::String (i), "1");

    return values;
}

/** The largest values the standalone program writes: an audio setup keeping 512 MIDI inputs whose
    names are at ALSA's longest, every character written as a six-byte reference, device names as
    long, the masks of ALSA's 256 channels; a state file's path at PATH_MAX, written the same way;
    and a real kept state. */
Values largestValuesWritten()
{
    const auto worstWritten = [] (int length) { return juce::String::repeatedString ("\"\x7f", length / 2) + (length % 2 == 1 ? "\"" : ""); };

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", worstWritten (255));
    setup.setAttribute ("audioInputDeviceName", worstWritten (255));
    setup.setAttribute ("audioDeviceRate", 192000.0);
    setup.setAttribute ("audioDeviceBufferSize", 4096);
    setup.setAttribute ("audioDeviceInChans", juce::String::repeatedString ("1", 256));
    setup.setAttribute ("audioDeviceOutChans", juce::String::repeatedString ("1", 256));

    for (int i = 0; i < 512; ++i)
    {
        auto* input = setup.createNewChildElement ("MIDIINPUT");
        input->setAttribute ("name", worstWritten (63));
        input->setAttribute ("identifier", juce::String (128 + i / 8) + "-" + juce::String (i % 8 + 240));
    }

    TamborixV2AudioProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    return { { "filterState", state.toBase64Encoding() }, { "audioSetup", singleLine (setup) }, { "shouldMuteInput", "1" },
             { "lastStateFile", "/" + worstWritten (4094) }, { "windowX", "-32768" }, { "windowY", "-32768" } };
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

        // JUCE's decoder reads a file name's bytes as code points past U+10FFFF and as lone
        // surrogates, its writer writes them as references, and its reader gives the same bytes back.
        { "a state file's path with a lone surrogate",
          { { "filterState", smallState.toBase64Encoding() }, { "lastStateFile", juce::CharPointer_UTF8 ("/tmp/\xed\xa0\x80.state") } },
          "surrogate-path" },
        { "a state file's path past U+10FFFF",
          { { "filterState", smallState.toBase64Encoding() }, { "lastStateFile", juce::CharPointer_UTF8 ("/tmp/\xf4\x90\x80\x80.state") } } },
        { "the highest code points JUCE's decoder yields",
          { { "x", juce::CharPointer_UTF8 ("\xed\xbf\xbf \xf7\xbf\xbf\xbf \xf8\x80\x80\x80 \xff\xbf\xbf\xbf") } } },

        // Each bound at its limit.
        { "the largest values the program writes", largestValuesWritten() },
        { "a text at its limit, dense with references", { { "lastStateFile", denseText (tamborix::maxSettingsTextBytes) } } },
        { "channel masks at their limit", { { "audioSetup", audioSetup (tamborix::maxChannelMaskBytes, tamborix::maxChannelMaskBytes) } } },
        { "a value at its limit, of texts at theirs", audioSetupOf (tamborix::maxSettingsValueBytes) },
        { "as much beside the kept state as allowed, in as many values, one name at its longest",
          fullFileOf (tamborix::maxSettingsBytesBesideKeptState) },
    };

    juce::Random random (20261215);

    for (int i = 0; i < 150; ++i)
        cases.push_back ({ "random set " + juce::String (i), randomValues (random) });

    const juce::String seedFolder (std::getenv ("TAMBORIX_WRITE_SETTINGS_SEEDS"));

    for (const auto& [what, values, seed] : cases)
    {
        SCOPED_TRACE (what);
        const auto written = settingsWrittenByJuce (values);
        ASSERT_EQ (valuesJuceReads(), values) << "JUCE reads back what it wrote";

        const auto checked = tamborix::readSettingsValues (settingsFile());
        ASSERT_TRUE (checked.has_value()) << written.substr (0, 2000);
        EXPECT_TRUE (tamborix::isReadableSettingsFile (settingsFile()));
        EXPECT_EQ (*checked, values);

        // JUCE's writer puts the same bytes back.
        juce::PropertiesFile (tamborix::standaloneSettingsOptions()).save();
        juce::MemoryBlock again;
        ASSERT_TRUE (settingsFile().loadFileAsData (again));
        EXPECT_TRUE (again == juce::MemoryBlock (written.data(), written.size()));

        if (seed != nullptr && seedFolder.isNotEmpty())
            ASSERT_TRUE (juce::File (seedFolder).getChildFile (juce::String (seed) + ".settings").replaceWithData (written.data(), written.size()));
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
    const auto written = settingsWrittenByJuce (values);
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
        { "past the code points JUCE's decoder yields", edited ("val=\"3\"", "val=\"3&#4194304;\"") },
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

        // JUCE writes these, but reads them in time that grows with the square of a text, of the
        // names or of a channel mask: each bound just past its limit, and two files JUCE takes
        // minutes over.
        { "a text past its limit", settingsWrittenByJuce ({ { "lastStateFile", denseText (tamborix::maxSettingsTextBytes + 1) } }) },
        { "a text in an XML value past its limit",
          settingsWrittenByJuce ({ { "audioSetup", audioSetup (0, 0, 1, tamborix::maxSettingsTextBytes + 1) } }) },
        { "an input channel mask past its limit",
          settingsWrittenByJuce ({ { "audioSetup", audioSetup (tamborix::maxChannelMaskBytes + 1, tamborix::maxChannelMaskBytes) } }) },
        { "an output channel mask past its limit",
          settingsWrittenByJuce ({ { "audioSetup", audioSetup (tamborix::maxChannelMaskBytes, tamborix::maxChannelMaskBytes + 1) } }) },
        { "a value past its limit", settingsWrittenByJuce (audioSetupOf (tamborix::maxSettingsValueBytes + 1)) },
        { "more beside the kept state than allowed", settingsWrittenByJuce (fullFileOf (tamborix::maxSettingsBytesBesideKeptState + 1)) },
        { "a value too many", settingsWrittenByJuce (manyValues (tamborix::maxSettingsValues + 1)) },
        { "a name past its limit", settingsWrittenByJuce ({ { juce::String::repeatedString ("n", (int) tamborix::maxSettingsNameBytes + 1), "1" } }) },
        { "a state file's path of 800,000 references", settingsWrittenByJuce ({ { "lastStateFile", juce::String::repeatedString ("a\t", 800000) } }) },
        { "a channel mask of 3,000,000 digits", settingsWrittenByJuce ({ { "audioSetup", audioSetup (3000000, 0) } }) },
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

    settingsWrittenByJuce ({ { "deep", singleLine (tooDeep) } });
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
    settingsWrittenByJuce ({ { "windowX", "3" } });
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
    {
        juce::PropertiesFile settings (tamborix::standaloneSettingsOptions());
        EXPECT_EQ (settings.getAllProperties().size(), 0);
    }

    // With every name beside it taken, a file that fails stays, JUCE must not open it, and the
    // log says so once: the standalone program's user and common files are one file.
    for (int n = 3; n <= 1000; ++n)
        ASSERT_TRUE (file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::String (n)).create());

    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><?x?>a</PROPERTIES>"));
    EXPECT_FALSE (tamborix::setAsideUnreadableSettings (tamborix::standaloneSettingsOptions()));
    EXPECT_EQ (file.loadFileAsString(), "<PROPERTIES><?x?>a</PROPERTIES>");

    const auto log = juce::StringArray::fromLines (tamborix::getApplicationDataFolder().getChildFile ("tamborix_debug.log").loadFileAsString());
    EXPECT_EQ (std::count_if (log.begin(), log.end(), [] (const auto& line) { return line.contains ("could not be moved aside"); }), 1);
}
