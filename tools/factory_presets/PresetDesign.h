#pragma once

#include "engine/ParameterTable.h"

#include <array>
#include <vector>

/** The factory presets as the generator designs them: plain values per slot, the layout each
    document is written in, and the kick samples. Nothing here touches files. */
namespace presetgen
{
/** One slot's 37 values in creation order (tamborix::parameterSpecs()), starting at the
    parameters' defaults. Values are snapped to the parameters' grids when a document is written. */
struct Voice
{
    Voice();

    Voice& set (const char* key, double value);
    double get (const char* key) const;

    std::array<double, tamborix::numParamsPerSound> values {};
};

using KitVoices = std::array<Voice, tamborix::numSounds>;

/** JUCE's default XML text, or the second form a few kits were saved in (single-quoted
    declaration, LF line ends, " />", no final line break). */
enum class TextForm { juce, other };

/** Which of the two trailing children comes first. */
enum class TrailingOrder { mappingThenMetadata, metadataThenMapping };

struct KitDocument
{
    juce::String fileName;          // stored file name, "Default__Zevedi.xml"
    KitVoices voices;
    bool withVelAttack = false;     // 444 values instead of 432
    bool withEditorSize = false;    // root attributes editorWidth 1036, editorHeight 600
    TrailingOrder order = TrailingOrder::mappingThenMetadata;
    TextForm form = TextForm::juce;
};

struct SoundDocument
{
    juce::String fileName;          // stored file name, "Kicks__Kick 01.xml"
    juce::String storedName;        // the root's "name"
    Voice voice;
    bool withVelAttack = true;      // 37 values instead of 36
    juce::MemoryBlock sample;       // WAV bytes, empty when the sound has none
};

std::vector<KitDocument> designKits();
std::vector<SoundDocument> designSounds();

/** A synthesised kick as a stereo 16-bit WAV of exactly the given frame count. */
struct KickRecipe
{
    double sampleRate;
    int frames;
    double startHz, endHz;      // pitch sweep from startHz down towards endHz
    double sweepSeconds;        // time constant of the sweep
    double decaySeconds;        // time constant of the body
    double click;               // level of the noise click at the attack
    double drive;               // saturation, 1 = gentle
};

juce::MemoryBlock synthesiseKick (const KickRecipe& recipe);

/** Snaps plain values onto the grid the processor's parameters hold them on, so loading a
    document changes nothing that the parameter state would write back. */
class ParameterGrid
{
public:
    ParameterGrid();
    ~ParameterGrid();

    /** The value the parameter at index specIndex of parameterSpecs() settles on for value (clamped,
        rounded to its step). */
    float snap (size_t specIndex, double value) const;

    /** The parameter's own default as the parameter state holds it. */
    float defaultValue (size_t specIndex) const;

private:
    struct Host;
    std::unique_ptr<Host> host;
};

/** The document's bytes in its text form. */
juce::MemoryBlock writeKitDocument (const KitDocument& kit, const ParameterGrid& grid);
juce::MemoryBlock writeSoundDocument (const SoundDocument& sound, const ParameterGrid& grid);
} // namespace presetgen
