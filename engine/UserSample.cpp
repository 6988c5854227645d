#include "UserSample.h"

#include <cmath>
#include <thread>

namespace
{
// A file reader may report no usable rate; such a sample plays as if recorded at 44100 Hz rather
// than freezing or running away.
double usableSourceRate (double rate)
{
    return std::isfinite (rate) && rate > 0.0 ? rate : 44100.0;
}

juce::AudioBuffer<float> limitedCopy (const juce::AudioBuffer<float>& source)
{
    juce::AudioBuffer<float> copy (source);
    tamborix::limitSampleValues (copy);
    return copy;
}
} // namespace

void tamborix::limitSampleValues (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = samples[i];

            if (! std::isfinite (v))
                samples[i] = 0.0f;
            else if (std::abs (v) > maxSampleMagnitude)
                samples[i] = std::copysign (maxSampleMagnitude, v);
        }
    }
}

UserSample::UserSample (const juce::AudioBuffer<float>& source, double rate)
    : buffer (limitedCopy (source)),
      sourceRate (usableSourceRate (rate)),
      data (buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr),
      length (buffer.getNumChannels() > 0 ? buffer.getNumSamples() : 0)
{
}

SampleHandOver::~SampleHandOver()
{
    delete sample.load (std::memory_order_acquire);
}

void SampleHandOver::publish (std::unique_ptr<const UserSample> newSample)
{
    const auto* old = sample.exchange (newSample.release(), std::memory_order_seq_cst);

    if (old == nullptr)
        return;

    // The audio thread announces what it reads before it reads it (ScopedRead), so once it no
    // longer announces the old object it can never pick it up again: the exchange above came first.
    while (inUse.load (std::memory_order_seq_cst) == old)
        std::this_thread::yield();

    delete old;
}

SampleHandOver::ScopedRead::ScopedRead (const SampleHandOver* o) noexcept : owner (o)
{
    if (owner == nullptr)
        return;

    // Announce, then confirm the announcement still names the installed object; a writer that
    // swapped in between is waiting for exactly this confirmation to fail or succeed. No object
    // needs no announcement: the announcement is already empty outside a read, and nothing is read.
    auto candidate = owner->sample.load (std::memory_order_seq_cst);

    while (candidate != nullptr)
    {
        owner->inUse.store (candidate, std::memory_order_seq_cst);
        const auto confirmed = owner->sample.load (std::memory_order_seq_cst);

        if (confirmed == candidate)
            break;

        // Removed meanwhile: withdraw the announcement, or its writer would wait for ever.
        if (confirmed == nullptr)
            owner->inUse.store (nullptr, std::memory_order_release);

        candidate = confirmed;
    }

    held = candidate;
}

SampleHandOver::ScopedRead::~ScopedRead()
{
    if (held != nullptr)
        owner->inUse.store (nullptr, std::memory_order_release);
}
