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
// The largest state's file takes about 873 MB; that run needs about 4 GiB of memory and takes
// minutes.
//
// Run: cmake --build <build> --target tamborix_settings_check_bench
//      && <build>/tamborix_settings_check_bench [--rounds N] [sample total bytes ...]
// Without totals: 20 MiB and maxStateSampleBytes. Without --rounds: 3 rounds, and 2 for totals
// above 256 MiB.
#include "bench/BenchHome.h"
#include "bench/state/NoiseState.h"
#include "state/SampleDecoding.h"
#include "state/SettingsFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

    std::vector<double> checkWall, checkCpu, juceWall, juceCpu;
    bool accepted = true, juceRead = true;
    std::printf ("round  check wall (CPU) s      JUCE read wall (CPU) s\n");
    for (int round = 0; round < rounds && accepted && juceRead; ++round)
    {
        Seconds check, juce;
        const auto timeCheck = [&] { check = timed ([&] { accepted = tamborix::isReadableSettingsFile (file); }); };
        const auto timeJuce = [&] { juce = timed ([&] { juceRead = juceReads (file, *stateBytes); }); };
        if (round % 2 == 0)
            timeCheck(), timeJuce();
        else
            timeJuce(), timeCheck();

        std::printf ("%5d  %8.3f (%8.3f)      %8.3f (%8.3f)%s\n", round + 1, check.wall, check.cpu, juce.wall, juce.cpu,
                     round % 2 == 0 ? "" : "   JUCE read first");
        checkWall.push_back (check.wall), checkCpu.push_back (check.cpu);
        juceWall.push_back (juce.wall), juceCpu.push_back (juce.cpu);
    }
    file.deleteFile();

    if (! accepted)
        std::fprintf (stderr, "FAILED: the settings check refused the settings file the standalone program wrote\n");
    if (! juceRead)
        std::fprintf (stderr, "FAILED: JUCE's read did not give back the values written\n");
    if (! accepted || ! juceRead)
        return false;

    const auto ratioWall = median (checkWall) / median (juceWall);
    const auto ratioCpu = median (checkCpu) / median (juceCpu);
    std::printf ("median %8.3f (%8.3f)      %8.3f (%8.3f)\n", median (checkWall), median (checkCpu), median (juceWall), median (juceCpu));
    std::printf ("check / JUCE read: wall %.3f, CPU %.3f (at most 0.25 wanted)\n\n", ratioWall, ratioCpu);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file: a run takes minutes

    std::optional<int> rounds;
    std::vector<juce::int64> totals;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max (1, std::atoi (argv[++i]));
        else
            totals.push_back ((juce::int64) std::atoll (argv[i]));
    }
    if (totals.empty())
        totals = { (juce::int64) 20 * 1024 * 1024, tamborix::maxStateSampleBytes };

    const auto home = makeBenchHome();
    if (home.isEmpty())
        return 2;

    auto allRead = true;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        for (const auto total : totals)
            allRead = run (total, rounds.value_or (total > (juce::int64) 256 * 1024 * 1024 ? 2 : 3), juce::File (home)) && allRead;
    }

    juce::File (home).deleteRecursively();
    return allRead ? 0 : 1;
}
