// The standalone program's settings-file check against JUCE's own read of the same file: the check
// runs at every start before JUCE opens the file, so it should cost a small part of that read
// (at most a quarter). For each sample total, a state of noise (NoiseState.h) is kept in a settings
// file written as the standalone program writes it (JUCE's PropertiesFile with its options: the
// kept state in Base64, the audio setup as XML, the input muting, the last state file, the window
// position), in a temporary HOME; then, in alternating rounds (the one that went second goes first
// in the next), each is timed in wall-clock and process CPU seconds:
//   check      tamborix::isReadableSettingsFile, which must accept the file;
//   JUCE read  a PropertiesFile opened on the file, every value read, the audio setup read as
//              XML, the kept state decoded from Base64 to the state block's size.
// The file is read once before the rounds, so both read it from the page cache.
// The largest state's file takes about 895 MB; that run needs about 4 GiB of memory and takes
// minutes.
//
// Before those, the worst file the check passes beside a kept state. JUCE reads some texts in time
// that grows with the square of their length, so the check bounds them (SettingsFiles.h), and
// JUCE should read the worst file they let pass in a small part of a second (at most 0.25 s). It
// holds no kept state, is written by JUCE's PropertiesFile with the standalone program's options,
// and reaches every limit: maxSettingsBytesBesideKeptState bytes, maxSettingsValues values, every
// name but the audio setup's at maxSettingsNameBytes, the audio setup (a DEVICESETUP element) at
// maxSettingsValueBytes with both channel masks at maxChannelMaskBytes, and all the rest texts of
// maxSettingsTextBytes (the last one shrunk to fit) in values written as XML, which JUCE parses
// twice: in the file, and again from the String it keeps when getXmlValue reads the value. Each
// text is a plain run over a third of it, then 'a' and a tab in turn ("a&#9;" as written). The
// check must pass it, and is timed as above against JUCE's read of it: a PropertiesFile opened on
// the file, every value read, every value that is XML read with getXmlValue, and the audio
// setup's channel masks parsed as AudioDeviceManager::initialiseFromXML parses them. The same
// file one byte longer is then given to the check, which must refuse it: the limits, not the
// shape, end the file. --worst-variants times JUCE's parse of one text in other shapes and its
// read of the worst file in other layouts; on an 8-core x86-64, JUCE parses a text of this shape
// in about 1.5 ms and other shapes in 0.9 to 1.5 ms (its cost is mostly per appended run, not the
// copies); it reads the file in about 0.05 s, as fast with short names or fewer, fuller values,
// and with every text a "val" in half that.
//
// Run: cmake --build <build> --target tamborix_settings_check_bench
//      && <build>/tamborix_settings_check_bench [--rounds N] [--worst-only | --worst-variants | sample total bytes ...]
// Without totals: the worst file beside the kept state, then 20 MiB and maxStateSampleBytes; with
// totals, those only. Without --rounds: 5 rounds of the worst file, 3 of a total, and 2 for totals
// above 256 MiB.
#include "bench/BenchHome.h"
#include "bench/state/NoiseState.h"
#include "state/SampleDecoding.h"
#include "state/SettingsFiles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace
{
using namespace noisestate;

constexpr int valuesWritten = 6;  // the kept state and setTheOtherValues' five

/** What a settings file of the standalone program holds beside its kept state, as it sets it
    (juce_StandaloneFilterWindow.h): the audio setup as AudioDeviceManager::createStateXml makes it. */
void setTheOtherValues (juce::PropertiesFile& settings, const juce::File& home)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "USB Audio CODEC; Front output / input");
    setup.setAttribute ("audioInputDeviceName", "USB Audio CODEC; Front output / input");
    setup.setAttribute ("audioDeviceRate", 48000.0);
    setup.setAttribute ("audioDeviceBufferSize", 256);
    setup.setAttribute ("audioDeviceOutChans", "11");
    auto* midi = setup.createNewChildElement ("MIDIINPUT");
    midi->setAttribute ("name", "USB MIDI Keys MIDI 1");
    midi->setAttribute ("identifier", "24-0");

    settings.setValue ("audioSetup", &setup);
    settings.setValue ("shouldMuteInput", true);
    settings.setValue ("lastStateFile", home.getChildFile ("Documents/Friday set.bin").getFullPathName());
    settings.setValue ("windowX", 312);
    settings.setValue ("windowY", 148);
}

/** Writes the standalone program's settings file keeping a state of total sample bytes; the state
    block's size, or nothing when the state or the file could not be made. The processor, its
    block and their Base64 text are freed on return, before anything is timed. */
std::optional<size_t> writeSettings (juce::int64 total, const juce::File& home)
{
    juce::String keptState;
    size_t stateBytes = 0;
    {
        juce::MemoryBlock block;
        {
            TamborixV2AudioProcessor processor;
            if (! loadNoise (processor, total, home))
                return {};
            processor.getStateInformation (block);
        }
        stateBytes = block.getSize();
        keptState = block.toBase64Encoding();
    }

    juce::PropertiesFile settings (tamborix::standaloneSettingsOptions());
    settings.setValue (tamborix::keptStateKey, keptState);
    setTheOtherValues (settings, home);
    if (! settings.save())
        return {};
    return stateBytes;
}

/** What JUCE's standalone program reads of its settings file at start, and more: every value. */
bool juceReads (const juce::File& file, size_t stateBytes)
{
    juce::PropertiesFile settings (file, tamborix::standaloneSettingsOptions());
    juce::StringArray values;
    for (const auto& key : settings.getAllProperties().getAllKeys())
        values.add (settings.getValue (key));

    const auto setup = settings.getXmlValue ("audioSetup");
    juce::MemoryBlock state;
    return values.size() == valuesWritten && setup != nullptr && setup->hasTagName ("DEVICESETUP") && setup->getChildByName ("MIDIINPUT") != nullptr
        && state.fromBase64Encoding (settings.getValue (tamborix::keptStateKey)) && state.getSize() == stateBytes;
}

void readThrough (const juce::File& file)
{
    juce::FileInputStream in (file);
    std::vector<char> chunk (1 << 20);
    while (in.openedOk() && in.read (chunk.data(), (int) chunk.size()) > 0)
        ;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

/** Times the check and JUCE's read of file in alternating rounds (the one that went second goes
    first in the next), printing each round; the medians of wall and CPU seconds of the check, then
    of JUCE's read, or nothing when either gave false. */
std::optional<std::pair<Seconds, Seconds>> timeRounds (const juce::File& file, int rounds, const std::function<bool()>& juceRead)
{
    std::vector<double> checkWall, checkCpu, juceWall, juceCpu;
    bool accepted = true, juceReadOk = true;
    std::printf ("round  check wall (CPU) s      JUCE read wall (CPU) s\n");
    for (int round = 0; round < rounds && accepted && juceReadOk; ++round)
    {
        Seconds check, juce;
        const auto timeCheck = [&] { check = timed ([&] { accepted = tamborix::isReadableSettingsFile (file); }); };
        const auto timeJuce = [&] { juce = timed ([&] { juceReadOk = juceRead(); }); };
        if (round % 2 == 0)
            timeCheck(), timeJuce();
        else
            timeJuce(), timeCheck();

        std::printf ("%5d  %8.3f (%8.3f)      %8.3f (%8.3f)%s\n", round + 1, check.wall, check.cpu, juce.wall, juce.cpu,
                     round % 2 == 0 ? "" : "   JUCE read first");
        checkWall.push_back (check.wall), checkCpu.push_back (check.cpu);
        juceWall.push_back (juce.wall), juceCpu.push_back (juce.cpu);
    }

    if (! accepted)
        std::fprintf (stderr, "FAILED: the settings check refused the settings file the standalone program wrote\n");
    if (! juceReadOk)
        std::fprintf (stderr, "FAILED: JUCE's read did not give back the values written\n");
    if (! accepted || ! juceReadOk)
        return {};

    const Seconds check { median (checkWall), median (checkCpu) }, juce { median (juceWall), median (juceCpu) };
    std::printf ("median %8.3f (%8.3f)      %8.3f (%8.3f)\n", check.wall, check.cpu, juce.wall, juce.cpu);
    return std::make_pair (check, juce);
}

/** Times both reads of the settings file of total sample bytes; false when the check refused it
    or JUCE's read did not give back what was kept. */
bool run (juce::int64 total, int rounds, const juce::File& home)
{
    const auto stateBytes = writeSettings (total, home);
    const auto file = tamborix::standaloneSettingsOptions().getDefaultFile();
    if (! stateBytes)
    {
        std::printf ("the settings file could not be written\n");
        return false;
    }

    std::printf ("state block %zu bytes (%.1f MiB), settings file %lld bytes (%.1f MiB)\n", *stateBytes, mib ((juce::int64) *stateBytes),
                 (long long) file.getSize(), mib (file.getSize()));
    readThrough (file);

    const auto medians = timeRounds (file, rounds, [&] { return juceReads (file, *stateBytes); });
    file.deleteFile();
    if (! medians)
        return false;

    const auto& [check, juce] = *medians;
    std::printf ("check / JUCE read: wall %.3f, CPU %.3f (at most 0.25 wanted)\n\n", check.wall / juce.wall, check.cpu / juce.cpu);
    return true;
}

//==============================================================================
// The worst file beside the kept state.

/** A text as JUCE's writer puts it into the file, shaped against JUCE's reader, which for every
    plain run and every reference that it appends looks for the end of the whole string read so
    far, and copies it when it outgrows its room: one plain run first (a share of the text, 'a's),
    then references to one character, each after a plain character or not. */
struct TextShape
{
    const char* name;
    juce::juce_wchar referenced;
    bool afterPlain;
    double plainShare;
};

/** The bytes of the reference JUCE's writer puts for c: "&lt;", "&gt;", or "&#", its code in
    decimal, ";". */
juce::int64 referenceBytes (juce::juce_wchar c) { return c == '<' || c == '>' ? 4 : 3 + juce::String ((int) c).length(); }

/** A text of the given shape that JUCE's writer puts into exactly bytes bytes. */
juce::String denseText (juce::int64 bytes, const TextShape& shape)
{
    const auto unit = (shape.afterPlain ? juce::String ("a") : juce::String()) + juce::String::charToString (shape.referenced);
    const auto unitBytes = (shape.afterPlain ? 1 : 0) + referenceBytes (shape.referenced);
    const auto units = (bytes - (juce::int64) ((double) bytes * shape.plainShare)) / unitBytes;
    return juce::String::repeatedString ("a", (int) (bytes - units * unitBytes)) + juce::String::repeatedString (unit, (int) units);
}

/** Where the worst file puts its texts. */
struct FileLayout
{
    const char* name;
    bool textsInXml;       // as attributes of values written as XML (JUCE parses those twice), or as "val"s
    bool oneTextPerValue;  // or as many as a value holds; the audio setup always holds as many
    int values;            // the ones left without a text hold an empty "val"
    int nameBytes;         // of every name but the audio setup's; alike but for their last two bytes
};

/** One value of the worst file: the written bytes of each of its texts. */
struct WorstValue
{
    juce::String name;
    bool asXml = false;
    std::vector<juce::int64> texts;
};

constexpr const char* audioSetupKey = "audioSetup";

juce::String longestChannelMask() { return juce::String::repeatedString ("1", (int) tamborix::maxChannelMaskBytes); }

/** The audio setup with both channel masks at their longest, or another element, then the texts. */
std::unique_ptr<juce::XmlElement> makeElement (const WorstValue& value, const TextShape& shape)
{
    const auto isSetup = value.name == audioSetupKey;
    auto element = std::make_unique<juce::XmlElement> (isSetup ? "DEVICESETUP" : "TEXTS");
    if (isSetup)
    {
        element->setAttribute ("deviceType", "ALSA");
        element->setAttribute ("audioDeviceRate", 48000.0);
        element->setAttribute ("audioDeviceBufferSize", 256);
        element->setAttribute ("audioDeviceInChans", longestChannelMask());
        element->setAttribute ("audioDeviceOutChans", longestChannelMask());
    }
    for (size_t i = 0; i < value.texts.size(); ++i)
        element->setAttribute ("text" + juce::String ((int) i + 1), denseText (value.texts[i], shape));
    return element;
}

juce::String plainValue (const WorstValue& value, const TextShape& shape)
{
    return value.texts.empty() ? juce::String() : denseText (value.texts.front(), shape);
}

/** Whether JUCE's writer puts value as an element: the audio setup always, others with a text. */
bool writtenAsXml (const WorstValue& value) { return value.asXml && (value.name == audioSetupKey || ! value.texts.empty()); }

/** What JUCE's PropertiesFile writes for values (PropertiesFile::saveAsXml), made without its
    detour through a String, which parses every value written as XML again. */
std::string writtenDocument (const std::vector<WorstValue>& values, const TextShape& shape)
{
    juce::XmlElement document ("PROPERTIES");
    for (const auto& value : values)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", value.name);
        if (writtenAsXml (value))
            element->addChildElement (makeElement (value, shape).release());
        else
            element->setAttribute ("val", plainValue (value, shape));
    }
    return document.toString().toStdString();
}

/** The bytes a value written as XML takes in document: from its element's '<' to its "/>". */
juce::int64 xmlValueBytes (const std::string& document, const WorstValue& value)
{
    const auto valueTag = document.find ("<VALUE name=\"" + value.name.toStdString() + "\">");
    const auto start = document.find ('<', valueTag + 1);
    return (juce::int64) (document.find ("/>", start) + 2 - start);
}

/** The values of the worst file of layout: every text at its limit, added value by value while
    the value and the file stay within theirs, the last one shrunk to fill what is left. A text's
    bytes count one for one in its value's and the file's: the writer wraps the line before an
    attribute by what came before it. */
std::vector<WorstValue> worstValues (const FileLayout& layout, const TextShape& shape)
{
    std::vector<WorstValue> values (1, WorstValue { audioSetupKey, true, {} });
    for (int i = 1; i < layout.values; ++i)
    {
        const auto number = juce::String (i).paddedLeft ('0', 2);
        values.push_back ({ juce::String::repeatedString ("v", layout.nameBytes - number.length()) + number, layout.textsInXml, {} });
    }

    for (auto& value : values)
    {
        const auto isSetup = value.name == audioSetupKey;
        const auto holds = isSetup ? (layout.textsInXml ? INT_MAX : 0) : (value.asXml && ! layout.oneTextPerValue ? INT_MAX : 1);
        while ((int) value.texts.size() < holds)
        {
            value.texts.push_back (tamborix::maxSettingsTextBytes);
            const auto document = writtenDocument (values, shape);
            const auto fileOver = (juce::int64) document.size() - tamborix::maxSettingsBytesBesideKeptState;
            const auto valueOver = writtenAsXml (value) ? xmlValueBytes (document, value) - tamborix::maxSettingsValueBytes : (juce::int64) -1;
            if (fileOver == 0)
                return values;
            if (fileOver < 0 && valueOver <= 0)
                continue;

            value.texts.back() -= std::max (fileOver, valueOver);
            if (value.texts.back() <= 0)
                value.texts.pop_back();
            if (fileOver >= valueOver)
                return values;
            break;
        }
    }
    return values;
}

/** Writes values with JUCE's PropertiesFile as the standalone program's settings, as
    setTheOtherValues does; false when it could not, or wrote other bytes than the values were
    sized by. */
bool writeWorst (const std::vector<WorstValue>& values, const TextShape& shape, const juce::File& file)
{
    file.deleteFile();
    {
        juce::PropertiesFile settings (tamborix::standaloneSettingsOptions());
        for (const auto& value : values)
        {
            if (writtenAsXml (value))
                settings.setValue (value.name, makeElement (value, shape).get());
            else
                settings.setValue (value.name, plainValue (value, shape));
        }
        if (! settings.save())
            return false;
    }

    juce::MemoryBlock written;
    return file.loadFileAsData (written) && written.toString().toStdString() == writtenDocument (values, shape);
}

/** JUCE's read of the worst file: the PropertiesFile opened on it, every value read, every value
    that is XML parsed as getXmlValue parses it, and the audio setup's channel masks parsed as
    the device manager does (AudioDeviceManager::initialiseFromXML). False when it did not give
    back what was written. */
bool juceReadsWorst (const juce::File& file, size_t valuesWritten)
{
    juce::PropertiesFile settings (file, tamborix::standaloneSettingsOptions());
    std::unique_ptr<juce::XmlElement> setup;
    size_t values = 0;
    auto allXmlRead = true;
    for (const auto& key : settings.getAllProperties().getAllKeys())
    {
        ++values;
        if (settings.getValue (key).trimStart().startsWithChar ('<'))
        {
            auto xml = settings.getXmlValue (key);
            allXmlRead = allXmlRead && xml != nullptr;
            if (key == audioSetupKey)
                setup = std::move (xml);
        }
    }
    if (setup == nullptr)
        return false;

    juce::BigInteger inputs, outputs;
    inputs.parseString (setup->getStringAttribute ("audioDeviceInChans", "11"), 2);
    outputs.parseString (setup->getStringAttribute ("audioDeviceOutChans", "11"), 2);
    return values == valuesWritten && allXmlRead && inputs.countNumberOfSetBits() == tamborix::maxChannelMaskBytes
        && outputs.countNumberOfSetBits() == tamborix::maxChannelMaskBytes;
}

WorstValue* lastWithText (std::vector<WorstValue>& values)
{
    for (auto v = values.rbegin(); v != values.rend(); ++v)
        if (! v->texts.empty())
            return &*v;
    return nullptr;
}

// What JUCE reads slowest, or as slowly as any other (runWorstVariants), with every limit reached.
constexpr TextShape worstShape { "a&#9;", 9, true, 0.35 };
constexpr FileLayout worstLayout { "XML, 64 values, long names", true, true, tamborix::maxSettingsValues, (int) tamborix::maxSettingsNameBytes };

/** Writes the worst file the check passes beside a kept state and times both reads of it; false
    when it could not be written as sized, the check refused it or JUCE's read did not give back
    what was written. */
bool runWorst (int rounds, const juce::File& file)
{
    auto values = worstValues (worstLayout, worstShape);
    if (! writeWorst (values, worstShape, file))
    {
        std::fprintf (stderr, "FAILED: JUCE's writer did not write the worst settings file as it was sized\n");
        return false;
    }

    size_t texts = 0;
    for (const auto& value : values)
        texts += value.texts.size();
    const auto document = writtenDocument (values, worstShape);
    std::printf ("worst settings file beside the kept state: %lld bytes (%.1f KiB), %zu values, %zu texts, audio setup %lld bytes\n",
                 (long long) file.getSize(), (double) file.getSize() / 1024.0, values.size(), texts,
                 (long long) xmlValueBytes (document, values.front()));
    readThrough (file);

    const auto medians = timeRounds (file, rounds, [&] { return juceReadsWorst (file, values.size()); });
    if (! medians)
    {
        file.deleteFile();
        return false;
    }

    const auto& [check, juce] = *medians;
    std::printf ("JUCE read of the worst file beside the kept state: wall %.3f s, CPU %.3f s (at most 0.25 wanted)\n", juce.wall, juce.cpu);
    std::printf ("check of it: wall %.3f s, CPU %.3f s\n", check.wall, check.cpu);

    lastWithText (values)->texts.back() += 1;
    const auto oneByteMore = writeWorst (values, worstShape, file) ? std::optional<bool> (tamborix::isReadableSettingsFile (file)) : std::nullopt;
    file.deleteFile();
    std::printf ("the same file one byte longer: %s\n\n",
                 ! oneByteMore ? "could not be written" : *oneByteMore ? "the check passes it (its limits do not stop the file)" : "the check refuses it");
    if (oneByteMore.value_or (false))
        std::fprintf (stderr, "FAILED: the check passes more than its limits allow\n");
    return ! oneByteMore.value_or (false);
}

/** JUCE's parse of one text of each shape, and its read of the worst file of each layout: the
    measurements that chose worstShape and worstLayout. */
void runWorstVariants (const juce::File& file)
{
    constexpr TextShape shapes[] {
        { "a&#9;", 9, true, 0.0 },          { "a&#9;", 9, true, 0.2 },      { "a&#9;", 9, true, 0.35 },
        { "a&#9;", 9, true, 0.5 },          { "a&lt;", '<', true, 0.35 },   { "&#9;", 9, false, 0.43 },
        { "a&#128;", 128, true, 0.35 },     { "a&#65536;", 65536, true, 0.35 }, { "&#65536;", 65536, false, 0.33 },
    };
    std::printf ("JUCE's parse of one text of %lld bytes (median of 41)\n", (long long) tamborix::maxSettingsTextBytes);
    for (const auto& shape : shapes)
    {
        juce::XmlElement element ("T");
        element.setAttribute ("t", denseText (tamborix::maxSettingsTextBytes, shape));
        const auto text = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        std::vector<double> wall;
        for (int i = 0; i < 41; ++i)
            wall.push_back (timed ([&] { juce::parseXML (text); }).wall);
        std::printf ("  %-10s plain lead %.2f   %7.2f ms\n", shape.name, shape.plainShare, median (wall) * 1000.0);
    }

    constexpr FileLayout layouts[] {
        { "XML, 64 values", true, true, tamborix::maxSettingsValues, 8 },
        { "XML, 64 values, long names", true, true, tamborix::maxSettingsValues, (int) tamborix::maxSettingsNameBytes },
        { "XML, values packed", true, false, 2, 8 },
        { "vals, 64 values", false, true, tamborix::maxSettingsValues, 8 },
    };
    std::printf ("JUCE read of the worst file of each layout, texts %s with plain lead %.2f (median of 9)\n", worstShape.name, worstShape.plainShare);
    for (const auto& layout : layouts)
    {
        const auto values = worstValues (layout, worstShape);
        if (! writeWorst (values, worstShape, file))
            continue;
        std::vector<double> wall;
        for (int i = 0; i < 9; ++i)
            wall.push_back (timed ([&] { juceReadsWorst (file, values.size()); }).wall);
        std::printf ("  %-28s %lld bytes, check %s   %7.3f s\n", layout.name, (long long) file.getSize(),
                     tamborix::isReadableSettingsFile (file) ? "passes" : "refuses", median (wall));
    }
    file.deleteFile();
}
} // namespace

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file: a run takes minutes

    std::optional<int> rounds;
    std::vector<juce::int64> totals;
    auto worst = true, worstOnly = false, worstVariants = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--worst-only") == 0)
            worstOnly = true;
        else if (std::strcmp (argv[i], "--worst-variants") == 0)
            worstVariants = true;
        else
            totals.push_back ((juce::int64) std::atoll (argv[i]));
    }
    if (! totals.empty())
        worst = false;
    else if (! worstOnly)
        totals = { (juce::int64) 20 * 1024 * 1024, tamborix::maxStateSampleBytes };

    const auto home = makeBenchHome();
    if (home.isEmpty())
        return 2;

    auto allRead = true;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto settingsFile = tamborix::standaloneSettingsOptions().getDefaultFile();
        if (worstVariants)
            runWorstVariants (settingsFile);
        else
        {
            if (worst || worstOnly)
                allRead = runWorst (rounds.value_or (5), settingsFile);
            if (! worstOnly)
                for (const auto total : totals)
                    allRead = run (total, rounds.value_or (total > (juce::int64) 256 * 1024 * 1024 ? 2 : 3), juce::File (home)) && allRead;
        }
    }

    juce::File (home).deleteRecursively();
    return allRead ? 0 : 1;
}
