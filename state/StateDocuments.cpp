#include "SafeXml.h"
#include "SampleDecoding.h"
#include "FileAccess.h"
#include "state/StateTree.h"
#include "engine/ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

// What a document goes through before it becomes the parameter state, and what a document must
// be before it is written: every state the program accepts must come back from its own save.

namespace tamborix
{
namespace
{
/** The child of root named exactly name (XML names are case-sensitive, and so are the ValueTree
    lookups every reader makes; XmlElement::getChildByName is not). */
juce::XmlElement* firstChildNamed (const juce::XmlElement& root, const juce::Identifier& name)
{
    for (auto* child : root.getChildIterator())
        if (child->getTagName() == name.toString())
            return child;

    return nullptr;
}

/** The slot a child of "Samples" stands for, as tree::slotOfSampleNode reads it once the document
    is a ValueTree, or -1. */
int slotOfSampleElement (const juce::XmlElement& sample)
{
    if (! sample.hasAttribute (tree::voiceIndexProperty))
        return -1;

    return tree::slotOfSampleNode (sample.getTagName(), sample.getStringAttribute (tree::voiceIndexProperty));
}

/** Whether the node holds bytes once the document is a ValueTree: a "base64:data" that announces
    at least one byte (the reader keeps only those JUCE decodes to what they announce). */
bool holdsSampleData (const juce::XmlElement& sample)
{
    const auto data = sample.getStringAttribute ("base64:data");
    return data.containsChar ('.') && data.upToFirstOccurrenceOf (".", false, false).getLargeIntValue() > 0;
}

/** Leaves in "Samples" only the nodes that the state's readers take (see tree::findSampleNode):
    one per slot, the last that holds data, else the last of the slot. Everything else in it goes,
    whatever its name. */
void keepOneSamplePerSlot (juce::XmlElement& samples)
{
    std::vector<juce::XmlElement*> taken ((size_t) numSounds, nullptr);

    for (auto* sample : samples.getChildIterator())
    {
        const auto slot = slotOfSampleElement (*sample);

        if (slot >= 0 && (taken[(size_t) slot] == nullptr
                          || tree::takesSlotFrom (holdsSampleData (*sample), holdsSampleData (*taken[(size_t) slot]))))
            taken[(size_t) slot] = sample;
    }

    std::vector<juce::XmlElement*> dropped;

    for (auto* sample : samples.getChildIterator())
        if (std::find (taken.begin(), taken.end(), sample) == taken.end())
            dropped.push_back (sample);

    for (auto* sample : dropped)
        samples.removeChildElement (sample, true);
}

/** Every parameter ID, the IDs the parameter state binds to a child of the root. */
const std::set<juce::String>& parameterIds()
{
    static const auto ids = [] {
        std::set<juce::String> all;

        for (int slot = 0; slot < numSounds; ++slot)
            for (const auto& info : parameterSpecs())
                all.insert (parameterId (slot, info.key));

        return all;
    }();

    return ids;
}

bool standsForParameter (const juce::XmlElement& child)
{
    return child.hasAttribute (tree::idProperty) && parameterIds().count (child.getStringAttribute (tree::idProperty)) > 0;
}

bool isReplacedOnSave (const juce::XmlElement& child)
{
    return child.getTagName() == tree::midiMappingType.toString() || child.getTagName() == tree::soundMetadataType.toString();
}

struct Footprint
{
    juce::int64 elements = 0, attributes = 0, bytes = 0;
    int depth = 0;

    bool withinReadLimits() const
    {
        return elements <= maxElementCount && attributes <= maxAttributeCount && depth <= maxNestingDepth
               && bytes <= maxStateDocumentBytes;
    }
};

void measure (const juce::XmlElement& element, int depth, Footprint& footprint)
{
    if (element.isTextElement())
        return;

    ++footprint.elements;
    footprint.attributes += element.getNumAttributes();
    footprint.depth = juce::jmax (footprint.depth, depth);

    for (auto* child : element.getChildIterator())
        measure (*child, depth + 1, footprint);
}

/** The most bytes JUCE's writer takes for text: a character that is not plain ASCII becomes a
    reference ("&#1114111;" at most), and so do the few ASCII characters it escapes. Read from the
    bytes, as a bound: writing the text out to count it takes many times longer. */
juce::int64 escapedSizeBound (const juce::String& text)
{
    juce::int64 size = 0;

    for (auto* p = reinterpret_cast<const juce::uint8*> (text.toRawUTF8()); *p != 0; ++p)
    {
        if (*p >= 0xc0)
            size += 10;
        else if (*p < 0x80)
            size += (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ? 1 : 6;
    }

    return size;
}

/** The most bytes element and everything below it take in a kit file (the larger of the two ways
    a state is written: line breaks, indentation and attributes wrapped onto lines of their own).
    Left out is the data of the samples the slots play, the "Sample" children of slotSamples (the
    root's "Samples"): the sample budget of a whole state (maxStateSampleBytes) covers that. */
juce::int64 writtenSizeBound (const juce::XmlElement& element, int depth, const juce::XmlElement* slotSamples,
                              bool isSlotSample = false)
{
    if (element.isTextElement())
        return 0;

    const auto indent = 2 * (juce::int64) depth;
    const auto tag = (juce::int64) element.getTagName().getNumBytesAsUTF8();
    auto size = 2 * (indent + tag + 5);  // start and end tags, each on a line of its own

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        size += indent + tag + 8 + (juce::int64) name.getNumBytesAsUTF8();

        if (! (isSlotSample && name == "base64:data"))
            size += escapedSizeBound (element.getAttributeValue (i));
    }

    for (auto* child : element.getChildIterator())
        size += writtenSizeBound (*child, depth + 1, slotSamples,
                                  &element == slotSamples && slotOfSampleElement (*child) >= 0);

    return size;
}

/** The most a save of root, once it is the parameter state, can hold: root without the sections
    every save writes afresh, plus those sections, the parameters the parameter state adds with
    their values, the root's editor size and "type", a sample in every slot up to the state's
    sample budget, and room for slot names typed later. */
Footprint saveFootprint (juce::XmlElement& root)
{
    Footprint most;
    most.elements = 1;
    most.attributes = root.getNumAttributes();
    most.depth = 3;

    for (auto* name : { "editorWidth", "editorHeight", "type" })
        if (! root.hasAttribute (name))
            ++most.attributes;

    int parametersPresent = 0;

    for (auto* child : root.getChildIterator())
    {
        if (isReplacedOnSave (*child))
            continue;

        measure (*child, 2, most);

        if (standsForParameter (*child))
        {
            ++parametersPresent;

            if (! child->hasAttribute (tree::valueProperty))
                ++most.attributes;
        }
    }

    const auto parametersAdded = numParameters - parametersPresent;
    most.elements += parametersAdded + 1 + (1 + numSounds) + (1 + numSounds);
    most.attributes += 2 * parametersAdded + numSounds + 4 * numSounds + 3 * numSounds;

    constexpr juce::int64 namesAndNewNodes = (juce::int64) 64 * 1024 * 1024;
    constexpr juce::int64 sampleText = sampleTextBytes (maxStateSampleBytes);
    most.bytes = 64 + writtenSizeBound (root, 0, firstChildNamed (root, tree::samplesType)) + sampleText + namesAndNewNodes;
    return most;
}

void keepOnlyAttributes (juce::XmlElement& element, std::initializer_list<const char*> names)
{
    for (int i = element.getNumAttributes(); --i >= 0;)
    {
        const auto name = element.getAttributeName (i);

        if (std::none_of (names.begin(), names.end(), [&] (const char* kept) { return name == kept; }))
            element.removeAttribute (name);
    }
}

void removeChildrenWhere (juce::XmlElement& parent, const std::function<bool (const juce::XmlElement&)>& shouldGo)
{
    std::vector<juce::XmlElement*> dropped;

    for (auto* child : parent.getChildIterator())
        if (shouldGo (*child))
            dropped.push_back (child);

    for (auto* child : dropped)
        parent.removeChildElement (child, true);
}

/** Whether check holds for element and every element below it. */
bool allAttributesPass (const juce::XmlElement& element, const std::function<bool (const juce::XmlElement&)>& check)
{
    if (! check (element))
        return false;

    for (auto* child : element.getChildIterator())
        if (! allAttributesPass (*child, check))
            return false;

    return true;
}

bool attributesReadBack (const juce::XmlElement& element)
{
    juce::StringArray properties;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto property = name.startsWith ("base64:") ? name.substring (7) : name;

        if (property.isEmpty() || properties.contains (property))
            return false;

        if (name.startsWith ("base64:") && ! isSafeBase64Value (element.getAttributeValue (i)))
            return false;

        properties.add (property);
    }

    return true;
}
} // namespace

bool isFiniteFloat (double value)
{
    return std::isfinite (value) && std::abs (value) <= (double) std::numeric_limits<float>::max();
}

void keepOneOfEachSection (juce::XmlElement& root)
{
    static const juce::StringArray sections { tree::samplesType.toString(), tree::midiMappingType.toString(),
                                              tree::soundMetadataType.toString() };
    juce::StringArray sectionsSeen, idsSeen;
    std::vector<juce::XmlElement*> dropped;

    for (auto* child : root.getChildIterator())
    {
        const auto tag = child->getTagName();

        // The parameter state takes the first child of an "id", whatever its element name.
        if (child->hasAttribute (tree::idProperty))
        {
            const auto id = child->getStringAttribute (tree::idProperty);

            if (idsSeen.contains (id))
            {
                dropped.push_back (child);
                continue;
            }

            idsSeen.add (id);
        }

        // The first section of its exact name is read; a later one, or one whose name differs
        // only in case (which JUCE's XmlElement lookups would take for it), is not.
        if (const auto section = sections.indexOf (tag, true); section >= 0)
        {
            if (sections[section] != tag || sectionsSeen.contains (tag))
            {
                dropped.push_back (child);
                continue;
            }

            sectionsSeen.add (tag);
        }
    }

    for (auto* child : dropped)
        root.removeChildElement (child, true);

    if (auto* samples = firstChildNamed (root, tree::samplesType))
        keepOneSamplePerSlot (*samples);
}

bool prepareParameterState (juce::XmlElement& root)
{
    keepOneOfEachSection (root);
    removeNonFiniteParameterValues (root);
    return keepSaveable (root);
}

void removeNonFiniteParameterValues (juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
        if (child->hasAttribute (tree::valueProperty) && ! isFiniteFloat (child->getStringAttribute (tree::valueProperty).getDoubleValue()))
            child->removeAttribute (tree::valueProperty);
}

bool keepSaveable (juce::XmlElement& root)
{
    if (saveFootprint (root).withinReadLimits())
        return true;

    dropUnreadContent (root);
    return saveFootprint (root).withinReadLimits();
}

void dropUnreadContent (juce::XmlElement& root)
{
    keepOnlyAttributes (root, { "editorWidth", "editorHeight", "type" });
    auto* samples = firstChildNamed (root, tree::samplesType);

    removeChildrenWhere (root, [&] (const juce::XmlElement& child) {
        return ! standsForParameter (child) && &child != samples && ! isReplacedOnSave (child);
    });

    for (auto* child : root.getChildIterator())
    {
        if (standsForParameter (*child))
        {
            keepOnlyAttributes (*child, { "id", "value" });
            child->deleteAllChildElements();
        }
    }

    if (samples != nullptr)
    {
        samples->removeAllAttributes();
        keepOneSamplePerSlot (*samples);

        for (auto* sample : samples->getChildIterator())
        {
            keepOnlyAttributes (*sample, { "voiceIndex", "base64:data", "data" });
            sample->deleteAllChildElements();
        }
    }
}

bool isReadableBack (const juce::XmlElement& document)
{
    Footprint footprint;
    measure (document, 1, footprint);
    return footprint.withinReadLimits() && allAttributesPass (document, attributesReadBack);
}

bool writeReadableDocument (const juce::XmlElement& document, const juce::File& file)
{
    return isReadableBack (document) && replaceFileWith (file, [&] (juce::OutputStream& out)
    {
        document.writeTo (out, {});
        return out.getPosition() <= maxStateDocumentBytes;
    });
}
} // namespace tamborix
