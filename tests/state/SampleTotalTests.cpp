#include "StateTestSupport.h"
#include "state/SampleDecoding.h"
#include "state/SampleTotal.h"
#include "engine/DebugLog.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>

using namespace statetest;

namespace
{
/** A "Samples" node holding, per entry, a slot and that many bytes of data (-1: no data). */
juce::ValueTree treeWithSamples (std::initializer_list<std::pair<int, int>> entries)
{
    juce::ValueTree state ("Parameters"), samples ("Samples");
    state.appendChild (samples, nullptr);

    for (const auto& [slot, bytes] : entries)
    {
        juce::ValueTree node ("Sample");
        node.setProperty ("voiceIndex", slot, nullptr);
        if (bytes >= 0)
            node.setProperty ("data", juce::MemoryBlock ((size_t) bytes, true), nullptr);
        samples.appendChild (node, nullptr);
    }

    return state;
}

juce::Array<int> slotsIn (const juce::ValueTree& state)
{
    juce::Array<int> slots;
    for (const auto& node : state.getChildWithName ("Samples"))
        slots.add (node.getProperty ("voiceIndex"));
    return slots;
}

const juce::MemoryBlock* storedWav (TamborixV2AudioProcessor& processor, int slot)
{
    return processor.apvts.state.getChildWithName ("Samples").getChildWithProperty ("voiceIndex", slot)
        .getProperty ("data").getBinaryData();
}

/** Every slot's sample bytes, so a refused step can be shown to have changed none. */
juce::String samplesOf (TamborixV2AudioProcessor& processor)
{
    juce::String text;
    for (int slot = 0; slot < 12; ++slot)
        if (const auto* wav = storedWav (processor, slot))
            text << slot << ":" << juce::String::toHexString (wav->getData(), juce::jmin (64, (int) wav->getSize()))
                 << "/" << (int) wav->getSize() << " ";
    return text;
}

/** The WAV copy that loading this file stores: 104 header bytes and 1000 stereo 16-bit frames. */
constexpr int storedBytes = 4104;

juce::File hitFile (int seed)
{
    auto buffer = makeSignal (2, 1000);
    buffer.applyGain (1.0f / (float) (seed + 1));
    return writeFile ("Hit" + juce::String (seed) + ".wav", writeWav (buffer));
}

/** A processor whose samples may total three of those copies; slots 0 to 2 hold one each. */
void fillToTheLimit (TamborixV2AudioProcessor& processor)
{
    processor.presetManager.sampleTotalLimit = 3 * storedBytes;
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_TRUE (processor.loadSampleIntoSlot (slot, hitFile (slot)));
    ASSERT_EQ (tamborix::sampleBytesInState (processor.apvts.state), 3 * storedBytes);
}
} // namespace

TEST (SampleTotal, ASampleFitsWhenItAndTheOthersStayWithinTheLimit)
{
    constexpr auto max = std::numeric_limits<juce::int64>::max();
    constexpr juce::int64 mb242 = 242 * 1000 * 1000;

    struct Case
    {
        juce::int64 others, added, limit;
        bool fits;
        const char* reason;
    };

    const Case cases[] = {
        { 0, 0, 0, true, "nothing into nothing" },
        { 99, 1, 100, true, "exactly the limit" },
        { 99, 2, 100, false, "one byte over" },
        { 0, 101, 100, false, "one sample alone over" },
        { 100, 0, 100, true, "an empty sample beside a full state" },
        { mb242, mb242, tamborix::maxStateSampleBytes, true, "two 242 MB samples" },
        { 2 * mb242, mb242, tamborix::maxStateSampleBytes, false, "a third one" },
        { 6 * mb242, mb242, tamborix::maxStateSampleBytes, false, "seven, as six pastes of one" },
        { max, max, max, false, "no overflow" },
        { -1, 1, 100, false, "no negative sizes" },
        { 1, -1, 100, false, "no negative sizes" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tamborix::fitsSampleTotal (c.others, c.added, c.limit), c.fits) << c.reason;

    // The slot's own sample is what a new one replaces; of two nodes of a slot that is the one
    // that plays, the later that holds data.
    const auto state = treeWithSamples ({ { 0, 100 }, { 5, 7 }, { 2, -1 }, { 5, 300 }, { 5, -1 }, { 7, 50 } });
    EXPECT_EQ (tamborix::sampleBytesInState (state), 457);
    EXPECT_EQ (tamborix::sampleBytesInState (state, 5), 157);
    EXPECT_EQ (tamborix::sampleBytesInState (state, 2), 457);
    EXPECT_TRUE (tamborix::sampleFitsInState (state, 5, 343, 500));
    EXPECT_FALSE (tamborix::sampleFitsInState (state, 5, 344, 500));
    EXPECT_FALSE (tamborix::sampleFitsInState (state, 3, 44, 500));
}

TEST (SampleTotal, AKitOrStateKeepsTheSamplesThatFitInSlotOrder)
{
    struct Case
    {
        juce::int64 limit;
        juce::Array<int> kept, leftOut;
    };

    // Listed as slot 11: 100 bytes, slot 5: 300, a node of no slot: 10, slot 2: none, slot 0: 50;
    // taken as slots 0, 2, 5, 11, then the node of no slot.
    const Case cases[] = {
        { 460, { 11, 5, 12, 2, 0 }, {} },
        { 459, { 11, 5, 2, 0 }, { 12 } },
        { 449, { 5, 12, 2, 0 }, { 11 } }, // a later, smaller sample still fits
        { 349, { 11, 12, 2, 0 }, { 5 } },
        { 149, { 12, 2, 0 }, { 5, 11 } },
        { 0, { 2 }, { 0, 5, 11, 12 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.limit);
        auto state = treeWithSamples ({ { 11, 100 }, { 5, 300 }, { 12, 10 }, { 2, -1 }, { 0, 50 } });
        EXPECT_EQ (tamborix::leaveOutSamplesBeyondTotal (state, c.limit, "Kit \"x\""), c.leftOut);
        EXPECT_EQ (slotsIn (state), c.kept) << "what is kept stays where it stood";
        EXPECT_LE (tamborix::sampleBytesInState (state), c.limit);
    }

    EXPECT_EQ (getLastLogMessage(), "Kit \"x\": left out the samples of slots 1, 6, 12, 13, as with the others they exceed "
                                    "the 0 bytes of samples a kit or state can hold");
}

TEST (SampleTotal, ALoadPasteOrSoundThatWouldPassTheTotalChangesNothing)
{
    TamborixV2AudioProcessor processor;
    fillToTheLimit (processor);
    auto& manager = processor.presetManager;
    ASSERT_TRUE (manager.saveSound (0, "Hit"));
    setPlainValue (processor, 0, "oscPitch", 77.0f);
    manager.copySound (0);

    const auto treeBefore = processor.apvts.copyState().toXmlString();
    const auto* playing = processor.sounds[3].getSample();
    manager.isDirty = false;
    manager.soundDirty[3] = false;

    EXPECT_FALSE (processor.loadSampleIntoSlot (3, hitFile (3)));
    EXPECT_FALSE (manager.pasteSound (3));
    EXPECT_FALSE (manager.loadPreset ("Sounds/Hit", 3));

    EXPECT_EQ (processor.apvts.copyState().toXmlString(), treeBefore);
    EXPECT_EQ (processor.sounds[3].getSample(), playing);
    EXPECT_NE (parameter (processor, 3, "oscPitch").convertFrom0to1 (parameter (processor, 3, "oscPitch").getValue()), 77.0f);
    EXPECT_FALSE (manager.isDirty.load());
    EXPECT_FALSE (manager.soundDirty[3].load());

    // A sample that replaces the slot's own, of the same size, still fits.
    EXPECT_TRUE (processor.loadSampleIntoSlot (1, hitFile (4)));
    EXPECT_TRUE (manager.pasteSound (2));
    EXPECT_TRUE (manager.loadPreset ("Sounds/Hit", 1));
    EXPECT_EQ (*storedWav (processor, 1), *storedWav (processor, 0));
    EXPECT_EQ (*storedWav (processor, 2), *storedWav (processor, 0));
    EXPECT_EQ (tamborix::sampleBytesInState (processor.apvts.state), 3 * storedBytes);
}

TEST (SampleTotal, AKitOrHostStateAboveTheTotalKeepsTheSamplesThatFit)
{
    TamborixV2AudioProcessor source;
    for (int slot = 0; slot < 4; ++slot)
        ASSERT_TRUE (source.loadSampleIntoSlot (slot, hitFile (slot)));
    ASSERT_TRUE (source.presetManager.saveKit ("Four"));
    const auto block = stateOf (source);

    for (const auto* way : { "kit", "host state" })
    {
        SCOPED_TRACE (way);
        TamborixV2AudioProcessor processor;
        processor.presetManager.sampleTotalLimit = 3 * storedBytes;
        const auto* slot3Before = processor.sounds[3].getSample();

        if (juce::String (way) == "kit")
            ASSERT_TRUE (processor.presetManager.loadPreset ("Kits/Four", -1));
        else
            setState (processor, block);

        for (int slot = 0; slot < 3; ++slot)
        {
            ASSERT_NE (storedWav (processor, slot), nullptr);
            EXPECT_EQ (*storedWav (processor, slot), *storedWav (source, slot));
        }
        EXPECT_EQ (storedWav (processor, 3), nullptr);
        EXPECT_EQ (processor.sounds[3].getSample(), slot3Before) << "the slot keeps what it played, as with any state without its sample";
        EXPECT_TRUE (getLastLogMessage().contains ("left out the sample of slot 4")) << getLastLogMessage();

        // What is kept saves and comes back whole.
        TamborixV2AudioProcessor again;
        again.presetManager.sampleTotalLimit = 3 * storedBytes;
        setState (again, stateOf (processor));
        EXPECT_EQ (samplesOf (again), samplesOf (processor));
    }
}

TEST (SampleTotal, TheMessageNamesTheTotalAsItIs)
{
    struct Case
    {
        juce::int64 limit;
        int sampleBytes;
        const char* figure;
    };

    const Case cases[] = {
        { 99, 100, "the 99 bytes of samples" },
        { 768 * 1024, 800 * 1024, "the 768.0 KB of samples" },
        { 5 * 1024 * 1024, 6 * 1024 * 1024, "the 5.0 MB of samples" },
    };

    for (const auto& c : cases)
    {
        auto state = treeWithSamples ({ { 3, c.sampleBytes } });
        EXPECT_EQ (tamborix::leaveOutSamplesBeyondTotal (state, c.limit, "Host state"), juce::Array<int> { 3 });
        EXPECT_TRUE (getLastLogMessage().contains (c.figure)) << getLastLogMessage();
    }
}

TEST (SampleTotal, AKitOrHostStateAtTheTotalComesBackWholeAndPastItKeepsTheFirstSlots)
{
    // Loaded in this order, so that the documents list slot 12 first and slot 1 last.
    TamborixV2AudioProcessor source;
    for (const int slot : { 11, 5, 0 })
        ASSERT_TRUE (source.loadSampleIntoSlot (slot, hitFile (slot)));
    ASSERT_EQ (slotsIn (source.apvts.state), juce::Array<int> ({ 11, 5, 0 }));
    ASSERT_TRUE (source.presetManager.saveKit ("Three"));
    const auto block = stateOf (source);

    struct Case
    {
        juce::int64 limit;
        juce::Array<int> kept;
    };

    const Case cases[] = {
        { 3 * storedBytes, { 0, 5, 11 } },
        { 3 * storedBytes - 1, { 0, 5 } },
        { storedBytes, { 0 } },
    };

    for (const auto& c : cases)
    {
        for (const auto* way : { "kit", "host state" })
        {
            SCOPED_TRACE (juce::String (way) + " within " + juce::String (c.limit));
            TamborixV2AudioProcessor processor;
            processor.presetManager.sampleTotalLimit = c.limit;
            std::array<const void*, 12> playingBefore;
            for (int slot = 0; slot < 12; ++slot)
                playingBefore[(size_t) slot] = processor.sounds[(size_t) slot].getSample();

            if (juce::String (way) == "kit")
                ASSERT_TRUE (processor.presetManager.loadPreset ("Kits/Three", -1));
            else
                setState (processor, block);

            for (int slot = 0; slot < 12; ++slot)
            {
                SCOPED_TRACE (slot);
                const auto kept = c.kept.contains (slot);
                const auto* wav = storedWav (processor, slot);
                EXPECT_EQ (wav != nullptr, kept);
                if (wav != nullptr)
                    EXPECT_EQ (*wav, *storedWav (source, slot));
                EXPECT_EQ (processor.sounds[(size_t) slot].getSample() != playingBefore[(size_t) slot], kept);
            }

            // What a new instance got, it saves, and the next one takes it whole.
            TamborixV2AudioProcessor again;
            again.presetManager.sampleTotalLimit = c.limit;
            setState (again, stateOf (processor));
            EXPECT_EQ (samplesOf (again), samplesOf (processor));
        }
    }
}

TEST (SampleTotal, AStateThatHoldsTheTotalIsADocumentTheReaderTakes)
{
    // The reader hands expat a whole document in one call, which copies it into a buffer of its
    // own: the largest document must fit that buffer, and is the largest that does. (Only address
    // space is taken here; nothing is written to it.)
    {
        const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"), XML_ParserFree);
        ASSERT_NE (parser, nullptr);
        EXPECT_EQ (XML_GetBuffer (parser.get(), (int) (tamborix::maxDocumentBytes + 1)), nullptr);
        EXPECT_NE (XML_GetBuffer (parser.get(), (int) tamborix::maxDocumentBytes), nullptr);
    }

    // A state as the program writes it, with a sample and a long name in every slot: with its
    // samples' text grown to the total, the host state and the kit file stay within the longest
    // state text, whose copy in the standalone program's settings file the reader still takes.
    TamborixV2AudioProcessor processor;
    for (int slot = 0; slot < 12; ++slot)
    {
        ASSERT_TRUE (processor.loadSampleIntoSlot (slot, hitFile (slot)));
        processor.sounds[(size_t) slot].name = juce::String::repeatedString ("\xc3\xa9&\x01", 300);
    }
    ASSERT_TRUE (processor.presetManager.saveKit ("Full"));

    const auto kitFile = PresetManager::getKitsFolder().getChildFile ("Full.xml");
    const auto block = stateOf (processor);
    const std::pair<juce::int64, std::unique_ptr<juce::XmlElement>> documents[] = {
        { kitFile.getSize(), juce::parseXML (kitFile) },
        { (juce::int64) block.getSize() - 9, juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()) },
    };

    for (const auto& [size, xml] : documents)
    {
        ASSERT_NE (xml, nullptr);
        juce::int64 sampleText = 0;
        for (auto* sample : xml->getChildByName ("Samples")->getChildIterator())
            sampleText += (juce::int64) sample->getStringAttribute ("base64:data").getNumBytesAsUTF8();

        EXPECT_LE (size - sampleText + tamborix::sampleTextBytes (tamborix::maxStateSampleBytes), tamborix::maxStateDocumentBytes);
    }
}
