/*
 * Tests that loading a factory kit or a saved state resets every parameter whose node is absent to
 * its default, which these checks expect to be 0 for velAttack, while parameters that do have a
 * node keep their stored value. Each test first moves a parameter off its default so that a kept
 * stale value would show.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

// Kits and states written before a parameter existed lack its node; loading one must reset that
// parameter to its default rather than keep whatever the previous kit or state had.
namespace
{
// Converts a plain-range value such as 0.5 or -0.25 into the parameter's normalised 0..1 range
// before setting it.
void setPlain (TamborixV2AudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The raw value is in plain units, so it compares directly with what setPlain was given.
float plain (TamborixV2AudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace

TEST (MissingParameters, KitWithoutAParameterResetsItToItsDefault)
{
    TamborixV2AudioProcessor processor;
    setPlain (processor, "s01_velAttack", 0.5f);
    // Slot 12 with a negative value checks that the reset reaches the last slot and also values
    // below the default.
    setPlain (processor, "s12_velAttack", -0.25f);
    ASSERT_EQ (plain (processor, "s01_velAttack"), 0.5f);

    // A slot argument of -1 goes with kit loads throughout these tests.
    processor.presetManager.loadPreset ("Kits/Factory/Default/Zevedi", -1);

    EXPECT_EQ (plain (processor, "s01_velAttack"), 0.0f);
    EXPECT_EQ (plain (processor, "s12_velAttack"), 0.0f);
}

TEST (MissingParameters, StateWithoutAParameterResetsItToItsDefault)
{
    TamborixV2AudioProcessor source;
    setPlain (source, "s03_oscPitch", 72.0f);

    juce::MemoryBlock block;
    source.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        // The next sibling is taken before the removal because removeChildElement with true
        // deletes the element.
        auto* next = child->getNextElement();
        if (child->getStringAttribute ("id").endsWith ("_velAttack"))
            xml->removeChildElement (child, true);
        child = next;
    }
    juce::MemoryBlock stripped;
    juce::AudioProcessor::copyXmlToBinary (*xml, stripped);

    TamborixV2AudioProcessor target;
    setPlain (target, "s05_velAttack", 0.75f);
    ASSERT_EQ (plain (target, "s05_velAttack"), 0.75f);
    target.setStateInformation (stripped.getData(), (int) stripped.getSize());

    // s05 was moved to 0.75 only in the target, so a kept value would show here.
    EXPECT_EQ (plain (target, "s05_velAttack"), 0.0f);
    // oscPitch kept its node and must survive the load; EXPECT_FLOAT_EQ tolerates a few ULPs of
    // difference.
    EXPECT_FLOAT_EQ (plain (target, "s03_oscPitch"), 72.0f);
}
