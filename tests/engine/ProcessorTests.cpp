/*
 * Tests the plugin processor from outside. It covers which bus layouts it accepts and how it logs
 * each decision, parameter ids, names, ranges and defaults, the per-block parameter snapshot and
 * every way a value reaches it, the fixed host answers, buffer sizing in prepareToPlay, and
 * rendering into a host buffer narrower than the render buffer. Compile-time checks confirm that
 * outside code cannot store a raw value or report a change by itself. Tests that need raw values
 * go through RawParameterStore, which stores the value and reports the change together.
 */
#include "engine/PluginProcessor.h"
#include "engine/DebugLog.h"
#include "engine/AppDataFolder.h"
#include "ProcessorTestSupport.h"
#include "SoundParamsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <limits>
#include <thread>

namespace
{
// Returns the last non-empty line of the debug log file in the application data folder, or an
// empty string when there are no lines. A test uses it to check that a decision was written to
// disk as well as to the in-memory log.
juce::String lastLogFileLine()
{
    const auto log = tamborix::getApplicationDataFolder().getChildFile ("tamborix_debug.log");
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
}

// Code outside the processor reads the raw values the snapshot is taken from, but cannot store one
// without reporting the change: it can neither reach the pointers nor report on its own.
template <typename P, typename = void>
struct StoresThroughReadAccess : std::false_type {};
// Detection idiom: this specialisation is chosen only when the expression inside void_t compiles,
// so value becomes true exactly when the result of rawParameterValue can be stored through.
template <typename P>
struct StoresThroughReadAccess<P, std::void_t<decltype (std::declval<P&>().rawParameterValue (0, 0).store (0.0f))>> : std::true_type {};

template <typename P, typename = void>
struct ReachesParameterPointers : std::false_type {};
// True when outside code can name the paramPointers member.
template <typename P>
struct ReachesParameterPointers<P, std::void_t<decltype (std::declval<P&>().paramPointers)>> : std::true_type {};

template <typename P, typename = void>
struct ReportsChangesOnItsOwn : std::false_type {};
// True when outside code can call parameterValuesChanged.
template <typename P>
struct ReportsChangesOnItsOwn<P, std::void_t<decltype (std::declval<P&>().parameterValuesChanged (0))>> : std::true_type {};

// Each assertion breaks the build as soon as the processor exposes that route to code outside it.
static_assert (! StoresThroughReadAccess<TamborixV2AudioProcessor>::value);
static_assert (! ReachesParameterPointers<TamborixV2AudioProcessor>::value);
static_assert (! ReportsChangesOnItsOwn<TamborixV2AudioProcessor>::value);

// Builds count stereo output buses and no inputs; a count of 0 gives a layout with no buses at
// all.
juce::AudioProcessor::BusesLayout stereoOutputs (int count)
{
    juce::AudioProcessor::BusesLayout layout;
    for (int i = 0; i < count; ++i)
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return layout;
}

// One layout decision: reason labels the trace, accepted is the expected return value, and message
// is the expected last log entry.
struct LayoutCase
{
    const char* reason;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted;
    const char* message;
};

// Covers both edges of the 3 to 12 bus count, a mono main bus, a disabled bus, and extra input
// buses. The messages name the first failing bus by its zero-based index, so the fifth bus is
// reported as "Output bus 4".
std::vector<LayoutCase> layoutCases()
{
    auto mainMono = stereoOutputs (12);
    mainMono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();

    auto fifthDisabled = stereoOutputs (12);
    fifthDisabled.outputBuses.getReference (4) = juce::AudioChannelSet::disabled();

    juce::AudioProcessor::BusesLayout onlyMain;
    onlyMain.outputBuses.add (juce::AudioChannelSet::stereo());
    // Twelve buses pass the count check, so the rejection comes from bus 1, the first one that is
    // not stereo.
    for (int i = 1; i < 12; ++i)
        onlyMain.outputBuses.add (juce::AudioChannelSet::disabled());

    // Five stereo outputs plus a mono and a 5.1 input. Acceptance shows that input buses play no
    // part in the decision.
    auto withInputs = stereoOutputs (5);
    withInputs.inputBuses.add (juce::AudioChannelSet::mono());
    withInputs.inputBuses.add (juce::AudioChannelSet::create5point1());

    return {
        { "no output bus", stereoOutputs (0), false, "REJECT: Bus count out of range (3-12): 0" },
        { "two buses", stereoOutputs (2), false, "REJECT: Bus count out of range (3-12): 2" },
        { "three buses", stereoOutputs (3), true, "ACCEPT: Layout with 3 buses" },
        { "twelve buses", stereoOutputs (12), true, "ACCEPT: Layout with 12 buses" },
        { "thirteen buses", stereoOutputs (13), false, "REJECT: Bus count out of range (3-12): 13" },
        { "main bus mono", mainMono, false, "REJECT: Main output not stereo" },
        { "fifth bus disabled", fifthDisabled, false, "REJECT: Output bus 4 not stereo" },
        { "only the main bus enabled", onlyMain, false, "REJECT: Output bus 1 not stereo" },
        { "input buses are ignored", withInputs, true, "ACCEPT: Layout with 5 buses" },
    };
}
} // namespace

// One processor handles every case. Each call must return the decision and leave its message both
// as the last in-memory entry and as the tail of the last file line, after a prefix ending in ":
// ".
TEST (BusLayout, EveryDecisionIsReturnedAndLogged)
{
    TamborixV2AudioProcessor processor;

    for (const auto& c : layoutCases())
    {
        SCOPED_TRACE (c.reason);
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted);
        EXPECT_EQ (getLastLogMessage(), juce::String (c.message));
        EXPECT_TRUE (lastLogFileLine().endsWith (juce::String (": ") + c.message)) << lastLogFileLine();
    }
}

TEST (Parameters, IdsAndNamesFollowSlotAndRowOrder)
{
    TamborixV2AudioProcessor processor;
    const auto& params = processor.getParameters();
    // 444 parameters are 12 slots of 37 each, listed slot by slot, so row r of zero-based slot s
    // sits at index s * 37 + r.
    ASSERT_EQ (params.size(), 444);

    struct Expected { int index; const char* id; const char* name; };
    for (auto e : { Expected { 0, "s01_sourceMix", "S01 Osc/Noise" },
                    Expected { 36, "s01_velAttack", "S01 Vel->Attack" },
                    Expected { 37, "s02_sourceMix", "S02 Osc/Noise" },
                    Expected { 9 * 37 + 29, "s10_pan", "S10 Pan" },
                    Expected { 443, "s12_velAttack", "S12 Vel->Attack" } })
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[e.index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (e.id));
        EXPECT_EQ (p->getName (100), juce::String (e.name));
    }

    // getParameter returns nullptr for an id that no parameter has.
    EXPECT_EQ (processor.apvts.getParameter ("s01_velVelocity"), nullptr);
}

TEST (Parameters, RangesStepsAndDefaultsMatchTheTable)
{
    TamborixV2AudioProcessor processor;
    auto* decay = processor.apvts.getParameter ("s03_oscDecay");
    ASSERT_NE (decay, nullptr);
    const auto& range = decay->getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, 0.0f);
    EXPECT_FLOAT_EQ (range.end, 10.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.001f);
    EXPECT_FLOAT_EQ (range.skew, 0.3f);
    // Converts the normalised default back into the range; with a skew of 0.3 it is not simply
    // half the 0 to 10 range.
    EXPECT_FLOAT_EQ (decay->convertFrom0to1 (decay->getDefaultValue()), 0.5f);

    // The bus parameter must be an AudioParameterInt for the cast to succeed; its range is 1 to
    // 12.
    auto* bus = dynamic_cast<juce::AudioParameterInt*> (processor.apvts.getParameter ("s07_outputBus"));
    ASSERT_NE (bus, nullptr);
    EXPECT_EQ (bus->getRange().getStart(), 1);
    EXPECT_EQ (bus->getRange().getEnd(), 12);
}

TEST (ParameterSnapshot, EveryPointerFeedsItsOwnField)
{
    TamborixV2AudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);

    // A distinct in-range value for every slot and field, stored by field.
    const auto& fields = tamborix::soundParamFields();
    // Int parameters cycle from minValue through their whole count of values; for a range of 1 to
    // 12, slot 3 and field 10 give 1 + 13 % 12 = 2. For float parameters t lies between 1/99 and
    // 97/99, so the value sits strictly inside the range and no clamp changes it. Slot 0, field 0
    // gives t = 1/99.
    auto valueFor = [] (int slot, size_t field, const tamborix::ParameterSpec& info)
    {
        if (info.isInt)
            return info.minValue + (float) ((slot + (int) field) % (int) (info.maxValue - info.minValue + 1));
        const auto t = (float) ((slot * 37 + (int) field) % 97 + 1) / 99.0f;
        return info.minValue + t * (info.maxValue - info.minValue);
    };

    // Raw stores bypass the host's normalisation and steps, so each field receives exactly the
    // value computed for it.
    for (int s = 0; s < 12; ++s)
        for (size_t f = 0; f < fields.size(); ++f)
            RawParameterStore::store (processor, s, (int) f, valueFor (s, f, *tamborix::findParameterSpec (fields[f].key)));

    // 24 channels serve the 12 stereo buses, and a single block takes the snapshot.
    juce::AudioBuffer<float> buffer (24, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int s = 0; s < 12; ++s)
        for (size_t f = 0; f < fields.size(); ++f)
        {
            const auto& info = *tamborix::findParameterSpec (fields[f].key);
            // The apvts pointer for the id and rawParameterValue for the field index must be the
            // same atomic, which proves that ids and field indices agree.
            EXPECT_EQ (processor.apvts.getRawParameterValue (tamborix::parameterId (s, fields[f].key)),
                       &processor.rawParameterValue (s, (int) f));
            // std::trunc applies the same conversion to whole numbers that int fields get when
            // they are stored.
            EXPECT_FLOAT_EQ (tamborix::getSoundParamField (processor.paramSnapshot[(size_t) s], (int) f),
                             fields[f].intMember != nullptr ? std::trunc (valueFor (s, f, info)) : valueFor (s, f, info))
                << "slot " << s << " field " << fields[f].key;
        }
}

TEST (ParameterSnapshot, EveryWayAValueChangesReachesTheNextBlock)
{
    TamborixV2AudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (24, 64);
    juce::MidiBuffer none;

    // Slot index 4 is the fifth slot; paramSnapshot[4] is read below.
    const auto id = tamborix::parameterId (4, "filterCutoff");
    auto* parameter = processor.apvts.getParameter (id);
    // Converts a real value to 0 to 1 and notifies, as host automation would. The parameter's
    // interval then quantises the value, which is why the checks below allow a difference of 0.5.
    const auto setFromHost = [parameter] (float value) { parameter->setValueNotifyingHost (parameter->convertTo0to1 (value)); };
    const auto raw = [&] { return processor.apvts.getRawParameterValue (id)->load(); };

    // The state is captured at 2500 so that restoring it later gives a value different from the
    // 321 set before each round.
    juce::MemoryBlock stateAt2500;
    setFromHost (2500.0f);
    processor.getStateInformation (stateAt2500);

    struct Way
    {
        const char* what;
        std::function<void()> change;
        float expected;  // NaN: whatever the change stored
    };
    const auto any = std::numeric_limits<float>::quiet_NaN();
    // The thread in the "another thread" case is joined before the next block, so its store is
    // complete when the block reads it.
    const Way ways[] = {
        { "the host", [&] { setFromHost (1234.0f); }, 1234.0f },
        { "the host's state", [&] { processor.setStateInformation (stateAt2500.getData(), (int) stateAt2500.getSize()); }, 2500.0f },
        { "a kit", [&] { processor.presetManager.loadPreset ("Kits/Factory/Default/Zevedi", -1); }, any },
        { "another thread", [&] { std::thread ([&] { setFromHost (7000.0f); }).join(); }, 7000.0f },
        { "a raw store", [&] { setSlotParameter (processor, 4, "filterCutoff", 4321.5f); }, 4321.5f },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        // Each round first sets 321 and runs a block, so a snapshot that matches after the change
        // can only come from the change being picked up.
        setFromHost (321.0f);
        processor.processBlock (buffer, none);
        ASSERT_EQ (processor.paramSnapshot[4].filterCutoff, raw());

        way.change();
        processor.processBlock (buffer, none);
        EXPECT_NE (raw(), 321.0f);
        if (! std::isnan (way.expected))
            EXPECT_NEAR (raw(), way.expected, 0.5f);
        // The snapshot must equal the current raw value exactly after the next block, whichever
        // way the value arrived.
        EXPECT_EQ (processor.paramSnapshot[4].filterCutoff, raw());
    }
}

TEST (ParameterSnapshot, IntFieldsTruncateAndNonFiniteValuesFallBackToDefaults)
{
    // The non-finite cases expect each parameter's default (outputBus 1, oscPitch 60, eqFreq
    // 1000). 4.99 and 0.5 truncate toward zero to 4 and 0. chokeGroup 7 lies above the top of its
    // range and is clamped to 2.
    struct Case { const char* key; float raw; float expected; };
    const Case cases[] = {
        { "oscWaveform", 4.99f, 4.0f }, { "oscWaveform", 5.0f, 5.0f }, { "oscWaveform", 0.5f, 0.0f },
        { "outputBus", 12.0f, 12.0f },  { "chokeGroup", 2.0f, 2.0f },
        { "oscWaveform", std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "outputBus", std::numeric_limits<float>::infinity(), 1.0f },
        { "oscPitch", std::numeric_limits<float>::quiet_NaN(), 60.0f },
        { "eqFreq", -std::numeric_limits<float>::infinity(), 1000.0f },
        { "chokeGroup", 7.0f, 2.0f },
    };

    const auto& fields = tamborix::soundParamFields();
    for (const auto& c : cases)
    {
        SoundParams params;
        // Finds the declaration-order index of the field by comparing keys.
        const auto index = (int) (std::find_if (fields.begin(), fields.end(),
                                                [&] (auto& f) { return juce::String (f.key) == c.key; })
                                  - fields.begin());
        tamborix::setSoundParamField (params, index, c.raw);
        // The comparison is exact, because truncation, clamping and defaults all produce exact
        // float values.
        EXPECT_EQ (tamborix::getSoundParamField (params, index), c.expected) << c.key << " " << c.raw;
    }
}

TEST (Processor, FixedAnswersAndFreshState)
{
    TamborixV2AudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tamborix V2");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // The processor has a single program, so asking for program 3 leaves the current program at 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (5), juce::String());

    // No inputs, and 24 outputs for the 12 stereo buses of the default layout.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 24);
    // A fresh processor maps note slot k to sound k.
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (processor.midiMapping[(size_t) k].load(), k);
    EXPECT_EQ (processor.cpuLoad.load(), 0.0f);
    EXPECT_EQ (processor.activeSoundCount.load(), 0);
}

TEST (Processor, PrepareSizesTheRenderBufferForAllBuses)
{
    TamborixV2AudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.renderBuffer.getNumChannels(), 24);
    EXPECT_EQ (processor.renderBuffer.getNumSamples(), 512);
    for (auto& sound : processor.sounds)
        EXPECT_EQ (sound.getSampleRate(), 48000.0);

    // A second prepare at the same rate and size must keep the same storage; an unchanged read
    // pointer shows that nothing was reallocated.
    const auto* data = processor.renderBuffer.getReadPointer (0);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.renderBuffer.getReadPointer (0), data);
}

// The host passes only 2 channels while the processor renders 24 internally. A full-velocity note
// makes a sound, and every sample of the two channels must stay finite.
TEST (Processor, TwoChannelHostBufferIsServedWithoutTouchingMissingChannels)
{
    TamborixV2AudioProcessor processor;
    processor.prepareToPlay (44100.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);
    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}
