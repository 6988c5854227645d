#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "SoundParams.h"

/** The fixed description of a slot's 37 parameters: creation order, ranges and defaults,
    and which SoundParams field each one fills. Shared by the processor, the state code and the
    preset tools, so an ID is built in exactly one place. */
namespace tamborix
{
constexpr int numSounds = 12;
constexpr int numParamsPerSound = 37;
constexpr int numParameters = numSounds * numParamsPerSound;
constexpr int firstNote = 36;
constexpr int numOutputBuses = 12;
/** Choke groups 1 .. numChokeGroups; 0 is none. The chokeGroup parameter's range, which the
    snapshot's values are held to, so the processor's tables sized by it cover every value. */
constexpr int numChokeGroups = 2;

struct ParameterSpec
{
    const char* key;
    const char* label;
    float minValue, maxValue, step, skew, defaultValue;
    bool isInt;
};

/** The 37 parameters of one slot, in creation order. */
const std::array<ParameterSpec, numParamsPerSound>& parameterSpecs();

/** The info of a key, or nullptr when the key is not one of a slot's parameters. */
const ParameterSpec* findParameterSpec (const juce::String& key);

/** "s01_" ... "s12_": the ID prefix of slot index 0..11. */
juce::String soundParamPrefix (int slot);

/** Full parameter ID of a slot's key, e.g. "s10_pan" for slot index 9. */
juce::String parameterId (int slot, const juce::String& key);

/** Display name of a slot's parameter, e.g. "S10 Pan". */
juce::String parameterName (int slot, const juce::String& label);

/** One SoundParams field: its key and its member (exactly one of the two pointers is set). */
struct SoundParamField
{
    const char* key;
    float SoundParams::* floatMember;
    int SoundParams::* intMember;
};

/** The 37 SoundParams fields in declaration order. */
const std::array<SoundParamField, numParamsPerSound>& soundParamFields();

/** Resolves the table that storeSoundParams reads; called once before audio starts so the first
    block does no set-up work. */
void prepareSoundParamFields();

/** Fills every field of params from its parameter's raw value (numParamsPerSound of them, in
    SoundParams field order): a non-finite value becomes the parameter's default, the value is
    clamped to the parameter's range, and int fields are truncated toward zero. */
void storeSoundParams (SoundParams& params, const float* rawValues) noexcept;
} // namespace tamborix
