/*
 * Draws the sound panel's small displays and runs its two selectors. getEnvelopePlayhead reads an
 * envelope's shared atomic state and turns it into a 0–1 play-head that EnvelopeVisualizer places
 * on the curve it built in setEnvelope, using the same shape formulas. FilterVisualizer converts a
 * magnitude spectrum into a logarithmic-frequency, decibel curve. The waveform and scope views
 * only stroke data that the owning panel supplies. OutputSelector picks a bus from 1 to 12 through
 * a popup menu, and ChokeSelector picks one of three radio buttons; both report the choice through
 * onChange.
 */
#include "SoundControlsWidgets.h"
#include "engine/SoundGenerator.h"

#include <cmath>

namespace
{
const juce::Colour traceColour = tamborix::palette::visualiserColour;
const juce::PathStrokeType curveStroke (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
constexpr int curvePoints = 30;
} // namespace

float getEnvelopePlayhead (const Envelope& envelope)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Stage 0 is the idle state and puts the play-head at the start.
    const auto stage = envelope.stage.load (relaxed);

    if (stage == 0)
        return 0.0f;

    const auto attackRate = envelope.attackRate.load (relaxed);
    const auto decayRate = envelope.decayRate.load (relaxed);
    const auto level = envelope.level.load (relaxed);

    // The two stage lengths in samples; a rate of (nearly) zero counts as no stage at all.
    const auto attackLength = attackRate > 1.0e-6f ? 1.0f / attackRate : 0.0f;
    const auto decayLength = decayRate > 1.0e-6f ? 1.0f / decayRate : 0.0f;
    const auto total = attackLength + decayLength;

    if (total <= 1.0e-6f)
        return 0.0f;

    // Attack and decay share the width in proportion to their lengths in samples. With attackRate
    // 0.001 (1000 samples) and decayRate 0.00025 (4000 samples), the attack takes 0.2 of the
    // width.
    const auto attackShare = attackLength / total;

    // During attack, level rising from 0 to 1 moves the play-head across the attack share; level
    // 0.5 with a share of 0.2 gives 0.1.
    if (stage == 1)
        return level * attackShare;

    // Every other non-zero stage is treated as decay, with level falling from 1 to 0 across the
    // rest of the width; level 0.5 with a share of 0.2 gives 0.6.
    return (1.0f - level) * (1.0f - attackShare) + attackShare;
}

//==============================================================================
void SoundControlsComponent::EnvelopeVisualizer::setEnvelope (float newAttack, float newDecay, float newShape)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    path.clear();
    attack = newAttack;
    decay = newDecay;
    shape = newShape;

    // The sum is floored at 0.001 so that zero attack and decay do not divide by zero; with zero
    // attack, the attack ends at x = 0.
    const auto attackEnd = juce::jlimit (0.0f, 1.0f, newAttack / std::max (0.001f, newAttack + newDecay)) * w;
    // The shape control becomes a curve exponent: shape 0 gives p = 1 (straight lines), 20 gives p
    // = 0.5 and -20 gives p = 2.
    const auto p = std::pow (2.0f, -newShape / 20.0f);

    path.startNewSubPath (0.0f, h);

    for (int i = 1; i <= curvePoints; ++i)
    {
        const auto u = (float) i / (float) curvePoints;
        path.lineTo (u * attackEnd, (1.0f - std::pow (u, p)) * h);
    }

    for (int i = 1; i <= curvePoints; ++i)
    {
        const auto u = (float) i / (float) curvePoints;
        // Exponents at or above 1 bend the decay one way, and exponents below 1 mirror that bend
        // using 1/p. getPlayheadY repeats both branches so the dot stays on the line.
        const auto level = p >= 1.0f ? std::pow (1.0f - u, p) : 1.0f - std::pow (u, 1.0f / p);
        path.lineTo (attackEnd + u * (w - attackEnd), (1.0f - level) * h);
    }

    // The path is closed along the bottom edge so that paint can fill the area under the curve.
    path.lineTo (w, h);
    path.closeSubPath();

    totalTime = newAttack + newDecay;

    // A near-zero total time stores a neutral fraction and exponent; getPlayheadY then puts the
    // dot on the bottom edge.
    if (totalTime > 0.001f)
    {
        attackFraction = juce::jlimit (0.0f, 1.0f, newAttack / totalTime);
        curveExponent = p;
    }
    else
    {
        attackFraction = 0.0f;
        curveExponent = 1.0f;
    }

    repaint();
}

void SoundControlsComponent::EnvelopeVisualizer::setPosition (float newPosition)
{
    // Changes of 0.001 or less are ignored, so a still play-head causes no repaint on each timer
    // tick.
    if (std::abs (newPosition - position) > 0.001f)
    {
        position = newPosition;
        repaint();
    }
}

float SoundControlsComponent::EnvelopeVisualizer::getPlayheadY() const
{
    const auto h = (float) getHeight();

    if (totalTime <= 0.001f)
        return h;

    const auto f = attackFraction;
    const auto p = curveExponent;

    if (position <= f)
    {
        // A near-zero attack share would divide by almost nothing, so u is taken as 1 instead,
        // which places the dot at the peak.
        const auto u = f <= 1.0e-4f ? 1.0f : position / f;
        return (1.0f - std::pow (u, p)) * h;
    }

    const auto u = 1.0f - f <= 1.0e-4f ? 1.0f : (position - f) / (1.0f - f);
    return p >= 1.0f ? (1.0f - std::pow (1.0f - u, p)) * h : std::pow (u, 1.0f / p) * h;
}

void SoundControlsComponent::EnvelopeVisualizer::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();

    g.setColour (traceColour);
    g.strokePath (path, curveStroke);

    g.setGradientFill (juce::ColourGradient (traceColour.withAlpha (0.3f), 0.0f, h,
                                             traceColour.withAlpha (0.0f), 0.0f, 0.0f, false));
    g.fillPath (path);

    // The dot is hidden at both ends, so an idle envelope (position 0) shows no play-head.
    if (position > 0.001f && position < 0.999f)
    {
        const auto x = position * (float) getWidth();
        const auto y = getPlayheadY();
        g.setColour (traceColour.withAlpha ((juce::uint8) 0x66));
        g.fillEllipse (x - 5.0f, y - 5.0f, 10.0f, 10.0f);
        g.setColour (traceColour);
        g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
    }
}

//==============================================================================
void SoundControlsComponent::FilterVisualizer::setResponse (const std::vector<float>& response)
{
    path.clear();
    const auto n = (int) response.size();

    if (n == 0)
    {
        repaint();
        return;
    }

    const auto w = getWidth();
    const auto h = (float) getHeight();

    // Pixel columns cover 20 Hz to 20 kHz on a logarithmic axis. Each frequency maps to an index
    // assuming the last entry is 24 kHz. With 513 entries, 1 kHz gives index 21.33, so the
    // magnitude is interpolated between entries 21 and 22.
    for (int x = 0; x < w; ++x)
    {
        const auto frequency = 20.0 * std::pow (1000.0, (double) x / (double) w);
        const auto index = frequency / 24000.0 * (double) (n - 1);
        const auto k = (int) index;
        const auto t = (float) (index - k);

        float magnitude = 0.0f;

        if (k < n - 1)
            magnitude = (1.0f - t) * response[(size_t) k] + t * response[(size_t) k + 1];
        else if (k == n - 1)
            magnitude = response[(size_t) k];

        // Zero or negative magnitudes, and frequencies past the last entry, are drawn at -100 dB,
        // below the bottom edge.
        const auto db = magnitude <= 0.0f ? -100.0f : std::max (20.0f * std::log10 (magnitude), -100.0f);
        // The vertical range is ±48 dB: 0 dB lands at mid-height, +48 dB at the top and -48 dB at
        // the bottom.
        const auto y = h - (db + 48.0f) * h / 96.0f;

        if (x == 0)
            path.startNewSubPath ((float) x, y);
        else
            path.lineTo ((float) x, y);
    }

    if (w > 0)
    {
        path.lineTo ((float) w, h);
        path.lineTo (0.0f, h);
        path.closeSubPath();
    }

    repaint();
}

void SoundControlsComponent::FilterVisualizer::paint (juce::Graphics& g)
{
    g.setColour (traceColour);
    g.strokePath (path, curveStroke);
    g.setColour (traceColour.withAlpha ((juce::uint8) 0x1a));
    g.fillPath (path);
}

//==============================================================================
void SoundControlsComponent::WaveformVisualizer::paint (juce::Graphics& g)
{
    g.setColour (traceColour);
    g.strokePath (path, curveStroke);
}

//==============================================================================
juce::String SoundControlsComponent::Oscilloscope::getLoadText (float load, int sounds)
{
    // A load of 12.6 with 3 sounds reads "CPU: 13%  S: 3".
    return "CPU: " + juce::String ((juce::int64) std::round (load)) + "%  S: " + juce::String (sounds);
}

void SoundControlsComponent::Oscilloscope::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto n = samples.size();

    if (n >= 2)
    {
        juce::Path trace;
        const auto mid = h / 2.0f;
        trace.preallocateSpace ((int) n * 3);
        trace.startNewSubPath (0.0f, mid - mid * samples[0]);

        // Points are spaced w / n apart, so the last sample lands one step short of the right
        // edge. Samples from -1 to 1 fill the full height.
        for (size_t i = 1; i < n; ++i)
            trace.lineTo ((float) i / (float) n * w, mid - mid * samples[i]);

        g.setColour (traceColour);
        g.strokePath (trace, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // The load readout sits in a box of at most 120 × 20 in the top-left corner, drawn over the
    // trace.
    const auto box = juce::Rectangle<float> (0.0f, 0.0f, std::min (w, 120.0f), std::min (h, 20.0f));
    g.setColour (juce::Colour (0xff1e1e28));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (0xffe0e0e0));
    g.setFont (juce::Font (12.0f));
    g.drawText (getLoadText (cpuLoad, activeSounds), box, juce::Justification::centred, true);
}

//==============================================================================
void SoundControlsComponent::OutputSelector::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (juce::Colour (0xff2a2e37));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (juce::Colour (0xff3d4251));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 4.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f));
    g.drawText (juce::String (currentOutput), getLocalBounds(), juce::Justification::centred, true);
}

void SoundControlsComponent::OutputSelector::mouseDown (const juce::MouseEvent&)
{
    juce::PopupMenu menu;

    // The menu item ID equals the bus number, and the current bus is shown ticked.
    for (int bus = 1; bus <= 12; ++bus)
        menu.addItem (bus, juce::String (bus), true, bus == currentOutput);

    // The menu returns asynchronously, so the selector may be deleted before the callback runs;
    // the SafePointer turns that case into a no-op.
    juce::Component::SafePointer<OutputSelector> safeThis (this);
    tamborix::showMenuFor (*this, menu, [safeThis] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleMenuResult (result);
    });
}

void SoundControlsComponent::OutputSelector::handleMenuResult (int result)
{
    // A result of 0 or less, as when the menu is dismissed, changes nothing. Picking the current
    // bus again still calls onChange.
    if (result <= 0)
        return;

    currentOutput = result;
    repaint();

    if (onChange)
        onChange (result);
}

//==============================================================================
SoundControlsComponent::ChokeSelector::ChokeSelector()
{
    for (auto* text : { "Off", "A", "B" })
    {
        auto* button = buttons.add (new juce::ToggleButton (text));
        // The group number passed to onChange is the button's position: 0 for Off, 1 for A, 2 for
        // B.
        const auto group = buttons.size() - 1;
        button->setRadioGroupId (radioGroupId);
        button->setClickingTogglesState (true);
        addAndMakeVisible (button);

        // JUCE sends a click to the button a radio click switches off as well; only the one now
        // on reports, so one click writes the choke group once.
        button->onClick = [this, button, group]
        {
            if (button->getToggleState() && onChange)
                onChange (group);
        };
    }
}

void SoundControlsComponent::ChokeSelector::resized()
{
    auto area = getLocalBounds();
    // The height is split into three equal rows with integer division. A height of 62 gives
    // 20-pixel rows and leaves 2 pixels unused at the bottom.
    const auto rowHeight = getHeight() / 3;

    for (auto* button : buttons)
        button->setBounds (area.removeFromTop (rowHeight));
}
