#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace tamborix
{
/** The largest magnitude a sample value keeps (+96 dB over full scale). Float files may hold
    values beyond 1 on purpose, and those play as they are; but a value near the float range
    (3.4e38) makes the voice's interpolation, filter and gain stages overflow to infinity and then
    NaN. 65536 leaves the voice more than 2^100 of headroom whatever its settings, and is a power
    of two, so every value up to it is kept exactly. */
constexpr float maxSampleMagnitude = 65536.0f;

/** Limits every finite value of buffer to +-maxSampleMagnitude; NaN and infinity, which are no
    sound at all, become silence. Values within the bound stay bit for bit. */
void limitSampleValues (juce::AudioBuffer<float>& buffer) noexcept;
} // namespace tamborix

/** A user sample as the voices play it: one immutable object holding the audio, its source rate
    and a pointer to channel 0, every value within tamborix::maxSampleMagnitude. Built completely
    on the message thread before anyone can see it. */
struct UserSample
{
    UserSample (const juce::AudioBuffer<float>& source, double sourceRate);

    const juce::AudioBuffer<float> buffer;
    const double sourceRate;
    const float* const data;  // channel 0, or nullptr without channels
    const int length;         // 0 without channels

    JUCE_DECLARE_NON_COPYABLE (UserSample)
};

/** Hands a slot's sample from the message thread to the audio thread without locks.

    The current object sits behind one atomic pointer. The audio thread reads it through a
    ScopedRead, which announces the object it holds in a second atomic (a hazard pointer) before
    using it. A writer swaps in the new object with one exchange and frees the old one itself,
    after waiting until the audio thread no longer announces it; the audio thread never frees
    anything and never waits. The wait lasts at most the remainder of one render call.

    Threads: publish and current on the message thread (or any one non-audio thread at a time);
    ScopedRead on the audio thread only (one reader thread). */
class SampleHandOver
{
public:
    SampleHandOver() = default;
    ~SampleHandOver();

    /** Installs a new sample (nullptr: no sample) and frees the one it replaces. */
    void publish (std::unique_ptr<const UserSample> newSample);

    /** The installed sample, for display. Safe only on the writer's thread, which is the only
        thread that frees samples. */
    const UserSample* current() const noexcept { return sample.load (std::memory_order_acquire); }

    class ScopedRead
    {
    public:
        explicit ScopedRead (const SampleHandOver* owner) noexcept;
        ~ScopedRead();

        const UserSample* get() const noexcept { return held; }

    private:
        const SampleHandOver* owner;
        const UserSample* held = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ScopedRead)
    };

private:
    std::atomic<const UserSample*> sample { nullptr };
    mutable std::atomic<const UserSample*> inUse { nullptr };

    JUCE_DECLARE_NON_COPYABLE (SampleHandOver)
};
