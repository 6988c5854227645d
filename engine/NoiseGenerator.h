#pragma once

#include <cstdint>

/** The voices' random source: a 48-bit linear congruential generator (multiplier 0x5DEECE66D,
    increment 11) whose values in 0..1 are part of the sound, so every hit reseeds it and plays the
    same noise. Written out here rather than borrowed from a library so its sequence can never
    change underneath the instrument. A plain value: copying it copies the sequence position. */
class NoiseGenerator
{
public:
    NoiseGenerator() noexcept = default;
    explicit NoiseGenerator (std::int64_t seed) noexcept : state ((std::uint64_t) seed) {}

    void setSeed (std::int64_t seed) noexcept { state = (std::uint64_t) seed; }

    /** The next value, 0 <= value <= 0.99999988 (the largest float below 1). */
    float nextFloat() noexcept
    {
        advance();
        return currentFloat();
    }

    /** Moves the sequence on by one value; for a caller that needs only some of the values. */
    void advance() noexcept { state = (state * 0x5DEECE66Dull + 11u) & 0xFFFFFFFFFFFFull; }

    /** The value the sequence is at: the one nextFloat returned last. */
    float currentFloat() const noexcept
    {
        const float value = (float) (std::uint32_t) (state >> 16) * (1.0f / 4294967296.0f);
        return value < 0.99999988f ? value : 0.99999988f;
    }

    std::uint64_t getState() const noexcept { return state; }

private:
    std::uint64_t state = 12345;
};
