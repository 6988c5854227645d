#pragma once

#include "FastMath.h"

#include <atomic>

/** The playback values of one attack-decay envelope with a shaping exponent: a plain value that
    the voice copies whole and the render loop ticks in registers. setShape is the one place the
    rates' derived values (the curve's reciprocal and whether it is close enough to 1 to leave the
    level unshaped) are computed. */
struct EnvelopeState
{
    int stage = 0;  // 0 idle, 1 attack, 2 decay
    float level = 0.0f, attackRate = 0.0f, decayRate = 0.0f, curve = 1.0f;
    bool linear = true;
    float inverseCurve = 1.0f;

    void setShape (float newCurve, float newAttackRate, float newDecayRate) noexcept
    {
        curve = newCurve;
        attackRate = newAttackRate;
        decayRate = newDecayRate;
        linear = std::abs (curve - 1.0f) < 0.001f;
        inverseCurve = 1.0f / curve;
    }

    void silence() noexcept
    {
        stage = 0;
        level = 0.0f;
    }

    /** Advances the unshaped level by one sample. */
    inline void step() noexcept
    {
        if (stage == 1)
        {
            level += attackRate;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = 2;
            }
        }
        else if (stage == 2)
        {
            level -= decayRate;
            if (level <= 0.0f)
            {
                level = 0.0f;
                stage = 0;
            }
        }
    }

    /** True when the level after a step is shaped from the top (decay of a curve below 1). */
    inline bool shapesFromTop() const noexcept { return stage == 2 && curve < 1.0f; }

    /** Advances one sample and returns the shaped value. */
    inline float tick() noexcept
    {
        if (stage == 0)
            return 0.0f;

        step();

        if (linear)
            return level;

        if (shapesFromTop())
            return 1.0f - tamborix::fastPow (1.0f - level, inverseCurve);

        return tamborix::fastPow (level, curve);
    }
};

/** What the editor reads of an envelope while the audio thread plays it: stage, level, the two
    rates and the curve as relaxed atomics (a displayed frame may mix two blocks), and the rate the
    voice was prepared for (written by prepare only). The audio thread publishes the voice's
    EnvelopeState here after every change; the voice never reads these values back. */
class Envelope
{
public:
    Envelope() = default;
    Envelope (const Envelope& other) noexcept { *this = other; }
    Envelope& operator= (const Envelope& other) noexcept;

    void publish (const EnvelopeState& state) noexcept;

    std::atomic<int> stage { 0 };  // 0 idle, 1 attack, 2 decay
    std::atomic<float> level { 0.0f };
    std::atomic<float> attackRate { 0.0f };
    std::atomic<float> decayRate { 0.0f };
    std::atomic<float> curve { 1.0f };
    double sampleRate = 44100.0;
};
