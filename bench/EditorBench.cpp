// The editor painted at its design size of 1036 x 600 into an image with JUCE's software renderer,
// the renderer the editor uses on screen here:
//   EditorFullRepaint   the whole editor (top bar, sound panel, pad strip);
//   EditorPadsRepaint   what a repaint of the pad strip costs: the editor painted through a clip
//                       of the strip's rectangle, as the window repaints an invalidated region;
//   PadStripIdleTick    one 16 ms step of the pads' timer with nothing playing (it repaints
//                       nothing, so this is all an idle strip costs).
// Times are wall-clock milliseconds per paint (nanoseconds per tick).
//
// Run: cmake --build <build> --target tamborix_bench && <build>/tamborix_bench --benchmark_filter=Editor
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
struct OpenEditor
{
    TamborixV2AudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    MainPanel& panel = dynamic_cast<TamborixV2AudioProcessorEditor&> (*editor).mainPanel;
    juce::Image image { juce::Image::ARGB, 1036, 600, true, juce::SoftwareImageType() };
};

void paintThrough (benchmark::State& state, OpenEditor& open, juce::Rectangle<int> clip)
{
    for (auto _ : state)
    {
        juce::Graphics g (open.image);
        g.reduceClipRegion (clip);
        open.editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

void EditorFullRepaint (benchmark::State& state)
{
    OpenEditor open;
    paintThrough (state, open, open.editor->getLocalBounds());
}

void EditorPadsRepaint (benchmark::State& state)
{
    OpenEditor open;
    auto& pads = open.panel.drumPads;
    pads.triggerPad (0);
    paintThrough (state, open, open.editor->getLocalArea (&pads, pads.getLocalBounds()));
}

void PadStripIdleTick (benchmark::State& state)
{
    OpenEditor open;
    auto& pads = open.panel.drumPads;
    for (int i = 0; i < 100; ++i)
        pads.advanceFlash();

    for (auto _ : state)
        pads.advanceFlash();
}
} // namespace

BENCHMARK (EditorFullRepaint)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (EditorPadsRepaint)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (PadStripIdleTick);
