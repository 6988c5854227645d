// Feeds arbitrary bytes to the program as its settings file, the one JUCE opens at start. For
// every file the start check passes, JUCE's own reading must finish and must give the very names
// and values that the check read: PropertiesFile's values (opened as the standalone program and
// as the editor open theirs), every value that JUCE reads as XML parsed to the same text again,
// and the kept state decoded to the size it announces. JUCE's writer must then put the same bytes
// back. A hang in JUCE's reader is a finding through libFuzzer's time-out; an allocation it
// cannot make, through the address sanitizer.

#include "FuzzHome.h"
#include "state/SettingsFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void fail (const char* what, const juce::String& name = {})
{
    std::fprintf (stderr, "JUCE reads the settings otherwise than the check: %s %s\n", what, name.toRawUTF8());
    std::abort();
}

/** The value's byte count as the writer put it ("123.abc"); the check passed only exact ones. */
size_t announcedBytes (const juce::String& base64)
{
    return (size_t) base64.upToFirstOccurrenceOf (".", false, false).getLargeIntValue();
}

/** Opens the file with options as JUCE does, and holds what it read against what the check read. */
void expectJuceReadsTheSame (juce::PropertiesFile::Options options, bool ignoreCase,
                             const std::vector<std::pair<juce::String, juce::String>>& checked)
{
    options.ignoreCaseOfKeyNames = ignoreCase;
    juce::PropertiesFile settings (options);
    auto& values = settings.getAllProperties();

    if (! settings.isValidFile() || values.size() != (int) checked.size())
        fail ("the number of values");

    for (int i = 0; i < values.size(); ++i)
    {
        const auto& [name, value] = checked[(size_t) i];

        if (values.getAllKeys()[i] != name || values.getAllValues()[i] != value)
            fail ("the name or value of", name);

        if (name.equalsIgnoreCase (tamborix::keptStateKey) && value.isNotEmpty())
        {
            juce::MemoryBlock state;

            if (! state.fromBase64Encoding (value) || state.getSize() != announcedBytes (value))
                fail ("the kept state's size");
        }

        // As the standalone program reads its audio setup, and as every save tries each value.
        if (value.trimStart().startsWithChar ('<'))
        {
            const auto xml = settings.getXmlValue (name);

            if (xml == nullptr || xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) != value)
                fail ("the XML of", name);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // JUCE's writer syncs every save to disk; memory keeps that quick.
    tamborix::fuzz::useFreshHome (juce::File ("/dev/shm").isDirectory() ? "/dev/shm/tamborix-fuzz-settings-XXXXXX"
                                                                         : "/tmp/tamborix-fuzz-settings-XXXXXX");
    tamborix::standaloneSettingsOptions().getDefaultFile().getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto options = tamborix::standaloneSettingsOptions();
    const auto file = options.getDefaultFile();

    // An empty input makes an empty file too (replaceWithData would delete it).
    {
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! out.write (data, size))
            return 0;
    }

    const auto checked = tamborix::readSettingsValues (file);

    if (checked.has_value() != tamborix::isReadableSettingsFile (file))
        fail ("the check's two ways");

    if (! checked.has_value())
        return 0;

    expectJuceReadsTheSame (options, false, *checked);
    expectJuceReadsTheSame (options, true, *checked);

    {
        juce::PropertiesFile settings (options);

        if (! settings.save())
            fail ("saving");
    }

    juce::MemoryBlock written;

    if (! file.loadFileAsData (written) || written != juce::MemoryBlock (data, size))
        fail ("the bytes JUCE's writer put back");

    return 0;
}
