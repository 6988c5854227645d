// Writes the 44 factory presets into a folder (resources/presets/), or with --check compares the
// folder with what it would write. The output depends on nothing but this program's designs, so
// the committed documents can be rebuilt byte for byte.
//
//   tamborix_preset_generator <folder>
//   tamborix_preset_generator --check <folder>

#include "PresetDesign.h"

#include <algorithm>
#include <iostream>

namespace
{
using namespace presetgen;

// One output file: its name within the folder and its exact bytes.
struct Document
{
    juce::String fileName;
    juce::MemoryBlock bytes;
};

// Spaces and dots become underscores, and anything else outside ASCII letters, digits and
// underscore is dropped. So "Default__Zevedi.xml" gives "Default__Zevedi_xml".
juce::String resourceIdentifier (const juce::String& fileName)
{
    return fileName.replaceCharacters (" .", "__")
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

/** The default kit is characterised by how far it strays from the parameters' defaults. */
int valuesAwayFromDefault (const KitVoices& voices, const ParameterGrid& grid)
{
    // Counts, over all voices, the parameters other than velAttack whose snapped value differs
    // from the grid's default.
    int count = 0;
    const auto& specs = tamborix::parameterSpecs();
    for (auto& voice : voices)
        for (size_t i = 0; i < specs.size(); ++i)
            if (juce::String (specs[i].key) != "velAttack" && grid.snap (i, voice.values[i]) != grid.defaultValue (i))
                ++count;
    return count;
}

/** Waveforms are whole numbers to the engine, which truncates: a snapped 3.9999998 would be 3. */
bool waveformsSurviveSnapping (const Voice& voice, const ParameterGrid& grid)
{
    // The spec's index is its pointer's distance from the start of the spec array.
    const auto index = (size_t) (tamborix::findParameterSpec ("oscWaveform") - tamborix::parameterSpecs().data());
    // True when the truncated waveform is the same before and after snapping.
    return (int) grid.snap (index, voice.values[index]) == (int) voice.values[index];
}

bool buildDocuments (std::vector<Document>& documents)
{
    const ParameterGrid grid;
    bool ok = true;

    for (auto& kit : designKits())
    {
        for (auto& voice : kit.voices)
            ok &= waveformsSurviveSnapping (voice, grid);

        // The default kit must differ from the defaults in exactly 224 values. Any other count
        // fails the run, though the kit's document is still added.
        if (kit.fileName == "Default__Zevedi.xml" && valuesAwayFromDefault (kit.voices, grid) != 224)
        {
            std::cerr << "The default kit differs from the defaults in " << valuesAwayFromDefault (kit.voices, grid)
                      << " values, not 224\n";
            ok = false;
        }
        documents.push_back ({ kit.fileName, writeKitDocument (kit, grid) });
    }

    for (auto& sound : designSounds())
    {
        ok &= waveformsSurviveSnapping (sound.voice, grid);
        documents.push_back ({ sound.fileName, writeSoundDocument (sound, grid) });
    }

    // The embedded tables list the documents in ascending code-point order of their identifiers.
    const auto identifierOrder = [] (const Document& a, const Document& b)
    {
        return resourceIdentifier (a.fileName).toStdString() < resourceIdentifier (b.fileName).toStdString();
    };
    // The identifiers are ASCII by construction, so comparing std::string bytes gives code-point
    // order.
    std::sort (documents.begin(), documents.end(), identifierOrder);

    // After sorting, a neighbour that is not strictly smaller has the same identifier, as "A
    // b.xml" and "A.b.xml" would.
    for (size_t i = 1; i < documents.size(); ++i)
        if (! identifierOrder (documents[i - 1], documents[i]))
        {
            std::cerr << "Two documents share the identifier of " << documents[i].fileName << "\n";
            ok = false;
        }

    return ok;
}

int writeAll (const std::vector<Document>& documents, const juce::File& folder)
{
    // An existing folder is kept; the run stops only when the folder cannot be created.
    if (! folder.createDirectory())
        return 1;

    size_t total = 0;
    for (auto& doc : documents)
    {
        // Stops at the first file that cannot be written, leaving the earlier ones in place.
        if (! folder.getChildFile (doc.fileName).replaceWithData (doc.bytes.getData(), doc.bytes.getSize()))
        {
            std::cerr << "Cannot write " << doc.fileName << "\n";
            return 1;
        }
        total += doc.bytes.getSize();
    }

    std::cout << documents.size() << " documents, " << total << " bytes, in " << folder.getFullPathName() << "\n";
    return 0;
}

int checkAll (const std::vector<Document>& documents, const juce::File& folder)
{
    int differences = 0;
    for (auto& doc : documents)
    {
        juce::MemoryBlock existing;
        // A missing file counts as a difference, the same as different bytes.
        if (! folder.getChildFile (doc.fileName).loadFileAsData (existing) || existing != doc.bytes)
        {
            std::cerr << "Differs from the generator's output: " << doc.fileName << "\n";
            ++differences;
        }
    }

    // Only .xml files directly in the folder are counted, so a stray or leftover document is
    // caught even when every expected one matches.
    const auto onDisk = folder.findChildFiles (juce::File::findFiles, false, "*.xml").size();
    if (onDisk != (int) documents.size())
    {
        std::cerr << folder.getFullPathName() << " holds " << onDisk << " documents, not " << documents.size() << "\n";
        ++differences;
    }

    return differences == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // --check is recognised only as the first of exactly two arguments.
    const bool check = argc == 3 && juce::String (argv[1]) == "--check";

    if (argc != 2 && ! check)
    {
        std::cerr << "usage: " << argv[0] << " [--check] <presets folder>\n";
        return 2;
    }

    std::vector<Document> documents;
    // A failed design check stops the run before the folder is touched.
    if (! buildDocuments (documents))
        return 1;

    // The last argument is resolved relative to the working directory.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]));
    return check ? checkAll (documents, folder) : writeAll (documents, folder);
}
