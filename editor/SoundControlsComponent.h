#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TamborixV2AudioProcessor;

/** The per-slot sound panel. Placeholder until the sound panel is built. */
class SoundControlsComponent : public juce::Component
{
public:
    explicit SoundControlsComponent (TamborixV2AudioProcessor&);
    ~SoundControlsComponent() override;

    /** Binds the panel to slot 0..11; any other value is ignored. */
    void setSound (int newSoundIndex);

    int soundIndex = -1;

private:
    TamborixV2AudioProcessor& processor;
};
