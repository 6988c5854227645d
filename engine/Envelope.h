#pragma once

#include "FastMath.h"

#include <atomic>
#include <cmath>
#include <limits>

/** The playback values of one attack-decay envelope with a shaping exponent: a plain value that
    the voice copies whole and the render loop ticks in registers. setShape is the one place the
    curve's derived values (its reciprocal, whether it is close enough to 1 to leave the level
    unshaped, and whether the decay is shaped from the top) are computed. A sample is advance,
    then shape: the level's recursion runs sample by sample, the shaping a vector of samples at a
    time. */
struct EnvelopeState
{
    int stage = 0;  // 0 idle, 1 attack, 2 decay
    float level = 0.0f, attackRate = 0.0f, decayRate = 0.0f, curve = 1.0f;
    bool linear = true;
    bool decaysFromTop = false;  // shaped from the top in the decay: a curve below 1, not linear
    float inverseCurve = 1.0f;

    void setShape (float newCurve, float newAttackRate, float newDecayRate) noexcept
    {
        curve = newCurve;
        attackRate = newAttackRate;
        decayRate = newDecayRate;
        linear = std::abs (curve - 1.0f) < 0.001f;
        decaysFromTop = ! linear && curve < 1.0f;
        inverseCurve = 1.0f / curve;
    }

    void silence() noexcept
    {
        stage = 0;
        level = 0.0f;
    }

    /** True when every value the envelope gives from here on is finite: its level is, and its
        rates can move it only toward its bounds. A depth of 0 then makes its contribution an
        exact zero. */
    bool staysFinite() const noexcept
    {
        const auto properRate = [] (float rate) { return rate >= 0.0f && rate <= std::numeric_limits<float>::max(); };
        return std::isfinite (level) && properRate (attackRate) && properRate (decayRate);
    }

    /** What one sample's shaped value is made of: the base of the power (the level, or
        1 - level when shaped from the top, 0 while idle) and whether it is shaped from the top,
        as 1 or 0: a float, so that a vector of them loads beside the bases and compares in place. */
    struct Point
    {
        float base = 0.0f;
        float fromTopAsOne = 0.0f;
    };

    /** Advances the level by one sample and returns what its shaped value is made of. The decay,
        the longest stage, comes first, and each stage's common sample runs straight through. */
    inline Point advance() noexcept
    {
        if (stage == 2)
        {
            level -= decayRate;
            if (level <= 0.0f)
            {
                level = 0.0f;
                stage = 0;
                return {};
            }

            return decayPoint();
        }

        if (stage == 1)
        {
            level += attackRate;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = 2;
                return decayPoint();
            }

            return { level, 0.0f };
        }

        return stage == 0 ? Point {} : Point { level, 0.0f };
    }

    /** The point of a sample in the decay. */
    Point decayPoint() const noexcept
    {
        return decaysFromTop ? Point { 1.0f - level, 1.0f } : Point { level, 0.0f };
    }

    /** The shaped value of a point from advance: the level itself, level^curve, or
        1 - (1 - level)^(1 / curve) in the decay of a curve below 1 (quick to rise, slow to fall at
        first). */
    template <typename T>
    TAMBORIX_LANES T shape (T base, T fromTopAsOne) const noexcept
    {
        if (linear)
            return base;

        const auto fromTop = fromTopAsOne == T (1.0f);
        const T power = tamborix::fastPow (base, tamborix::select (fromTop, T (inverseCurve), T (curve)));
        return tamborix::select (fromTop, 1.0f - power, power);
    }
};

/** What the editor reads of an envelope while the audio thread plays it: stage, level, the two
    rates and the curve as relaxed atomics (a displayed frame may mix two blocks). The audio thread
    publishes the voice's EnvelopeState here after every change; the voice never reads these
    values back. */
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
};
