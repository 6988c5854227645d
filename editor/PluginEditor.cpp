#include "PluginEditor.h"
#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"

namespace
{
const juce::Identifier editorWidthProperty { "editorWidth" };
const juce::Identifier editorHeightProperty { "editorHeight" };
} // namespace

TamborixV2AudioProcessorEditor::TamborixV2AudioProcessorEditor (TamborixV2AudioProcessor& p)
    : juce::AudioProcessorEditor (p), mainPanel (p), tooltipWindow (nullptr, 700)
{
    addAndMakeVisible (mainPanel);

    const auto size = storedSize (p.apvts.state);
    setSize (size.x, size.y);
    setResizable (true, true);

    // JUCE 7 puts the editor's default constrainer in use only when the limits are set, and
    // applies the limits alone to the current size there. The stored size is then corrected
    // against the limits and the ratio together, from the size as stored, so that a size off the
    // ratio keeps the side that fits best.
    setResizeLimits (minimumWidth, minimumHeight, 2 * designWidth, 2 * designHeight);
    auto* limits = getConstrainer();
    limits->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    juce::Rectangle<int> corrected (size.x, size.y);
    limits->checkBounds (corrected, juce::Rectangle<int> (size.x, size.y), {}, false, false, false, false);
    setSize (corrected.getWidth(), corrected.getHeight());
}

// The tooltip window goes first, then the panel, as declared in reverse; nothing else to undo.
TamborixV2AudioProcessorEditor::~TamborixV2AudioProcessorEditor() = default;

juce::Point<int> TamborixV2AudioProcessorEditor::storedSize (const juce::ValueTree& state)
{
    if (! state.hasProperty (editorWidthProperty))
        return { designWidth, designHeight };

    const int width = state.getProperty (editorWidthProperty);
    const int height = state.getProperty (editorHeightProperty, 0);

    if (width < 1 || height < 1)
        return { designWidth, designHeight };

    return { width, height };
}

void TamborixV2AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101116));

    const auto margin = juce::jmin (getHeight(), 40);
    g.setColour (juce::Colour (0xffff0000));
    g.setFont (14.0f);
    g.drawText (getLastLogMessage(),
                juce::Rectangle<int> (10, getHeight() - margin + 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, margin - 20)),
                juce::Justification::bottomRight, true);
}

void TamborixV2AudioProcessorEditor::resized()
{
    const auto scale = (float) getWidth() / (float) designWidth;
    mainPanel.setBounds (0, 0, designWidth, designHeight);
    mainPanel.setTransform (juce::AffineTransform::scale (scale));

    // The size travels with the host state and with saved kits; the preset manager hears of it
    // as a change of the kit.
    if (auto* instrument = dynamic_cast<TamborixV2AudioProcessor*> (getAudioProcessor()))
    {
        auto state = instrument->apvts.state;
        state.setProperty (editorWidthProperty, getWidth(), nullptr);
        state.setProperty (editorHeightProperty, getHeight(), nullptr);
    }
}

juce::AudioProcessorEditor* TamborixV2AudioProcessor::createEditor()
{
    return new TamborixV2AudioProcessorEditor (*this);
}
