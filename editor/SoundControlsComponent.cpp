#include "SoundControlsComponent.h"
#include "engine/PluginProcessor.h"

SoundControlsComponent::SoundControlsComponent (TamborixV2AudioProcessor& p) : processor (p) {}

SoundControlsComponent::~SoundControlsComponent() = default;

void SoundControlsComponent::setSound (int newSoundIndex)
{
    if (newSoundIndex >= 0 && newSoundIndex < TamborixV2AudioProcessor::numSounds)
        soundIndex = newSoundIndex;
}
