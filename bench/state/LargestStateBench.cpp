// The largest state the instrument accepts, saved and restored the ways a host and a user do:
// twelve slots of stereo 16-bit noise (NoiseState.h) whose WAV copies together take the sample total
// (maxStateSampleBytes, or the total given; to within the 4 bytes of a frame), loaded as files
// through loadSampleIntoSlot, then
//   getStateInformation   the host's save (and the block's size);
//   setStateInformation   that block restored into a new instance, every slot's sample checked;
//   saveKit, loadPreset   the same as a kit file, into another new instance.
// One run each, timed in wall-clock and process CPU seconds (other load on the machine shows in
// the first). It needs about six times the total in memory and twice the total on disk (in a
// temporary HOME), and takes minutes.
//
// Run: cmake --build <build> --target tamborix_largest_state_bench && <build>/tamborix_largest_state_bench [total bytes]
#include "bench/BenchHome.h"
#include "bench/state/NoiseState.h"
#include "state/SampleDecoding.h"
#include "state/SampleTotal.h"

#include <cstdio>
#include <cstdlib>

namespace
{
using namespace noisestate;

/** "wall s (CPU s)" of one run of work. */
juce::String timeOf (const std::function<void()>& work)
{
    const auto seconds = timed (work);
    return juce::String (seconds.wall, 1) + " s (CPU " + juce::String (seconds.cpu, 1) + " s)";
}

const juce::MemoryBlock* storedWav (TamborixV2AudioProcessor& processor, int slot)
{
    return processor.apvts.state.getChildWithName ("Samples").getChildWithProperty ("voiceIndex", slot).getProperty ("data").getBinaryData();
}

bool sameSamples (TamborixV2AudioProcessor& a, TamborixV2AudioProcessor& b)
{
    for (int slot = 0; slot < slots; ++slot)
    {
        const auto* x = storedWav (a, slot);
        const auto* y = storedWav (b, slot);
        if (x == nullptr || y == nullptr || *x != *y || b.sounds[(size_t) slot].getSample() == nullptr)
            return false;
    }
    return true;
}

int run (juce::int64 total, const juce::File& home)
{
    TamborixV2AudioProcessor source;
    if (! loadNoise (source, total, home))
        return 1;
    std::printf ("samples in the state: %lld bytes\n", (long long) tamborix::sampleBytesInState (source.apvts.state));

    juce::MemoryBlock block;
    std::printf ("getStateInformation: %s\n", timeOf ([&] { source.getStateInformation (block); }).toRawUTF8());
    std::printf ("  block: %lld bytes (%.1f MiB)\n", (long long) block.getSize(), mib ((juce::int64) block.getSize()));

    bool restored = false;
    {
        TamborixV2AudioProcessor again;
        again.presetManager.sampleTotalLimit = total;
        std::printf ("setStateInformation: %s\n", timeOf ([&] { again.setStateInformation (block.getData(), (int) block.getSize()); }).toRawUTF8());
        restored = sameSamples (source, again);
        std::printf ("  every sample back: %s\n", restored ? "yes" : "NO");
    }
    block.reset();

    bool saved = false, loaded = false;
    std::printf ("saveKit: %s\n", timeOf ([&] { saved = source.presetManager.saveKit ("Largest"); }).toRawUTF8());
    std::printf ("  kit file: %lld bytes\n", (long long) source.presetManager.getKitsFolder().getChildFile ("Largest.xml").getSize());
    {
        TamborixV2AudioProcessor again;
        again.presetManager.sampleTotalLimit = total;
        std::printf ("loadPreset: %s\n", timeOf ([&] { loaded = again.presetManager.loadPreset ("Kits/Largest", -1); }).toRawUTF8());
        loaded = loaded && sameSamples (source, again);
        std::printf ("  every sample back: %s\n", loaded ? "yes" : "NO");
    }

    return restored && saved && loaded ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = makeBenchHome();
    if (home.isEmpty())
        return 2;

    const auto total = argc > 1 ? (juce::int64) std::atoll (argv[1]) : tamborix::maxStateSampleBytes;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (total, juce::File (home));
    }

    juce::File (home).deleteRecursively();
    return result;
}
