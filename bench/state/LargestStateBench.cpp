// The largest state the instrument accepts, saved and restored the ways a host and a user do:
// twelve slots of stereo 16-bit noise whose WAV copies together take the sample total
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
#include "engine/PluginProcessor.h"
#include "state/SampleDecoding.h"
#include "state/SampleTotal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <time.h>

namespace
{
constexpr int slots = 12;
constexpr int wavHeaderBytes = 104;  // what JUCE's writer puts before a stereo 16-bit data chunk
constexpr int bytesPerFrame = 4;

double processSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

/** "wall s (CPU s)" of one run of work. */
juce::String timeOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = processSeconds();
    work();
    const auto cpu = processSeconds() - cpuStart;
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return juce::String (wall, 1) + " s (CPU " + juce::String (cpu, 1) + " s)";
}

/** A stereo 16-bit WAV file of frames frames of noise. */
juce::File writeNoiseWav (const juce::File& file, int frames, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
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

double mib (juce::int64 bytes) { return (double) bytes / (1024.0 * 1024.0); }

int run (juce::int64 total, const juce::File& home)
{
    // Frames per slot so that the twelve copies take the total exactly (the last slot takes the rest).
    const auto frames = (total - slots * wavHeaderBytes) / bytesPerFrame;
    const auto perSlot = frames / slots;
    std::printf ("sample total %lld bytes (%.1f MiB), %lld frames per slot\n", (long long) total, mib (total), (long long) perSlot);

    TamborixV2AudioProcessor source;
    source.presetManager.sampleTotalLimit = total;
    for (int slot = 0; slot < slots; ++slot)
    {
        const auto slotFrames = (int) (slot < slots - 1 ? perSlot : frames - perSlot * (slots - 1));
        const auto file = writeNoiseWav (home.getChildFile ("Noise" + juce::String (slot) + ".wav"), slotFrames, slot);
        const auto loaded = source.loadSampleIntoSlot (slot, file);
        file.deleteFile();
        if (! loaded)
        {
            std::printf ("slot %d refused its sample\n", slot + 1);
            return 1;
        }
    }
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
