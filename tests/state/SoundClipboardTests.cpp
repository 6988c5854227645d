/*
 * Tests the preset manager's sound clipboard and its randomiser. One test copies a slot's sound
 * and pastes it into other slots, one pastes from an empty clipboard, and one randomises a slot by
 * a bounded amount. Local helpers read and write parameters in plain units through the processor's
 * parameter state and gather one slot's values in parameter-table order. They also reset the
 * manager's change flags and wrap its sample hook so a test can see what sample data a paste
 * passes on. Each test builds its own processor, while the hook's record is one static vector that
 * every wrap clears.
 */
#include "engine/PluginProcessor.h"
#include "engine/ParameterTable.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
// Names used to find a slot's sample in the state tree: a "Sample" child under "Samples", matched
// by its voiceIndex property.
const juce::Identifier samplesType ("Samples");
const juce::Identifier voiceIndexProperty ("voiceIndex");
const juce::Identifier dataProperty ("data");

// Builds a 64-frame, two-channel, 16-bit WAV at 44100 Hz in memory, with a sine on the left
// channel and a cosine on the right.
juce::MemoryBlock makeStereoWav()
{
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, std::sin ((float) i * 0.3f) * 0.5f);
        buffer.setSample (1, i, std::cos ((float) i * 0.2f) * 0.25f);
    }

    juce::MemoryBlock bytes;
    {
        // The stream is passed to the writer as a raw pointer. The inner scope destroys the writer
        // before the bytes are returned, so the WAV is finished and flushed into them by then.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream, 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return bytes;
}

// EXPECT_NE names the missing key in the test output when a slot and key match no parameter.
juce::RangedAudioParameter& parameter (TamborixV2AudioProcessor& processor, int slot, const juce::String& key)
{
    auto* p = processor.apvts.getParameter (tamborix::parameterId (slot, key));
    EXPECT_NE (p, nullptr) << key;
    return *p;
}

// Converts the parameter's normalised 0..1 value back to its plain range, so an output bus reads
// as 5.0 rather than as a fraction.
float plain (TamborixV2AudioProcessor& processor, int slot, const juce::String& key)
{
    auto& p = parameter (processor, slot, key);
    return p.convertFrom0to1 (p.getValue());
}

void setPlain (TamborixV2AudioProcessor& processor, int slot, const juce::String& key, float value)
{
    auto& p = parameter (processor, slot, key);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Values follow the order of tamborix::parameterSpecs(), which is why the tests index specs and
// values with the same i.
std::vector<float> slotValues (TamborixV2AudioProcessor& processor, int slot)
{
    std::vector<float> values;
    for (const auto& info : tamborix::parameterSpecs())
        values.push_back (plain (processor, slot, info.key));
    return values;
}

// Clears the manager's overall flag and the per-slot soundDirty flags, so a test sees only the
// marks set by the step that follows.
void clearChangeFlags (PresetManager& manager)
{
    manager.isDirty = false;
    for (auto& flag : manager.soundDirty)
        flag = false;
}

// An invalid tree means the slot has no sample in the state, including when the "Samples" section
// itself is absent.
juce::ValueTree sampleNode (TamborixV2AudioProcessor& processor, int slot)
{
    return processor.apvts.state.getChildWithName (samplesType).getChildWithProperty (voiceIndexProperty, slot);
}

struct SampleCall
{
    int slot;
    juce::MemoryBlock data;
};

/** Records what reaches the sample hook, then passes it on to the processor as before. */
std::vector<SampleCall>& recordSampleHook (PresetManager& manager)
{
    // A single static vector serves every call. Each wrap clears it, and the reference it returns
    // stays valid after the function ends.
    static std::vector<SampleCall> calls;
    calls.clear();
    // The previous hook is captured by value and still called, so data passing through the wrapper
    // reaches the processor as before.
    auto original = manager.onSampleData;
    manager.onSampleData = [original] (int slot, const juce::MemoryBlock& data)
    {
        calls.push_back ({ slot, data });
        if (original)
            original (slot, data);
    };
    return calls;
}

/** Plain values survive paste through the parameters' normalised float range; a grid value comes
    back exactly, the unstepped oscPitch within float rounding. */
void expectSameSound (const std::vector<float>& expected, const std::vector<float>& actual)
{
    // The tolerance scales with each parameter's plain span: a span of 100 allows 0.001.
    const auto& specs = tamborix::parameterSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-5f * (specs[i].maxValue - specs[i].minValue)) << specs[i].key;
}
} // namespace

TEST (SoundClipboard, SlotWithSamplePastesWholeSoundIntoOtherSlotsAndLeavesTheirIdentity)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    const auto wav = makeStereoWav();
    // Slot 2 is the source and must stay unchanged. Slots 7 and 9 receive pastes.
    constexpr int source = 2, target = 7, second = 9;

    // A sound unlike the target's in every value, output bus, choke group and waveform included.
    const auto& specs = tamborix::parameterSpecs();
    // Spreads normalised values over 0.05..0.95 using (i*11)%37. For example, i = 4 gives 44 % 37
    // = 7, so 0.05 + 0.9*7/37 ≈ 0.22.
    for (size_t i = 0; i < specs.size(); ++i)
        parameter (processor, source, specs[i].key).setValueNotifyingHost (0.05f + 0.9f * (float) ((i * 11) % 37) / 37.0f);
    // The stepped routing and waveform parameters are then pinned to exact plain values, which the
    // paste checks with EXPECT_EQ.
    setPlain (processor, source, "outputBus", 5.0f);
    setPlain (processor, source, "chokeGroup", 2.0f);
    setPlain (processor, source, "oscWaveform", 3.0f);

    // Puts a sample for the source slot straight into the state tree. The target has none, which
    // is asserted next, so the paste has to create it.
    auto samples = processor.apvts.state.getOrCreateChildWithName (samplesType, nullptr);
    juce::ValueTree sample ("Sample");
    sample.setProperty (voiceIndexProperty, source, nullptr);
    sample.setProperty (dataProperty, wav, nullptr);
    samples.appendChild (sample, nullptr);
    ASSERT_FALSE (sampleNode (processor, target).isValid());

    // The target's name, mute, solo and note map count as slot identity and must survive the
    // paste.
    processor.sounds[target].name = "Mine";
    processor.sounds[target].muted = true;
    processor.sounds[target].soloed = true;
    processor.midiMapping[0] = target;
    processor.midiMapping[target] = 0;
    // Copies the twelve note map entries into plain ints for comparison after pasting.
    std::array<int, 12> noteMap {};
    for (size_t k = 0; k < noteMap.size(); ++k)
        noteMap[k] = processor.midiMapping[k];

    const auto sourceSound = slotValues (processor, source);
    const auto targetBefore = slotValues (processor, target);
    // Every value must differ before the paste, or an unchanged target could pass the copy checks.
    for (size_t i = 0; i < specs.size(); ++i)
        ASSERT_NE (sourceSound[i], targetBefore[i]) << specs[i].key;

    manager.copySound (source);
    EXPECT_EQ (manager.clipboardValues.size(), specs.size());
    // Flags are cleared after copying, so every mark checked later comes from the paste alone.
    clearChangeFlags (manager);
    // Wrapped after the copy, so only the paste's calls to the sample hook are recorded.
    auto& hookCalls = recordSampleHook (manager);

    manager.pasteSound (target);

    expectSameSound (sourceSound, slotValues (processor, target));
    EXPECT_EQ (plain (processor, target, "outputBus"), 5.0f);
    EXPECT_EQ (plain (processor, target, "chokeGroup"), 2.0f);
    EXPECT_EQ (plain (processor, target, "oscWaveform"), 3.0f);
    // Compared exactly, because a paste must not write anything back into the source slot.
    EXPECT_EQ (slotValues (processor, source), sourceSound);

    // The target's node must hold the source WAV's bytes, and the hook must have received exactly
    // one call, for the target slot, with those bytes.
    const auto* pasted = sampleNode (processor, target)[dataProperty].getBinaryData();
    ASSERT_NE (pasted, nullptr);
    EXPECT_EQ (*pasted, wav);
    ASSERT_EQ (hookCalls.size(), 1u);
    EXPECT_EQ (hookCalls[0].slot, target);
    EXPECT_EQ (hookCalls[0].data, wav);

    EXPECT_EQ (processor.sounds[target].name, "Mine");
    EXPECT_TRUE (processor.sounds[target].muted.load());
    EXPECT_TRUE (processor.sounds[target].soloed.load());
    for (size_t k = 0; k < noteMap.size(); ++k)
        EXPECT_EQ (processor.midiMapping[k].load(), noteMap[k]) << "note " << k;

    // Only the target's soundDirty flag may be set. For example, slot 2, the source, stays false.
    EXPECT_TRUE (manager.isDirty);
    for (int s = 0; s < 12; ++s)
        EXPECT_EQ (manager.soundDirty[s].load(), s == target) << "slot " << s;

    // The clipboard is not used up, and a state without any sample gets its "Samples" back.
    processor.apvts.state.removeChild (processor.apvts.state.getChildWithName (samplesType), nullptr);
    // The whole "Samples" section was just removed, so this second paste must recreate it from the
    // clipboard, which the first paste did not use up.
    hookCalls.clear();
    manager.pasteSound (second);

    expectSameSound (sourceSound, slotValues (processor, second));
    const auto* again = sampleNode (processor, second)[dataProperty].getBinaryData();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (*again, wav);
    ASSERT_EQ (hookCalls.size(), 1u);
    EXPECT_EQ (hookCalls[0].slot, second);

    // A sound without a sample leaves the target's own sample in place. Slot 0 comes from the
    // default kit, which lacks velAttack: that value must still travel.
    ASSERT_FALSE (sampleNode (processor, 0).isValid());
    // Slot 0 has no sample, so clipboardHasSample is false after copying it.
    manager.copySound (0);
    EXPECT_FALSE (manager.clipboardHasSample);
    hookCalls.clear();
    manager.pasteSound (second);

    // Slot 9 keeps the WAV pasted earlier, and the hook is not called because no sample data
    // travels.
    expectSameSound (slotValues (processor, 0), slotValues (processor, second));
    ASSERT_NE (sampleNode (processor, second)[dataProperty].getBinaryData(), nullptr);
    EXPECT_EQ (*sampleNode (processor, second)[dataProperty].getBinaryData(), wav);
    EXPECT_TRUE (hookCalls.empty());
}

TEST (SoundClipboard, EmptyClipboardPastesNothingAndMarksNothing)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    // Snapshots the whole state as XML. Afterwards it must be equivalent, with attributes in the
    // same order.
    const auto before = processor.apvts.copyState().createXml();
    clearChangeFlags (manager);
    auto& hookCalls = recordSampleHook (manager);

    manager.pasteSound (4);

    EXPECT_TRUE (processor.apvts.copyState().createXml()->isEquivalentTo (before.get(), false));
    EXPECT_FALSE (manager.isDirty);
    for (auto& flag : manager.soundDirty)
        EXPECT_FALSE (flag);
    EXPECT_TRUE (hookCalls.empty());
}

TEST (Evolve, PressesStayWithinTheAmountAndNeverTouchRoutingLevelPanOrWaveform)
{
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    constexpr int slot = 4;
    // amount is a distance on the normalised 0..1 scale, not in plain units.
    constexpr float amount = 0.03f;
    // Parameters that randomiseSound must leave exactly as they were.
    const juce::StringArray kept { "outputBus", "chokeGroup", "pan", "masterVol", "oscWaveform" };

    // Values at both ends of their range must stay inside it.
    parameter (processor, slot, "filterCutoff").setValueNotifyingHost (1.0f);
    // Sets extreme values: filterCutoff and filterType at the top of their range, noiseAttack at
    // the bottom.
    parameter (processor, slot, "noiseAttack").setValueNotifyingHost (0.0f);
    parameter (processor, slot, "filterType").setValueNotifyingHost (1.0f);
    parameter (processor, slot, "pan").setValueNotifyingHost (0.9f);
    // Flushes the changes above into the tree before the flags are cleared, so the final checks
    // see only the marks from the presses.
    processor.apvts.copyState();
    clearChangeFlags (manager);

    // Slot 3's values, which no press on slot 4 may change.
    const auto neighbours = slotValues (processor, slot - 1);
    int moved = 0;

    for (int press = 0; press < 50; ++press)
    {
        // Normalised values are read before each press because the amount bound applies on the
        // 0..1 scale.
        std::vector<float> normalisedBefore;
        for (const auto& info : tamborix::parameterSpecs())
            normalisedBefore.push_back (parameter (processor, slot, info.key).getValue());
        const auto before = slotValues (processor, slot);

        manager.randomiseSound (slot, amount);

        const auto after = slotValues (processor, slot);
        const auto& specs = tamborix::parameterSpecs();
        for (size_t i = 0; i < specs.size(); ++i)
        {
            if (kept.contains (specs[i].key))
            {
                EXPECT_EQ (after[i], before[i]) << specs[i].key;
                continue;
            }

            // The new value snaps to the parameter's grid, so it may lie one step beyond the
            // amount; the unstepped oscPitch gets float rounding instead.
            const auto& range = parameter (processor, slot, specs[i].key).getNormalisableRange();
            // The window is amount either side in normalised terms, clamped to 0..1 and then
            // converted to plain units. For example, a normalised 1.0 gives 0.97..1.0.
            const auto lowest = range.convertFrom0to1 (juce::jmax (0.0f, normalisedBefore[i] - amount));
            const auto highest = range.convertFrom0to1 (juce::jmin (1.0f, normalisedBefore[i] + amount));
            // One grid step for stepped parameters, otherwise 1e-5 of the plain span.
            const auto tolerance = range.interval > 0.0f ? range.interval : 1.0e-5f * (range.end - range.start);

            EXPECT_GE (after[i], lowest - tolerance) << specs[i].key << " press " << press;
            EXPECT_LE (after[i], highest + tolerance) << specs[i].key << " press " << press;
            EXPECT_GE (after[i], range.start) << specs[i].key;
            EXPECT_LE (after[i], range.end) << specs[i].key;

            if (after[i] != before[i])
                ++moved;
        }
    }

    // Over 50 presses, more than 500 value changes are required, which is more than ten moved
    // parameters per press on average.
    EXPECT_GT (moved, 50 * 10);
    EXPECT_EQ (slotValues (processor, slot - 1), neighbours);

    // The tree learns the new values at the parameter state's next flush, and that marks the slot.
    processor.apvts.copyState();
    // The flush above writes the randomised values into the tree. Only then are isDirty and slot
    // 4's flag set, while slot 3 stays clean.
    EXPECT_TRUE (manager.isDirty);
    EXPECT_TRUE (manager.soundDirty[slot]);
    EXPECT_FALSE (manager.soundDirty[slot - 1]);
}
