/*
 * Adds a PARAM node to the tree for each ranged parameter whose paramID the tree lacks. It first
 * gathers the ids of the tree's PARAM nodes, then appends the missing ids in plain character
 * order.
 */
#include "ParameterNodes.h"

namespace tamborix
{
void addMissingParameterNodes (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id");

    juce::StringArray present;
    for (const auto& child : tree)
        if (child.hasType (paramType))
            present.add (child.getProperty (idProperty).toString());

    juce::StringArray missing;
    // Only a RangedAudioParameter has a paramID; any other parameter is passed over.
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! present.contains (ranged->paramID))
                missing.add (ranged->paramID);

    // The parameter state keeps its parameters in a map ordered by plain character comparison.
    std::sort (missing.begin(), missing.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    // Each new node holds only an id; nodes already in the tree are left untouched.
    for (const auto& id : missing)
    {
        juce::ValueTree node (paramType);
        node.setProperty (idProperty, id, nullptr);
        tree.appendChild (node, nullptr);
    }
}
} // namespace tamborix
