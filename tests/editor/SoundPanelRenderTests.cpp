/*
 * Renders the editor and the sound panel into snapshots and checks pixels in them. One test
 * prepares the processor, plays a few MIDI blocks through it and expects the scope in the whole
 * editor to show a trace. The other drags a file over the panel's Osc section and checks one point
 * of its frame before the drag, during it and after it leaves. Each test writes the image it
 * checked as a PNG into the working folder.
 */
#include "SoundPanelTestSupport.h"
#include "editor/PluginEditor.h"

namespace
{
// Counts the pixels in the area that have low red and high green and blue, so a trace stands apart
// from a dark background: (40, 200, 250) counts, while (120, 120, 120) and (28, 31, 38) do not.
int countTracePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += c.getRed() < 90 && c.getGreen() > 150 && c.getBlue() > 150 ? 1 : 0;
        }

    return count;
}
} // namespace

// Written for review beside the tests' working folder (the build folder under CTest).
TEST (SoundPanelRender, WholeEditorAfterAFewNotesShowsTheSlotsTrace)
{
    constexpr int blockSize = 512;
    TamborixV2AudioProcessor processor;
    // The rate and block size are set and the processor prepared before any processBlock call, and
    // both use the same 512-sample block as the buffer below.
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    // The size must match the snapshot bounds checked below, and the panel's position inside the
    // editor follows from it.
    editor->setSize (1036, 600);
    auto* mainEditor = dynamic_cast<TamborixV2AudioProcessorEditor*> (editor.get());
    ASSERT_NE (mainEditor, nullptr);
    auto& panel = mainEditor->mainPanel.soundControls;

    // One buffer sized to every output channel is reused for all six blocks.
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);

    // Notes go in on blocks 0, 2 and 4 (notes 36, 37 and 38 at sample 0, velocity 110); the odd
    // blocks carry no events, so the sounds keep playing across them.
    for (int block = 0; block < 6; ++block)
    {
        juce::MidiBuffer midi;
        if (block % 2 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block / 2, (juce::uint8) 110), 0);
        processor.processBlock (buffer, midi);
    }

    // Slot 0 is shown, and the timer callback is called directly so the scope takes in the
    // processor's output without running a message loop.
    panel.setSound (0);
    panel.timerCallback();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1036, 600));

    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("sound-panel-editor-render.png");
    // The old PNG is deleted first, so a file left over from an earlier run is never taken for
    // this one; if the stream cannot be opened, no image is written and the write is not checked.
    file.deleteFile();
    juce::PNGImageFormat png;
    if (auto stream = file.createOutputStream())
        EXPECT_TRUE (png.writeImageToStream (image, *stream));

    // The scope, below its load box, in editor coordinates.
    const auto scopeArea = panel.scope->getBounds().withTrimmedTop (20) + panel.getBoundsInParent().getPosition()
                           + mainEditor->mainPanel.getPosition();
    // More than 50 matching pixels counts as a drawn trace; a live voice count shows the notes are
    // still sounding.
    EXPECT_GT (countTracePixels (image, scopeArea), 50);
    EXPECT_GT (processor.activeSoundCount.load(), 0);
}

TEST (SoundPanelRender, FileDragOverTheOscSectionHighlightsItsFrame)
{
    TamborixV2AudioProcessor processor;
    SoundControlsComponent panel (processor);
    panel.setSize (1012, 430);
    panel.setSound (0);

    const juce::Point<int> insideFrameOnly (260, 148);  // within the Osc frame, clear of its children
    // The colour is taken before the drag, so the check below proves the frame starts untinted.
    const auto before = panel.createComponentSnapshot (panel.getLocalBounds()).getPixelAt (insideFrameOnly.x, insideFrameOnly.y);

    panel.fileDragEnter ({ "/tmp/kick.wav" }, 300, 60);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    const auto during = image.getPixelAt (insideFrameOnly.x, insideFrameOnly.y);

    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("sound-panel-drop-highlight.png");
    file.deleteFile();
    juce::PNGImageFormat png;
    if (auto stream = file.createOutputStream())
        png.writeImageToStream (image, *stream);

    EXPECT_EQ (before, tamborix::palette::panelColour);
    const auto highlighted = tamborix::palette::panelColour.overlaidWith (tamborix::palette::accentColour.withAlpha (0.2f));
    // The expected colour is the panel colour overlaid with the accent at 20% alpha, compared
    // channel by channel.
    EXPECT_NEAR (during.getRed(), highlighted.getRed(), 1);  // blending rounds either way
    EXPECT_NEAR (during.getGreen(), highlighted.getGreen(), 1);
    EXPECT_NEAR (during.getBlue(), highlighted.getBlue(), 1);

    // Leaving the drag must bring the exact panel colour back.
    panel.fileDragExit ({ "/tmp/kick.wav" });
    EXPECT_EQ (panel.createComponentSnapshot (panel.getLocalBounds()).getPixelAt (insideFrameOnly.x, insideFrameOnly.y),
               tamborix::palette::panelColour);
}
