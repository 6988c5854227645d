#include "PresetManager.h"
#include "PresetPaths.h"
#include "FactoryPresetTable.h"
#include "SafeXml.h"
#include "FileAccess.h"
#include "SampleTotal.h"
#include "state/StateTree.h"
#include "engine/ParameterTable.h"

#include <algorithm>
#include <array>
#include <optional>

namespace
{
using namespace tamborix::tree;


/** The text of the embedded document stored under this file name; empty when there is none. */
juce::String readFactoryDocument (const juce::String& storedFileName)
{
    namespace factory = tamborix::factory_table;

    for (int i = 0; i < factory::size(); ++i)
        if (storedFileName == factory::storedName (i))
            return factory::documentText (i);

    return {};
}

/** A user path is looked for in the folder its prefix names first, then in the other one, then
    (older layout) directly in the presets folder. */
juce::File findUserPresetFile (const juce::String& path)
{
    const auto components = tamborix::splitRelativePresetName (tamborix::removeKitsOrSoundsPrefix (path));

    if (components.isEmpty())
        return {};

    const auto kits = PresetManager::getKitsFolder();
    const auto sounds = PresetManager::getSoundsFolder();
    const auto soundsFirst = path.startsWith ("Sounds/");
    const std::array<juce::File, 3> candidates { soundsFirst ? sounds : kits, soundsFirst ? kits : sounds,
                                                 PresetManager::getPresetsFolder() };

    for (const auto& folder : candidates)
    {
        const auto file = tamborix::presetFileInside (folder, components);

        // Only what can be read counts: a pipe or a folder of that name must not hide a file in
        // the next folder.
        if (tamborix::isRegularFile (file))
            return file;
    }

    return {};
}

std::unique_ptr<juce::XmlElement> findPresetDocument (const juce::String& path)
{
    if (tamborix::isFactoryPresetPath (path))
    {
        const auto text = readFactoryDocument (tamborix::factoryStoredFileName (path));
        return text.isEmpty() ? nullptr : tamborix::parseUntrustedXml (text);
    }

    juce::MemoryBlock bytes;

    if (! tamborix::readRegularFile (findUserPresetFile (path), tamborix::maxDocumentBytes, bytes))
        return nullptr;

    return tamborix::parseUntrustedXml (bytes.getData(), bytes.getSize());
}

bool isSoundDocument (const juce::XmlElement& root)
{
    return root.getTagName() == soundPresetType.toString() || root.getStringAttribute (typeProperty) == "sound";
}

float plainDefaultValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

/** Stores document under this name in the folder of kind ("Kits" or "Sounds") and gives the preset
    path that then names it; nothing when it is refused or cannot be written, and then nothing
    of it is left behind: neither a file nor a folder the save made. The name is user input:
    anything that cannot be placed inside the folder is refused. A factory name ("Kits/Factory/
    Default/Zevedi" after loading that kit, or a typed "Factory/x") is stored as a user preset
    without its "Factory"; since the user never named that file, one already there is kept and
    the save takes a free name beside it, claimed before it is written, so that two instances
    saving at once never take the same one. */
std::optional<juce::String> storePresetDocument (const juce::XmlElement& document, const juce::String& name,
                                                 const juce::File& folder, const juce::String& kind)
{
    const auto rest = tamborix::removeKitsOrSoundsPrefix (name);
    auto components = tamborix::storedPresetComponents (rest);
    const auto isFactoryName = components != tamborix::splitRelativePresetName (rest);
    const auto named = tamborix::presetFileInside (folder, components);

    // A folder in the way of a name the user typed refuses the save; a factory name steps past it.
    if (named.getFullPathName().isEmpty() || (! isFactoryName && named.isDirectory()))
        return std::nullopt;

    tamborix::FoldersForFile folders;

    if (! folders.create (named))
        return std::nullopt;

    if (isFactoryName)
        components = tamborix::reserveFreePresetComponents (folder, components);

    const auto file = tamborix::presetFileInside (folder, components);

    if (! tamborix::writeReadableDocument (document, file))
    {
        if (isFactoryName && file != juce::File())
            file.deleteFile();

        return std::nullopt;
    }

    folders.keep();
    return tamborix::userPresetPath (kind, components);
}
} // namespace

bool PresetManager::loadPreset (const juce::String& path, int targetSound)
{
    isLoading = true;
    auto loaded = false;

    if (const auto xml = findPresetDocument (path))
    {
        if (! isSoundDocument (*xml))
        {
            if (tamborix::prepareParameterState (*xml))
            {
                applyKit (juce::ValueTree::fromXml (*xml), path);
                loaded = true;
            }
        }
        else if (isSlotIndex (targetSound))
        {
            loaded = applySound (juce::ValueTree::fromXml (*xml), targetSound);
        }
    }

    isLoading = false;
    return loaded;
}

void PresetManager::applyKit (juce::ValueTree kit, const juce::String& path)
{
    // The state's type is what every later host state is checked against; a kit with another root
    // must not change it.
    if (! kit.hasType (parametersType))
    {
        juce::ValueTree renamed (parametersType);
        renamed.copyPropertiesAndChildrenFrom (kit, nullptr);
        kit = renamed;
    }

    tamborix::leaveOutSamplesBeyondTotal (kit, sampleTotalLimit, "Kit \"" + path + "\"");

    apvts.state.removeListener (this);
    apvts.replaceState (kit);
    apvts.state.addListener (this);

    currentPresetName = path;

    if (onKitLoaded)
        onKitLoaded (kit);

    if (onKitMetadataLoaded)
        onKitMetadataLoaded (kit);

    clearAllChangeFlags();
}

bool PresetManager::applySound (const juce::ValueTree& sound, int targetSound)
{
    const auto source = sound.getChildWithName (sampleType);
    const auto* sourceBytes = source.isValid() ? source.getProperty (dataProperty).getBinaryData() : nullptr;

    if (sourceBytes != nullptr && ! tamborix::sampleDataCanEnterState (apvts.state, targetSound, *sourceBytes, sampleTotalLimit))
        return false;

    const auto prefix = tamborix::soundParamPrefix (targetSound);

    for (const auto& child : sound)
    {
        if (! child.hasProperty (idProperty) || ! child.hasProperty (valueProperty))
            continue;

        const auto fullId = prefix + child.getProperty (idProperty).toString();
        auto* parameter = apvts.getParameter (fullId);

        if (parameter == nullptr)
            continue;

        // Values that are no finite float give the parameter its default, as in a kit.
        const auto value = (double) child.getProperty (valueProperty);
        const auto plain = tamborix::isFiniteFloat (value) ? (float) value : plainDefaultValue (*parameter);

        auto node = apvts.state.getChildWithProperty (idProperty, fullId);

        if (node.isValid())
            node.setProperty (valueProperty, plain, nullptr);
    }

    auto slotNode = sampleNodeFor (apvts.state, targetSound);

    if (sourceBytes != nullptr)
    {
        const juce::MemoryBlock wavData (*sourceBytes);
        slotNode.setProperty (dataProperty, wavData, nullptr);

        if (onSampleData)
            onSampleData (targetSound, wavData);
    }
    else
    {
        slotNode.removeProperty (dataProperty, nullptr);

        if (onSampleData)
            onSampleData (targetSound, {});
    }

    // The parameters may hold the written values snapped to their steps; bring that write-back
    // forward into the load, so the slot does not turn up changed a moment later.
    apvts.copyState();

    soundDirty[targetSound].store (false);
    return true;
}

bool PresetManager::saveKit (const juce::String& name)
{
    auto copy = apvts.copyState();

    if (onBeforeKitSave)
        onBeforeKitSave (copy);

    const auto xml = copy.createXml();

    if (xml == nullptr)
        return false;

    xml->setAttribute (typeProperty, "kit");
    const auto stored = storePresetDocument (*xml, name, getKitsFolder(), "Kits");

    if (! stored)
        return false;

    currentPresetName = *stored;
    lastSavedPresetPath = *stored;
    clearAllChangeFlags();
    return true;
}

bool PresetManager::saveSound (int soundIndex, const juce::String& name)
{
    juce::ValueTree sound (soundPresetType);
    sound.setProperty (typeProperty, "sound", nullptr);
    sound.setProperty (nameProperty, name, nullptr);

    const auto copy = apvts.copyState();

    if (isSlotIndex (soundIndex))
    {
        const auto prefix = tamborix::soundParamPrefix (soundIndex);

        for (const auto& child : copy)
        {
            const auto id = child.getProperty (idProperty).toString();

            if (! child.hasProperty (idProperty) || ! child.hasProperty (valueProperty) || ! id.startsWith (prefix))
                continue;

            auto param = child.createCopy();
            param.setProperty (idProperty, id.substring (prefix.length()), nullptr);
            sound.appendChild (param, nullptr);
        }

        if (const auto sample = findSampleNode (copy, soundIndex); sample.isValid())
            sound.appendChild (sample.createCopy(), nullptr);
    }

    const auto xml = sound.createXml();
    const auto stored = xml != nullptr ? storePresetDocument (*xml, name, getSoundsFolder(), "Sounds") : std::nullopt;

    if (! stored)
        return false;

    if (isSlotIndex (soundIndex))
        soundDirty[soundIndex].store (false);

    lastSavedPresetPath = *stored;
    return true;
}
