#pragma once

#include "SoundControlsComponent.h"

#include <functional>
#include <vector>

// The sound panel's small self-drawing widgets. They only keep what the panel gives them, draw it,
// and report the selectors' choices through onChange; none of them knows the processor.
// Message thread only.

/** An attack-decay envelope's outline with a play-head dot that rides on the curve. */
class SoundControlsComponent::EnvelopeVisualizer : public juce::Component
{
public:
    /** Rebuilds the outline for the current size from attack and decay (seconds) and the shape
        (-100..100), then repaints. The outline is not rebuilt on resize. */
    void setEnvelope (float newAttack, float newDecay, float newShape);
    /** Moves the play-head (0..1); moves of 0.001 or less are ignored. */
    void setPosition (float newPosition);
    /** The play-head dot's height for the current position on the stored curve. */
    float getPlayheadY() const;

    void paint (juce::Graphics&) override;

    float position = 0.0f;
    juce::Path path;
    float attack = 0.0f, decay = 0.0f, shape = 0.0f;
    float totalTime = 0.0f;
    float attackFraction = 0.0f;
    float curveExponent = 1.0f;
};

/** A magnitude response drawn over 20 Hz .. 20 kHz (logarithmic) and -48 .. +48 dB. */
class SoundControlsComponent::FilterVisualizer : public juce::Component
{
public:
    /** Entry k of response is the linear gain at k x 24000 / (n - 1) Hz. Empty: no curve. */
    void setResponse (const std::vector<float>& response);

    void paint (juce::Graphics&) override;

    juce::Path path;
};

/** Strokes the path the panel builds: the oscillator's shape or the sample's outline. */
class SoundControlsComponent::WaveformVisualizer : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    juce::Path path;
};

/** The slot's recent output, oldest first, with a box showing the load and the sounding slots. */
class SoundControlsComponent::Oscilloscope : public juce::Component
{
public:
    /** "CPU: " + the load rounded half away from zero + "%  S: " + the number of sounding slots. */
    static juce::String getLoadText (float load, int sounds);

    void paint (juce::Graphics&) override;

    std::vector<float> samples;
    float cpuLoad = 0.0f;
    int activeSounds = 0;
};

/** The output bus 1..12 as a number; a click offers the twelve buses in a menu. */
class SoundControlsComponent::OutputSelector : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    /** What a menu choice does: result 1..12 shows it and reports it; 0 or less changes nothing. */
    void handleMenuResult (int result);

    std::function<void (int)> onChange;
    int currentOutput = 1;
};

/** The choke group as three radio buttons "Off", "A", "B" (groups 0, 1, 2). */
class SoundControlsComponent::ChokeSelector : public juce::Component
{
public:
    static constexpr int radioGroupId = 1002;

    ChokeSelector();

    void resized() override;

    /** Called with the group of the button that a click turned on (never for the one it turned off). */
    std::function<void (int)> onChange;
    juce::OwnedArray<juce::ToggleButton> buttons;
};
