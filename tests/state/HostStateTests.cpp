/*
 * Tests of the processor's host state block: 4 magic bytes, a little-endian length, the XML text
 * and a trailing zero byte. makeFixture gives a processor a known non-default state, stateOf saves
 * it, and setState restores it into another processor; the save must contain parameters, samples,
 * note mapping and sound metadata, and restoring must reproduce them and save the same bytes
 * again. Damaged blocks are built by editing a good block's text or header, and each must leave
 * what plays unchanged. restoreFromXml calls single section readers directly, and one test runs
 * the same document through a kit file via the preset manager.
 */
#include "StateTestSupport.h"
#include "state/SampleDecoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace statetest;

namespace
{
// The block's text starts with this declaration and a single space, with no line breaks anywhere
// in the text.
const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

/** A name with a double quote, an ampersand and a non-ASCII letter. */
juce::String awkwardName() { return juce::String (juce::CharPointer_UTF8 ("Ride \"Caf\xc3\xa9\" & Co")); }

// Rebuilt wherever it is needed rather than stored, both for loading into the fixture and for
// computing the expected decoded sample.
juce::MemoryBlock fixtureWav() { return writeWav (makeSignal (2, 1000)); }

/** Slot 3 muted, slot 5 (optionally) soloed and given an awkward name, note 40 played by slot 9,
    and a user sample in slot 0 that slot 0 plays. */
void makeFixture (TamborixV2AudioProcessor& processor, bool soloSlot5 = true)
{
    processor.sounds[3].muted = true;
    processor.sounds[5].soloed = soloSlot5;
    processor.sounds[5].name = awkwardName();
    processor.midiMapping[4] = 9;
    // The sample's file name becomes slot 0's name, which the round-trip test checks as "Loop".
    processor.loadSampleIntoSlot (0, writeFile ("Loop.wav", fixtureWav()));
    // These two slot 0 settings are part of the fixture the damaged-block test renders and
    // compares. That test first asserts the rendered hit is not silent.
    setPlainValue (processor, 0, "oscWaveform", 5.0f);
    setPlainValue (processor, 0, "sourceMix", 0.0f);
}

// Tag names in document order, with repeats kept, so counts and positions can be checked.
juce::StringArray childNames (const juce::XmlElement& xml)
{
    juce::StringArray names;

    for (auto* child : xml.getChildIterator())
        names.add (child->getTagName());

    return names;
}

// Finds a slot's entry by its index attribute rather than by position. Returns nullptr when there
// is no SoundMetadata section.
const juce::XmlElement* soundEntry (const juce::XmlElement& root, int index)
{
    if (auto* metadata = root.getChildByName ("SoundMetadata"))
        return metadata->getChildByAttribute ("index", juce::String (index));

    return nullptr;
}

// 13 is the length of base64:data=" including the quote, so start points at the value's first
// character. Only the first sample attribute in the text is replaced.
juce::String withSampleData (const juce::String& text, const juce::String& value)
{
    const auto start = text.indexOf ("base64:data=\"") + 13;
    const auto end = text.indexOfChar (start, '"');
    return text.substring (0, start) + value + text.substring (end);
}

// Renames the opening and closing root tags together, so the text stays well-formed XML with the
// new root.
juce::String withRoot (const juce::String& text, const juce::String& name)
{
    return text.replace ("<Parameters", "<" + name).replace ("</Parameters>", "</" + name + ">");
}

// Overwrites bytes 4 to 7, lowest byte first. The block is taken by value, so the caller's good
// block is not changed. Example: 0x80000000 | n sets byte 7 to 0x80 plus the top bits of n.
juce::MemoryBlock withLengthField (juce::MemoryBlock block, juce::uint32 length)
{
    auto* bytes = static_cast<juce::uint8*> (block.getData());

    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) (length >> (8 * i));

    return block;
}

// Parses the text and hands the tree to one section reader, chosen by member pointer. On a parse
// failure the ASSERT returns before the reader is called.
void restoreFromXml (TamborixV2AudioProcessor& processor, const juce::String& xml,
                     void (TamborixV2AudioProcessor::*restore) (const juce::ValueTree&))
{
    const auto parsed = juce::parseXML (xml);
    ASSERT_NE (parsed, nullptr) << xml;
    (processor.*restore) (juce::ValueTree::fromXml (*parsed));
}
} // namespace

TEST (HostState, BlockHoldsTheWholeInstrumentAndRestoresItByteForByte)
{
    TamborixV2AudioProcessor first;
    makeFixture (first);
    const auto block = stateOf (first);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Nine bytes are header and terminator, so a block of more than 9 bytes carries some text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length field counts only the text: size minus the 4 magic bytes, the 4 length bytes and
    // the final zero. Example: a 1009-byte block declares 1000.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = blockText (block);
    EXPECT_TRUE (text.startsWith (declaration + " <Parameters")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // The quote, ampersand and é are escaped as &quot;, &amp; and &#233;, so the name survives
    // inside a double-quoted attribute.
    EXPECT_TRUE (text.contains ("name=\"Ride &quot;Caf&#233;&quot; &amp; Co\""));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    auto names = childNames (*xml);
    // 444 PARAM elements plus Samples, MidiMapping and SoundMetadata.
    EXPECT_EQ (names.size(), 444 + 3);
    EXPECT_EQ (names[names.size() - 2], "MidiMapping");
    EXPECT_EQ (names[names.size() - 1], "SoundMetadata");
    names.removeString ("PARAM");
    EXPECT_EQ (names.joinIntoString (","), "Samples,MidiMapping,SoundMetadata");

    const auto* mapping = xml->getChildByName ("MidiMapping");
    ASSERT_NE (mapping, nullptr);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (mapping->getAttributeName (k), "note" + juce::String (k));
    EXPECT_EQ (mapping->getIntAttribute ("note4"), 9);
    // Note 5 was not changed by the fixture, so it keeps its identity entry.
    EXPECT_EQ (mapping->getIntAttribute ("note5"), 5);

    ASSERT_NE (soundEntry (*xml, 3), nullptr);
    ASSERT_NE (soundEntry (*xml, 5), nullptr);
    EXPECT_EQ (soundEntry (*xml, 3)->getStringAttribute ("muted"), "1");
    EXPECT_EQ (soundEntry (*xml, 3)->getStringAttribute ("soloed"), "0");
    EXPECT_EQ (soundEntry (*xml, 5)->getStringAttribute ("soloed"), "1");
    EXPECT_EQ (soundEntry (*xml, 5)->getStringAttribute ("name"), awkwardName());
    EXPECT_EQ (soundEntry (*xml, 0)->getStringAttribute ("name"), "Loop");

    const auto* sample = xml->getChildByName ("Samples")->getChildByAttribute ("voiceIndex", "0");
    ASSERT_NE (sample, nullptr);
    // JUCE's Base64 form starts with the decimal byte count and a dot, so the saved sample holds
    // exactly the fixture WAV's bytes.
    EXPECT_TRUE (sample->getStringAttribute ("base64:data").startsWith (juce::String (fixtureWav().getSize()) + "."));

    TamborixV2AudioProcessor second;
    setState (second, block);

    // Every raw parameter value, and then every slot's mapping, name, mute and solo, must come
    // back equal.
    EXPECT_EQ (allRawValues (second), allRawValues (first));
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (second.midiMapping[(size_t) i].load(), first.midiMapping[(size_t) i].load());
        EXPECT_EQ (second.sounds[(size_t) i].name, first.sounds[(size_t) i].name);
        EXPECT_EQ (second.sounds[(size_t) i].muted.load(), first.sounds[(size_t) i].muted.load());
        EXPECT_EQ (second.sounds[(size_t) i].soloed.load(), first.sounds[(size_t) i].soloed.load());
    }

    // The restored sample is the 16-bit copy the block carries.
    const auto wav = fixtureWav();
    const auto expected = tamborix::decodeWavData (wav.getData(), wav.getSize());
    const auto* restored = second.sounds[0].getSample();
    ASSERT_TRUE (expected.has_value());
    ASSERT_NE (restored, nullptr);
    // The fixture WAV's rate, with all 1000 frames on both channels, compared bit for bit with a
    // direct decode of the same file.
    EXPECT_EQ (restored->sourceRate, 44100.0);
    ASSERT_EQ (restored->buffer.getNumChannels(), 2);
    ASSERT_EQ (restored->buffer.getNumSamples(), 1000);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (restored->buffer.getReadPointer (c), expected->buffer.getReadPointer (c), 1000 * sizeof (float)), 0);

    // Saving is repeatable, and restore followed by save is an identity on the block.
    EXPECT_TRUE (stateOf (first) == block) << "a second save differs";
    EXPECT_TRUE (stateOf (second) == block) << "the restored processor saves different bytes";
}

// The saved block includes mapping and metadata, yet the live apvts.state must not change between
// saves even after they change. So those sections go into a copy, not into the live tree.
TEST (HostState, SavingLeavesTheLiveTreeAlone)
{
    TamborixV2AudioProcessor processor;
    makeFixture (processor);
    stateOf (processor);
    const auto liveBefore = processor.apvts.state.toXmlString();

    processor.sounds[7].muted = true;
    processor.midiMapping[0] = 11;
    stateOf (processor);

    EXPECT_EQ (processor.apvts.state.toXmlString(), liveBefore);
}

TEST (HostState, DamagedOrHostileBlocksChangeNothingThatPlays)
{
    struct Case
    {
        const char* reason;
        std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> damage;
        // When true, a save after the damaged restore must equal the good block, so no part of the
        // damaged block was applied.
        bool rejectedWhole;  // also the next saved block is unchanged
    };

    // 48 bytes holding two samples, yet the header declares a data length near 2^31.
    const auto hugeWav = [] {
        CraftedWav wav;
        wav.samples = int16Samples ({ 1000, -1000 });
        wav.declaredDataLength = 0x7ffffff0;
        return wav.bytes();
    }();

    // Builds a damage function that swaps the first sample's Base64 value for the given text and
    // rebuilds the block.
    const auto replaceSample = [] (const juce::String& value) {
        return [value] (const juce::MemoryBlock& good) { return makeBlock (withSampleData (blockText (good), value)); };
    };

    const std::vector<Case> cases {
        { "first byte changed", [] (auto good) { static_cast<char*> (good.getData())[0] ^= 1; return good; }, true },
        { "8 bytes", [] (const auto& good) { return juce::MemoryBlock (good.getData(), 8); }, true },
        { "length 0", [] (const auto& good) { return withLengthField (good, 0); }, true },
        { "length with the top bit set", [] (const auto& good) { return withLengthField (good, 0x80000000u | (juce::uint32) (good.getSize() - 9)); }, true },
        { "root named Kit", [] (const auto& good) { return makeBlock (withRoot (blockText (good), "Kit")); }, true },
        { "malformed XML", [] (const auto& good) { return makeBlock (blockText (good).dropLastCharacters (40)); }, true },
        { "an attribute given twice", [] (const auto&) { return makeBlock ("<Parameters a=\"1\" a=\"2\"/>"); }, true },
        { "self-referencing entity", [] (const auto&) {
              return makeBlock ("<!DOCTYPE P [<!ENTITY a \"&a;&a;\">]><Parameters>&a;</Parameters>"); }, true },
        { "nesting beyond the parser's depth", [] (const auto&) {
              return makeBlock ("<Parameters>" + juce::String::repeatedString ("<a>", 1000) + "</Parameters>"); }, true },
        { "Base64 count of 2 GB over 4 characters", replaceSample ("2000000000.AAAA"), false },
        { "negative Base64 count", replaceSample ("-1.AAAA"), false },
        { "Base64 count beyond 64 bits", replaceSample ("99999999999999999999.AAAA"), false },
        { "Base64 count larger than its characters hold", replaceSample ("4.AAAA"), false },
        { "Base64 count with a sign", replaceSample ("+3.AAAA"), false },
        { "WAV declaring a billion frames in 48 bytes", replaceSample (hugeWav.toBase64Encoding()), false },
    };

    TamborixV2AudioProcessor reference;
    makeFixture (reference, false);
    // The fixture is used without the solo, and the assertion below checks that its rendered hit
    // is not silent before any comparison.
    const auto good = stateOf (reference);
    const auto expectedAudio = renderHit (reference);
    ASSERT_GT (peak (expectedAudio), 0.0f) << "the fixture's sample must be audible for this test to mean anything";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        TamborixV2AudioProcessor processor;
        makeFixture (processor, false);
        // Each case starts from a fresh processor with the same fixture, so a rejected or partial
        // restore must leave exactly the reference sound.
        setState (processor, c.damage (good));

        if (c.rejectedWhole)
            EXPECT_TRUE (stateOf (processor) == good);

        // Even when the rest of a block is applied, an unreadable sample must leave the previous
        // sample playing.
        EXPECT_TRUE (identical (renderHit (processor), expectedAudio));
    }

    // The comparison notices a sample that does get replaced.
    TamborixV2AudioProcessor control;
    makeFixture (control, false);
    // A readable WAV at another rate does replace the sample and changes the render, so
    // identical() can detect a change.
    setState (control, makeBlock (withSampleData (blockText (good), writeWav (makeSignal (2, 1000), 22050.0).toBase64Encoding())));
    EXPECT_FALSE (identical (renderHit (control), expectedAudio));
}

TEST (HostState, LowerCaseRootAndOverlongLengthFieldAreAccepted)
{
    TamborixV2AudioProcessor source;
    // Note 4 mapped to slot 7 marks whether the block was applied at all.
    source.midiMapping[4] = 7;
    const auto text = blockText (stateOf (source));

    // A lower-case root and a length field 1000 bytes beyond the text are both accepted, while
    // damaged blocks in the earlier test are rejected.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "root named parameters", makeBlock (withRoot (text, "parameters")) },
        { "length field beyond the block", makeBlock (text, text.getNumBytesAsUTF8() + 1000) },
    };

    for (const auto& [reason, block] : cases)
    {
        SCOPED_TRACE (reason);
        TamborixV2AudioProcessor processor;
        setState (processor, block);
        EXPECT_EQ (processor.midiMapping[4].load(), 7);
    }
}

TEST (HostState, BlockWithoutMappingOrMetadataKeepsThem)
{
    TamborixV2AudioProcessor processor;
    makeFixture (processor);
    // A block holding only slot 2's pan, under the id "s02_pan", leaves every section it lacks as
    // it was.
    setState (processor, makeBlock ("<Parameters><PARAM id=\"s02_pan\" value=\"-0.5\"/></Parameters>"));

    EXPECT_FLOAT_EQ (parameter (processor, 1, "pan").convertFrom0to1 (parameter (processor, 1, "pan").getValue()), -0.5f);
    EXPECT_EQ (processor.midiMapping[4].load(), 9);
    EXPECT_EQ (processor.sounds[5].name, awkwardName());
    EXPECT_TRUE (processor.sounds[3].muted.load());
    EXPECT_TRUE (processor.sounds[5].soloed.load());
    ASSERT_NE (processor.sounds[0].getSample(), nullptr);
    // A block without a Samples section keeps slot 0's 1000-frame sample.
    EXPECT_EQ (processor.sounds[0].getSample()->length, 1000);
}

TEST (HostState, NonFiniteParameterValuesFallBackToTheDefault)
{
    // Each text parses to a non-finite float; "-1e39" also lies beyond float's range.
    for (const auto* value : { "nan", "NaN", "inf", "-inf", "1e999", "-1e39" })
    {
        SCOPED_TRACE (value);
        TamborixV2AudioProcessor processor;
        setPlainValue (processor, 0, "masterVol", 0.3f);
        setPlainValue (processor, 2, "pan", 0.5f);

        setState (processor, makeBlock (juce::String ("<Parameters><PARAM id=\"s01_masterVol\" value=\"") + value
                                        + "\"/><PARAM id=\"s03_pan\" value=\"-0.25\"/></Parameters>"));

        auto& volume = parameter (processor, 0, "masterVol");
        // masterVol goes back to its default rather than keeping 0.3, while the other PARAM in the
        // same block is still applied.
        EXPECT_EQ (volume.getValue(), volume.getDefaultValue());
        EXPECT_FLOAT_EQ (parameter (processor, 2, "pan").convertFrom0to1 (parameter (processor, 2, "pan").getValue()), -0.25f);
    }
}

TEST (HostState, NoteMapTakesOnlySlotIndices)
{
    struct Case
    {
        const char* note2;
        int expected;
    };

    // Only values from 0 to 11 are taken. "12" and "-1" leave the entry at 2, and "3 and more" is
    // read as 3.
    const Case cases[] = { { "12", 2 }, { "-1", 2 }, { "7", 7 }, { "11", 11 }, { "0", 0 }, { "3 and more", 3 } };

    TamborixV2AudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note2);
        // Reset before each case, so every case starts from note 2 mapped to slot 2.
        processor.midiMapping[2] = 2;
        restoreFromXml (processor, juce::String ("<P><MidiMapping note1=\"4\" note2=\"") + c.note2 + "\"/></P>",
                        &TamborixV2AudioProcessor::restoreMidiMapping);
        EXPECT_EQ (processor.midiMapping[2].load(), c.expected);
        EXPECT_EQ (processor.midiMapping[1].load(), 4);
        EXPECT_EQ (processor.midiMapping[3].load(), 3) << "an absent entry stays";
        // Undoes note1's change so the next case again checks that it becomes 4.
        processor.midiMapping[1] = 1;
    }
}

TEST (HostState, MetadataIsReadPerIndexWhateverTheElement)
{
    struct Case
    {
        const char* reason;
        const char* entries;
        int slot;
        const char* name;
        bool muted, soloed;
    };

    // A present entry resets name, mute and solo to its own attributes, with missing ones giving
    // empty and false. Entries with an index of 12 are skipped; a missing index means slot 0.
    // Entries are read in order, so a later one overwrites an earlier one, whatever the element's
    // tag.
    const Case cases[] = {
        { "only an index empties the name and clears mute and solo", "<Sound index=\"4\"/>", 4, "", false, false },
        { "index 12 is skipped", "<Sound index=\"12\" name=\"Nope\"/>", 4, "Four", true, true },
        { "the later of two entries wins", "<Sound index=\"4\" name=\"A\"/><Sound index=\"4\" name=\"B\" soloed=\"yes\"/>", 4, "B", false, true },
        { "no index counts as slot 0", "<Sound name=\"Zero\" muted=\"true\"/>", 0, "Zero", true, false },
        { "any element name", "<Other index=\"4\" name=\"Other\" muted=\"2\"/>", 4, "Other", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        TamborixV2AudioProcessor processor;
        // Slot 4 starts named, muted and soloed, so each case shows which of these an entry
        // resets.
        processor.sounds[4].name = "Four";
        processor.sounds[4].muted = true;
        processor.sounds[4].soloed = true;

        restoreFromXml (processor, juce::String ("<P><SoundMetadata>") + c.entries + "</SoundMetadata></P>",
                        &TamborixV2AudioProcessor::readSoundMetadata);

        const auto& sound = processor.sounds[(size_t) c.slot];
        EXPECT_EQ (sound.name, juce::String (c.name));
        EXPECT_EQ (sound.muted.load(), c.muted);
        EXPECT_EQ (sound.soloed.load(), c.soloed);
    }
}

TEST (HostState, SamplesRestoreOnlyReadableEntries)
{
    const auto longWav = writeWav (makeSignal (1, 300), 48000.0);
    const auto shortWav = writeWav (makeSignal (1, 200), 22050.0);

    struct Case
    {
        const char* reason;
        std::vector<std::pair<juce::var, juce::var>> entries;  // voiceIndex, data
        int expectedLength;  // of slot 2's sample; 100 is the one it had
    };

    // Each case starts from slot 2 holding a 100-frame sample, so 100 means the entry was
    // rejected. Voice indices may be numbers or text such as "2", and only MemoryBlock data is
    // read.
    const std::vector<Case> cases {
        { "a readable entry", { { 2, juce::var (longWav) } }, 300 },
        { "voice index 12", { { 12, juce::var (longWav) } }, 100 },
        { "data that is not a WAV file", { { 2, juce::var (juce::MemoryBlock ("not a wav file", 14)) } }, 100 },
        { "data as text", { { 2, juce::var ("4.AAAAAA") } }, 100 },
        { "no data", { { 2, juce::var() } }, 100 },
        { "empty data", { { 2, juce::var (juce::MemoryBlock()) } }, 100 },
        { "the later of two entries wins", { { 2, juce::var (longWav) }, { "2", juce::var (shortWav) } }, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        TamborixV2AudioProcessor processor;
        processor.applySampleData (2, writeWav (makeSignal (1, 100)));

        // Built as a ValueTree, with the data as a MemoryBlock property, then passed straight to
        // restoreSamples.
        juce::ValueTree tree ("Parameters"), samples ("Samples");
        tree.appendChild (samples, nullptr);

        for (const auto& [index, data] : c.entries)
        {
            juce::ValueTree entry ("Sample");
            entry.setProperty ("voiceIndex", index, nullptr);
            // A void data var leaves out the property, giving an entry with only a voice index.
            if (! data.isVoid())
                entry.setProperty ("data", data, nullptr);
            samples.appendChild (entry, nullptr);
        }

        processor.restoreSamples (tree);
        ASSERT_NE (processor.sounds[2].getSample(), nullptr);
        EXPECT_EQ (processor.sounds[2].getSample()->length, c.expectedLength);
    }

    TamborixV2AudioProcessor processor;
    processor.applySampleData (2, longWav);
    processor.restoreSamples (juce::ValueTree ("Parameters"));
    ASSERT_NE (processor.sounds[2].getSample(), nullptr);
    // The 48000 rate identifies the sample applied before, so a tree without Samples keeps it.
    EXPECT_EQ (processor.sounds[2].getSample()->sourceRate, 48000.0) << "a tree without Samples keeps the sample";
}

TEST (HostState, RepeatedSectionsSaveWhatPlays)
{
    // Another writer's document with sections and parameters twice: what plays after loading it
    // must be what a save after a change writes, through a host state and through a kit alike.
    const auto wavA = writeWav (makeSignal (1, 110)), wavB = writeWav (makeSignal (1, 120));
    // Slot 2's pitch appears twice (6 and 88), slot 3 has two samples (110 and 120 frames), and
    // MidiMapping and SoundMetadata each appear twice.
    const auto document = juce::String ("<Parameters>")
        + "<PARAM id=\"s01_oscPitch\" value=\"5\"/>"
        + "<PARAM id=\"s02_oscPitch\" value=\"6\"/><PARAM id=\"s02_oscPitch\" value=\"88\"/>"
        + "<Samples><Sample voiceIndex=\"3\" base64:data=\"" + wavA.toBase64Encoding() + "\"/>"
        + "<Sample voiceIndex=\"3\" base64:data=\"" + wavB.toBase64Encoding() + "\"/></Samples>"
        + "<MidiMapping note0=\"5\"/><MidiMapping note0=\"7\"/>"
        + "<SoundMetadata><Sound index=\"0\" name=\"First\"/></SoundMetadata>"
        + "<SoundMetadata><Sound index=\"0\" name=\"Second\" muted=\"1\"/></SoundMetadata></Parameters>";

    using Load = std::function<void (TamborixV2AudioProcessor&)>;
    using Save = std::function<Load (TamborixV2AudioProcessor&)>;

    // The kit path writes the document into the kits folder as Twice.xml and loads it as
    // "Kits/Twice".
    const auto kits = PresetManager::getKitsFolder();
    const std::vector<std::tuple<const char*, Load, Save>> ways {
        { "host state",
          [&] (TamborixV2AudioProcessor& p) { setState (p, makeBlock (document)); },
          [] (TamborixV2AudioProcessor& p) -> Load {
              // Each Save returns a Load that puts the saved result into another processor: the
              // captured block, or the kit saved as "Saved".
              const auto block = stateOf (p);
              return [block] (TamborixV2AudioProcessor& q) { setState (q, block); };
          } },
        { "kit file",
          [&] (TamborixV2AudioProcessor& p) {
              ASSERT_TRUE (kits.getChildFile ("Twice.xml").replaceWithText (document));
              ASSERT_TRUE (p.presetManager.loadPreset ("Kits/Twice", -1));
          },
          [] (TamborixV2AudioProcessor& p) -> Load {
              EXPECT_TRUE (p.presetManager.saveKit ("Saved"));
              return [] (TamborixV2AudioProcessor& q) { EXPECT_TRUE (q.presetManager.loadPreset ("Kits/Saved", -1)); };
          } },
    };

    // Checks slot 1's pitch, slot 0's pitch, name and mute, note 0's slot, and the length of slot
    // 3's sample.
    const auto expectPlays = [] (TamborixV2AudioProcessor& p, float pitch, int slotOfNote36, const char* name,
                                 bool muted, int sampleLength) {
        auto& param = parameter (p, 0, "oscPitch");
        EXPECT_EQ (param.convertFrom0to1 (param.getValue()), pitch);
        auto& second = parameter (p, 1, "oscPitch");
        EXPECT_EQ (second.convertFrom0to1 (second.getValue()), 6.0f);
        EXPECT_EQ (p.midiMapping[0].load(), slotOfNote36);
        EXPECT_EQ (p.sounds[0].name, juce::String (name));
        EXPECT_EQ (p.sounds[0].muted.load(), muted);
        ASSERT_NE (p.sounds[3].getSample(), nullptr);
        EXPECT_EQ (p.sounds[3].getSample()->length, sampleLength);
    };

    for (const auto& [reason, load, save] : ways)
    {
        SCOPED_TRACE (reason);
        TamborixV2AudioProcessor processor;
        load (processor);

        // Readers take the first section and parameter; of two samples for a slot the later plays.
        expectPlays (processor, 5.0f, 5, "First", false, 120);

        // Changes every value the repeated sections touched. The restored processor must show the
        // new values, not the second copies left over from the loaded document.
        setPlainValue (processor, 0, "oscPitch", 50.0f);
        processor.midiMapping[0] = 9;
        processor.sounds[0].name = "Renamed";
        processor.sounds[0].muted = true;
        ASSERT_TRUE (processor.loadSampleIntoSlot (3, writeFile ("New.wav", writeWav (makeSignal (1, 130)))));

        const auto restore = save (processor);
        TamborixV2AudioProcessor restored;
        restore (restored);

        expectPlays (restored, 50.0f, 9, "Renamed", true, 130);
    }
}
