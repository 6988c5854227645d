#include "PresetManager.h"
#include "engine/ParameterTable.h"
#include "state/StateTree.h"
#include "state/SafeXml.h"
#include "state/SampleTotal.h"

#include <array>
#include <cmath>

namespace
{
using namespace tamborix::tree;

/** Evolve leaves what places a sound in the mix (routing, choke, level, pan) and its waveform
    choice alone: those are decisions, not timbre. */
bool isKeptByEvolve (const juce::String& key)
{
    static const std::array<const char*, 5> kept { "outputBus", "chokeGroup", "pan", "masterVol", "oscWaveform" };

    for (auto* k : kept)
        if (key == k)
            return true;

    return false;
}
} // namespace

void PresetManager::copySound (int soundIndex)
{
    if (! isSlotIndex (soundIndex))
        return;

    clipboardValues.clear();

    const auto prefix = tamborix::soundParamPrefix (soundIndex);
    const auto copy = apvts.copyState();

    for (const auto& child : copy)
    {
        if (! child.hasProperty (idProperty) || ! child.hasProperty (valueProperty))
            continue;

        const auto id = child[idProperty].toString();
        const auto value = (float) (double) child[valueProperty];

        // A value that is not a number would reach the parameter as NaN on paste; such a key takes
        // the parameter's own value below.
        if (id.startsWith (prefix) && tamborix::isFiniteFloat ((double) child[valueProperty]))
            clipboardValues[id.substring (prefix.length())] = value;
    }

    // A kit without some key (most factory kits lack velAttack) leaves the parameter state with a
    // node that has an id but no value until that parameter next moves. The slot still sounds
    // with the parameter's value, so that value is what gets copied.
    for (const auto& info : tamborix::parameterSpecs())
        if (clipboardValues.count (info.key) == 0)
            if (auto* parameter = apvts.getParameter (prefix + info.key))
                clipboardValues[info.key] = parameter->convertFrom0to1 (parameter->getValue());

    clipboardHasSample = false;
    clipboardSample.reset();

    if (const auto* data = findSampleNode (copy, soundIndex).getProperty (dataProperty).getBinaryData())
    {
        clipboardSample = *data;
        clipboardHasSample = true;
    }
}

bool PresetManager::pasteSound (int soundIndex)
{
    if (clipboardValues.empty() || ! isSlotIndex (soundIndex))
        return false;

    // Checked before anything is written: a paste is the whole sound or nothing.
    if (clipboardHasSample && ! tamborix::sampleDataCanEnterState (apvts.state, soundIndex, clipboardSample, sampleTotalLimit))
        return false;

    const auto prefix = tamborix::soundParamPrefix (soundIndex);
    auto state = apvts.state;

    // Written into the tree, not the parameters: the parameter state passes each changed value on
    // to its parameter, which tells the host and the knobs.
    for (const auto& [key, value] : clipboardValues)
    {
        const auto id = prefix + key;

        if (apvts.getParameter (id) == nullptr)
            continue;

        auto node = state.getChildWithProperty (idProperty, id);

        if (node.isValid())
            node.setProperty (valueProperty, (double) value, nullptr);
    }

    if (! clipboardHasSample)
        return true;

    auto sample = sampleNodeFor (state, soundIndex);
    sample.setProperty (dataProperty, juce::var (clipboardSample), nullptr);

    if (onSampleData)
        onSampleData (soundIndex, clipboardSample);

    return true;
}

void PresetManager::randomiseSound (int soundIndex, float amount)
{
    if (! isSlotIndex (soundIndex) || ! std::isfinite (amount))
        return;

    const auto prefix = tamborix::soundParamPrefix (soundIndex);
    juce::Random random;

    // The ids are gathered first: a parameter change may reach listeners that edit the tree.
    juce::StringArray ids;
    for (const auto& child : apvts.state)
        if (child.hasProperty (idProperty))
            ids.add (child[idProperty].toString());

    for (const auto& id : ids)
    {
        if (! id.startsWith (prefix) || isKeptByEvolve (id.substring (prefix.length())))
            continue;

        auto* parameter = apvts.getParameter (id);

        if (parameter == nullptr)
            continue;

        const auto step = (2.0f * random.nextFloat() - 1.0f) * amount;
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->getValue() + step));
    }
}
