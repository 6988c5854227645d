#include "engine/PluginProcessor.h"
#include "state/SampleDecoding.h"
#include "state/SampleTotal.h"
#include "state/StateTree.h"

// A slot's user sample plays from its voices at full float resolution and travels in the
// parameter state tree as 16-bit WAV bytes, which every save, kit, sound file and copy carries.

namespace
{
using namespace tamborix::tree;

/** The sample as a 16-bit WAV file at the given rate; false when JUCE has no writer for it. */
bool encodeSampleWav (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::MemoryBlock& dest)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::MemoryOutputStream> (dest, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();  // the writer owns it now
    const auto ok = writer->writeFromFloatArrays (buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                                                  buffer.getNumSamples());
    writer.reset();  // completes the header
    return ok;
}
} // namespace

bool TamborixV2AudioProcessor::loadSampleIntoSlot (int soundIndex, const juce::File& file)
{
    if (! isSlotIndex (soundIndex))
        return false;

    auto decoded = tamborix::decodeSampleFile (file);

    if (! decoded.has_value())
        return false;

    // A sample that could not travel in the state would play now and be gone after the next
    // restore, so nothing changes unless its WAV bytes exist and a state or kit holding them,
    // beside the other slots' samples, can be read back.
    juce::MemoryBlock wav;

    if (! encodeSampleWav (decoded->buffer, decoded->sampleRate, wav)
        || (juce::int64) wav.getSize() > tamborix::maxSampleWavBytes
        || ! tamborix::sampleFitsInState (apvts.state, soundIndex, (juce::int64) wav.getSize(), presetManager.sampleTotalLimit))
        return false;

    auto& sound = sounds[(size_t) soundIndex];
    sound.setSample (decoded->buffer, decoded->sampleRate);

    sampleNodeFor (apvts.state, soundIndex).setProperty (dataProperty, juce::var (std::move (wav)), nullptr);
    sound.name = file.getFileNameWithoutExtension();
    return true;
}

void TamborixV2AudioProcessor::applySampleData (int soundIndex, const juce::MemoryBlock& wavData)
{
    if (! isSlotIndex (soundIndex))
        return;

    auto& sound = sounds[(size_t) soundIndex];

    if (wavData.isEmpty())
    {
        sound.setSample (juce::AudioBuffer<float>(), 44100.0);
        return;
    }

    if (auto decoded = tamborix::decodeWavData (wavData.getData(), wavData.getSize()))
        sound.setSample (decoded->buffer, decoded->sampleRate);
}
