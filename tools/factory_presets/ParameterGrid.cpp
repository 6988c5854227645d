/*
 * Turns designed plain values into the exact floats the instrument's parameters would hold, using
 * a private host processor built from the instrument's own parameter layout and looking up each
 * spec's parameter by key in slot 0.
 */
#include "PresetDesign.h"

#include "ParameterHost.h"

namespace presetgen
{
struct ParameterGrid::Host : ParameterHost
{
    juce::RangedAudioParameter& parameter (size_t specIndex) const
    {
        auto* p = parameterForKey (tamborix::parameterSpecs()[specIndex].key);
        jassert (p != nullptr);
        return *p;
    }
};

ParameterGrid::ParameterGrid() : host (std::make_unique<Host>()) {}
ParameterGrid::~ParameterGrid() = default;

float ParameterGrid::snap (size_t specIndex, double value) const
{
    const auto& info = tamborix::parameterSpecs()[specIndex];
    value = juce::jlimit ((double) info.minValue, (double) info.maxValue, value);

    // Continuous parameters are still written with two decimals, so the documents stay readable.
    const auto step = info.step > 0.0f ? (double) info.step : 0.01;
    value = info.minValue + step * std::round ((value - info.minValue) / step);

    auto& p = host->parameter (specIndex);
    auto settled = (float) value;

    // A clamped, stepped value can still move through the parameter's normalise and denormalise
    // round trip, so the trip repeats until a value maps to itself, giving up after eight passes.
    for (int i = 0; i < 8; ++i)
    {
        const auto next = p.convertFrom0to1 (p.convertTo0to1 (settled));
        if (next == settled)
            return settled;
        settled = next;
    }

    jassertfalse;
    return settled;
}

float ParameterGrid::defaultValue (size_t specIndex) const
{
    auto& p = host->parameter (specIndex);
    return p.convertFrom0to1 (p.getDefaultValue());
}
} // namespace presetgen
