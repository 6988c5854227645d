#pragma once

#include "engine/ParameterTable.h"

#include <cmath>

/** One SoundParams field at a time, by its index in declaration order: the rule the snapshot's
    flat store follows for every field at once, written out plainly. */
namespace tamborix
{
/** Stores a raw parameter value into a field: a non-finite value becomes the parameter's default,
    the value is clamped to the parameter's range, and int fields are truncated toward zero. */
inline void setSoundParamField (SoundParams& params, int fieldIndex, float rawValue)
{
    const auto& field = soundParamFields()[(size_t) fieldIndex];
    const auto& info = *findParameterSpec (field.key);

    auto value = std::isfinite (rawValue) ? rawValue : info.defaultValue;
    value = juce::jlimit (info.minValue, info.maxValue, value);

    if (field.intMember != nullptr)
        params.*field.intMember = (int) value;
    else
        params.*field.floatMember = value;
}

/** Reads a field as a float (an int field as its whole number). */
inline float getSoundParamField (const SoundParams& params, int fieldIndex)
{
    const auto& field = soundParamFields()[(size_t) fieldIndex];
    return field.intMember != nullptr ? (float) (params.*field.intMember) : params.*field.floatMember;
}
} // namespace tamborix
