/*
 * Renders a repeatable kick drum. It is a sine whose pitch glides exponentially from startHz to
 * endHz under a short attack and an exponential decay, plus a lowpassed noise click, soft-clipped
 * with tanh and faded to silence. synthesiseKick then scales the result to a fixed peak and writes
 * it into memory as a 16-bit stereo WAV. Because the noise seed is fixed, each recipe always gives
 * the same bytes.
 */
#include "PresetDesign.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace presetgen
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr int fadeOutFrames = 96;
    constexpr double peakLevel = 0.89;

    /** A fixed linear congruential generator, so the click is the same on every run and machine. */
    struct ClickNoise
    {
        double next()
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // The top 53 bits of the state, scaled by 2^-53, give a value in [0, 1), which is then
            // mapped to [-1, 1).
            return (double) (state >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0;
        }

        uint64_t state = 0x7a6b5c4d3e2f1001ULL;
    };

    std::vector<double> renderKick (const KickRecipe& r)
    {
        std::vector<double> out ((size_t) r.frames);
        ClickNoise noise;
        double phase = 0.0, clickLowpass = 0.0;
        // One-pole lowpass coefficient for a 4000 Hz corner; at 44100 Hz it is 1 − e^−0.570 ≈
        // 0.434.
        const auto clickCoeff = 1.0 - std::exp (-twoPi * 4000.0 / r.sampleRate);

        for (int n = 0; n < r.frames; ++n)
        {
            const auto t = n / r.sampleRate;
            const auto hz = r.endHz + (r.startHz - r.endHz) * std::exp (-t / r.sweepSeconds);
            phase += twoPi * hz / r.sampleRate;

            // The 0.6 ms rise keeps the first frame at zero, and after it the decay shapes the
            // tail.
            const auto body = (1.0 - std::exp (-t / 0.0006)) * std::exp (-t / r.decaySeconds) * std::sin (phase);
            clickLowpass += (noise.next() - clickLowpass) * clickCoeff;
            const auto click = r.click * clickLowpass * std::exp (-t / 0.0025);

            // Dividing by tanh(drive) maps a full-scale input of 1 back to exactly 1.
            out[(size_t) n] = std::tanh (r.drive * (body + click)) / std::tanh (r.drive);
        }

        // The file ends at silence, whatever the decay has reached by then.
        for (int i = 0; i < fadeOutFrames; ++i)
            out[(size_t) (r.frames - 1 - i)] *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fadeOutFrames);

        return out;
    }
} // namespace

juce::MemoryBlock synthesiseKick (const KickRecipe& recipe)
{
    const auto signal = renderKick (recipe);

    double peak = 0.0;
    for (auto v : signal)
        peak = std::max (peak, std::abs (v));

    juce::AudioBuffer<float> buffer (2, recipe.frames);
    for (int n = 0; n < recipe.frames; ++n)
    {
        // Both channels get the same value, scaled so that the loudest frame reaches 0.89.
        const auto v = (float) (signal[(size_t) n] * peakLevel / peak);
        buffer.setSample (0, n, v);
        buffer.setSample (1, n, v);
    }

    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        // The writer owns the stream. The inner scope destroys the writer so the header is
        // complete before wav is returned.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wav, false), recipe.sampleRate, 2, 16, {}, 0));
        jassert (writer != nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, recipe.frames);
    }
    return wav;
}
} // namespace presetgen
