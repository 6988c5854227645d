/*
 * Turns the panel's parameters and the processor's shared state into what the sound panel draws. A
 * timer calls timerCallback, which rebuilds the waveform outline only when its inputs change, then
 * refreshes the title and, while a slot is shown, the selectors, scope and envelope play-heads.
 * updateVisualizers feeds the envelope curves, runs display-only copies of the filter and peaking
 * EQ on an impulse, and hands the FFT magnitudes to the curve displays. paint builds framed,
 * captioned sections from the child components' bounds, which getSections gathers on every paint.
 */
#include "SoundControlsComponent.h"
#include "SoundControlsWidgets.h"
#include "engine/PluginProcessor.h"

#include <array>
#include <cmath>

// What the sound panel draws and computes: the frames and captions, the 30 ms refresh of the
// scope, meters, play-heads and selectors, the waveform display's path and the curves.

namespace
{
// Starts from an empty rectangle, so the first non-empty bounds become the area and empty bounds
// add nothing; with no non-empty bounds the result stays empty, which getSectionBounds checks for.
juce::Rectangle<int> unionOf (std::initializer_list<const juce::Component*> components)
{
    juce::Rectangle<int> area;

    for (auto* c : components)
        area = area.getUnion (c->getBounds());

    return area;
}

/** The union of the non-empty bounds (the first one's bounds when all are empty), raised by 20 to
    take in the captions above the knobs. */
juce::Rectangle<int> getSectionBounds (std::initializer_list<const juce::Component*> components)
{
    if (components.size() == 0)
        return {};

    auto area = unionOf (components);

    if (area.isEmpty())
        area = (*components.begin())->getBounds();

    // For a union of (100, 60, 200, 80) this returns (100, 40, 200, 100): the top moves up by 20
    // and the height grows by 20, so the bottom edge stays where it was.
    return { area.getX(), area.getY() - 20, area.getWidth(), std::max (0, area.getHeight() + 20) };
}

constexpr float pi = 3.14159265358979f;
} // namespace

//==============================================================================
void SoundControlsComponent::DisplayFilter::setCoefficients (float cutoff, float resonance)
{
    // Maps resonance to r in [0, 1]. A resonance of 2 gives r = 0.5, which limits q to 2 * (1 -
    // 0.5^0.25) ≈ 0.32. Any resonance at or below 1 gives r = 0, which limits q to 2.
    const auto r = juce::jlimit (0.0f, 1.0f, 1.0f - 1.0f / resonance);
    // The frequency coefficient is computed against twice the sample rate to match the two filter
    // steps per input sample, and it is capped at cutoff = sampleRate / 2 (g ≈ 1.41). For cutoff
    // 1000 Hz at 48 kHz, g ≈ 2 sin (0.0327) ≈ 0.065.
    g = 2.0f * std::sin (pi * std::min (cutoff / (2.0f * (float) sampleRate), 0.25f));
    // The damping is the smallest of three limits: 2, a bound that shrinks as g grows, and the
    // resonance-derived term. A smaller q gives a sharper peak.
    q = std::min (std::min (2.0f, 2.0f / g - g / 2.0f), 2.0f * (1.0f - std::pow (r, 0.25f)));
    // With drive at zero, the cubic term in processSample drops out, so the display curve stays
    // linear.
    drive = 0.0f;
}

void SoundControlsComponent::DisplayFilter::reset() { low = high = band = notch = 0.0f; }

float SoundControlsComponent::DisplayFilter::processSample (float x, float filterType)
{
    // Each input sample takes two state-variable steps, the oversampling that setCoefficients
    // assumes.
    for (int step = 0; step < 2; ++step)
    {
        // The band value is saved before the update because the drive term needs the previous
        // step's value.
        const auto previousBand = band;
        notch = x - q * band;
        low = low + g * band;
        high = notch - low;
        band = g * high + band - drive * previousBand * previousBand * previousBand;
    }

    // filterType blends the outputs in the order low (0), band (1), high (2), notch (3). For
    // example, 1.5 gives half band and half high.
    if (filterType <= 1.0f)
        return (1.0f - filterType) * low + filterType * band;

    if (filterType <= 2.0f)
        return (2.0f - filterType) * band + (filterType - 1.0f) * high;

    // Values above 3 are clamped, so they stay on the pure notch output.
    const auto u = std::min (1.0f, filterType - 2.0f);
    return (1.0f - u) * high + u * notch;
}

void SoundControlsComponent::DisplayEq::setPeaking (float frequency, float gainDb, float q)
{
    if (sampleRate <= 0.0)
        return;

    // A is the square root of the linear gain, so the peak at w0 reaches A², the full gain. For +6
    // dB, A ≈ 1.41 and the peak is about ×2. A gain of 0 dB gives A = 1 and a flat response.
    const auto A = std::sqrt (std::pow (10.0f, gainDb / 20.0f));
    // The centre frequency in radians per sample; 1 kHz at 48 kHz gives about 0.131.
    const auto w0 = 2.0f * pi * frequency / (float) sampleRate;
    const auto alpha = std::sin (w0) / (2.0f * q);
    const auto a0 = 1.0f + alpha / A;

    // Every coefficient is divided by a0, so processSample can treat a0 as 1. b1 and a1 come out
    // identical.
    b0 = (1.0f + alpha * A) / a0;
    b1 = -2.0f * std::cos (w0) / a0;
    b2 = (1.0f - alpha * A) / a0;
    a1 = -2.0f * std::cos (w0) / a0;
    a2 = (1.0f - alpha / A) / a0;
}

void SoundControlsComponent::DisplayEq::reset() { x1 = x2 = y1 = y2 = 0.0f; }

float SoundControlsComponent::DisplayEq::processSample (float x)
{
    // Direct form I: the last two inputs and outputs are shifted after each sample.
    const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

//==============================================================================
void SoundControlsComponent::computeFilterResponse (DisplayFilter& filter, std::vector<float>& result, float filterType)
{
    // The filter state is reset so that state left from the previous parameters does not leak into
    // this impulse response.
    filter.reset();
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    fftBuffer[0] = 1.0f;

    // The buffer is processed in place: each slot is read as input (1 at index 0, zeros after)
    // before the filter output overwrites it.
    for (int i = 0; i < fft.getSize(); ++i)
        fftBuffer[(size_t) i] = filter.processSample (fftBuffer[(size_t) i], filterType);

    fft.performFrequencyOnlyForwardTransform (fftBuffer.data());
    // Keeps bins from DC up to Nyquist; an FFT size of 1024 keeps 513 magnitudes.
    result.assign (fftBuffer.begin(), fftBuffer.begin() + fft.getSize() / 2 + 1);
}

void SoundControlsComponent::computeEqResponse (DisplayEq& eq, std::vector<float>& result)
{
    eq.reset();
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    fftBuffer[0] = 1.0f;

    for (int i = 0; i < fft.getSize(); ++i)
        fftBuffer[(size_t) i] = eq.processSample (fftBuffer[(size_t) i]);

    fft.performFrequencyOnlyForwardTransform (fftBuffer.data());
    result.assign (fftBuffer.begin(), fftBuffer.begin() + fft.getSize() / 2 + 1);
}

void SoundControlsComponent::updateVisualizers()
{
    if (! isSlotShown())
        return;

    // The oscillator envelope has no attack parameter, so it is drawn with zero attack.
    oscEnvelopeDisplay->setEnvelope (0.0f, getParameterValue ("oscDecay"), getParameterValue ("oscShape"));
    noiseEnvelopeDisplay->setEnvelope (getParameterValue ("noiseAttack"), getParameterValue ("noiseDecay"),
                                       getParameterValue ("noiseShape"));
    pitchEnvelopeDisplay->setEnvelope (getParameterValue ("pitchEnvAttack"), getParameterValue ("pitchEnvDecay"),
                                       getParameterValue ("pitchEnvShape"));

    // The filter and the EQ share the magnitudes vector. The filter's response is handed to its
    // display before the EQ pass overwrites the vector, so the order of these steps matters.
    displayFilter.setCoefficients (getParameterValue ("filterCutoff"), getParameterValue ("filterRes"));
    computeFilterResponse (displayFilter, magnitudes, getParameterValue ("filterType"));
    filterDisplay->setResponse (magnitudes);

    displayEq.setPeaking (getParameterValue ("eqFreq"), getParameterValue ("eqGain"), getParameterValue ("eqQ"));
    computeEqResponse (displayEq, magnitudes);
    eqDisplay->setResponse (magnitudes);
}

//==============================================================================
bool SoundControlsComponent::WaveformSource::operator== (const WaveformSource& other) const
{
    // Any differing field counts as a change, so resizing the display also triggers a rebuild.
    return waveform == other.waveform && width == other.width && height == other.height && sample == other.sample
           && data == other.data && length == other.length;
}

// Returns true only when the outline was rebuilt and a repaint was requested.
bool SoundControlsComponent::updateWaveform()
{
    if (! isSlotShown())
        return false;

    // For built-in waveforms, the sample, data and length fields keep their defaults, so only the
    // waveform and size decide whether the outline is rebuilt.
    WaveformSource source;
    source.waveform = juce::roundToInt (getParameterValue ("oscWaveform"));
    source.width = waveformDisplay->getWidth();
    source.height = waveformDisplay->getHeight();

    // The sample object is immutable and only the message thread replaces it, so its address,
    // buffer and length tell whether the outline could have changed.
    if (source.waveform == OscWaveform::sample)
        if (const auto* sample = processor.sounds[(size_t) soundIndex].getSample())
            source = { source.waveform, source.width, source.height, sample, sample->data, sample->length };

    if (source == waveformSource)
        return false;

    waveformSource = source;
    buildWaveformPath (waveformDisplay->path, source.waveform, source.sample, (float) source.width, (float) source.height);
    waveformDisplay->repaint();
    return true;
}

void SoundControlsComponent::buildWaveformPath (juce::Path& path, int waveform, const UserSample* sample, float W,
                                                float H) const
{
    path.clear();
    const auto mid = H / 2.0f;
    // A full-scale value of ±1 spans 80% of the height, around the vertical middle.
    const auto scale = 0.4f * H;
    const auto columns = (int) W;

    path.startNewSubPath (0.0f, mid);

    if (waveform == OscWaveform::sample)
    {
        // With no usable sample data, the outline is a flat line through the middle.
        if (sample == nullptr || sample->data == nullptr || sample->length < 1)
        {
            path.lineTo (W, mid);
            return;
        }

        const auto* data = sample->data;
        const auto N = sample->length;
        // s is the number of samples per pixel column. For 48000 samples over 300 columns, s =
        // 160, so column i covers samples 160i up to 160i + 159.
        const auto s = (double) N / (double) W;

        for (int i = 0; i < columns; ++i)
        {
            const auto first = (int) (i * s);
            const auto last = std::min (N, (int) ((i + 1) * s));

            // When columns hold several samples, each column is drawn as its own vertical bar from
            // minimum to maximum, so the outline is a series of bars rather than one line. A
            // column with no samples gets a zero-height bar at the middle.
            if (s > 1.0)
            {
                auto lo = 0.0f, hi = 0.0f;

                if (first < last)
                {
                    const auto range = juce::FloatVectorOperations::findMinAndMax (data + first, last - first);
                    lo = range.getStart();
                    hi = range.getEnd();
                }

                path.startNewSubPath ((float) i, mid - lo * scale);
                path.lineTo ((float) i, mid - hi * scale);
            }
            else
            {
                // With fewer samples than columns most columns hold no sample start; each column
                // shows the sample it lies in, so the line runs through the samples.
                path.lineTo ((float) i, mid - data[std::min (first, N - 1)] * scale);
            }
        }

        return;
    }

    // Each ratio sets the frequency of one of the square waves that are summed for the trh shape.
    static constexpr std::array<float, 6> trhRatios { 3.05f, 2.06f, 1.99f, 1.41f, 1.16f, 0.78f };

    for (int i = 0; i < columns; ++i)
    {
        // l runs from 0 to 2 across the width, so each shape shows two cycles. With W = 200,
        // column 50 gives l = 0.5 and a = π, where the sine is 0.
        const auto l = 2.0f * (float) i / W;
        const auto a = 2.0f * pi * l;
        const auto frac = [] (float v) { return v - std::floor (v); };
        float value = 0.0f;

        switch (waveform)
        {
            case OscWaveform::sine:     value = std::sin (a); break;
            // Rises from -1 to 1 over the first half of each cycle and falls back over the second
            // half.
            case OscWaveform::triangle: value = frac (l) < 0.5f ? 4.0f * frac (l) - 1.0f : 3.0f - 4.0f * frac (l); break;
            case OscWaveform::saw:      value = 2.0f * frac (l) - 1.0f; break;
            case OscWaveform::square:   value = std::sin (a) >= 0.0f ? 1.0f : -1.0f; break;
            case OscWaveform::trh:
                // Six square waves, each at 10·r cycles per unit of l, are summed and then divided
                // by 6, which keeps the value within [-1, 1].
                for (auto r : trhRatios)
                    value += frac (10.0f * l * r) < 0.5f ? 1.0f : -1.0f;
                value /= 6.0f;
                break;
            // An unknown waveform value leaves the value at 0 and draws a flat line.
            default: break;
        }

        path.lineTo ((float) i, mid - scale * value);
    }
}

//==============================================================================
void SoundControlsComponent::timerCallback()
{
    // These two calls run before the shown check. updateWaveform returns early by itself when no
    // slot is shown, and the title must still switch to its "Select a Sound" text.
    updateWaveform();
    refreshTitle();

    if (! isSlotShown())
        return;

    refreshSelectors();
    refreshScope();
    refreshPlayheads();
}

void SoundControlsComponent::refreshTitle()
{
    auto title = getTitleText();

    if (title == shownTitle)
        return;

    shownTitle = std::move (title);
    // Only the title strip is repainted, clipped to the component's height.
    repaint (0, 0, getWidth(), std::min (titleHeight, getHeight()));
}

void SoundControlsComponent::refreshScope()
{
    const auto& sound = processor.sounds[(size_t) soundIndex];
    const auto load = processor.cpuLoad.load (std::memory_order_relaxed);
    const auto active = processor.activeSoundCount.load (std::memory_order_relaxed);
    const auto n = (int) sound.scopeBuffer.size();
    // The write position is loaded with acquire ordering before the relaxed loads of the
    // individual elements.
    const auto p = sound.scopeWritePos.load (std::memory_order_acquire);

    auto& samples = scope->samples;
    // A change in CPU load, active-sound count or buffer length counts as a change even if every
    // sample is the same.
    bool changed = load != scope->cpuLoad || active != scope->activeSounds || (int) samples.size() != n;
    samples.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        // The ring buffer is copied oldest sample first by starting at the write position. With n
        // = 512 and p = 100, samples[0] comes from slot 100, samples[411] from slot 511 and
        // samples[412] from slot 0. When n is 0, the loop is skipped and no modulo is taken.
        const auto value = sound.scopeBuffer[(size_t) ((p + i) % n)].load (std::memory_order_relaxed);
        changed = changed || value != samples[(size_t) i];
        samples[(size_t) i] = value;
    }

    scope->cpuLoad = load;
    scope->activeSounds = active;

    // A silent slot leaves the trace as it was; only a change costs a repaint.
    if (changed)
        scope->repaint();
}

void SoundControlsComponent::refreshPlayheads()
{
    const auto& voice = processor.sounds[(size_t) soundIndex].mainGenerator;
    // getEnvelopePlayhead turns each envelope's live state into a position from 0 to 1 along the
    // drawn curve.
    oscEnvelopeDisplay->setPosition (getEnvelopePlayhead (voice.oscEnv));
    noiseEnvelopeDisplay->setPosition (getEnvelopePlayhead (voice.noiseEnv));
    pitchEnvelopeDisplay->setPosition (getEnvelopePlayhead (voice.pitchEnv));
}

//==============================================================================
juce::String SoundControlsComponent::getTitleText() const
{
    if (! isSlotShown())
        return "Select a Sound";

    const auto& name = processor.sounds[(size_t) soundIndex].name;
    // An unnamed sound is shown by its 1-based slot number; soundIndex 0 gives "Sound 1".
    return name.isEmpty() ? "Sound " + juce::String (soundIndex + 1) : name;
}

juce::Rectangle<int> SoundControlsComponent::getTitleArea() const
{
    // A long name ends, shortened, as far before the buttons as the title starts from the left.
    auto right = getWidth() - 10;

    for (const auto* button : { &evolveButton, &copyButton, &pasteButton })
        if (button->isVisible() && button->getWidth() > 0)
            right = std::min (right, button->getX() - 10);

    // With width 600 and a visible copy button at x 480, right becomes 470 and the area is (10, 0,
    // 460, titleHeight). The width is clamped so it never goes negative.
    return { 10, 0, std::max (0, right - 10), std::max (0, std::min (titleHeight, getHeight())) };
}

juce::Rectangle<int> SoundControlsComponent::frameOf (juce::Rectangle<int> area)
{
    // Grows the area by 8 pixels on every side; the width and height are clamped at 0.
    return { area.getX() - 8, area.getY() - 8, std::max (0, area.getWidth() + 16), std::max (0, area.getHeight() + 16) };
}

std::vector<SoundControlsComponent::Section> SoundControlsComponent::getSections() const
{
    auto velocity = getSectionBounds ({ velVolSlider.get(), velCutSlider.get(), velPitchSlider.get(), velAttackSlider.get(),
                                        velDecaySlider.get(), velNoiseSlider.get(), velOscSlider.get() });
    // The velocity frame is made 4 pixels taller than its sliders' section bounds.
    velocity.setHeight (velocity.getHeight() + 4);

    // The waveform box, load button and waveform display are added without the 20-pixel caption
    // band, since only the knob row carries captions.
    const auto osc = getSectionBounds ({ oscDecayKnob.get(), oscShapeKnob.get(), xModAmountKnob.get(), oscEnvelopeDisplay.get() })
                         .getUnion (unionOf ({ waveformBox.get(), loadButton.get(), waveformDisplay.get() }));

    const auto eq = getSectionBounds ({ eqFreqKnob.get(), eqGainKnob.get(), eqQKnob.get(), eqDisplay.get() });
    // Only the horizontal extent of the output controls is used; the Output entry below takes its
    // top and height from the EQ section.
    const auto outputX = getSectionBounds ({ masterVolKnob.get(), panKnob.get(), outputSelector.get() })
                             .getUnion (chokeSelector->getBounds());

    // The order of this list is the painting order in paint, which places the selector captions
    // just before the Scope frame.
    return {
        { "Velocity", velocity },
        { "Osc/Noise", getSectionBounds ({ sourceMixKnob.get() }) },
        { "Osc", osc },
        { "Pitch", getSectionBounds ({ oscPitchKnob.get(), pitchFollowKnob.get(), pitchEnvAmountKnob.get(), pitchEnvAttackKnob.get(),
                                       pitchEnvDecayKnob.get(), pitchEnvShapeKnob.get(), pitchEnvelopeDisplay.get() }) },
        { "Noise", getSectionBounds ({ noiseAttackKnob.get(), noiseDecayKnob.get(), noiseShapeKnob.get(), noiseFilterCutoffKnob.get(),
                                       filterEnvAmountKnob.get(), noiseStereoKnob.get(), noiseEnvelopeDisplay.get() }) },
        { "Clapper", getSectionBounds ({ stutterLengthKnob.get(), stutterStrengthKnob.get() }) },
        { "Filter", getSectionBounds ({ filterResKnob.get(), filterCutoffKnob.get(), filterTypeKnob.get(), filterDisplay.get() }) },
        { "Dist", getSectionBounds ({ distDriveKnob.get() }) },
        { "EQ", eq },
        { "Output", { outputX.getX(), eq.getY(), outputX.getWidth(), eq.getHeight() } },
        { "Scope", scope->getBounds() },
    };
}

void SoundControlsComponent::drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption) const
{
    // Sections whose controls all have empty bounds are not drawn, so no frame or caption appears
    // for them.
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const auto frame = frameOf (area).toFloat();
    g.setColour (tamborix::palette::panelColour);
    g.fillRoundedRectangle (frame, 8.0f);
    g.setColour (juce::Colour (0xff343946));
    g.drawRoundedRectangle (frame, 8.0f, 1.0f);

    g.setColour (tamborix::palette::accentColour);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // The caption sits 18 pixels above the area, inside the 20-pixel band that getSectionBounds
    // adds, and is clipped to 90 pixels wide.
    g.drawText (caption, area.getX() + 2, area.getY() - 18, 90, 14, juce::Justification::centredLeft, true);
}

void SoundControlsComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff15181d), 0.0f, 0.0f, juce::Colour (0xff101116), 0.0f, (float) h, false));
    g.fillAll();

    const auto hh = std::min (titleHeight, h);
    g.setColour (juce::Colour (0xff2d313a));
    g.fillRect (0, 0, w, hh);

    g.setColour (tamborix::palette::textColour);
    g.setFont (juce::Font (16.0f, juce::Font::bold));

    // While a slot is shown, the title is clipped to end before the visible buttons; otherwise the
    // placeholder text may use the full width.
    if (isSlotShown())
        g.drawText (getTitleText(), getTitleArea(), juce::Justification::centredLeft, true);
    else
        g.drawText (getTitleText(), 0, 0, w, hh, juce::Justification::centredLeft, true);

    for (const auto& section : getSections())
    {
        const juce::String caption (section.caption);

        // The Osc frame is stored on every paint; the file-drag highlight below reuses it in the
        // same pass.
        if (caption == "Osc")
            oscSectionBounds = frameOf (section.area);

        if (caption == "Scope")
        {
            // The selector captions sit between the Output and Scope frames in the painting order.
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (12.0f));
            const auto captionY = masterVolKnob->getY() - 18;
            g.drawText ("Choke", chokeSelector->getX(), captionY, chokeSelector->getWidth(), 15, juce::Justification::centred, true);
            g.drawText ("Out", outputSelector->getX(), captionY, outputSelector->getWidth(), 15, juce::Justification::centred, true);
        }

        drawSection (g, section.area, caption);

        if (caption == "Velocity")
        {
            g.setColour (juce::Colour (0xff252932));

            // Each slider gets a darker rounded backdrop reaching 12 pixels above it, drawn over
            // the velocity frame.
            for (auto* slider : { velVolSlider.get(), velCutSlider.get(), velPitchSlider.get(), velAttackSlider.get(),
                                  velDecaySlider.get(), velNoiseSlider.get(), velOscSlider.get() })
                g.fillRoundedRectangle ((float) slider->getX() - 2.0f, (float) slider->getY() - 12.0f,
                                        (float) std::max (0, slider->getWidth() + 4),
                                        (float) std::max (0, slider->getHeight() + 12), 4.0f);
        }

        if (caption == "Osc" && isFileDragOver)
        {
            g.setColour (tamborix::palette::accentColour.withAlpha (0.2f));
            g.fillRoundedRectangle (oscSectionBounds.toFloat(), 8.0f);
            g.setColour (tamborix::palette::accentColour);
            g.drawRoundedRectangle (oscSectionBounds.toFloat(), 8.0f, 2.0f);
        }
    }

    // The four labels sit at the knob's corners in the same order as the filter-type blend: LP
    // bottom-left, BP top-left, HP top-right and BR bottom-right. The knob's width is used for the
    // vertical offsets as well, so the labels are placed as if the knob were square.
    if (filterTypeKnob->isVisible())
    {
        const auto x = filterTypeKnob->getX();
        const auto y = filterTypeKnob->getY();
        const auto kw = filterTypeKnob->getWidth();

        g.setColour (juce::Colour (0xff808080));
        g.setFont (juce::Font (10.0f));
        g.drawText ("LP", x - 4, y + kw - 8, 15, 10, juce::Justification::centred, true);
        g.drawText ("BP", x - 4, y + 4, 15, 10, juce::Justification::centred, true);
        g.drawText ("HP", x + kw - 11, y + 4, 15, 10, juce::Justification::centred, true);
        g.drawText ("BR", x + kw - 11, y + kw - 8, 15, 10, juce::Justification::centred, true);
    }
}
