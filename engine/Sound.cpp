/*
 * Plays one drum slot through a main voice generator and a tail generator, which share one sample
 * source. A retrigger or choke copies the main voice's state into the tail, which then fades out
 * linearly over tailLength samples while the main voice restarts or stops. render mixes the two
 * voices into the output. Each render also writes a mono mix into an atomic scope ring, and the
 * ring's write position is published with release order.
 */
#include "Sound.h"

#include <cstdint>
#include <cstring>

Sound::Sound()
{
    for (auto& s : scopeBuffer)
        s.store (0.0f, std::memory_order_relaxed);

    // Both generators read the same published sample through one hand-over.
    mainGenerator.setSampleSource (&sampleHandOver);
    tailGenerator.setSampleSource (&sampleHandOver);

    // A fade renders at most tailLength samples, whatever the block size, so the buffer is sized
    // once here and the audio thread never grows it.
    tailBuffer.setSize (2, tailLength);
}

void Sound::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    mainGenerator.prepare (newSampleRate);
    tailGenerator.prepare (newSampleRate);

    // The voices' hold periods and filter designs depend on the rate; applying only on change
    // would leave them computed for the old one.
    applyParamsToVoices();
}

void Sound::setParams (const SoundParams& newParams)
{
    // The first call always applies, since paramsApplied starts false; after that, nearly equal
    // params are skipped.
    if (paramsApplied && params.isNearlyEqual (newParams))
        return;

    params = newParams;
    applyParamsToVoices();
}

void Sound::applyParamsToVoices()
{
    mainGenerator.setParams (params);
    tailGenerator.setParams (params);
    paramsApplied = true;
}

void Sound::startTail()
{
    // Overwrites any fade still running and restarts it at full length from the main voice's
    // current state.
    tailGenerator.copyStateFrom (mainGenerator);
    tailActive = true;
    tailSamplesLeft = tailLength;
}

void Sound::trigger (int note, float velocity)
{
    // The previous hit moves to the tail and fades out instead of cutting off when noteOn restarts
    // the main voice.
    if (mainGenerator.isActive())
        startTail();

    mainGenerator.noteOn (note, velocity, params);
}

void Sound::choke()
{
    // Choking an idle slot does nothing; otherwise the sound fades out through the tail and the
    // main voice is silenced.
    if (! mainGenerator.isActive())
        return;

    startTail();
    mainGenerator.reset();
}

void Sound::render (juce::AudioBuffer<float>& out, int startSample, int numSamples)
{
    // An invalid range renders nothing and leaves the scope untouched.
    if (startSample < 0 || numSamples <= 0 || out.getNumChannels() < 2
        || out.getNumSamples() < startSample + numSamples)
        return;

    const bool mainActive = mainGenerator.isActive();
    const bool rendersVoice = mainActive || tailActive;

    // Gains run tailLength / tailLength down to 1 / tailLength; every sample after that adds
    // nothing, so the tail voice renders only the samples that still carry gain.
    const int fadeSamples = tailActive ? juce::jmin (numSamples, tailSamplesLeft) : 0;

    if (fadeSamples > 0)
    {
        // Only the fade span is cleared, which is the part addFadingTail reads.
        tailBuffer.clear (0, 0, fadeSamples);
        tailBuffer.clear (1, 0, fadeSamples);

        if (mainActive)
            SoundGenerator::processPair ({ mainGenerator, params, out, startSample, numSamples }, { tailGenerator, params, tailBuffer, 0, fadeSamples });
        else
            tailGenerator.process (tailBuffer, 0, fadeSamples, params);

        addFadingTail (out, startSample, fadeSamples);
    }
    else if (mainActive)
    {
        mainGenerator.process (out, startSample, numSamples, params);
    }

    // Example: with 100 samples left and a 256-sample block, the fade covers 100 samples and the
    // tail ends here. With exactly 100 samples in the block it stays active at 0 and ends on the
    // next block.
    if (tailActive && numSamples > fadeSamples)
        tailActive = false;

    // rendersVoice was taken before the tail could end, so a tail that finished in this block
    // still counts as voiced.
    writeScope (out, startSample, numSamples, rendersVoice);
}

void Sound::renderTogether (Sound& a, juce::AudioBuffer<float>& aOut, Sound& b, juce::AudioBuffer<float>& bOut, int numSamples)
{
    const auto fits = [numSamples] (const juce::AudioBuffer<float>& out)
    {
        return out.getNumChannels() >= 2 && out.getNumSamples() >= numSamples;
    };

    // The paired path requires both slots to play only their main voice and both buffers to fit.
    // Otherwise each slot renders alone at offset 0.
    if (! (numSamples > 0 && a.playsMainVoiceAlone() && b.playsMainVoiceAlone() && fits (aOut) && fits (bOut)))
    {
        a.render (aOut, 0, numSamples);
        b.render (bOut, 0, numSamples);
        return;
    }

    SoundGenerator::processPair ({ a.mainGenerator, a.params, aOut, 0, numSamples }, { b.mainGenerator, b.params, bOut, 0, numSamples });
    a.writeScope (aOut, 0, numSamples, true);
    b.writeScope (bOut, 0, numSamples, true);
}

void Sound::writeScope (const juce::AudioBuffer<float>& out, int startSample, int numSamples, bool rendersVoice) noexcept
{
    const auto* left = out.getReadPointer (0, startSample);
    const auto* right = out.getReadPointer (1, startSample);
    // The mask keeps the position inside the ring; this holds only while scopeSize is a power of
    // two.
    int pos = scopeWritePos.load (std::memory_order_relaxed) & (scopeSize - 1);

    // A silent slot's run is normally all +0.0, and +0.0 + +0.0 halves to +0.0: when the ring
    // already holds nothing else, writing it again would change no entry.
    const bool allZero = ! rendersVoice && isAllPositiveZero (left, right, numSamples);

    // Once the ring holds only zeros, the position still advances so that readers see time pass.
    if (allZero && scopeZeroRun >= scopeSize)
    {
        pos = (pos + numSamples) & (scopeSize - 1);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            scopeBuffer[(size_t) pos].store ((right[i] + left[i]) * 0.5f, std::memory_order_relaxed);
            pos = (pos + 1) & (scopeSize - 1);
        }

        // Counts consecutive +0.0 samples written, capped at scopeSize; any voiced or non-zero run
        // resets it.
        scopeZeroRun = allZero ? juce::jmin (scopeSize, scopeZeroRun + numSamples) : 0;
    }

    scopeWritePos.store (pos, std::memory_order_release);
}

bool Sound::isAllPositiveZero (const float* left, const float* right, int numSamples) noexcept
{
    std::uint32_t bits = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t l, r;
        std::memcpy (&l, left + i, sizeof (l));
        std::memcpy (&r, right + i, sizeof (r));
        // The OR stays zero only if every sample's bit pattern is zero, so -0.0, with its sign bit
        // set, counts as non-zero.
        bits |= l | r;
    }

    return bits == 0;
}

void Sound::addFadingTail (juce::AudioBuffer<float>& out, int startSample, int fadeSamples) noexcept
{
    const auto* tailLeft = tailBuffer.getReadPointer (0);
    const auto* tailRight = tailBuffer.getReadPointer (1);
    auto* left = out.getWritePointer (0, startSample);
    auto* right = out.getWritePointer (1, startSample);

    for (int i = 0; i < fadeSamples; ++i)
    {
        // Post-decrement: a fresh fade starts at gain tailLength / tailLength = 1 and drops by 1 /
        // tailLength each sample.
        const float gain = (float) tailSamplesLeft-- / (float) tailLength;
        left[i] += gain * tailLeft[i];
        right[i] += gain * tailRight[i];
    }
}

void Sound::setSample (const juce::AudioBuffer<float>& sample, double sourceSampleRate)
{
    std::unique_ptr<const UserSample> newSample;

    // A buffer with no channels publishes a null pointer instead of a sample.
    if (sample.getNumChannels() > 0)
        newSample = std::make_unique<const UserSample> (sample, sourceSampleRate);

    sampleHandOver.publish (std::move (newSample));
}
