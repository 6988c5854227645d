#include "SoundPanelTestSupport.h"
#include "editor/PluginEditor.h"

namespace
{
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
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    editor->setSize (1036, 600);
    auto* mainEditor = dynamic_cast<TamborixV2AudioProcessorEditor*> (editor.get());
    ASSERT_NE (mainEditor, nullptr);
    auto& panel = mainEditor->mainPanel.soundControls;

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);

    for (int block = 0; block < 6; ++block)
    {
        juce::MidiBuffer midi;
        if (block % 2 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block / 2, (juce::uint8) 110), 0);
        processor.processBlock (buffer, midi);
    }

    panel.setSound (0);
    panel.timerCallback();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1036, 600));

    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("sound-panel-editor-render.png");
    file.deleteFile();
    juce::PNGImageFormat png;
    if (auto stream = file.createOutputStream())
        EXPECT_TRUE (png.writeImageToStream (image, *stream));

    // The scope, below its load box, in editor coordinates.
    const auto scopeArea = panel.scope->getBounds().withTrimmedTop (20) + panel.getBoundsInParent().getPosition()
                           + mainEditor->mainPanel.getPosition();
    EXPECT_GT (countTracePixels (image, scopeArea), 50);
    EXPECT_GT (processor.activeSoundCount.load(), 0);
}
