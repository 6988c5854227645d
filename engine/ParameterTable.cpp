/*
 * Holds each per-sound parameter's key, label, limits and default (parameterSpecs) and the
 * SoundParams member each key is stored in (soundParamFields), and builds a slot's parameter ids
 * and display names. flatFields joins the two tables by key into byte offsets that carry their
 * limits, built once on its first call. prepareSoundParamFields makes that first call ahead of
 * time, so storeSoundParams only reads the finished table. storeSoundParams takes raw values in
 * the order of soundParamFields, which is not the order of parameterSpecs.
 */
#include "ParameterTable.h"

#include <cstdint>
#include <cstring>

namespace tamborix
{
// The table is a function-local static, built on the first call and shared by every later one;
// findParameterSpec and flatFields read min, max and default from it.
const std::array<ParameterSpec, numParamsPerSound>& parameterSpecs()
{
    static const std::array<ParameterSpec, numParamsPerSound> specs { {
        { "sourceMix",         "Osc/Noise",     0.0f,    1.0f,     0.01f,  1.0f, 0.5f,     false },
        { "oscPitch",          "Pitch",         0.0f,    127.0f,   0.0f,   1.0f, 60.0f,    false },
        { "velOsc",            "Vel->Osc",      -1.0f,   1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "velDecay",          "Vel->Decay",    -1.0f,   1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "oscDecay",          "Decay",         0.0f,    10.0f,    0.001f, 0.3f, 0.5f,     false },
        { "oscShape",          "Shape",         -100.0f, 100.0f,   0.01f,  1.0f, 0.0f,     false },
        { "oscWaveform",       "Waveform",      0.0f,    5.0f,     0.01f,  1.0f, 0.0f,     false },
        { "xModAmount",        "FM",            0.0f,    1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "noiseAttack",       "N. Attack",     0.0f,    10.0f,    0.001f, 0.3f, 0.0f,     false },
        { "noiseDecay",        "N. Decay",      0.0f,    10.0f,    0.001f, 0.3f, 0.2f,     false },
        { "noiseShape",        "N. Shape",      -100.0f, 100.0f,   0.01f,  1.0f, 0.0f,     false },
        { "noiseFilterCutoff", "N. Color",      20.0f,   20000.0f, 1.0f,   0.3f, 8000.0f,  false },
        { "filterEnvAmount",   "F. Env",        -1.0f,   1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "noiseStereo",       "N. Stereo",     0.0f,    1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "pitchEnvAmount",    "P. Env Amt",    -60.0f,  60.0f,    0.01f,  1.0f, 0.0f,     false },
        { "pitchEnvAttack",    "P. Env Att",    0.0f,    10.0f,    0.001f, 0.3f, 0.0f,     false },
        { "pitchEnvDecay",     "P. Env Dec",    0.0f,    10.0f,    0.001f, 0.3f, 0.2f,     false },
        { "pitchEnvShape",     "P. Env Shape",  -100.0f, 100.0f,   0.01f,  1.0f, 0.0f,     false },
        { "pitchFollow",       "P. Follow",     0.0f,    4.0f,     0.01f,  1.0f, 0.0f,     false },
        { "stutterLength",     "Clapper Len",   0.0f,    1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "stutterStrength",   "Clapper Amt",   0.0f,    1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "filterCutoff",      "Filter Cutoff", 20.0f,   20000.0f, 1.0f,   0.3f, 20000.0f, false },
        { "filterRes",         "Filter Res",    0.1f,    10.0f,    0.01f,  1.0f, 0.707f,   false },
        { "filterType",        "Filter Type",   0.0f,    3.0f,     0.01f,  1.0f, 0.0f,     false },
        { "distDrive",         "Drive",         0.0f,    24.0f,    0.01f,  1.0f, 0.0f,     false },
        { "eqFreq",            "EQ Freq",       20.0f,   20000.0f, 1.0f,   0.3f, 1000.0f,  false },
        { "eqGain",            "EQ Gain",       -30.0f,  30.0f,    0.01f,  1.0f, 0.0f,     false },
        { "eqQ",               "EQ Q",          0.1f,    10.0f,    0.01f,  1.0f, 1.0f,     false },
        { "masterVol",         "Volume",        0.0f,    1.0f,     0.01f,  1.0f, 0.8f,     false },
        { "pan",               "Pan",           -1.0f,   1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "outputBus",         "Output",        1.0f,    12.0f,    1.0f,   1.0f, 1.0f,     true },
        { "chokeGroup",        "Choke",         0.0f,    (float) numChokeGroups, 1.0f, 1.0f, 0.0f, true },
        { "velVol",            "Vel->Vol",      0.0f,    1.0f,     0.01f,  1.0f, 1.0f,     false },
        { "velCut",            "Vel->Cut",      -1.0f,   1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "velPitch",          "Vel->Pitch",    -1.0f,   1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "velNoise",          "Vel->Noise",    -1.0f,   1.0f,     0.01f,  1.0f, 0.0f,     false },
        { "velAttack",         "Vel->Attack",   -1.0f,   1.0f,     0.01f,  1.0f, 0.0f,     false },
    } };
    return specs;
}

// Linear search by key over parameterSpecs; returns nullptr when no entry matches, and a pointer
// into the static table otherwise.
const ParameterSpec* findParameterSpec (const juce::String& key)
{
    for (auto& info : parameterSpecs())
        if (key == info.key)
            return &info;
    return nullptr;
}

// Slot numbers are shown from one, padded to two digits: slot 0 gives "s01_" and slot 11 gives
// "s12_"; from slot 99 on the number has three digits ("s100_").
juce::String soundParamPrefix (int slot)
{
    return "s" + juce::String (slot + 1).paddedLeft ('0', 2) + "_";
}

// For example, slot 0 with key "oscPitch" gives "s01_oscPitch".
juce::String parameterId (int slot, const juce::String& key)
{
    return soundParamPrefix (slot) + key;
}

// The same numbering as soundParamPrefix but with a capital S and a space: slot 2 with label
// "Pitch" gives "S03 Pitch".
juce::String parameterName (int slot, const juce::String& label)
{
    return "S" + juce::String (slot + 1).paddedLeft ('0', 2) + " " + label;
}

const std::array<SoundParamField, numParamsPerSound>& soundParamFields()
{
// #name makes the key the member's own name, so it must match a key in parameterSpecs. Exactly one
// of the two member pointers is set, and which one is set marks the field as float or int.
#define TAMBORIX_FLOAT_FIELD(name) SoundParamField { #name, &SoundParams::name, nullptr }
#define TAMBORIX_INT_FIELD(name)   SoundParamField { #name, nullptr, &SoundParams::name }
    // This order is the order of storeSoundParams' raw values, and it differs from parameterSpecs'
    // order: oscWaveform comes first here but is seventh there.
    static const std::array<SoundParamField, numParamsPerSound> fields { {
        TAMBORIX_INT_FIELD (oscWaveform),         TAMBORIX_FLOAT_FIELD (oscPitch),
        TAMBORIX_FLOAT_FIELD (oscDecay),          TAMBORIX_FLOAT_FIELD (oscShape),
        TAMBORIX_FLOAT_FIELD (xModAmount),        TAMBORIX_FLOAT_FIELD (sourceMix),
        TAMBORIX_FLOAT_FIELD (noiseAttack),       TAMBORIX_FLOAT_FIELD (noiseDecay),
        TAMBORIX_FLOAT_FIELD (noiseShape),        TAMBORIX_FLOAT_FIELD (noiseFilterCutoff),
        TAMBORIX_FLOAT_FIELD (pitchEnvAmount),    TAMBORIX_FLOAT_FIELD (pitchEnvAttack),
        TAMBORIX_FLOAT_FIELD (pitchEnvDecay),     TAMBORIX_FLOAT_FIELD (pitchEnvShape),
        TAMBORIX_FLOAT_FIELD (noiseStereo),       TAMBORIX_FLOAT_FIELD (pitchFollow),
        TAMBORIX_FLOAT_FIELD (filterCutoff),      TAMBORIX_FLOAT_FIELD (filterRes),
        TAMBORIX_FLOAT_FIELD (filterType),        TAMBORIX_FLOAT_FIELD (filterEnvAmount),
        TAMBORIX_FLOAT_FIELD (distDrive),         TAMBORIX_FLOAT_FIELD (eqFreq),
        TAMBORIX_FLOAT_FIELD (eqGain),            TAMBORIX_FLOAT_FIELD (eqQ),
        TAMBORIX_FLOAT_FIELD (stutterLength),     TAMBORIX_FLOAT_FIELD (stutterStrength),
        TAMBORIX_FLOAT_FIELD (masterVol),         TAMBORIX_FLOAT_FIELD (pan),
        TAMBORIX_INT_FIELD (outputBus),           TAMBORIX_FLOAT_FIELD (velVol),
        TAMBORIX_FLOAT_FIELD (velCut),            TAMBORIX_FLOAT_FIELD (velPitch),
        TAMBORIX_FLOAT_FIELD (velNoise),          TAMBORIX_FLOAT_FIELD (velOsc),
        TAMBORIX_FLOAT_FIELD (velDecay),          TAMBORIX_FLOAT_FIELD (velAttack),
        TAMBORIX_INT_FIELD (chokeGroup),
    } };
#undef TAMBORIX_FLOAT_FIELD
#undef TAMBORIX_INT_FIELD
    return fields;
}

namespace
{
    // The snapshot's table: every field as a byte offset with its limits inline, resolved once so
    // that a block's stores run as one flat loop, without member pointers, searches by key or a
    // guard check per field.
    struct FlatField
    {
        // Byte distance of the member from the start of SoundParams.
        std::uint32_t offset;
        // True for members of type int; the value is then truncated before it is written.
        bool isInt;
        float minValue, maxValue, defaultValue;
    };

    const std::array<FlatField, numParamsPerSound>& flatFields()
    {
        static const auto table = []
        {
            std::array<FlatField, numParamsPerSound> result {};
            // A default SoundParams is used only to measure each member's address against the
            // object's start.
            SoundParams probe;
            const auto* base = reinterpret_cast<const char*> (&probe);

            for (size_t i = 0; i < result.size(); ++i)
            {
                const auto& field = soundParamFields()[i];
                // Dereferenced without a check, so every key in soundParamFields must have an
                // entry in parameterSpecs.
                const auto& info = *findParameterSpec (field.key);
                // Takes the address through whichever member pointer is set.
                const auto* member = field.intMember != nullptr ? reinterpret_cast<const char*> (&(probe.*field.intMember))
                                                                : reinterpret_cast<const char*> (&(probe.*field.floatMember));
                result[i] = { (std::uint32_t) (member - base), field.intMember != nullptr,
                              info.minValue, info.maxValue, info.defaultValue };
            }
            return result;
        }();
        return table;
    }
} // namespace

// Builds flatFields' static table, so that its one-time construction happens here rather than in
// the first storeSoundParams call.
void prepareSoundParamFields()
{
    flatFields();
}

// rawValues must hold numParamsPerSound values, in soundParamFields' order; each is cleaned and
// written straight into its member by byte offset.
void storeSoundParams (SoundParams& params, const float* rawValues) noexcept
{
    const auto& table = flatFields();
    auto* base = reinterpret_cast<char*> (&params);

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& field = table[i];
        const float rawValue = rawValues[i];

        // A NaN or infinite value falls back to the parameter's default before clamping.
        auto value = std::isfinite (rawValue) ? rawValue : field.defaultValue;
        // The range is inclusive. For example, outputBus given 12.7 becomes 12, and eqGain given
        // -40 becomes -30.
        value = juce::jlimit (field.minValue, field.maxValue, value);

        if (field.isInt)
        {
            // Truncates toward zero after the clamp: a chokeGroup of 2.9 is stored as 2, and a NaN
            // outputBus is first replaced by its default 1.0 and so becomes 1.
            const int whole = (int) value;
            // memcpy writes the value through the byte offset, without forming a typed pointer
            // into the struct.
            std::memcpy (base + field.offset, &whole, sizeof (whole));
        }
        else
        {
            std::memcpy (base + field.offset, &value, sizeof (value));
        }
    }
}
} // namespace tamborix
