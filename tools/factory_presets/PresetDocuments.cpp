/*
 * Serialises designed kits and single sounds as XML bytes. Each document is first built as a value
 * tree of PARAM nodes whose values pass through the parameter grid. That tree is then turned into
 * XML and written either by JUCE's own writer or by a hand-built writer for the second text form.
 * Kit trees hold every slot's parameters followed by a MIDI mapping and per-slot metadata in the
 * plan's order. Sound trees hold one voice and an optional embedded sample.
 */
#include "PresetDesign.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace presetgen
{
namespace
{
    // Names written into each kit's SoundMetadata, indexed by slot; every kit gets these same
    // twelve whatever its voices are.
    const char* const defaultSoundNames[tamborix::numSounds] = {
        "Kick", "Rim", "Snare", "Clap", "Snare 2", "Tom Low",
        "Hat Closed", "Tom Mid", "Hat Pedal", "Tom High", "Hat Open", "Crash"
    };

    size_t velAttackIndex()
    {
        // Position of velAttack in parameterSpecs(), found once by pointer difference and reused
        // for every document.
        static const auto index = (size_t) (tamborix::findParameterSpec ("velAttack") - tamborix::parameterSpecs().data());
        return index;
    }

    /** The shortest decimal text that reads back as exactly d, laid out the way Python's repr() does
        (fixed notation with at least one decimal, scientific below 1e-4 and from 1e16). */
    juce::String shortestText (double d)
    {
        if (d == 0.0)
            return std::signbit (d) ? "-0.0" : "0.0";

        char buffer[64] {};
        // Tries 1 to 17 significant digits and keeps the first text that strtod reads back as d;
        // if none matches, the 17-digit text stays in buffer. Example: 0.1 already round-trips at
        // one digit as 1e-01.
        for (int precision = 1; precision <= 17; ++precision)
        {
            std::snprintf (buffer, sizeof (buffer), "%.*e", precision - 1, d);
            if (std::strtod (buffer, nullptr) == d)
                break;
        }

        const std::string text (buffer);
        const auto ePos = text.find ('e');
        const auto negative = text[0] == '-';
        std::string digits;
        for (auto c : text.substr (0, ePos))
            if (c >= '0' && c <= '9')
                digits += c;
        const auto exponent = std::atoi (text.c_str() + ePos + 1);
        const std::string sign = negative ? "-" : "";

        // The digits and decimal exponent are laid out by hand from here. Example: 100 gives
        // digits 1 and exponent 2, so three integer digits pad to 100.0; 2.5 gives 25 and exponent
        // 0, so 2.5; 1e-05 stays scientific as 1e-05.
        if (exponent < -4 || exponent >= 16)
        {
            char exponentText[16] {};
            std::snprintf (exponentText, sizeof (exponentText), "e%c%02d", exponent < 0 ? '-' : '+', std::abs (exponent));
            const auto mantissa = digits.size() > 1 ? digits.substr (0, 1) + "." + digits.substr (1) : digits;
            return sign + mantissa + exponentText;
        }

        // Small magnitudes get one zero fewer than the exponent's size after the point: 0.00123
        // has exponent -3, so 0.00 then 123.
        if (exponent < 0)
            return sign + "0." + std::string ((size_t) (-exponent - 1), '0') + digits;

        const auto integerDigits = (size_t) exponent + 1;
        if (digits.size() <= integerDigits)
            return sign + digits + std::string (integerDigits - digits.size(), '0') + ".0";

        return sign + digits.substr (0, integerDigits) + "." + digits.substr (integerDigits);
    }

    /** A value as the document's text form holds it: JUCE writes a double property with its own
        conversion, the other form carries the shortest exact text. */
    juce::var valueProperty (float value, TextForm form)
    {
        // The float is widened to double before either conversion, so the shortest text is that of
        // the widened number: 0.1f is written as 0.10000000149011612.
        return form == TextForm::juce ? juce::var ((double) value) : juce::var (shortestText ((double) value));
    }

    juce::ValueTree paramNode (const juce::String& id, float value, TextForm form)
    {
        juce::ValueTree node ("PARAM");
        node.setProperty ("id", id, nullptr);
        node.setProperty ("value", valueProperty (value, form), nullptr);
        return node;
    }

    /** The kit's "PARAM" nodes: every key but velAttack, ascending by ID, then velAttack of the
        twelve slots when the kit holds it. */
    void appendKitParams (juce::ValueTree& root, const KitDocument& kit, const ParameterGrid& grid)
    {
        std::vector<std::pair<std::string, float>> params;
        const auto& specs = tamborix::parameterSpecs();

        // Every slot's value is snapped through the grid here, so the designs themselves never
        // need to lie on a parameter's step.
        for (int s = 0; s < tamborix::numSounds; ++s)
            for (size_t i = 0; i < specs.size(); ++i)
                if (i != velAttackIndex())
                    params.emplace_back (tamborix::parameterId (s, specs[i].key).toStdString(),
                                         grid.snap (i, kit.voices[(size_t) s].values[i]));

        // IDs are ordered by std::string comparison, byte by byte; velAttack is appended only
        // after this sort, slot 0 to 11, so those nodes always trail the sorted block.
        std::sort (params.begin(), params.end(), [] (auto& a, auto& b) { return a.first < b.first; });

        if (kit.withVelAttack)
            for (int s = 0; s < tamborix::numSounds; ++s)
                params.emplace_back (tamborix::parameterId (s, "velAttack").toStdString(),
                                     grid.snap (velAttackIndex(), kit.voices[(size_t) s].values[velAttackIndex()]));

        for (auto& [id, value] : params)
            root.appendChild (paramNode (juce::String (id), value, kit.form), nullptr);
    }

    juce::ValueTree midiMapping()
    {
        juce::ValueTree mapping ("MidiMapping");
        for (int k = 0; k < tamborix::numSounds; ++k)
            mapping.setProperty ("note" + juce::String (k), k, nullptr);
        return mapping;
    }

    juce::ValueTree soundMetadata()
    {
        juce::ValueTree metadata ("SoundMetadata");
        for (int i = 0; i < tamborix::numSounds; ++i)
        {
            juce::ValueTree sound ("Sound");
            sound.setProperty ("index", i, nullptr);
            sound.setProperty ("name", defaultSoundNames[i], nullptr);
            sound.setProperty ("muted", false, nullptr);
            sound.setProperty ("soloed", false, nullptr);
            metadata.appendChild (sound, nullptr);
        }
        return metadata;
    }

    juce::ValueTree kitTree (const KitDocument& kit, const ParameterGrid& grid)
    {
        juce::ValueTree root ("Parameters");
        if (kit.withEditorSize)
        {
            root.setProperty ("editorWidth", 1036, nullptr);
            root.setProperty ("editorHeight", 600, nullptr);
        }

        appendKitParams (root, kit, grid);

        // Only the order of the two trailing children differs between kits; their content is
        // identical for every kit.
        if (kit.order == TrailingOrder::mappingThenMetadata)
        {
            root.appendChild (midiMapping(), nullptr);
            root.appendChild (soundMetadata(), nullptr);
        }
        else
        {
            root.appendChild (soundMetadata(), nullptr);
            root.appendChild (midiMapping(), nullptr);
        }
        return root;
    }

    juce::ValueTree soundTree (const SoundDocument& sound, const ParameterGrid& grid)
    {
        juce::ValueTree root ("TamborixSound");
        root.setProperty ("type", "sound", nullptr);
        root.setProperty ("name", sound.storedName, nullptr);

        std::vector<std::pair<std::string, size_t>> keys;
        const auto& specs = tamborix::parameterSpecs();
        for (size_t i = 0; i < specs.size(); ++i)
            if (i != velAttackIndex())
                keys.emplace_back (specs[i].key, i);

        // Pairs sort by key text, with the index only breaking ties; velAttack, when kept, is
        // added after sorting so it is always the last PARAM.
        std::sort (keys.begin(), keys.end());
        if (sound.withVelAttack)
            keys.emplace_back ("velAttack", velAttackIndex());

        for (auto& [key, index] : keys)
            root.appendChild (paramNode (juce::String (key), grid.snap (index, sound.voice.values[index]), TextForm::juce), nullptr);

        // A sound with no sample bytes gets no Sample child at all; voiceIndex is fixed at 0
        // because the document carries a single voice.
        if (! sound.sample.isEmpty())
        {
            juce::ValueTree sample ("Sample");
            sample.setProperty ("voiceIndex", 0, nullptr);
            sample.setProperty ("data", sound.sample, nullptr);
            root.appendChild (sample, nullptr);
        }
        return root;
    }

    juce::MemoryBlock inJuceForm (const juce::XmlElement& xml)
    {
        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        xml.writeTo (out);
        return bytes;
    }

    juce::String escaped (const juce::String& text)
    {
        // The ampersand is replaced first so the entities added by the later replacements are not
        // escaped a second time.
        return text.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;").replace (">", "&gt;");
    }

    void writeOtherFormElement (juce::MemoryOutputStream& out, const juce::XmlElement& element, int indent)
    {
        out << juce::String::repeatedString (" ", indent) << "<" << element.getTagName();
        for (int i = 0; i < element.getNumAttributes(); ++i)
            out << " " << element.getAttributeName (i) << "=\"" << escaped (element.getAttributeValue (i)) << "\"";

        // Elements without children close themselves with a space before the slash; attributes are
        // written in the element's own order in both cases.
        if (element.getNumChildElements() == 0)
        {
            out << " />";
            return;
        }

        out << ">";
        // Each child starts on its own line, indented two spaces deeper than its parent; a blank
        // line follows MidiMapping only when another element comes after it.
        for (auto* child : element.getChildIterator())
        {
            out << "\n";
            writeOtherFormElement (out, *child, indent + 2);
            if (child->hasTagName ("MidiMapping") && child->getNextElement() != nullptr)
                out << "\n";
        }
        // No line break follows the closing tag, so the root's end tag is the document's last
        // byte.
        out << "\n" << juce::String::repeatedString (" ", indent) << "</" << element.getTagName() << ">";
    }

    juce::MemoryBlock inOtherForm (const juce::XmlElement& xml)
    {
        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        out << "<?xml version='1.0' encoding='UTF-8'?>\n";
        writeOtherFormElement (out, xml, 0);
        return bytes;
    }
} // namespace

juce::MemoryBlock writeKitDocument (const KitDocument& kit, const ParameterGrid& grid)
{
    const auto xml = kitTree (kit, grid).createXml();
    // The kit's form alone picks the writer; sound documents below never take the other form.
    return kit.form == TextForm::juce ? inJuceForm (*xml) : inOtherForm (*xml);
}

juce::MemoryBlock writeSoundDocument (const SoundDocument& sound, const ParameterGrid& grid)
{
    return inJuceForm (*soundTree (sound, grid).createXml());
}
} // namespace presetgen
