/*
 * Checks that when a document holds more than one candidate node for slot 0's sample, a single
 * node decides what the slot plays, and that every save, Save Sound and Copy then carry that same
 * sample. Each hostile document arrives once as a host state and once as a kit file. Its played
 * length is then compared across reloads, a newly loaded sample, a Save Sound reloaded into slot 5
 * and a paste into slot 7. Another test checks that a sound file or paste whose sample does not
 * decode fails and leaves the slot's playing sample, stored bytes and pitch as they were.
 */
#include "PresetTestSupport.h"
#include "StateTestSupport.h"
#include "state/StateTree.h"

#include <functional>

// A slot's sample lives in one node of the state, and that node is the one that plays, the one
// every save writes and the one Save Sound and Copy take, whatever else a document holds.

using statetest::makeBlock;
using statetest::makeSignal;
using statetest::setState;
using statetest::stateOf;
using statetest::writeFile;
using statetest::writeWav;

namespace
{
// The samples tell each other apart by their length.
constexpr int oldLength = 110, otherLength = 120, newLength = 130;

// The base64 text of a mono WAV of `length` frames, so the length a slot plays identifies which
// node it came from.
juce::String sampleNode (const juce::String& tag, const juce::String& attributes, int length)
{
    return "<" + tag + " " + attributes + " base64:data=\"" + writeWav (makeSignal (1, length)).toBase64Encoding() + "\"/>";
}

// One hostile document, its Samples text and the length slot 0 must play once it is loaded.
struct Document
{
    const char* reason;
    juce::String samples;  // what stands in the document where "Samples" goes
    int plays;             // the length of slot 0's sample once the document is loaded
};

// Every document starts with the slot 0 node of oldLength and adds a rival of otherLength. The
// first three rivals do not match slot 0 (other element name, voiceIndex "00", no voiceIndex), so
// the old sample plays. In the last one, the empty lower-case container is passed over, and of the
// two nodes in the real container the later one plays.
std::vector<Document> hostileDocuments()
{
    const auto old = sampleNode ("Sample", "voiceIndex=\"0\"", oldLength);

    return {
        { "a second node for the slot under another element name",
          "<Samples>" + old + sampleNode ("Sampel", "voiceIndex=\"0\"", otherLength) + "</Samples>", oldLength },
        { "a second node whose voiceIndex has a leading zero",
          "<Samples>" + old + sampleNode ("Sample", "voiceIndex=\"00\"", otherLength) + "</Samples>", oldLength },
        { "a second node without voiceIndex",
          "<Samples>" + old + sampleNode ("Sample", "", otherLength) + "</Samples>", oldLength },
        { "a lower-case container before the real one, which holds the slot twice",
          "<samples/><Samples>" + old + sampleNode ("Sample", "voiceIndex=\"0\"", otherLength) + "</Samples>", otherLength },
    };
}

// Wraps the samples in a Parameters root beside one parameter entry, as a stored state would hold
// them.
juce::String documentText (const Document& d)
{
    return "<Parameters><PARAM id=\"s01_oscWaveform\" value=\"5.0\"/>" + d.samples + "</Parameters>";
}

using Arrival = std::function<void (TamborixV2AudioProcessor&, const juce::String& text)>;

/** The ways a document reaches the state: a host's saved state and a kit file. */
std::vector<std::pair<const char*, Arrival>> arrivals()
{
    return {
        { "host state", [] (TamborixV2AudioProcessor& p, const juce::String& text) { setState (p, makeBlock (text)); } },
        { "kit file",
          [] (TamborixV2AudioProcessor& p, const juce::String& text) {
              // Kit files are loaded with slot -1 throughout these tests, sound files with the
              // slot they fill.
              ASSERT_TRUE (PresetManager::getKitsFolder().getChildFile ("Arrived.xml").replaceWithText (text));
              ASSERT_TRUE (p.presetManager.loadPreset ("Kits/Arrived", -1));
          } },
    };
}

/** The length of the sample a slot plays, -1 without one. */
int playing (const TamborixV2AudioProcessor& p, int slot)
{
    // The pointer the slot plays from, not the node in the tree.
    const auto* sample = p.sounds[(size_t) slot].getSample();
    return sample != nullptr ? sample->length : -1;
}

/** What a new instance plays in slot 0 after reading p's host state and, separately, p's kit. */
std::pair<int, int> playsAfterReload (TamborixV2AudioProcessor& p)
{
    // One fresh instance takes p's host state and another takes a kit saved from p, so each save
    // path is checked on its own.
    TamborixV2AudioProcessor fromState;
    setState (fromState, stateOf (p));

    EXPECT_TRUE (p.presetManager.saveKit ("Reloaded"));
    TamborixV2AudioProcessor fromKit;
    EXPECT_TRUE (fromKit.presetManager.loadPreset ("Kits/Reloaded", -1));

    return { playing (fromState, 0), playing (fromKit, 0) };
}
} // namespace

TEST (SampleNodes, WhatPlaysAfterALoadIsWhatItsSaveBringsBack)
{
    const auto newSample = writeFile ("New.wav", writeWav (makeSignal (1, newLength)));

    for (const auto& document : hostileDocuments())
    {
        for (const auto& [way, arrive] : arrivals())
        {
            SCOPED_TRACE (juce::String (document.reason) + ", through a " + way);
            TamborixV2AudioProcessor processor;
            arrive (processor, documentText (document));
            EXPECT_EQ (playing (processor, 0), document.plays);

            EXPECT_EQ (playsAfterReload (processor), std::make_pair (document.plays, document.plays));

            // A sample loaded now is the one a saved state or kit brings back.
            ASSERT_TRUE (processor.loadSampleIntoSlot (0, newSample));
            EXPECT_EQ (playing (processor, 0), newLength);
            EXPECT_EQ (playsAfterReload (processor), std::make_pair (newLength, newLength));
        }
    }
}

TEST (SampleNodes, SaveSoundAndCopyTakeTheSampleThatPlays)
{
    for (const auto& document : hostileDocuments())
    {
        for (const auto& [way, arrive] : arrivals())
        {
            SCOPED_TRACE (juce::String (document.reason) + ", through a " + way);
            TamborixV2AudioProcessor processor;
            arrive (processor, documentText (document));
            auto& manager = processor.presetManager;

            // The sound saved from slot 0 is loaded into slot 5 of a second instance.
            ASSERT_TRUE (manager.saveSound (0, "Taken"));
            TamborixV2AudioProcessor other;
            ASSERT_TRUE (other.presetManager.loadPreset ("Sounds/Taken", 5));
            EXPECT_EQ (playing (other, 5), document.plays) << "Save Sound";

            manager.copySound (0);
            ASSERT_TRUE (manager.pasteSound (7));
            EXPECT_EQ (playing (processor, 7), document.plays) << "Copy, then Paste";

            // The pasted slot saves what it plays.
            TamborixV2AudioProcessor reloaded;
            // A host-state round trip shows that the paste stored the sample in slot 7's node as
            // well as playing it.
            setState (reloaded, stateOf (processor));
            EXPECT_EQ (playing (reloaded, 7), document.plays) << "the pasted slot after a reload";
        }
    }
}

TEST (SampleNodes, ASoundOrPasteWhoseSampleDoesNotDecodeChangesNothing)
{
    const auto undecodable = juce::MemoryBlock ("RIFF, but no WAVE", 17).toBase64Encoding();

    using Apply = std::function<bool (TamborixV2AudioProcessor&)>;
    // Each way returns whether the load or paste succeeded. Both carry a pitch of 99 together with
    // the sample that does not decode, so a half-applied step would show up in the pitch.
    const std::vector<std::pair<const char*, Apply>> ways {
        { "a sound file",
          [&] (TamborixV2AudioProcessor& p) {
              EXPECT_TRUE (PresetManager::getSoundsFolder().getChildFile ("Broken.xml").replaceWithText (
                  "<TamborixSound type=\"sound\"><PARAM id=\"oscPitch\" value=\"99.0\"/>"
                  "<Sample voiceIndex=\"0\" base64:data=\"" + undecodable + "\"/></TamborixSound>"));
              return p.presetManager.loadPreset ("Sounds/Broken", 5);
          } },
        { "a paste of a slot whose stored sample does not decode",
          [&] (TamborixV2AudioProcessor& p) {
              // Slot 0's stored bytes are overwritten in the tree directly; the sample slot 0
              // plays is not touched.
              auto source = tamborix::tree::sampleNodeFor (p.apvts.state, 0);
              juce::MemoryBlock bytes;
              bytes.fromBase64Encoding (undecodable);
              source.setProperty ("data", bytes, nullptr);
              statetest::setPlainValue (p, 0, "oscPitch", 99.0f);
              p.presetManager.copySound (0);
              return p.presetManager.pasteSound (5);
          } },
    };

    for (const auto& [way, apply] : ways)
    {
        SCOPED_TRACE (way);
        TamborixV2AudioProcessor processor;
        // Slot 5 is given a decodable sample of oldLength first, so any change to it can be seen.
        ASSERT_TRUE (processor.loadSampleIntoSlot (5, writeFile ("Kept.wav", writeWav (makeSignal (1, oldLength)))));
        // Copies of the stored bytes and the pitch before the step; slot 5's parameters carry the
        // s06 prefix.
        const auto stored = *presettest::sampleInTree (processor, 5);
        const auto pitch = presettest::plainValue (processor, "s06_oscPitch");

        // The step must fail, and the checks that follow compare the played length, the stored
        // bytes and the pitch with what they were before.
        EXPECT_FALSE (apply (processor));
        EXPECT_EQ (playing (processor, 5), oldLength);
        ASSERT_NE (presettest::sampleInTree (processor, 5), nullptr);
        EXPECT_EQ (*presettest::sampleInTree (processor, 5), stored);
        EXPECT_EQ (presettest::plainValue (processor, "s06_oscPitch"), pitch);
    }
}
