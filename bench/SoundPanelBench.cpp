// The sound panel's message-thread costs, with slot 1 playing a 60 s stereo user sample (long
// envelopes, so the slot keeps sounding) and the panel at its design size 1012 x 430:
//   SoundPanelTick            one 30 ms refresh: waveform check, scope copy, meters, play-heads,
//                             selectors (an audio block runs between ticks, untimed, so the scope
//                             and the envelopes really move);
//   SoundPanelSampleOutline   rebuilding the sample outline from the whole sample, which the
//                             refresh does only when the sample, the waveform or the size changes;
//   SoundPanelFullRepaint     painting the whole panel and its children into an image.
//
// Run: cmake --build <build> --target tamborix_bench && <build>/tamborix_bench --benchmark_filter=SoundPanel
#include "editor/SoundControlsComponent.h"
#include "editor/SoundControlsWidgets.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Built on first use and deleted with JUCE's other shutdown objects, before the message manager goes. */
class SoundingPanel : public juce::DeletedAtShutdown
{
public:
    SoundingPanel()
        : processor (std::make_unique<TamborixV2AudioProcessor>()),
          buffer (processor->getTotalNumOutputChannels(), blockSize)
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        const auto file = writeLongSample();
        loaded = processor->loadSampleIntoSlot (0, file);
        file.deleteFile();

        set ("oscWaveform", 5.0f);
        set ("oscDecay", 10.0f);
        set ("noiseDecay", 10.0f);
        set ("pitchEnvDecay", 10.0f);

        panel = std::make_unique<SoundControlsComponent> (*processor);
        panel->setSize (1012, 430);
        panel->setSound (0);
        panel->stopTimer();  // the benchmark drives the refresh itself

        processBlock();
    }

    /** One audio block; every 256 blocks (about 2.7 s) the slot is hit again, so it never falls
        silent however long the benchmark runs. */
    void processBlock()
    {
        juce::MidiBuffer midi;

        if (blocksUntilHit-- == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 120), 0);
            blocksUntilHit = 255;
        }

        processor->processBlock (buffer, midi);
    }

    bool isSounding() const { return loaded && processor->sounds[0].isActive(); }

    std::unique_ptr<TamborixV2AudioProcessor> processor;
    std::unique_ptr<SoundControlsComponent> panel;

private:
    void set (const char* key, float value)
    {
        auto* parameter = processor->apvts.getParameter (tamborix::parameterId (0, key));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    static juce::File writeLongSample()
    {
        constexpr int frames = (int) sampleRate * 60;
        juce::AudioBuffer<float> sample (2, frames);
        juce::Random random (7);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                sample.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench-long-sample.wav");
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (sample, 0, frames);
        return file;
    }

    juce::AudioBuffer<float> buffer;
    bool loaded = false;
    int blocksUntilHit = 0;
};

SoundingPanel& soundingPanel()
{
    static auto* fixture = new SoundingPanel();
    return *fixture;
}

void SoundPanelTick (benchmark::State& state)
{
    auto& fixture = soundingPanel();

    for (auto _ : state)
    {
        state.PauseTiming();
        fixture.processBlock();
        state.ResumeTiming();
        fixture.panel->timerCallback();
    }

    if (! fixture.isSounding())
        state.SkipWithError ("the slot was not sounding its sample");
}

void SoundPanelSampleOutline (benchmark::State& state)
{
    auto& fixture = soundingPanel();
    auto& display = *fixture.panel->waveformDisplay;
    int width = display.getWidth();

    for (auto _ : state)
    {
        width = width == 44 ? 45 : 44;  // a new size forces the rebuild
        display.setSize (width, display.getHeight());
        benchmark::DoNotOptimize (fixture.panel->updateWaveform());
    }

    display.setSize (44, display.getHeight());
}

void SoundPanelFullRepaint (benchmark::State& state)
{
    auto& fixture = soundingPanel();
    fixture.panel->timerCallback();
    juce::Image image (juce::Image::ARGB, fixture.panel->getWidth(), fixture.panel->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        fixture.panel->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (SoundPanelTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (SoundPanelSampleOutline)->Unit (benchmark::kMicrosecond);
BENCHMARK (SoundPanelFullRepaint)->Unit (benchmark::kMillisecond);
