/*
 * Builds the sound panel's controls, lays them out and binds them to one slot's parameters. The
 * constructor creates every knob through createKnobs and createKnob, each with a caption label
 * kept in knobLabels. The velocity sliders' caption pairs are recorded so that layout can place
 * each caption apart from its slider. resized puts each child at a fixed offset right of an origin
 * X that depends on the width, and derives the Osc drop area from its children. setSound replaces
 * all attachments with ones for the new slot's key prefix. getParameterValue and setSlotParameter
 * read and write single parameters by that prefix plus a key.
 */
#include "SoundControlsComponent.h"
#include "SoundControlsWidgets.h"
#include "engine/PluginProcessor.h"

// Construction, layout and binding to a slot. Painting and the timer live in
// SoundControlsDisplays.cpp, the user actions in SoundControlsActions.cpp.

namespace
{
// Size of every rotary knob in the placement table of resized.
constexpr int knobWidth = 48;
constexpr int knobHeight = 70;
// Velocity rows repeat every 28 + 17 = 45 px from firstRowY, so the seven sliders sit at y 74,
// 119, … 344.
constexpr int velocityRowHeight = 28;
constexpr int velocityRowGap = 17;
constexpr int firstRowY = 74;
// Each velocity caption occupies the 12 px directly above its slider, at y - 12.
constexpr int velocityCaptionHeight = 12;  // the captions' font height
} // namespace

// soundIndex stays -1 until setSound, so the actions, getParameterValue and refreshSelectors do
// nothing until a slot is bound.
SoundControlsComponent::SoundControlsComponent (TamborixV2AudioProcessor& p) : processor (p)
{
    createKnobs ({ { &sourceMixKnob, "Mix" }, { &oscPitchKnob, "Pitch" } });
    // Binding can replace this setting, so setSound applies it again through showWholeSemitones.
    oscPitchKnob->setNumDecimalPlacesToDisplay (0);
    createKnobs ({ { &oscDecayKnob, "Decay" }, { &oscShapeKnob, "Shape" }, { &xModAmountKnob, "FM" } });

    waveformBox = std::make_unique<juce::ComboBox>();
    int itemId = 1;
    // The item at list position i gets id i + 1, matching the + 1 in setSound; for example "Saw",
    // at position 2, gets id 3.
    for (auto* item : { "Sine", "Triangle", "Saw", "Square", "TRH", "Sample" })
        waveformBox->addItem (item, itemId++);
    waveformBox->setComponentID (TamborixLookAndFeel::noArrowId);
    waveformBox->setColour (juce::ComboBox::textColourId, tamborix::palette::accentColour);
    addAndMakeVisible (*waveformBox);

    loadButton = std::make_unique<juce::TextButton> ("Load");
    addAndMakeVisible (*loadButton);
    loadButton->onClick = [this] { showSampleChooser(); };

    oscEnvelopeDisplay = makeVisible<EnvelopeVisualizer>();
    waveformDisplay = makeVisible<WaveformVisualizer>();

    createKnobs ({ { &noiseAttackKnob, "Attack" }, { &noiseDecayKnob, "Decay" }, { &noiseShapeKnob, "Shape" },
                   { &noiseFilterCutoffKnob, "Color" }, { &filterEnvAmountKnob, "f.Env" }, { &noiseStereoKnob, "Stereo" } });
    noiseEnvelopeDisplay = makeVisible<EnvelopeVisualizer>();

    createKnobs ({ { &pitchEnvAmountKnob, "Env Amt" }, { &pitchEnvAttackKnob, "Attack" }, { &pitchEnvDecayKnob, "Decay" },
                   { &pitchEnvShapeKnob, "Shape" }, { &pitchFollowKnob, "p.Follow" } });
    pitchEnvelopeDisplay = makeVisible<EnvelopeVisualizer>();

    createKnobs ({ { &stutterLengthKnob, "Length" }, { &stutterStrengthKnob, "Strength" }, { &filterCutoffKnob, "Cutoff" },
                   { &filterResKnob, "Res" }, { &filterTypeKnob, "Type" } });
    filterDisplay = makeVisible<FilterVisualizer>();

    createKnobs ({ { &distDriveKnob, "Drive" }, { &eqFreqKnob, "Freq" }, { &eqGainKnob, "Gain" }, { &eqQKnob, "Q" } });
    eqDisplay = makeVisible<FilterVisualizer>();

    createKnobs ({ { &masterVolKnob, "Vol" }, { &panKnob, "Pan" } });

    // findLabelFor only finds labels that already exist, so the captions are looked up after
    // createKnobs.
    const KnobList velocitySliders { { &velVolSlider, "Vol" },       { &velCutSlider, "Cutoff" },  { &velPitchSlider, "p.Env" },
                                     { &velAttackSlider, "Attack" }, { &velDecaySlider, "Decay" }, { &velOscSlider, "Osc" },
                                     { &velNoiseSlider, "Noise" } };
    createKnobs (velocitySliders);

    for (const auto& entry : velocitySliders)
    {
        // entry.first points at the unique_ptr member, so it is dereferenced twice to reach the
        // slider.
        auto& slider = **entry.first;
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 20);
        // Layout detaches the caption from its slider, so the pair is kept here for every layout.
        velocityCaptions.push_back ({ &slider, findLabelFor (slider) });
    }

    outputSelector = makeVisible<OutputSelector>();
    chokeSelector = makeVisible<ChokeSelector>();
    scope = makeVisible<Oscilloscope>();

    // Flat default curves, shown until setSound binds a slot and updateVisualizers recomputes
    // them.
    for (auto* display : { oscEnvelopeDisplay.get(), noiseEnvelopeDisplay.get(), pitchEnvelopeDisplay.get() })
        display->setEnvelope (0.0f, 0.5f, 0.0f);

    addAndMakeVisible (copyButton);
    addAndMakeVisible (pasteButton);
    copyButton.onClick = [this] { copySound(); };
    pasteButton.onClick = [this] { pasteSound(); };
    addAndMakeVisible (evolveButton);
    evolveButton.setColour (juce::TextButton::buttonColourId, tamborix::palette::accentColour.withAlpha (0.2f));
    evolveButton.onClick = [this] { evolveSound(); };

    // Paste is enabled only when the preset manager's clipboard holds values; copySound and
    // setSound repeat this check.
    pasteButton.setEnabled (! processor.presetManager.clipboardValues.empty());

    startTimer (30);
    setLookAndFeel (&lookAndFeel);

    // For fftOrder 10 the FFT size is 1024. The work buffer holds twice that (2048 floats), and
    // magnitudes holds 1024 / 2 + 1 = 513 bins, the size the header gives for the response
    // spectra.
    fftBuffer.assign ((size_t) fft.getSize() * 2, 0.0f);
    magnitudes.assign ((size_t) fft.getSize() / 2 + 1, 0.0f);
    displayFilter.sampleRate = displaySampleRate;
    displayEq.sampleRate = displaySampleRate;
    // Reserved once here so filling the scope does not allocate.
    scope->samples.reserve (Sound::scopeSize);
}

SoundControlsComponent::~SoundControlsComponent()
{
    // Stopped first so no callback runs while members are being destroyed.
    stopTimer();
    // Clears the pointer to the lookAndFeel member before that member is destroyed.
    setLookAndFeel (nullptr);
}

std::unique_ptr<juce::Slider> SoundControlsComponent::createKnob (const juce::String& caption)
{
    // Every knob shares this setup; only its caption differs.
    auto knob = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 20);
    // Clicking a knob never takes keyboard focus, so keys keep going to the component that had
    // focus.
    knob->setWantsKeyboardFocus (false);
    knob->setMouseClickGrabsKeyboardFocus (false);
    knob->setNumDecimalPlacesToDisplay (2);
    // Any knob change redraws the curves; the lambda captures this, which owns the knob.
    knob->onValueChange = [this] { updateVisualizers(); };
    addAndMakeVisible (*knob);
    // The label is owned by knobLabels, and findLabelFor later finds it by the component it is
    // attached to.
    knobLabels.push_back (createLabel (caption, *knob));
    return knob;
}

void SoundControlsComponent::createKnobs (KnobList knobs)
{
    for (auto& [knob, caption] : knobs)
        *knob = createKnob (caption);
}

std::unique_ptr<juce::Label> SoundControlsComponent::createLabel (const juce::String& caption, juce::Component& owner)
{
    auto label = std::make_unique<juce::Label> (juce::String(), caption);
    // Attached with false, JUCE places the label above its owner and moves it whenever the owner
    // moves.
    label->attachToComponent (&owner, false);
    label->setFont (juce::Font (12.0f));
    label->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*label);
    return label;
}

// Linear search over all labels; returns nullptr when no label is attached to owner.
juce::Label* SoundControlsComponent::findLabelFor (const juce::Component& owner) const
{
    for (const auto& label : knobLabels)
        if (label->getAttachedComponent() == &owner)
            return label.get();

    return nullptr;
}

std::vector<std::pair<juce::Slider*, const char*>> SoundControlsComponent::getSliderBindings() const
{
    // setSound attaches entry 0 itself, before the waveform box, and the rest from index 1, so
    // sourceMix must stay first. Each key is appended to slotPrefix() to form the parameter id.
    return {
        { sourceMixKnob.get(), "sourceMix" },
        { oscPitchKnob.get(), "oscPitch" },
        { oscDecayKnob.get(), "oscDecay" },
        { oscShapeKnob.get(), "oscShape" },
        { xModAmountKnob.get(), "xModAmount" },
        { noiseAttackKnob.get(), "noiseAttack" },
        { noiseDecayKnob.get(), "noiseDecay" },
        { noiseShapeKnob.get(), "noiseShape" },
        { noiseFilterCutoffKnob.get(), "noiseFilterCutoff" },
        { filterEnvAmountKnob.get(), "filterEnvAmount" },
        { noiseStereoKnob.get(), "noiseStereo" },
        { pitchEnvAmountKnob.get(), "pitchEnvAmount" },
        { pitchEnvAttackKnob.get(), "pitchEnvAttack" },
        { pitchEnvDecayKnob.get(), "pitchEnvDecay" },
        { pitchEnvShapeKnob.get(), "pitchEnvShape" },
        { pitchFollowKnob.get(), "pitchFollow" },
        { stutterLengthKnob.get(), "stutterLength" },
        { stutterStrengthKnob.get(), "stutterStrength" },
        { filterCutoffKnob.get(), "filterCutoff" },
        { filterResKnob.get(), "filterRes" },
        { filterTypeKnob.get(), "filterType" },
        { distDriveKnob.get(), "distDrive" },
        { eqFreqKnob.get(), "eqFreq" },
        { eqGainKnob.get(), "eqGain" },
        { eqQKnob.get(), "eqQ" },
        { masterVolKnob.get(), "masterVol" },
        { panKnob.get(), "pan" },
        { velVolSlider.get(), "velVol" },
        { velCutSlider.get(), "velCut" },
        { velPitchSlider.get(), "velPitch" },
        { velAttackSlider.get(), "velAttack" },
        { velDecaySlider.get(), "velDecay" },
        { velNoiseSlider.get(), "velNoise" },
        { velOscSlider.get(), "velOsc" },
    };
}

//==============================================================================
void SoundControlsComponent::resized()
{
    // The width fixes the origin X; heights are fixed except for the clamped button strip.
    const auto w = getWidth();
    const auto h = getHeight();

    // A 24 px strip with a 4 px margin, clamped to zero size for tiny panels. At width 900 it
    // spans x 4 to 896, giving Paste at 846, Copy at 792 and Evolve at 738, each 50 wide.
    auto strip = juce::Rectangle<int> (4, 4, std::max (0, w - 8), std::min (24, std::max (0, h - 8)));
    pasteButton.setBounds (strip.removeFromRight (50));
    strip.removeFromRight (4);
    copyButton.setBounds (strip.removeFromRight (50));
    strip.removeFromRight (4);
    evolveButton.setBounds (strip.removeFromRight (50));

    // X is at most 160 and shrinks for narrow panels: width 900 gives 160, 100 gives 68, and 20
    // gives 0. The velocity column is X - 16 wide, so 144 at full width.
    const auto X = std::min (std::max (w - 32, 0), 160);
    placeVelocitySliders (std::max (0, X - 16));

    // Every other child, at its place right of the main origin X.
    const struct { juce::Component* child; int x, y, width, height; } places[] {
        { sourceMixKnob.get(), 30, 74, knobWidth, knobHeight },
        { waveformBox.get(), 104, 52, 48, 20 },
        { loadButton.get(), 104, 74, 48, 20 },
        { waveformDisplay.get(), 112, 97, 44, 40 },
        { oscDecayKnob.get(), 158, 74, knobWidth, knobHeight },
        { oscShapeKnob.get(), 212, 74, knobWidth, knobHeight },
        { oscEnvelopeDisplay.get(), 266, 84, 80, 48 },
        { xModAmountKnob.get(), 352, 74, knobWidth, knobHeight },
        { oscPitchKnob.get(), 426, 74, knobWidth, knobHeight },
        { pitchFollowKnob.get(), 480, 74, knobWidth, knobHeight },
        { pitchEnvAmountKnob.get(), 534, 74, knobWidth, knobHeight },
        { pitchEnvAttackKnob.get(), 588, 74, knobWidth, knobHeight },
        { pitchEnvDecayKnob.get(), 642, 74, knobWidth, knobHeight },
        { pitchEnvShapeKnob.get(), 696, 74, knobWidth, knobHeight },
        { pitchEnvelopeDisplay.get(), 750, 84, 80, 48 },
        { noiseAttackKnob.get(), 30, 190, knobWidth, knobHeight },
        { noiseDecayKnob.get(), 84, 190, knobWidth, knobHeight },
        { noiseShapeKnob.get(), 138, 190, knobWidth, knobHeight },
        { noiseEnvelopeDisplay.get(), 192, 200, 80, 48 },
        { noiseFilterCutoffKnob.get(), 278, 190, knobWidth, knobHeight },
        { filterEnvAmountKnob.get(), 332, 190, knobWidth, knobHeight },
        { noiseStereoKnob.get(), 386, 190, knobWidth, knobHeight },
        { stutterLengthKnob.get(), 460, 190, knobWidth, knobHeight },
        { stutterStrengthKnob.get(), 514, 190, knobWidth, knobHeight },
        { filterTypeKnob.get(), 588, 190, knobWidth, knobHeight },
        { filterResKnob.get(), 642, 190, knobWidth, knobHeight },
        { filterDisplay.get(), 696, 200, 80, 48 },
        { filterCutoffKnob.get(), 782, 190, knobWidth, knobHeight },
        { distDriveKnob.get(), 30, 306, knobWidth, knobHeight },
        { eqFreqKnob.get(), 104, 306, knobWidth, knobHeight },
        { eqGainKnob.get(), 158, 306, knobWidth, knobHeight },
        { eqDisplay.get(), 212, 316, 80, 48 },
        { eqQKnob.get(), 298, 306, knobWidth, knobHeight },
        { masterVolKnob.get(), 372, 306, knobWidth, knobHeight },
        { panKnob.get(), 426, 306, knobWidth, knobHeight },
        { chokeSelector.get(), 480, 318, 50, 48 },
        { outputSelector.get(), 536, 318, 40, 48 },
        { scope.get(), 602, 286, 233, 90 },
    };

    // Table x values are offsets from X while y values are absolute, so only horizontal placement
    // follows the width.
    for (const auto& place : places)
        place.child->setBounds (X + place.x, place.y, place.width, place.height);

    // Starts empty; JUCE's getUnion of an empty rectangle returns the other one, so the first
    // child sets the start. sourceMix and pitch are outside the Osc drop area.
    juce::Rectangle<int> osc;
    for (auto* child : std::initializer_list<juce::Component*> { waveformBox.get(), loadButton.get(), waveformDisplay.get(),
                                                                 oscDecayKnob.get(), oscShapeKnob.get(),
                                                                 oscEnvelopeDisplay.get(), xModAmountKnob.get() })
        osc = osc.getUnion (child->getBounds());

    // Grown to the drawn frame, so a drop anywhere inside the visible Osc frame is accepted.
    oscSectionBounds = frameOf (osc);

    // The display's size may have changed, which updateWaveform counts as a reason to rebuild the
    // path.
    updateWaveform();
    updateVisualizers();
}

void SoundControlsComponent::placeVelocitySliders (int columnWidth)
{
    // Sliders are stacked in the order listed below, which is not the order in which they were
    // created.
    int y = firstRowY;

    for (auto* slider : { velVolSlider.get(), velCutSlider.get(), velPitchSlider.get(), velAttackSlider.get(),
                          velDecaySlider.get(), velNoiseSlider.get(), velOscSlider.get() })
    {
        // A slider without a recorded caption still gets placed, just without a label.
        if (auto* label = velocityCaptionOf (*slider))
        {
            // An attached label repositions itself whenever its slider moves, so it is detached
            // before being given its own bounds.
            label->attachToComponent (nullptr, false);
            // The caption fills the top of the slider's backdrop, high enough for its font's
            // descenders; without the label's inner border the text has the whole height.
            label->setBorderSize ({});
            // Same x and width as the slider, so the caption is centred over the slider's
            // backdrop.
            label->setBounds (24, y - velocityCaptionHeight, columnWidth, velocityCaptionHeight);
            label->setJustificationType (juce::Justification::centred);
        }

        slider->setBounds (24, y, columnWidth, velocityRowHeight);
        // With 28 + 17, the fourth slider (Attack) lands at 74 + 3 × 45 = 209.
        y += velocityRowHeight + velocityRowGap;
    }
}

juce::Label* SoundControlsComponent::velocityCaptionOf (const juce::Slider& slider) const
{
    // Linear search; nullptr when the slider has no recorded caption.
    for (const auto& [owner, label] : velocityCaptions)
        if (owner == &slider)
            return label;

    return nullptr;
}

//==============================================================================
void SoundControlsComponent::setSound (int newSoundIndex)
{
    // An out-of-range index keeps the current slot and its bindings unchanged.
    if (! juce::isPositiveAndBelow (newSoundIndex, TamborixV2AudioProcessor::numSounds))
        return;

    soundIndex = newSoundIndex;
    // Dropping the old attachments unhooks the controls from the previous slot before any control
    // is bound to the new prefix.
    sliderAttachments.clear();
    comboAttachments.clear();

    pasteButton.setEnabled (! processor.presetManager.clipboardValues.empty());

    const auto prefix = slotPrefix();
    auto& state = processor.apvts;

    const auto bindings = getSliderBindings();
    const auto attachSlider = [&] (juce::Slider& slider, const char* key)
    { sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, prefix + key, slider)); };

    attachSlider (*sourceMixKnob, "sourceMix");

    // Shows the stored waveform without firing a change; a value of 2 selects id 3.
    waveformBox->setSelectedId (juce::roundToInt (getParameterValue ("oscWaveform")) + 1, juce::dontSendNotification);
    comboAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, prefix + "oscWaveform", *waveformBox));

    // Index 0 is skipped because sourceMix was attached above.
    for (size_t i = 1; i < bindings.size(); ++i)
        attachSlider (*bindings[i].first, bindings[i].second);

    // Must follow attachment, because binding the pitch knob changes its text function.
    showWholeSemitones();

    updateWaveform();
    updateVisualizers();

    refreshSelectors();
    // The prefix is captured by value, so a selector writes to the slot bound now until the next
    // setSound replaces the lambda.
    outputSelector->onChange = [this, prefix] (int bus) { setSlotParameter (prefix, "outputBus", (float) bus); };
    chokeSelector->onChange = [this, prefix] (int group) { setSlotParameter (prefix, "chokeGroup", (float) group); };

    repaint();
}

void SoundControlsComponent::showWholeSemitones()
{
    // The pitch is continuous, so its own text carries every decimal of the value, more than the
    // box can show. The box shows whole semitones, as before binding; typed text is still read
    // through the parameter, and hosts still show the parameter's own text.
    oscPitchKnob->textFromValueFunction = nullptr;
    oscPitchKnob->setNumDecimalPlacesToDisplay (0);
}

void SoundControlsComponent::refreshSelectors()
{
    if (! isSlotShown())
        return;

    // The cast truncates; only buses 1 to 12 are shown, and an unchanged bus skips the repaint.
    const auto bus = (int) getParameterValue ("outputBus");

    if (bus >= 1 && bus <= 12 && bus != outputSelector->currentOutput)
    {
        outputSelector->currentOutput = bus;
        outputSelector->repaint();
    }

    const auto group = (int) getParameterValue ("chokeGroup");

    // Only groups 0 to 2 index the buttons; other values leave the selector as it is. Setting the
    // state without notification cannot write the parameter back.
    if (group >= 0 && group <= 2)
        chokeSelector->buttons[group]->setToggleState (true, juce::dontSendNotification);
}

bool SoundControlsComponent::isSlotShown() const noexcept
{
    // False for the initial -1, so callers can tell that no slot is bound yet.
    return juce::isPositiveAndBelow (soundIndex, TamborixV2AudioProcessor::numSounds);
}

juce::String SoundControlsComponent::slotPrefix() const { return tamborix::soundParamPrefix (soundIndex); }

float SoundControlsComponent::getParameterValue (const char* key) const
{
    if (! isSlotShown())
        return 0.0f;

    // An unknown key gives a null pointer and so a value of 0, like having no slot.
    if (auto* value = processor.apvts.getRawParameterValue (slotPrefix() + key))
        return value->load();

    return 0.0f;
}

void SoundControlsComponent::setSlotParameter (const juce::String& prefix, const char* key, float plainValue)
{
    // An unknown id does nothing. The plain value is mapped through the parameter's own range: on
    // a linear 1 to 12 range, bus 12 becomes 1.0 and bus 1 becomes 0.0.
    if (auto* parameter = processor.apvts.getParameter (prefix + key))
        parameter->setValueNotifyingHost (parameter->getNormalisableRange().convertTo0to1 (plainValue));
}
