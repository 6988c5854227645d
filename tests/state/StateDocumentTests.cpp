// Documents from outside on their two ways in (a host state, a kit file): hostile text is answered
// in bounded time, and whatever an instance accepts its own save gives back to a new instance.

#include "StateTestSupport.h"
#include "PresetTestSupport.h"
#include "state/SafeXml.h"
#include "state/StateTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

using namespace statetest;

namespace
{
/** Runs body on a thread of its own. A body still running after the bound ends the whole test
    process as failed: a hang must fail the run, not stall it. */
void runBounded (const juce::String& what, const std::function<void()>& body, int seconds = 60)
{
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread worker ([&] {
        body();
        done.set_value();
    });

    if (finished.wait_for (std::chrono::seconds (seconds)) != std::future_status::ready)
    {
        std::fprintf (stderr, "FAILED: %s did not finish within %d s\n", what.toRawUTF8(), seconds);
        std::fflush (stderr);
        std::_Exit (1);
    }

    worker.join();
}

juce::File kitFile (const juce::String& name)
{
    return PresetManager::getKitsFolder().getChildFile (name + ".xml");
}

float pitchOfSlot1 (TamborixV2AudioProcessor& processor)
{
    return processor.apvts.getRawParameterValue ("s01_oscPitch")->load();
}
} // namespace

TEST (OutsideXml, HostileTextIsReadAsXmlWithinBoundedTime)
{
    // JUCE's parser ends "<!-->" and "<!--->" at their own ">", takes the "</Parameters>" inside
    // the comment for the document's end and then reads on from there: an instruction before
    // text hangs it, deep nesting overflows its stack, and a reference cut by the end of the text
    // reads past its buffer. XML reads the comment to its "-->".
    const juce::String fakeEnd ("<Parameters><!--></Parameters>-->");
    const auto deep = juce::String::repeatedString ("<a>", 300000) + juce::String::repeatedString ("</a>", 300000);

    struct Case
    {
        const char* reason;
        juce::String text;
        bool accepted;  // read whole (it then holds an "a"), or refused with nothing changed
    };

    const std::vector<Case> cases {
        { "an instruction before text after a comment JUCE ends early", fakeEnd + "<a><?x?>b</a></Parameters>", true },
        { "the same after a comment of one dash", "<Parameters><!---></Parameters>--><a><?x?>b</a></Parameters>", true },
        { "300000 nested elements after the early end", fakeEnd + deep + "</Parameters>", false },
        { "a character reference cut by the end of the text", fakeEnd + "<a b=\"&#x", false },
        { "a decimal reference cut by the end of the text", fakeEnd + "<a b=\"&#1", false },
        { "an instruction before text in a plain document", "<Parameters><a/><?x?>b</Parameters>", true },
    };

    const auto expectOutcome = [] (TamborixV2AudioProcessor& processor, const juce::MemoryBlock& before, bool accepted) {
        if (accepted)
            EXPECT_TRUE (processor.apvts.state.getChildWithName ("a").isValid());
        else
            EXPECT_TRUE (stateOf (processor) == before);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);

        {
            TamborixV2AudioProcessor processor;
            const auto before = stateOf (processor);
            runBounded (juce::String ("setStateInformation: ") + c.reason, [&] { setState (processor, makeBlock (c.text)); });
            expectOutcome (processor, before, c.accepted);
        }

        {
            presettest::writeText (kitFile ("Hostile"), c.text);
            TamborixV2AudioProcessor processor;
            const auto before = stateOf (processor);
            auto loaded = false;
            runBounded (juce::String ("loadPreset: ") + c.reason, [&] { loaded = processor.presetManager.loadPreset ("Kits/Hostile", -1); });
            EXPECT_EQ (loaded, c.accepted);
            expectOutcome (processor, before, c.accepted);
        }
    }
}

TEST (StateDocuments, WhatLoadsComesBackFromItsOwnSave)
{
    // The parameter state adds the parameters a document lacks and every save adds the note map
    // and slot metadata: a document near the reader's limits that loads must still read back.
    const auto attributes = [] (int count) {
        juce::String text;

        for (int i = 0; i < count; ++i)
            text << " x" << i << "=\"1\"";

        return text;
    };
    const auto document = [] (const juce::String& rootAttributes, const juce::String& children) {
        return "<Parameters" + rootAttributes + "><PARAM id=\"s01_oscPitch\" value=\"7\"/>" + children
               + "<MidiMapping note0=\"5\"/></Parameters>";
    };
    const auto sampleText = writeWav (makeSignal (2, 20000)).toBase64Encoding();

    // What a document may hold besides the program's own content and still come back: 4096 less
    // the root, 444 parameters, "MidiMapping", "SoundMetadata" with twelve "Sound", "Samples" with
    // twelve "Sample"; and 4096 less the root's editor size and type, the parameters' "id" and
    // "value", and the attributes of those sections.
    constexpr int elementRoom = 4096 - 1 - 444 - 1 - 13 - 13;
    constexpr int attributeRoom = 4096 - 3 - 888 - 12 - 48 - 36;

    struct Case
    {
        const char* reason;
        juce::String text;
        const char* marker;  // text that the saved state holds when the extra content was kept
        bool kept;
    };

    const std::vector<Case> cases {
        { "3600 extra root attributes", document (attributes (3600), {}), " x3599=", false },
        { "as many extra root attributes as a save has room for", document (attributes (attributeRoom), {}), " x3108=", true },
        { "one more", document (attributes (attributeRoom + 1), {}), " x3109=", false },
        { "as many extra elements as a save has room for", document (juce::String(), juce::String::repeatedString ("<e/>", elementRoom - 1) + "<last/>"), "<last/>", true },
        { "one more element", document (juce::String(), juce::String::repeatedString ("<e/>", elementRoom) + "<last/>"), "<last/>", false },
        { "128 levels", document (juce::String(), juce::String::repeatedString ("<d>", 126) + "<last/>" + juce::String::repeatedString ("</d>", 126)), "<last/>", true },
        { "a sample", document (juce::String(), "<Samples><Sample voiceIndex=\"2\" base64:data=\"" + sampleText + "\"/></Samples><last/>"), "<last/>", true },
    };

    static_assert (elementRoom == 3624 && attributeRoom == 3109);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        ASSERT_NE (tamborix::parseUntrustedXml (c.text), nullptr) << "the reader must take the document itself";

        {
            SCOPED_TRACE ("host state");
            TamborixV2AudioProcessor first, second;
            setState (first, makeBlock (c.text));
            const auto saved = stateOf (first);
            setState (second, saved);

            EXPECT_EQ (pitchOfSlot1 (second), 7.0f);
            EXPECT_EQ (second.midiMapping[0].load(), 5);
            EXPECT_TRUE (stateOf (second) == saved);
            EXPECT_EQ (blockText (saved).contains (c.marker), c.kept);
        }

        {
            SCOPED_TRACE ("kit file");
            presettest::writeText (kitFile ("Near"), c.text);
            TamborixV2AudioProcessor first, second;
            ASSERT_TRUE (first.presetManager.loadPreset ("Kits/Near", -1));
            ASSERT_TRUE (first.presetManager.saveKit ("Saved"));
            ASSERT_TRUE (second.presetManager.loadPreset ("Kits/Saved", -1));
            ASSERT_TRUE (second.presetManager.saveKit ("Again"));

            EXPECT_EQ (pitchOfSlot1 (second), 7.0f);
            EXPECT_EQ (second.midiMapping[0].load(), 5);
            const auto saved = kitFile ("Saved").loadFileAsString();
            EXPECT_EQ (kitFile ("Again").loadFileAsString(), saved);
            EXPECT_EQ (saved.contains (c.marker), c.kept);
        }
    }
}

TEST (StateDocuments, ASaveTheReaderWouldRefuseIsRefusedAndKeepsTheChangeFlags)
{
    // No document puts this much into the live tree (loading keeps every state saveable); only
    // code can, and every save path must still refuse to write what would not read back.
    TamborixV2AudioProcessor processor;
    auto& manager = processor.presetManager;
    statetest::setPlainValue (processor, 0, "oscPitch", 9.0f);
    auto slot2 = tamborix::tree::sampleNodeFor (processor.apvts.state, 2);

    for (int i = 0; i < tamborix::maxAttributeCount; ++i)
    {
        processor.apvts.state.setProperty ("x" + juce::String (i), 1, nullptr);
        slot2.setProperty ("y" + juce::String (i), 1, nullptr);
    }

    ASSERT_TRUE (manager.isDirty.load());
    ASSERT_TRUE (manager.soundDirty[2].load());

    EXPECT_FALSE (manager.saveKit ("Over"));
    EXPECT_FALSE (kitFile ("Over").exists());
    EXPECT_TRUE (manager.isDirty.load());
    EXPECT_NE (manager.currentPresetName, "Over");

    EXPECT_FALSE (manager.saveSound (2, "Over"));
    EXPECT_FALSE (PresetManager::getSoundsFolder().getChildFile ("Over.xml").exists());
    EXPECT_TRUE (manager.soundDirty[2].load());

    // A host cannot be refused a state: what it gets leaves out what the program does not read,
    // and a new instance takes it.
    const auto block = stateOf (processor);
    EXPECT_NE (tamborix::getXmlFromStateBlock (block.getData(), (int) block.getSize()), nullptr);
    TamborixV2AudioProcessor restored;
    setState (restored, block);
    EXPECT_EQ (pitchOfSlot1 (restored), 9.0f);
}

TEST (StateDocuments, TextThatWouldOutgrowTheLargestReadableDocumentIsDropped)
{
    // Every save keeps room for a state's samples (maxStateSampleBytes as text); beside them, what
    // a document brings must leave its save below maxDocumentBytes. Element trees are used here:
    // the text around 700 MB would take several times that in memory on its way through.
    const auto big = juce::String::repeatedString (juce::String::repeatedString ("x", 4096), 700 * 256);
    const auto document = [] {
        return tamborix::parseUntrustedXml (juce::String ("<Parameters><PARAM id=\"s01_oscPitch\" value=\"7\"/><Other a=\"1\"/>"
                                                          "<SoundMetadata><Sound index=\"0\" name=\"Kick\"/></SoundMetadata></Parameters>"));
    };

    auto fits = document();
    fits->setAttribute ("extra", juce::String::repeatedString ("x", 1024 * 1024));
    EXPECT_TRUE (tamborix::prepareParameterState (*fits));
    EXPECT_TRUE (fits->hasAttribute ("extra"));

    auto outgrows = document();
    outgrows->setAttribute ("extra", big);
    EXPECT_TRUE (tamborix::prepareParameterState (*outgrows));
    EXPECT_FALSE (outgrows->hasAttribute ("extra"));
    EXPECT_EQ (outgrows->getChildByName ("Other"), nullptr);
    ASSERT_NE (outgrows->getChildByAttribute ("id", "s01_oscPitch"), nullptr);
    EXPECT_EQ (outgrows->getChildByAttribute ("id", "s01_oscPitch")->getStringAttribute ("value"), "7");

    // What the program reads itself is not dropped: such a document does not become the state.
    auto ownContent = document();
    ownContent->getChildByName ("SoundMetadata")->getChildElement (0)->setAttribute ("name", big);
    EXPECT_FALSE (tamborix::prepareParameterState (*ownContent));
}
