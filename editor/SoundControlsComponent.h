#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "TamborixLookAndFeel.h"

#include <memory>
#include <vector>

class TamborixV2AudioProcessor;
class Envelope;
struct UserSample;

/** The play-head of a running envelope, 0..1 across the drawn attack and decay: 0 while idle.
    Reads the envelope's stage, level and rates once each (relaxed atomics the audio thread writes),
    for display only. */
float getEnvelopePlayhead (const Envelope& envelope);

/** The sound panel: every parameter of ONE slot as knobs, velocity sliders, the waveform box and
    the output and choke selectors, with the envelope, filter and EQ curves, the oscillator's
    waveform or sample outline, the slot's oscilloscope and the load meters. It loads samples
    (chooser or drop on the Osc section), renames, copies, pastes and evolves the slot.

    Message thread only: construction, setSound, layout, painting, the 30 ms timer and every
    handler. The controls are bound to the slot's parameters through JUCE attachments, so the
    panel keeps no parameter values of its own. The timer reads the engine only through atomics
    (scope ring, envelopes, meters) and the slot's immutable sample object, and takes no lock.

    The members are public so the editor tests can drive and inspect the controls. */
class SoundControlsComponent : public juce::Component,
                               public juce::Timer,
                               public juce::FileDragAndDropTarget
{
public:
    class EnvelopeVisualizer;
    class FilterVisualizer;
    class WaveformVisualizer;
    class Oscilloscope;
    class OutputSelector;
    class ChokeSelector;

    /** One channel of the voice's state-variable filter, run at the display rate for the filter
        curve. The coefficients use the library sine and power where the voice uses its fast
        approximations: the curve is a picture of the design, not of the rounding. */
    struct DisplayFilter
    {
        double sampleRate = 48000.0;
        float g = 0.0f, q = 2.0f, drive = 0.0f;
        float low = 0.0f, high = 0.0f, band = 0.0f, notch = 0.0f;

        void setCoefficients (float cutoff, float resonance);
        void reset();
        /** One double-sampled step (two filter steps with the same input), morphed by type 0..3. */
        float processSample (float x, float filterType);
    };

    /** One channel of the voice's peaking EQ at the display rate. */
    struct DisplayEq
    {
        double sampleRate = 48000.0;
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

        void setPeaking (float frequency, float gainDb, float q);
        void reset();
        float processSample (float x);
    };

    /** A captioned section: its area; the frame is drawn 8 px outside it. */
    struct Section
    {
        const char* caption;
        juce::Rectangle<int> area;
    };

    static constexpr double displaySampleRate = 48000.0;
    static constexpr int fftOrder = 10;
    static constexpr int titleHeight = 32;

    explicit SoundControlsComponent (TamborixV2AudioProcessor&);
    ~SoundControlsComponent() override;

    /** Binds the panel to slot 0..11; any other value is ignored. */
    void setSound (int newSoundIndex);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Rebuilds the waveform display's path when the waveform, the display's size or the slot's
        sample object changed since the last build; true when it did. */
    bool updateWaveform();
    /** Recomputes the three envelope curves and the filter and EQ responses of the shown slot. */
    void updateVisualizers();

    /** The 513-entry magnitude spectrum of the filter's impulse response (FFT of 1024 points). */
    void computeFilterResponse (DisplayFilter& filter, std::vector<float>& result, float filterType);
    /** The 513-entry magnitude spectrum of the EQ's impulse response. */
    void computeEqResponse (DisplayEq& eq, std::vector<float>& result);

    /** The plain value of the shown slot's parameter, 0 when there is none. */
    float getParameterValue (const char* key) const;
    /** "Select a Sound" with no slot, else the slot's name or "Sound " and its number. */
    juce::String getTitleText() const;
    /** Where the shown slot's name is drawn: from x 10 in the title strip up to 10 pixels before
        the leftmost of "Evolve", "Copy" and "Paste" (the panel's width less 10 without them). */
    juce::Rectangle<int> getTitleArea() const;
    /** The captioned sections in painting order, from the children's current bounds. */
    std::vector<Section> getSections() const;
    static juce::Rectangle<int> frameOf (juce::Rectangle<int> area);

    // Actions.
    void showSampleChooser();
    /** Loads a sample into the shown slot; only a successful load switches it to "Sample". */
    void loadSampleFile (const juce::File& file);
    void copySound();
    void pasteSound();
    void evolveSound();

    /** Each bound slider with its parameter key, in binding order. */
    std::vector<std::pair<juce::Slider*, const char*>> getSliderBindings() const;

    std::unique_ptr<EnvelopeVisualizer> oscEnvelopeDisplay;
    std::unique_ptr<EnvelopeVisualizer> pitchEnvelopeDisplay;
    std::unique_ptr<EnvelopeVisualizer> noiseEnvelopeDisplay;
    std::unique_ptr<FilterVisualizer> filterDisplay;
    std::unique_ptr<FilterVisualizer> eqDisplay;
    std::unique_ptr<Oscilloscope> scope;

    TamborixV2AudioProcessor& processor;

    std::vector<std::unique_ptr<juce::Label>> knobLabels;
    int soundIndex = -1;

    std::unique_ptr<juce::Slider> sourceMixKnob, oscPitchKnob, oscDecayKnob, oscShapeKnob, xModAmountKnob;
    std::unique_ptr<juce::ComboBox> waveformBox;
    std::unique_ptr<juce::TextButton> loadButton;
    std::unique_ptr<juce::Slider> noiseAttackKnob, noiseDecayKnob, noiseShapeKnob, noiseFilterCutoffKnob,
        filterEnvAmountKnob, noiseStereoKnob;
    std::unique_ptr<juce::Slider> pitchEnvAmountKnob, pitchEnvAttackKnob, pitchEnvDecayKnob, pitchEnvShapeKnob,
        pitchFollowKnob;
    std::unique_ptr<juce::Slider> stutterLengthKnob, stutterStrengthKnob;
    std::unique_ptr<OutputSelector> outputSelector;
    std::unique_ptr<juce::Slider> filterCutoffKnob, filterResKnob, filterTypeKnob;
    std::unique_ptr<juce::Slider> distDriveKnob, eqFreqKnob, eqGainKnob, eqQKnob, masterVolKnob, panKnob;
    std::unique_ptr<juce::Slider> velVolSlider, velCutSlider, velPitchSlider, velNoiseSlider, velOscSlider,
        velDecaySlider, velAttackSlider;
    std::unique_ptr<ChokeSelector> chokeSelector;

    // Declared after the controls they bind, so they go first.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> comboAttachments;

    TamborixLookAndFeel lookAndFeel;

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> fftBuffer;
    std::vector<float> magnitudes;
    DisplayFilter displayFilter;
    DisplayEq displayEq;

    std::unique_ptr<WaveformVisualizer> waveformDisplay;

    juce::TextButton copyButton { "Copy" }, pasteButton { "Paste" }, evolveButton { "Evolve" };

    /** The Osc section's frame, which is also where a sample can be dropped. */
    juce::Rectangle<int> oscSectionBounds;
    bool isFileDragOver = false;

private:
    /** What the waveform display's path was last built from. */
    struct WaveformSource
    {
        int waveform = -1;
        int width = -1, height = -1;
        const UserSample* sample = nullptr;
        const float* data = nullptr;
        int length = 0;

        bool operator== (const WaveformSource& other) const;
    };

    template <typename ChildType>
    std::unique_ptr<ChildType> makeVisible()
    {
        auto child = std::make_unique<ChildType>();
        addAndMakeVisible (*child);
        return child;
    }

    using KnobList = std::initializer_list<std::pair<std::unique_ptr<juce::Slider>*, const char*>>;

    std::unique_ptr<juce::Slider> createKnob (const juce::String& caption);
    /** createKnob for each entry, in the given order (which is also the stacking order). */
    void createKnobs (KnobList knobs);
    std::unique_ptr<juce::Label> createLabel (const juce::String& caption, juce::Component& owner);
    juce::Label* findLabelFor (const juce::Component& owner) const;
    void placeVelocitySliders (int columnWidth);
    juce::Label* velocityCaptionOf (const juce::Slider& slider) const;

    bool isSlotShown() const noexcept;
    juce::String slotPrefix() const;
    /** Sets a parameter by key through the host-notifying call, with its value normalised. */
    void setSlotParameter (const juce::String& prefix, const char* key, float plainValue);
    void showWholeSemitones();
    /** Shows the output bus and choke group the parameters hold now, without notifying. */
    void refreshSelectors();
    void refreshScope();
    void refreshPlayheads();
    void buildWaveformPath (juce::Path& path, int waveform, const UserSample* sample, float width, float height) const;
    void renameSound (int slot, const juce::String& newName);
    void repaintWithEditor();
    void drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption) const;

    WaveformSource waveformSource;
    /** Each velocity slider with its caption, which layout places apart from it. */
    std::vector<std::pair<juce::Slider*, juce::Label*>> velocityCaptions;

    /** The title the timer last saw; kit loads, host state and sample loads rename the slot without
        telling the panel, so the timer compares. */
    juce::String shownTitle;
    void refreshTitle();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundControlsComponent)
};
