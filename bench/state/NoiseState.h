#pragma once

// A state of any size up to the largest the instrument accepts, for the single real-size runs of
// bench/state: twelve slots of stereo 16-bit noise whose WAV copies together take a given sample
// total (to within the 4 bytes of a frame), loaded as files through loadSampleIntoSlot, as a
// user's drops enter the state. And the clocks those runs read.
#include "engine/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <time.h>

namespace noisestate
{
constexpr int slots = 12;
constexpr int wavHeaderBytes = 104;  // what JUCE's writer puts before a stereo 16-bit data chunk
constexpr int bytesPerFrame = 4;

inline double mib (juce::int64 bytes) { return (double) bytes / (1024.0 * 1024.0); }

inline double processSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

/** Wall-clock and process CPU seconds of one run (other load on the machine shows in the first). */
struct Seconds
{
    double wall = 0.0;
    double cpu = 0.0;
};

inline Seconds timed (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = processSeconds();
    work();
    const auto cpu = processSeconds() - cpuStart;
    return { std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), cpu };
}

/** A stereo 16-bit WAV file of frames frames of noise. */
inline juce::File writeNoiseWav (const juce::File& file, int frames, int seed)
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

/** Loads every slot of processor with noise whose WAV copies take total bytes together, raising
    the processor's sample total limit to total; the WAV files pass through folder. Says how much
    goes into each slot, or which slot refused its sample (then false). */
inline bool loadNoise (TamborixV2AudioProcessor& processor, juce::int64 total, const juce::File& folder)
{
    // Frames per slot so that the twelve copies take the total exactly (the last slot takes the rest).
    const auto frames = (total - slots * wavHeaderBytes) / bytesPerFrame;
    const auto perSlot = frames / slots;
    std::printf ("sample total %lld bytes (%.1f MiB), %lld frames per slot\n", (long long) total, mib (total), (long long) perSlot);

    processor.presetManager.sampleTotalLimit = total;
    for (int slot = 0; slot < slots; ++slot)
    {
        const auto slotFrames = (int) (slot < slots - 1 ? perSlot : frames - perSlot * (slots - 1));
        const auto file = writeNoiseWav (folder.getChildFile ("Noise" + juce::String (slot) + ".wav"), slotFrames, slot);
        const auto loaded = processor.loadSampleIntoSlot (slot, file);
        file.deleteFile();
        if (! loaded)
        {
            std::printf ("slot %d refused its sample\n", slot + 1);
            return false;
        }
    }
    return true;
}
} // namespace noisestate
