#pragma once

#include "engine/PluginProcessor.h"

/** Stores a raw parameter value of a slot, as the host's automation would, and reports the
    change as the parameter tree does. */
inline void setSlotParameter (TamborixV2AudioProcessor& processor, int slot, const char* key, float value)
{
    processor.apvts.getRawParameterValue (tamborix::parameterId (slot, key))->store (value);
    processor.parameterValuesChanged (slot);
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
