/*
 * Tests how the sound controls panel binds its controls to the shown slot and how it lays out and
 * refreshes. setSound accepts the twelve slot indices and rebuilds 34 slider attachments and one
 * combo attachment for the chosen slot. One test moves every bound slider in turn and compares
 * snapshots of every raw value of every slot. Others cover the values shown on selection and the
 * timer's copy of scope data, meters, envelopes and selector state. The rest cover when the
 * waveform outline is rebuilt, knob text, and pixel layout at the design size and at narrower
 * widths.
 */
#include "SoundPanelTestSupport.h"

#include <vector>

namespace
{
using namespace soundpanel;

// The snapshot is slot-major: entry i belongs to slot i / specs and key i % specs. With 40 specs,
// for example, entry 83 would be slot 2's key 3.
std::vector<float> allRawValues (TamborixV2AudioProcessor& processor)
{
    std::vector<float> values;

    for (int slot = 0; slot < TamborixV2AudioProcessor::numSounds; ++slot)
        for (const auto& info : tamborix::parameterSpecs())
            values.push_back (raw (processor, slot, info.key));

    return values;
}
} // namespace

using SoundPanelBinding = SoundPanelTest;

TEST_F (SoundPanelBinding, EveryControlMovesOnlyItsOwnParameterOfTheShownSlot)
{
    panel.setSound (11);
    ASSERT_EQ (panel.sliderAttachments.size(), 34u);
    ASSERT_EQ (panel.comboAttachments.size(), 1u);

    const auto bindings = panel.getSliderBindings();
    const auto& table = tamborix::parameterSpecs();

    for (const auto& [slider, key] : bindings)
    {
        const auto before = allRawValues (processor);
        // The slider jumps to the opposite end of its range, to the minimum if already at the
        // maximum and otherwise to the maximum. It is sent synchronously, so the attachment has
        // written before the second snapshot is taken.
        slider->setValue (slider->getValue() >= slider->getMaximum() ? slider->getMinimum() : slider->getMaximum(),
                          juce::sendNotificationSync);
        const auto after = allRawValues (processor);

        for (size_t i = 0; i < before.size(); ++i)
        {
            const auto slot = (int) (i / table.size());
            const juce::String changedKey (table[i % table.size()].key);
            // Only the slider's own key in slot 11 may differ; any other change fails and names
            // the moved parameter.
            const auto isOwn = slot == 11 && changedKey == key;
            EXPECT_EQ (before[i] != after[i], isOwn) << key << " moved " << tamborix::parameterId (slot, changedKey);
        }
    }

    // Combo ids are one above the raw waveform value: id 3 writes 2.0, and it writes only to slot
    // 11.
    panel.waveformBox->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (raw (processor, 11, "oscWaveform"), 2.0f);
    EXPECT_NE (raw (processor, 0, "oscWaveform"), 2.0f);
}

TEST_F (SoundPanelBinding, ShowsTheRawValuesWhenASlotIsSelected)
{
    // Bus 3 is set before slot 0 is shown, so the selector must read the current value when
    // setSound runs.
    setParameter (processor, 0, "outputBus", 3.0f);
    panel.setSound (0);
    EXPECT_EQ (panel.outputSelector->currentOutput, 3);

    setParameter (processor, 4, "oscWaveform", 4.6f);
    // Off-grid raw values follow. Waveform 4.6 rounds to 5, shown as combo id 6. Choke 2.9 shows
    // as buttons[2]. Bus 13 names no output.
    setRaw (processor, 4, "outputBus", 13.0f);
    setRaw (processor, 4, "chokeGroup", 2.9f);
    setParameter (processor, 4, "filterCutoff", 1234.0f);
    panel.setSound (4);

    EXPECT_EQ (panel.waveformBox->getSelectedId(), 6) << "4.6 is nearest to Sample";
    // Bus 13 is out of range, so the selector keeps the 3 it showed for slot 0.
    EXPECT_EQ (panel.outputSelector->currentOutput, 3) << "bus 13 does not exist: the number stays";
    EXPECT_TRUE (panel.chokeSelector->buttons[2]->getToggleState());
    EXPECT_FALSE (panel.chokeSelector->buttons[0]->getToggleState());
    EXPECT_NEAR (panel.filterCutoffKnob->getValue(), 1234.0, 0.5);
}

TEST_F (SoundPanelBinding, IgnoresSlotIndicesOutsideTheTwelve)
{
    // Index 12 is outside 0 to 11: no slot is shown and nothing is attached.
    panel.setSound (12);
    EXPECT_EQ (panel.soundIndex, -1);
    EXPECT_TRUE (panel.sliderAttachments.empty());

    // Invalid indices given after a valid one leave slot 5 and its 34 attachments in place.
    panel.setSound (5);
    panel.setSound (-1);
    panel.setSound (12);
    EXPECT_EQ (panel.soundIndex, 5);
    EXPECT_EQ (panel.sliderAttachments.size(), 34u);
}

TEST_F (SoundPanelBinding, TimerShowsSelectorChangesMadeElsewhereWithoutWritingThem)
{
    panel.setSound (2);
    HostNotifications notifications;
    processor.addListener (&notifications);

    // A paste, preset load or host automation changes the parameters behind the panel's back.
    setParameter (processor, 2, "outputBus", 9.0f);
    setParameter (processor, 2, "chokeGroup", 2.0f);
    // Notifications from the test's own writes are cleared, so any count left afterwards would
    // come from the timer.
    notifications.counts.clear();

    // The callback is called directly rather than waiting for the timer to fire.
    panel.timerCallback();
    processor.removeListener (&notifications);

    EXPECT_EQ (panel.outputSelector->currentOutput, 9);
    EXPECT_TRUE (panel.chokeSelector->buttons[2]->getToggleState());
    EXPECT_TRUE (notifications.counts.empty());
}

TEST_F (SoundPanelBinding, SectionFramesAndPlacesAtTheDesignSize)
{
    EXPECT_EQ (panel.getTitleText(), "Select a Sound");

    panel.setSound (2);
    processor.sounds[2].name = {};
    // An empty name falls back to "Sound " plus the slot number counted from one.
    EXPECT_EQ (panel.getTitleText(), "Sound 3");
    processor.sounds[2].name = "Snare";
    EXPECT_EQ (panel.getTitleText(), "Snare");

    // The frames are listed in the order getSections returns them. frameOf turns each section's
    // area into its drawn frame, and the Osc frame sits two pixels higher and taller than its row.
    const std::pair<const char*, juce::Rectangle<int>> expected[] {
        { "Velocity", { 16, 46, 160, 338 } },  { "Osc/Noise", { 182, 46, 64, 106 } }, { "Osc", { 256, 44, 312, 108 } },
        { "Pitch", { 578, 46, 420, 106 } },    { "Noise", { 182, 162, 420, 106 } },   { "Clapper", { 612, 162, 118, 106 } },
        { "Filter", { 740, 162, 258, 106 } },  { "Dist", { 182, 278, 64, 106 } },     { "EQ", { 256, 278, 258, 106 } },
        { "Output", { 524, 278, 220, 106 } },  { "Scope", { 754, 278, 249, 106 } },
    };

    const auto sections = panel.getSections();
    ASSERT_EQ (sections.size(), std::size (expected));

    for (size_t i = 0; i < sections.size(); ++i)
    {
        EXPECT_STREQ (sections[i].caption, expected[i].first);
        EXPECT_EQ (SoundControlsComponent::frameOf (sections[i].area), expected[i].second) << expected[i].first;
    }

    // The drop target is the Osc frame itself.
    EXPECT_EQ (panel.oscSectionBounds, juce::Rectangle<int> (256, 44, 312, 108));
    EXPECT_EQ (panel.sourceMixKnob->getBounds(), juce::Rectangle<int> (190, 74, 48, 70));
    EXPECT_EQ (panel.filterCutoffKnob->getX(), 942);
    EXPECT_EQ (panel.scope->getBounds(), juce::Rectangle<int> (762, 286, 233, 90));
    EXPECT_EQ (panel.pasteButton.getBounds(), juce::Rectangle<int> (958, 4, 50, 24));
    EXPECT_EQ (panel.copyButton.getBounds(), juce::Rectangle<int> (904, 4, 50, 24));
    EXPECT_EQ (panel.evolveButton.getBounds(), juce::Rectangle<int> (850, 4, 50, 24));

    // Seven velocity sliders are stacked 45 px apart from y 74, so the seventh sits at 74 + 6 × 45
    // = 344. Its bottom edge is at 372, inside the velocity frame that ends at 384.
    int y = 74;
    for (auto* slider : { panel.velVolSlider.get(), panel.velCutSlider.get(), panel.velPitchSlider.get(),
                          panel.velAttackSlider.get(), panel.velDecaySlider.get(), panel.velNoiseSlider.get(),
                          panel.velOscSlider.get() })
    {
        EXPECT_EQ (slider->getBounds(), juce::Rectangle<int> (24, y, 144, 28));
        y += 45;
    }
}

TEST_F (SoundPanelBinding, NarrowPanelsKeepTheKnobSizes)
{
    // At width 6 the velocity column and the buttons shrink to zero width, while the source mix
    // knob keeps its 48×70 size.
    panel.setSize (6, 430);
    EXPECT_EQ (panel.velVolSlider->getWidth(), 0);
    EXPECT_EQ (panel.sourceMixKnob->getBounds(), juce::Rectangle<int> (30, 74, 48, 70));
    EXPECT_EQ (panel.pasteButton.getBounds(), juce::Rectangle<int> (4, 4, 0, 24));
    EXPECT_EQ (panel.evolveButton.getWidth(), 0);
}

TEST_F (SoundPanelBinding, WaveformOutlineIsBuiltOnlyWhenItsSourceChanges)
{
    panel.setSound (0);
    setParameter (processor, 0, "oscWaveform", 0.0f);
    panel.updateWaveform();
    // A second call with nothing changed reports no rebuild. Only a new waveform, a new sample
    // object or a new display size trigger one.
    EXPECT_FALSE (panel.updateWaveform()) << "nothing changed";

    setParameter (processor, 0, "oscWaveform", 2.0f);
    EXPECT_TRUE (panel.updateWaveform()) << "waveform";
    EXPECT_FALSE (panel.updateWaveform());

    setParameter (processor, 0, "oscWaveform", 5.0f);
    EXPECT_TRUE (panel.updateWaveform());

    // A 96000-frame WAV is written to the temp folder and deleted at the end of the test.
    auto file = soundpanel::writeWav (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("long.wav"), 96000);
    ASSERT_TRUE (processor.loadSampleIntoSlot (0, file));
    EXPECT_TRUE (panel.updateWaveform()) << "new sample object";
    EXPECT_FALSE (panel.updateWaveform());

    // 96000 samples on 44 columns: one vertical stroke per column after the starting point.
    int strokes = 0;
    for (juce::Path::Iterator it (panel.waveformDisplay->path); it.next();)
        strokes += it.elementType == juce::Path::Iterator::startNewSubPath ? 1 : 0;
    EXPECT_EQ (strokes, 1 + 44);

    // A size change alone triggers a rebuild.
    panel.waveformDisplay->setSize (60, 40);
    EXPECT_TRUE (panel.updateWaveform()) << "size";
    file.deleteFile();
}

TEST_F (SoundPanelBinding, TimerCopiesScopeOldestFirstMetersAndPlayheads)
{
    panel.setSound (1);
    auto& sound = processor.sounds[1];

    // Each scope entry stores its own index divided by 1024, so a copied value shows where it came
    // from.
    for (size_t i = 0; i < sound.scopeBuffer.size(); ++i)
        sound.scopeBuffer[i].store ((float) i / 1024.0f);

    // With the write position at 100, entry 100 is the oldest. The copy therefore starts at
    // 100/1024, wraps around and ends at 99/1024.
    sound.scopeWritePos.store (100);
    processor.cpuLoad.store (12.6f);
    processor.activeSoundCount.store (3);
    // Noise envelope stage 2 with level 0.5 is expected to show as position 0.75. The oscillator
    // envelope is left alone and stays at 0.
    sound.mainGenerator.noiseEnv.stage = 2;
    sound.mainGenerator.noiseEnv.level = 0.5f;
    sound.mainGenerator.noiseEnv.attackRate = 0.001f;
    sound.mainGenerator.noiseEnv.decayRate = 0.001f;

    panel.timerCallback();

    ASSERT_EQ (panel.scope->samples.size(), 1024u);
    EXPECT_EQ (panel.scope->samples[0], 100.0f / 1024.0f);
    EXPECT_EQ (panel.scope->samples[1023], 99.0f / 1024.0f);
    EXPECT_EQ (panel.scope->cpuLoad, 12.6f);
    EXPECT_EQ (panel.scope->activeSounds, 3);
    EXPECT_FLOAT_EQ (panel.noiseEnvelopeDisplay->position, 0.75f);
    EXPECT_EQ (panel.oscEnvelopeDisplay->position, 0.0f);
}

TEST_F (SoundPanelBinding, KnobTextBoxesShowValuesThatFitWhileHostsKeepTheParametersText)
{
    struct Case
    {
        juce::Slider* knob;
        const char* key;
        float value;
        const char* shown;
    };

    const Case cases[] {
        { panel.oscPitchKnob.get(), "oscPitch", 29.2345f, "29" },  // continuous: whole semitones
        { panel.oscPitchKnob.get(), "oscPitch", 60.75f, "61" },
        { panel.sourceMixKnob.get(), "sourceMix", 0.25f, "0.25" },  // stepped: the parameter's text
    };

    // Two slots are checked so that the rounding holds for whichever slot the knobs are bound to.
    for (int slot : { 0, 7 })
    {
        panel.setSound (slot);

        for (const auto& c : cases)
        {
            setParameter (processor, slot, c.key, c.value);
            const auto* parameter = processor.apvts.getParameter (tamborix::parameterId (slot, c.key));
            EXPECT_EQ (c.knob->getTextFromValue (c.knob->getValue()), juce::String (c.shown)) << c.key << " " << c.value;
            // The parameter's own text for its stored value must equal its text for the value that
            // was set.
            EXPECT_EQ (parameter->getText (parameter->getValue(), 0),
                       parameter->getText (parameter->convertTo0to1 (c.value), 0))
                << "the host's text is the parameter's own";
        }

        // The parameter's text for 29.2345 is not "29", so the rounding on the knob belongs to the
        // knob alone.
        EXPECT_NE (processor.apvts.getParameter (tamborix::parameterId (slot, "oscPitch"))->getText (
                       processor.apvts.getParameter (tamborix::parameterId (slot, "oscPitch"))->convertTo0to1 (29.2345f), 0),
                   "29");

        // Typed text still goes through the parameter.
        panel.oscPitchKnob->setValue (panel.oscPitchKnob->getValueFromText ("45.5"), juce::sendNotificationSync);
        // Typed "45.5" is stored as 45.5, not rounded: the rounding affects only what the knob
        // shows.
        EXPECT_NEAR (raw (processor, slot, "oscPitch"), 45.5f, 1.0e-4f);
    }
}

TEST_F (SoundPanelBinding, VelocityCaptionsHaveRoomForTheirFontAtEveryLayout)
{
    const std::vector<juce::Slider*> sliders { panel.velVolSlider.get(), panel.velCutSlider.get(), panel.velPitchSlider.get(),
                                               panel.velAttackSlider.get(), panel.velDecaySlider.get(),
                                               panel.velNoiseSlider.get(), panel.velOscSlider.get() };

    std::vector<juce::Label*> captions;
    // A caption is an unattached label whose bottom meets a slider's top at the same x.
    for (auto* slider : sliders)
        for (const auto& label : panel.knobLabels)
            if (label->getAttachedComponent() == nullptr && label->getY() + label->getHeight() == slider->getY()
                && label->getX() == slider->getX())
                captions.push_back (label.get());
    ASSERT_EQ (captions.size(), sliders.size()) << "one caption right above each slider at the first layout";

    // The panel is laid out again at other widths: the captions follow their sliders every time.
    for (int width : { 100, 20, 1012 })
    {
        panel.setSize (width, 430);
        // Caption width is the column formula. Width 100 gives min(68, 160) − 16 = 52, width 20
        // gives 0, and width 1012 gives 160 − 16 = 144, the sliders' width.
        const auto column = std::max (0, std::min (std::max (width - 32, 0), 160) - 16);

        for (size_t i = 0; i < sliders.size(); ++i)
        {
            const auto& caption = *captions[i];
            const auto& slider = *sliders[i];
            SCOPED_TRACE (caption.getText() + " at width " + juce::String (width));
            // The text area is the label's bounds minus its border; it must be at least as tall as
            // the font.
            const auto textArea = caption.getBorderSize().subtractedFrom (caption.getLocalBounds());

            EXPECT_EQ (caption.getBottom(), slider.getY()) << "right above its slider";
            EXPECT_EQ (caption.getX(), slider.getX());
            EXPECT_EQ (caption.getWidth(), column);
            EXPECT_GE (caption.getY(), slider.getY() - 12) << "inside the slider's backdrop";
            EXPECT_GE ((float) textArea.getHeight(), caption.getFont().getHeight()) << "room for the descenders";
        }
    }
}

TEST_F (SoundPanelBinding, ALongSlotNameEndsBeforeTheButtons)
{
    panel.setSound (5);
    processor.sounds[5].name = "A very long slot name, as a sample file might give one, that would run on under Evolve, Copy and Paste and beyond the panel";

    // The title area ends at x 840, ten pixels left of Evolve at 850.
    EXPECT_EQ (panel.getTitleArea(), juce::Rectangle<int> (10, 0, 830, 32));

    // The panel's own drawing, children left out: the title strip right of the area stays bare.
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (image);
        // Only the panel's own paint runs, so child buttons do not cover the strip.
        panel.paint (g);
    }

    // A pixel near the top-right corner of the title strip serves as the background colour.
    const auto strip = image.getPixelAt (panel.getWidth() - 2, 2);
    int textPixelsUnderTheButtons = 0, textPixelsOfTheName = 0;

    for (int y = 0; y < 32; ++y)
        for (int x = 10; x < panel.getWidth(); ++x)
            if (image.getPixelAt (x, y) != strip)
                ++(x >= panel.evolveButton.getX() - 10 ? textPixelsUnderTheButtons : textPixelsOfTheName);

    EXPECT_EQ (textPixelsUnderTheButtons, 0);
    EXPECT_GT (textPixelsOfTheName, 500);

    // A snapshot of the panel is saved as a PNG in the working directory. The old file is deleted
    // first, so a failed write leaves no stale image.
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("sound-panel-long-name.png");
    file.deleteFile();
    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (panel.createComponentSnapshot (panel.getLocalBounds()), *stream);
}
