// The 44 factory documents as the program embeds them: their tables, the lookup, their exact
// structure and text form, and the default kit's character.
#include "tools/factory_presets/ParameterHost.h"

#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/PluginProcessor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace
{
/** Reference for the lookup's hash: h = 31 h + b over the name's bytes, each read as a signed
    8-bit value, modulo 2^32. */
uint32_t resourceHash (const char* name)
{
    uint32_t hash = 0;
    // The casts sign-extend each byte before it is added, so a byte of 0x80 or above lowers the
    // sum, and unsigned arithmetic wraps modulo 2^32. Example "AB": 0 × 31 + 65 = 65, then 65 × 31
    // + 66 = 2081; the two bytes -61 and -87 give -61 × 31 - 87 = -1978.
    for (; *name != 0; ++name)
        hash = hash * 31u + (uint32_t) (int32_t) (signed char) *name;
    return hash;
}

// Turns a stored file name into its resource identifier: space and '.' become '_', and any other
// byte outside A-Z, a-z, 0-9 and '_' is dropped, including every byte of 0x80 or above, since a
// signed char is then negative. Example: "QXV__Dirt Punch [qxv].xml" gives
// "QXV__Dirt_Punch_qxv_xml".
std::string identifierOf (const std::string& storedName)
{
    std::string id;
    for (auto c : storedName)
    {
        if (c == ' ' || c == '.')
            c = '_';
        // The replacement above runs first, so a converted space or dot passes this test as '_'
        // and is kept.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            id += c;
    }
    return id;
}

// A kit has the root Parameters and carries per-slot parameters for every slot; a sound has the
// root TamborixSound and carries bare keys for one slot.
enum class Kind { kit, sound };
// juce marks documents that JUCE's default writer reproduces byte for byte; other marks
// single-quoted declarations with LF line ends and no final line break.
enum class Form { juce, other };

// One row per embedded document, in the resource tables' order. expectedDocuments is indexed by
// the same position as BinaryData::namedResourceList and originalFilenames.
struct ExpectedDocument
{
    const char* storedName;
    Kind kind;
    // The number of leading PARAM children. Only 444 and 37 add velAttack ids in expectedParamIds;
    // any other count gets the sorted list without them.
    int paramCount;
    Form form = Form::juce;
    bool metadataFirst = false;   // kits: "SoundMetadata" before "MidiMapping"
    bool editorSize = false;      // kits: editorWidth 1036, editorHeight 600
    const char* soundName = "";   // sounds: the root's "name"
    // The decoded byte length of the Sample element's data. Zero means the document has no Sample
    // child at all.
    int wavBytes = 0;             // sounds with a sample
    double wavRate = 0;
};

// Older kits: 432 parameters, MidiMapping before SoundMetadata and no editor size attributes. Only
// these rows can take Form::other.
ExpectedDocument kit (const char* name, Form form = Form::juce) { return { name, Kind::kit, 432, form }; }

// Later kits always put SoundMetadata first. Whether their root carries the editor size varies, as
// does whether they hold the 12 velAttack ids, which they do only with params 444.
ExpectedDocument laterKit (const char* name, int params, bool editorSize)
{
    return { name, Kind::kit, params, Form::juce, true, editorSize };
}

// Sounds are always in JUCE form. A sample is expected only when wavBytes is given, and then rate
// must match the WAV header.
ExpectedDocument sound (const char* name, const char* soundName, int params, int wavBytes = 0, double rate = 0)
{
    return { name, Kind::sound, params, Form::juce, false, false, soundName, wavBytes, rate };
}

// Shortens the table rows that pass Form::other to kit().
const auto other = Form::other;

// In the embedded tables' order: ascending code-point order of the identifiers.
const ExpectedDocument expectedDocuments[] = {
    kit ("Default__Deep House Kit 01.xml"), kit ("Default__Deep House Kit 02.xml"),
    kit ("Default__Deep House Kit 03.xml"), kit ("Default__Deep House Kit 04.xml"),
    kit ("Default__Deep House Kit 05.xml"),
    kit ("Default__DnB Kit 01.xml"), kit ("Default__DnB Kit 02.xml", other), kit ("Default__DnB Kit 03.xml", other),
    kit ("Default__DnB Kit 04.xml", other), kit ("Default__DnB Kit 05.xml"),
    laterKit ("Default__Electro Kit 01.xml", 444, true),
    kit ("Default__Industrial Kit 01.xml"), kit ("Default__Industrial Kit 02.xml"), kit ("Default__Industrial Kit 03.xml"),
    kit ("Default__Industrial Kit 04.xml"), kit ("Default__Industrial Kit 05.xml"),
    kit ("Default__Minimal Kit 01.xml", other), kit ("Default__Minimal Kit 02.xml", other),
    kit ("Default__Minimal Kit 03.xml", other), kit ("Default__Minimal Kit 04.xml", other),
    kit ("Default__Minimal Kit 05.xml", other),
    kit ("Default__Tech Kit 02.xml"), kit ("Default__Tech Kit 03.xml"), kit ("Default__Tech Kit 04.xml", other),
    kit ("Default__Tech Kit 05.xml", other), kit ("Default__Tech Kit 06.xml"), kit ("Default__Tech kit 01.xml"),
    laterKit ("Default__Trap 01.xml", 444, true),
    laterKit ("Default__Zevedi.xml", 432, false),
    sound ("Hihats__Hat Closed 01.xml", "Hihats/Hat_Closed_01", 36),
    sound ("Hihats__Hat Open 01.xml", "Hihats/Hat_Open_01", 36),
    sound ("Hihats__Hat Pedal 01.xml", "Hats/Hat_Pedal_01", 36),
    sound ("Kicks__Kick 01.xml", "Kicks/Kick_01", 37, 21312, 44100),
    sound ("Kicks__Kick 02.xml", "Kicks/Kick_02", 37, 116864, 48000),
    sound ("Kicks__Kick 03.xml", "Kicks/Kick_03", 37, 21312, 44100),
    laterKit ("QXV__Dirt Punch [qxv].xml", 432, true), laterKit ("QXV__Elektro 2 [qxv].xml", 432, true),
    laterKit ("QXV__Elektro [qxv].xml", 432, false), laterKit ("QXV__Rough [qxv].xml", 432, false),
    sound ("Rimshots__Rim 01.xml", "Rim/Rim_01", 37), sound ("Rimshots__Rim 02.xml", "Rim/Rim_02", 37),
    sound ("Rimshots__Rim 03.xml", "Sounds/Rim/Rim_03", 37),
    sound ("Snares__Snare 01.xml", "Snares/Snare_01", 37), sound ("Snares__Snare 02.xml", "Snares/Snare 02", 37),
};

// Indexed by slot. These names serve both as the expected SoundMetadata names of every kit and as
// trace labels in the default kit test.
const char* const defaultSoundNames[] = { "Kick", "Rim", "Snare", "Clap", "Snare 2", "Tom Low",
                                          "Hat Closed", "Tom Mid", "Hat Pedal", "Tom High", "Hat Open", "Crash" };

using presetgen::ParameterHost;

// Builds the exact PARAM id sequence a document must hold. Every spec key except velAttack is
// taken, prefixed per slot for kits and bare for sounds. The ids are sorted by byte value, and any
// velAttack ids are appended after the sorted block. That puts them last, in slot order, rather
// than in their sorted place.
std::vector<juce::String> expectedParamIds (const ExpectedDocument& doc)
{
    std::vector<std::string> ids;
    // A kit repeats every key for tamborix::numSounds slots; a sound needs one pass.
    const auto slots = doc.kind == Kind::kit ? tamborix::numSounds : 1;
    for (int s = 0; s < slots; ++s)
        for (auto& info : tamborix::parameterSpecs())
            if (juce::String (info.key) != "velAttack")
                ids.push_back ((doc.kind == Kind::kit ? tamborix::parameterId (s, info.key) : juce::String (info.key)).toStdString());
    // The sort runs on std::string, which orders by byte value, so upper case sorts before lower
    // case.
    std::sort (ids.begin(), ids.end());

    std::vector<juce::String> result (ids.begin(), ids.end());
    // Only 444-parameter kits add a velAttack id per slot; 432-parameter kits have none.
    if (doc.paramCount == 444)
        for (int s = 0; s < tamborix::numSounds; ++s)
            result.push_back (tamborix::parameterId (s, "velAttack"));
    if (doc.paramCount == 37)
        result.push_back ("velAttack");
    return result;
}

// Keeps attribute order, so comparing two results checks names, values and their order together.
std::vector<std::pair<juce::String, juce::String>> attributesOf (const juce::XmlElement& e)
{
    std::vector<std::pair<juce::String, juce::String>> result;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        result.emplace_back (e.getAttributeName (i), e.getAttributeValue (i));
    return result;
}

using Attributes = std::vector<std::pair<juce::String, juce::String>>;

// Looks the document up by its identifier, as the program would, and decodes exactly size bytes as
// UTF-8. A failed lookup gives an empty string.
juce::String embeddedText (int index)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[index], size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

void expectTextForm (const ExpectedDocument& doc, const juce::String& text, const juce::XmlElement& xml)
{
    // The last element in the text, used below to check how the document ends.
    const juce::String rootEnd = doc.kind == Kind::kit ? "</Parameters>" : "</TamborixSound>";

    // In JUCE form, re-serialising must give the same text, so the parsed tree's toString() is
    // compared with the embedded bytes.
    if (doc.form == Form::juce)
    {
        // Writing the parsed document again with JUCE's default format reproduces every byte:
        // declaration, empty line, indentation, wrapping after 60 columns, "/>", CR LF.
        EXPECT_EQ (xml.toString(), text);
        // The declaration is followed by two CR LF pairs, which leaves the empty line before the
        // root.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<"));
        EXPECT_TRUE (text.endsWith (rootEnd + "\r\n"));
        // Every CR LF pair is removed first, so any CR or LF still found stood alone. Example:
        // "a\r\nb\nc" becomes "ab\nc", and the LF is reported.
        EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "a bare CR or LF";
        return;
    }

    // Other-form kits use single quotes in the declaration and open the root on the next line
    // without attributes.
    EXPECT_TRUE (text.startsWith ("<?xml version='1.0' encoding='UTF-8'?>\n<Parameters>\n"));
    EXPECT_TRUE (text.endsWith ("\n" + rootEnd)) << "no final line break";
    EXPECT_FALSE (text.containsChar ('\r'));
    // Here self-closing tags are written as " />" with a space, so a quote directly followed by
    // "/>" must not appear.
    EXPECT_FALSE (text.contains ("\"/>"));
    EXPECT_TRUE (text.contains ("note10=\"10\" note11=\"11\" />\n\n  <SoundMetadata>\n"))
        << "MidiMapping on one line, then an empty line";
}

// Checks the first paramCount children in order. Each must be a PARAM with exactly id then value,
// the id must match expectedParamIds at that position, and the value must be finite, inside its
// parameter's range and unchanged by a round trip through the normalised form.
void expectParams (const ExpectedDocument& doc, const std::vector<juce::XmlElement*>& children, ParameterHost& host)
{
    // Guarantees every index read in the loop below exists before the first one is read.
    ASSERT_GE ((int) children.size(), doc.paramCount);
    const auto ids = expectedParamIds (doc);

    for (int i = 0; i < doc.paramCount; ++i)
    {
        const auto& param = *children[(size_t) i];
        ASSERT_TRUE (param.hasTagName ("PARAM"));
        ASSERT_EQ (param.getNumAttributes(), 2);
        ASSERT_EQ (param.getAttributeName (0), "id");
        ASSERT_EQ (param.getAttributeValue (0), ids[(size_t) i]) << "position " << i;
        ASSERT_EQ (param.getAttributeName (1), "value");

        const auto text = param.getAttributeValue (1);
        const auto value = text.getFloatValue();
        // Kit ids carry a slot prefix up to the first '_', as in "s02_pan" giving "pan", so one
        // ParameterHost, looked up by bare key, can check every slot.
        const auto key = doc.kind == Kind::kit ? ids[(size_t) i].fromFirstOccurrenceOf ("_", false, false) : ids[(size_t) i];
        auto* p = host.parameterForKey (key);
        ASSERT_NE (p, nullptr);

        const auto range = p->getNormalisableRange().getRange();
        EXPECT_TRUE (std::isfinite (value) && range.getStart() <= value && value <= range.getEnd()) << ids[(size_t) i];
        // A value survives convertTo0to1 and convertFrom0to1 unchanged only if the parameter would
        // hold exactly that number after loading it.
        EXPECT_EQ (p->convertFrom0to1 (p->convertTo0to1 (value)), value)
            << ids[(size_t) i] << " = " << text << " is not where the parameter would hold it";
    }
}

// A kit ends with exactly two elements after its parameters, whose order depends on metadataFirst.
// Example, a later kit of 432: SoundMetadata at child 432 and MidiMapping at child 433.
void expectKitTrailer (const ExpectedDocument& doc, const std::vector<juce::XmlElement*>& children)
{
    ASSERT_EQ ((int) children.size(), doc.paramCount + 2);
    const auto& mapping = *children[(size_t) doc.paramCount + (doc.metadataFirst ? 1 : 0)];
    const auto& metadata = *children[(size_t) doc.paramCount + (doc.metadataFirst ? 0 : 1)];

    ASSERT_TRUE (mapping.hasTagName ("MidiMapping"));
    // The identity mapping note0="0" through note11="11", in that attribute order.
    Attributes identity;
    for (int k = 0; k < 12; ++k)
        identity.emplace_back ("note" + juce::String (k), juce::String (k));
    EXPECT_EQ (attributesOf (mapping), identity);
    EXPECT_EQ (mapping.getNumChildElements(), 0);

    ASSERT_TRUE (metadata.hasTagName ("SoundMetadata"));
    // Each of the 12 Sound entries must carry index, name, muted and soloed in that order, with
    // its slot's default name and muted and soloed both "0".
    ASSERT_EQ (metadata.getNumChildElements(), 12);
    for (int i = 0; i < 12; ++i)
    {
        const auto& s = *metadata.getChildElement (i);
        EXPECT_TRUE (s.hasTagName ("Sound"));
        EXPECT_EQ (attributesOf (s), (Attributes { { "index", juce::String (i) }, { "name", defaultSoundNames[i] },
                                                   { "muted", "0" }, { "soloed", "0" } }));
    }
}

void expectSoundTrailer (const ExpectedDocument& doc, const std::vector<juce::XmlElement*>& children)
{
    const auto withSample = doc.wavBytes > 0;
    // A sound's only extra child is its Sample, present exactly when wavBytes is non-zero.
    ASSERT_EQ ((int) children.size(), doc.paramCount + (withSample ? 1 : 0));
    if (! withSample)
        return;

    const auto& sample = *children.back();
    ASSERT_TRUE (sample.hasTagName ("Sample"));
    ASSERT_EQ (sample.getNumAttributes(), 2);
    EXPECT_EQ (sample.getAttributeName (0), "voiceIndex");
    EXPECT_EQ (sample.getAttributeValue (0), "0");
    EXPECT_EQ (sample.getAttributeName (1), "base64:data");

    juce::MemoryBlock wav;
    // fromBase64Encoding returns false on text it cannot decode, which stops this document's
    // checks here.
    ASSERT_TRUE (wav.fromBase64Encoding (sample.getAttributeValue (1)));
    EXPECT_EQ ((int) wav.getSize(), doc.wavBytes);

    juce::WavAudioFormat format;
    // The stream reads wav's memory without copying it. The reader is declared after wav, so it is
    // destroyed first.
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, doc.wavRate);
    // Stereo 16-bit frames take 4 bytes each. Example: 21312 bytes give (21312 - 104) / 4 = 5302
    // frames, and 116864 bytes give 29190.
    EXPECT_EQ (reader->lengthInSamples, (doc.wavBytes - 104) / 4) << "a 104-byte header, then the frames";
}

/** A kit read into the parameter state must leave nothing for the state to write back. */
void expectLoadWritesNothingBack (const juce::XmlElement& xml, ParameterHost& host)
{
    // The kit's tree replaces the host's state. Afterwards each PARAM that the kit also names must
    // still hold its value as the string read from the file.
    host.apvts.replaceState (juce::ValueTree::fromXml (xml));
    // State nodes whose id the kit lacks are skipped, so a kit without velAttack ids is not blamed
    // for them.
    for (const auto& node : host.apvts.state)
        if (node.hasType ("PARAM") && xml.getChildByAttribute ("id", node["id"].toString()) != nullptr)
            EXPECT_TRUE (node["value"].isString()) << node["id"].toString() << " was rewritten";
}
} // namespace

TEST (FactoryPresets, EveryEmbeddedDocumentHasItsFixedStructure)
{
    // Both tables must have 44 entries, so index i names the same document in the resource tables
    // and in expectedDocuments.
    ASSERT_EQ (BinaryData::namedResourceListSize, 44);
    ASSERT_EQ (std::size (expectedDocuments), 44u);

    // A single host serves all 44 documents. expectParams reads only the ranges and conversions of
    // its parameters, and only kits replace its state.
    ParameterHost host;
    size_t totalBytes = 0;

    for (int i = 0; i < 44; ++i)
    {
        const auto& doc = expectedDocuments[i];
        SCOPED_TRACE (doc.storedName);

        // The stored file name and the identifier derived from it must both match the row at this
        // position.
        EXPECT_STREQ (BinaryData::originalFilenames[i], doc.storedName);
        EXPECT_EQ (BinaryData::namedResourceList[i], identifierOf (doc.storedName));
        // A strictly ascending order of identifiers also rules out two documents sharing one
        // identifier.
        if (i > 0)
            EXPECT_LT (std::strcmp (BinaryData::namedResourceList[i - 1], BinaryData::namedResourceList[i]), 0);

        int size = 0;
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 0);
        // The lookup's data must be followed by a zero byte, so it can be read as a C string;
        // strlen equal to size then shows there is no zero byte inside.
        EXPECT_EQ (data[size], 0) << "the byte after the document";
        EXPECT_EQ (std::strlen (data), (size_t) size) << "a zero byte inside the document";
        totalBytes += (size_t) size;

        const auto text = embeddedText (i);
        const auto isKit = doc.kind == Kind::kit;
        // Each document names exactly one of the two roots, which must agree with its row's kind.
        EXPECT_EQ (text.contains ("<Parameters"), isKit);
        EXPECT_EQ (text.contains ("<TamborixSound"), ! isKit);

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        expectTextForm (doc, text, *xml);

        if (isKit)
        {
            EXPECT_TRUE (xml->hasTagName ("Parameters"));
            const auto editorSize = Attributes { { "editorWidth", "1036" }, { "editorHeight", "600" } };
            // A kit root carries either exactly editorWidth then editorHeight or no attributes at
            // all.
            EXPECT_EQ (attributesOf (*xml), doc.editorSize ? editorSize : Attributes {});
        }
        else
        {
            EXPECT_TRUE (xml->hasTagName ("TamborixSound"));
            EXPECT_EQ (attributesOf (*xml), (Attributes { { "type", "sound" }, { "name", doc.soundName } }));
        }

        // The children are copied into a vector so the helpers can index them and count them.
        std::vector<juce::XmlElement*> children;
        for (auto* child : xml->getChildIterator())
            children.push_back (child);

        expectParams (doc, children, host);
        if (isKit)
        {
            expectKitTrailer (doc, children);
            // Only kits are loaded into the host's state; sounds have unprefixed ids that the kit
            // layout does not use.
            expectLoadWritesNothingBack (*xml, host);
        }
        else
        {
            expectSoundTrailer (doc, children);
        }
    }

    // Passes for any total from 0.9 to 1.1 million bytes.
    EXPECT_NEAR ((double) totalBytes, 1.0e6, 0.1e6) << "about a megabyte together";
}

TEST (FactoryPresets, LookupHashesTheNameAndNothingElse)
{
    // The reference hash against the known values.
    const std::pair<const char*, uint32_t> hashes[] = {
        { "A", 65u },
        { "AB", 2081u },
        { "\xC3\xA9", (uint32_t) -1978 },     // e acute: the signed bytes -61 and -87
        { "Kicks__Kick_01_xml", 3550571333u },
        { "Default__Zevedi_xml", 651221400u },
    };
    // Checks the reference hash itself against hand-computed values, since the checks below rely
    // on it.
    for (auto& [name, hash] : hashes)
        EXPECT_EQ (resourceHash (name), hash) << name;

    // All 44 identifiers must hash to distinct values, or the hash alone could not tell them
    // apart.
    std::set<uint32_t> distinct;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        distinct.insert (resourceHash (BinaryData::namedResourceList[i]));
    EXPECT_EQ (distinct.size(), 44u);

    // size is set to 99 before every call, so a lookup that misses must itself write the 0 checked
    // below.
    const auto find = [] (const char* name, int& size) { size = 99; return BinaryData::getNamedResource (name, size); };

    // Names that belong to no identifier find nothing, and say so with size 0.
    for (const char* name : { (const char*) nullptr, "", "A", "AB", "\xC3\xA9", "Default__Zevedi.xml", "Default__Zevedi" })
    {
        // The stored file name with ".xml" and the identifier without its "_xml" suffix miss as
        // well, so only the exact identifier, or a name with its hash, is found.
        int size = 0;
        EXPECT_EQ (find (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0);
    }

    // Hits return the identifier's document together with its generated size constant.
    int size = 0;
    const auto* zevedi = find ("Default__Zevedi_xml", size);
    ASSERT_NE (zevedi, nullptr);
    EXPECT_TRUE (juce::String::fromUTF8 (zevedi, size).contains ("<Parameters"));
    EXPECT_EQ (size, BinaryData::Default__Zevedi_xmlSize);
    EXPECT_NE (find ("Kicks__Kick_01_xml", size), nullptr);
    EXPECT_EQ (size, BinaryData::Kicks__Kick_01_xmlSize);

    // Only the hash decides: "ml" at the end of the identifier traded for 'q' and the byte 0xF0
    // (-16 as a signed byte) keeps 31 x 109 + 108 = 31 x 113 - 16, so the lookup must find the
    // same document, which it only does when it reads bytes as signed.
    int collidingSize = 0;
    // The same pointer, not just equal text, shows that the colliding name resolved to Zevedi's
    // own entry.
    EXPECT_EQ (find ("Default__Zevedi_xq\xF0", collidingSize), zevedi);
    EXPECT_EQ (collidingSize, BinaryData::Default__Zevedi_xmlSize);
}

TEST (FactoryPresets, DefaultKitHasItsCharacteristicValues)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("Default__Zevedi_xml", size);
    ASSERT_NE (data, nullptr);
    const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
    ASSERT_NE (xml, nullptr);

    // Keyed by id, so a repeated id would collapse and fail the count of 432 below.
    std::map<juce::String, float> values;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getStringAttribute ("value").getFloatValue();
    ASSERT_EQ (values.size(), 432u);

    // One row per slot, in defaultSoundNames order, with the kit's values rounded to the digits
    // shown.
    struct Row { int waveform; double pitch, decay, mix, noiseDecay, cutoff; int choke; double pan; };
    const Row table[] = {
        { 0, 29.28, 0.111, 0.22, 0.201, 162, 0, 0 },       // Kick
        { 4, 44.99, 0.031, 0.18, 0.035, 8051, 0, -0.07 },  // Rim
        { 3, 39.40, 0.104, 0.10, 0.355, 8815, 0, -0.19 },  // Snare
        { 2, 68.36, 0.463, 0.68, 0.449, 2225, 0, 0.07 },   // Clap
        { 3, 47.03, 0.147, 0.50, 0.459, 3013, 0, 0.27 },   // Snare 2
        { 0, 52.21, 0.333, 0.11, 0.034, 15200, 0, 0.04 },  // Tom Low
        { 4, 57.79, 0.543, 0.50, 0.182, 6394, 1, 0.46 },   // Hat Closed
        { 0, 54.81, 0.545, 0.11, 0.026, 14585, 0, 0.33 },  // Tom Mid
        { 4, 85.67, 0.290, 0.28, 0.129, 8259, 1, -0.13 },  // Hat Pedal
        { 0, 49.86, 0.312, 0.11, 0.033, 13129, 0, -0.60 }, // Tom High
        { 4, 58.79, 1.022, 0.50, 0.466, 6087, 1, 0.38 },   // Hat Open
        { 4, 103.37, 2.419, 0.07, 1.352, 2590, 0, 0.09 },  // Crash
    };

    for (int s = 0; s < 12; ++s)
    {
        SCOPED_TRACE (defaultSoundNames[s]);
        const auto& row = table[s];
        // values.at throws for an id the kit does not hold, so a missing parameter also fails the
        // test.
        const auto value = [&] (const char* key) { return values.at (tamborix::parameterId (s, key)); };

        // The table rounds; each value lies within half a unit of its last shown digit.
        EXPECT_EQ (value ("oscWaveform"), (float) row.waveform);
        EXPECT_NEAR (value ("oscPitch"), row.pitch, 0.005);
        EXPECT_NEAR (value ("oscDecay"), row.decay, 0.0005);
        EXPECT_NEAR (value ("sourceMix"), row.mix, 0.005);
        EXPECT_NEAR (value ("noiseDecay"), row.noiseDecay, 0.0005);
        EXPECT_NEAR (value ("filterCutoff"), row.cutoff, 0.5);
        EXPECT_EQ (value ("chokeGroup"), (float) row.choke);
        EXPECT_NEAR (value ("pan"), row.pan, 0.005);
        EXPECT_EQ (value ("outputBus"), 1.0f);
    }

    // A fresh host supplies each parameter's default, converted from its normalised form to plain
    // units.
    ParameterHost host;
    int awayFromDefault = 0;
    for (auto& [id, value] : values)
    {
        auto* p = host.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        // Counts a value as changed only if it differs exactly from the default in plain units.
        if (value != p->convertFrom0to1 (p->getDefaultValue()))
            ++awayFromDefault;
    }
    // Exactly 224 of the kit's 432 parameters differ from their defaults.
    EXPECT_EQ (awayFromDefault, 224);
}
