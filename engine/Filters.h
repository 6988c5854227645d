#pragma once

#include "FastMath.h"

#include <cmath>
#include <limits>

/** Two-channel peaking EQ (the audio-EQ-cookbook peaking filter, Direct Form I), single precision.
    Coefficients come from setPeaking (per parameter change or hit); processSample runs per sample.
    A plain value: copying it copies coefficients and states, which the retrigger tail relies on. */
struct Biquad
{
    struct ChannelState
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    double sampleRate = 44100.0;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    ChannelState channels[2];

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    void resetStates() noexcept
    {
        channels[0] = {};
        channels[1] = {};
    }

    /** Design frequencies above 0.49 x the sample rate are held there: past Nyquist the cookbook
        formulas put the poles outside the unit circle and the filter runs away to Inf. At 44100 Hz
        and above the parameter range never reaches the limit, so only low rates are affected. */
    void setPeaking (float frequency, float gainDb, float q) noexcept
    {
        frequency = std::min (frequency, 0.49f * (float) sampleRate);

        const float A = std::pow (10.0f, gainDb / 40.0f);
        const float w0 = frequency * 6.2831855f / (float) sampleRate;
        const float alpha = std::sin (w0) / (2.0f * q);
        const float k = 1.0f / (1.0f + alpha / A);

        b0 = (1.0f + alpha * A) * k;
        b1 = -2.0f * std::cos (w0) * k;
        b2 = (1.0f - alpha * A) * k;
        a1 = b1;
        a2 = (1.0f - alpha / A) * k;
    }

    float processSample (int channel, float x) noexcept
    {
        auto& s = channels[channel];
        const float y = b1 * s.x1 + b0 * x + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }
};

/** Two-channel Chamberlin state-variable filter in its double-sampled form: the voice steps it
    twice per output sample, so the cutoff can reach half the sample rate (there the damping limit
    holds it right on the edge of stability, bounded but undamped). The caller reads the
    low, band, high and notch states after stepping. setCoefficients is cheap enough to run every
    sample, and skips the work when its inputs are unchanged (same result, bit for bit).
    A plain value: copying it copies coefficients and states. */
struct StateVariableFilter
{
    struct ChannelState
    {
        float low = 0.0f, high = 0.0f, band = 0.0f, notch = 0.0f;
    };

    double sampleRate = 44100.0;
    float frequency = 0.0f;
    float damping = 0.0f;
    float drive = 0.0f;
    ChannelState channels[2];

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    void resetStates() noexcept
    {
        channels[0] = {};
        channels[1] = {};
    }

    /** resonance is a Q: 1 or less gives no resonance, 10 gives 0.9. The cutoff is limited to
        half the sample rate. */
    void setCoefficients (float cutoff, float resonance, float newDrive) noexcept
    {
        resonanceDampingFor (resonance);

        if (cutoff != cachedCutoff || sampleRate != cachedRate)
        {
            frequency = frequencyForCutoff (cutoff, (float) sampleRate);
            frequencyDamping = dampingForFrequency (frequency);
            cachedCutoff = cutoff;
            cachedRate = sampleRate;
        }

        damping = std::min (resonanceDamping, frequencyDamping);
        drive = newDrive;
    }

    /** The damping the resonance alone allows, computed again only when the resonance changes. */
    float resonanceDampingFor (float resonance) noexcept
    {
        if (resonance != cachedResonance)
        {
            resonanceDamping = dampingForResonance (resonance);
            cachedResonance = resonance;
        }

        return resonanceDamping;
    }

    // The coefficient formulas, shared with the voice's pass over a run of cutoffs.
    static float dampingForResonance (float resonance) noexcept
    {
        const float res = std::min (std::max (1.0f - 1.0f / resonance, 0.0f), 1.0f);
        return 2.0f * (1.0f - std::sqrt (std::sqrt (res)));
    }

    static float frequencyForCutoff (float cutoff, float rate) noexcept
    {
        return 2.0f * tamborix::fastSin (0.5f * std::min (0.25f, cutoff / (2.0f * rate)));
    }

    static float dampingForFrequency (float f) noexcept
    {
        return std::min (2.0f, 2.0f / f - f * 0.5f);
    }

    /** One step of both channels with their own inputs. */
    void processSample (float inLeft, float inRight) noexcept
    {
        if (drive == 0.0f)
        {
            // Without drive the cubic term is an exact zero; leaving it out shortens the
            // recursion's dependency chain without changing any state value.
            stepLinear (channels[0], inLeft);
            stepLinear (channels[1], inRight);
        }
        else
        {
            step (channels[0], inLeft);
            step (channels[1], inRight);
        }
    }

    /** A channel's output for a filter type 0..3: low-pass, band-pass, high-pass, notch, with
        linear cross-fades between neighbours. */
    float morph (int channel, float filterType) const noexcept
    {
        const auto& s = channels[channel];

        if (filterType <= 1.0f)
            return (1.0f - filterType) * s.low + filterType * s.band;

        if (filterType <= 2.0f)
        {
            const float h = filterType - 1.0f;
            return (1.0f - h) * s.band + h * s.high;
        }

        const float h = std::min (1.0f, filterType - 2.0f);
        return (1.0f - h) * s.high + h * s.notch;
    }

private:
    void stepLinear (ChannelState& s, float in) const noexcept
    {
        s.notch = in - damping * s.band;
        s.low = s.low + frequency * s.band;
        s.high = s.notch - s.low;
        s.band = frequency * s.high + s.band;
    }

    void step (ChannelState& s, float in) const noexcept
    {
        s.notch = in - damping * s.band;
        s.low = s.low + frequency * s.band;
        s.high = s.notch - s.low;
        s.band = frequency * s.high + s.band - s.band * drive * s.band * s.band;
    }

    // What the last coefficients were computed from, so an unmodulated cutoff costs nothing.
    float cachedCutoff = std::numeric_limits<float>::quiet_NaN();
    float cachedResonance = std::numeric_limits<float>::quiet_NaN();
    double cachedRate = 0.0;
    float resonanceDamping = 2.0f;
    float frequencyDamping = 2.0f;
};
