#include "state/SettingsFiles.h"
#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace
{
juce::File settingsFile() { return tamborix::standaloneSettingsOptions().getDefaultFile(); }

juce::String settingsWith (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

/** What the settings file holds once the standalone program kept a state and its audio setup:
    written by JUCE itself. */
juce::MemoryBlock settingsAsJuceWritesThem()
{
    TamborixV2AudioProcessor processor;
    processor.sounds[3].name = "Ride <1> & \"2\"";
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "default <&> \"out\"");
    setup.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Keys");

    {
        juce::PropertiesFile settings (tamborix::standaloneSettingsOptions());
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.setValue ("audioSetup", &setup);
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("lastStateFile", "/tmp/<kept> & state.bin");
        settings.setValue ("windowX", 12);
        EXPECT_TRUE (settings.save());
    }

    juce::MemoryBlock bytes;
    EXPECT_TRUE (settingsFile().loadFileAsData (bytes));
    return bytes;
}
} // namespace

TEST (SettingsFile, WhatJuceWritesIsReadAndWhatItsReaderWouldMisreadIsNot)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool readable;
    };

    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    const auto raw = [] (const char* s) { return juce::MemoryBlock (s, std::strlen (s)); };
    const auto written = settingsAsJuceWritesThem();
    const auto writtenText = written.toString();
    ASSERT_TRUE (writtenText.contains ("filterState") && writtenText.contains ("<DEVICESETUP")) << writtenText;

    juce::MemoryBlock withBom ("\xef\xbb\xbf", 3);
    withBom.append (written.getData(), written.getSize());

    const Case cases[] = {
        { "as JUCE writes it", written, true },
        { "with a byte order mark", withBom, true },
        { "no values", text (settingsWith ("")), true },
        { "an empty kept state", text (settingsWith ("<VALUE name=\"filterState\" val=\"\"/>")), true },
        { "a kept state of no bytes", text (settingsWith ("<VALUE name=\"filterState\" val=\"0.\"/>")), true },
        { "a value that only starts like XML later", text (settingsWith ("<VALUE name=\"x\" val=\"a&lt;?x?&gt;\"/>")), true },

        { "a processing instruction before text", text ("<PROPERTIES><?x?>a</PROPERTIES>"), false },
        { "a processing instruction after the declaration", text (settingsWith ("<?x?>")), false },
        { "a comment", text (settingsWith ("<!-- note -->")), false },
        { "a CDATA section", text (settingsWith ("<VALUE name=\"x\"><![CDATA[a]]></VALUE>")), false },
        { "a document type", text ("<!DOCTYPE PROPERTIES []><PROPERTIES/>"), false },
        { "not well-formed", text ("<PROPERTIES><VALUE name=\"x\" val=\"1\"></PROPERTIES>"), false },
        { "another root", text ("<Parameters/>"), false },
        { "white space", text (" \n "), false },
        { "JUCE's binary form", juce::MemoryBlock ("PROP\xff\xff\xff\x7f", 8), false },
        { "bytes that are not UTF-8", raw ("<PROPERTIES><VALUE name=\"x\" val=\"\xf0\"/></PROPERTIES>"), false },
        { "a zero byte", juce::MemoryBlock ("<PROPERTIES/>\0<a", 16), false },
        { "a value JUCE would parse with a processing instruction",
          text (settingsWith ("<VALUE name=\"zz\" val=\" &lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/>")), false },
        { "a value JUCE would parse that is not well-formed", text (settingsWith ("<VALUE name=\"zz\" val=\"&lt;a&gt;&amp;#x\"/>")), false },
        { "a kept state of -1 bytes", text (settingsWith ("<VALUE name=\"filterState\" val=\"-1.AAAA\"/>")), false },
        { "a kept state past an int", text (settingsWith ("<VALUE name=\"filterState\" val=\"4294967297.AAAA\"/>")), false },
        { "a kept state with characters missing", text (settingsWith ("<VALUE name=\"filterState\" val=\"4.AAAAA\"/>")), false },
        { "a kept state with characters to spare", text (settingsWith ("<VALUE name=\"filterState\" val=\"3.AAAAA\"/>")), false },
        { "a kept state with a character outside the alphabet", text (settingsWith ("<VALUE name=\"filterState\" val=\"3.AA/A\"/>")), false },
        { "a kept state named in other case", text (settingsWith ("<VALUE name=\"FILTERSTATE\" val=\"-1.AAAA\"/>")), false },
        { "a kept state as an element", text (settingsWith ("<VALUE name=\"filterState\"><a/></VALUE>")), false },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (settingsFile().replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (tamborix::isReadableSettingsFile (settingsFile()), c.readable) << c.what;
    }

    EXPECT_TRUE (tamborix::isExactBase64 ("3.AAAA", 3));
    EXPECT_FALSE (tamborix::isExactBase64 ("3.AAAA", 2)) << "more bytes than allowed";
}

TEST (SettingsFile, OneThatFailsIsKeptUnderANewNameAndLogged)
{
    const auto file = settingsFile();
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");
    const auto asideAgain = file.getSiblingFile (file.getFileName() + ".unreadable-2");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // Nothing there, or a file that reads: nothing moves.
    EXPECT_TRUE (tamborix::setAsideUnreadableSettings (tamborix::standaloneSettingsOptions()));
    ASSERT_TRUE (file.replaceWithText (settingsWith ("<VALUE name=\"windowX\" val=\"3\"/>")));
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
