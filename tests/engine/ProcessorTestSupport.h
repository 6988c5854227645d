#pragma once

#include "engine/PluginProcessor.h"

#include <cstdlib>
#include <cstring>

/** Stores a raw value straight into a slot's parameter, which no host does (a host sets a
    parameter's normalised value, which the parameter keeps within its range and steps), and
    reports the change as the parameter tree does, so that the next block reads it. The only way
    to store a raw value from outside the processor. */
struct RawParameterStore
{
    static void store (TamborixV2AudioProcessor& processor, int slot, int field, float value)
    {
        processor.paramPointers[(size_t) slot][(size_t) field]->store (value);
        processor.parameterValuesChanged (slot);
    }
};

/** The index of a parameter key among the SoundParams fields (declaration order). */
inline int soundParamFieldIndex (const char* key)
{
    const auto& fields = tamborix::soundParamFields();
    for (size_t f = 0; f < fields.size(); ++f)
        if (std::strcmp (fields[f].key, key) == 0)
            return (int) f;

    std::abort(); // not a parameter key

}

/** Stores a raw value of a slot's parameter by its key (see RawParameterStore). */
inline void setSlotParameter (TamborixV2AudioProcessor& processor, int slot, const char* key, float value)
{
    RawParameterStore::store (processor, slot, soundParamFieldIndex (key), value);
}

/** Sets every parameter of every slot to its default, the note map to identity and mute and solo
    off, whatever kit the processor's constructor loaded. */
inline void resetEverySlot (TamborixV2AudioProcessor& processor)
{
    for (int slot = 0; slot < 12; ++slot)
    {
        for (const auto& info : tamborix::parameterSpecs())
            setSlotParameter (processor, slot, info.key, info.defaultValue);

        processor.midiMapping[(size_t) slot].store (slot);
        processor.sounds[(size_t) slot].muted = false;
        processor.sounds[(size_t) slot].soloed = false;
    }
}
