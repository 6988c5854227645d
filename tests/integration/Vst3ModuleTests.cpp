// Loads the built VST3 module the way a host does (through JUCE's VST3 hosting) and checks what a
// host sees: the class description, the buses, the parameter list and a few rendered blocks.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include "engine/ParameterTable.h"

#ifndef TAMBORIX_VST3_BUNDLE
 #error "TAMBORIX_VST3_BUNDLE must name the built Tamborix V2.vst3 bundle"
#endif

namespace
{
juce::File bundle() { return juce::File (juce::String::fromUTF8 (TAMBORIX_VST3_BUNDLE)); }

juce::OwnedArray<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    return found;
}

// A host keys saved projects by the class ID's hash: JUCE's fixed words for the component class,
// then the manufacturer code "Juce" and the plug-in code "Tmbx".
int expectedUniqueId()
{
    const juce::uint32 words[] = { 0xABCDEF01u, 0x9182FAEBu, 0x4A756365u /* Juce */, 0x546D6278u /* Tmbx */ };
    juce::uint32 hash = 0;
    for (auto word : words)
        hash = hash * 31u + word;
    return (int) hash;
}

// The VST3 parameter ID that JUCE's wrapper derives from a parameter's string ID (positive, so
// every host accepts it). Hosts store automation under this number.
juce::String vst3ParamId (const juce::String& parameterId)
{
    return juce::String ((juce::uint32) parameterId.hashCode() & 0x7fffffffu);
}

class Vst3Module : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle().isDirectory()) << "no VST3 bundle at " << bundle().getFullPathName();

        auto found = describeBundle();
        ASSERT_EQ (found.size(), 1) << "the module should describe exactly one instrument";

        juce::VST3PluginFormat format;
        juce::String error;
        instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << "the module did not load: " << error;
    }

    void TearDown() override { instance.reset(); }

    static constexpr int blockSize = 512;

    // Notes 36..47, one every 40 samples.
    static void addEveryNote (juce::MidiBuffer& midi)
    {
        for (int k = 0; k < tamborix::numSounds; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (1, tamborix::firstNote + k, (juce::uint8) 100), k * 40);
    }

    static void expectFinite (const juce::AudioBuffer<float>& buffer, int block)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)))
                    << "block " << block << ", channel " << c << ", sample " << i;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// ==== The component state a host keeps ====
// The wrapper stores the instrument's block followed by a trailer of its own: a zero word, its
// private data (a ValueTree holding "Bypass"), the size of that data and the identifier
// "JUCEPrivateData". The size word comes from the host's bytes like everything else.
juce::MemoryBlock componentState (const juce::MemoryBlock& instrumentBlock, const juce::MemoryBlock& privateData,
                                  juce::uint64 claimedPrivateSize)
{
    juce::MemoryOutputStream out;
    out.write (instrumentBlock.getData(), instrumentBlock.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 ((juce::int64) claimedPrivateSize);
    out.write ("JUCEPrivateData", 15);
    return out.getMemoryBlock();
}

// Hands the module a component state the way a host reopens a project: through the hosted
// instance's own state, which carries the component's bytes in Base64.
void restoreComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

// The instrument's own block: slot 1's volume at the given value (its default is 0.8).
juce::MemoryBlock quietSlotOneBlock (double volume = 0.25)
{
    juce::XmlElement parameters ("Parameters");
    auto* param = parameters.createNewChildElement ("PARAM");
    param->setAttribute ("id", "s01_masterVol");
    param->setAttribute ("value", volume);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (parameters, block);
    return block;
}

float slotOneVolume (juce::AudioPluginInstance& instance)
{
    const auto volumeField = (int) (tamborix::findParameterSpec ("masterVol") - tamborix::parameterSpecs().data());
    return instance.getParameters()[volumeField]->getValue();
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// The private data as the wrapper writes it.
juce::MemoryBlock privateDataWithBypass (bool on)
{
    return bytesOf (juce::ValueTree ("JUCEPrivateData").setProperty ("Bypass", on, nullptr));
}

juce::MemoryBlock bypassOnPrivateData() { return privateDataWithBypass (true); }

juce::MemoryBlock noPrivateData() { return {}; }

// Bypass on, beside a value of every kind a ValueTree stores and a child: all of it must be read.
juce::MemoryBlock bypassOnAmongEveryKindOfValue()
{
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Int", 7, nullptr);
    privateData.setProperty ("Int64", (juce::int64) 1 << 40, nullptr);
    privateData.setProperty ("Double", 0.5, nullptr);
    privateData.setProperty ("Text", "text", nullptr);
    privateData.setProperty ("Bytes", juce::MemoryBlock ("\x01\x02\x03", 3), nullptr);
    privateData.setProperty ("List", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    privateData.setProperty ("Nothing", juce::var(), nullptr);
    privateData.setProperty ("Bypass", true, nullptr);
    privateData.appendChild (juce::ValueTree ("Child").setProperty ("Flag", false, nullptr), nullptr);
    return bytesOf (privateData);
}

// Trees nested 200000 deep, 5 bytes a level.
juce::MemoryBlock deeplyNestedPrivateData()
{
    juce::MemoryOutputStream out;
    for (int level = 0; level <= 200000; ++level)
    {
        out.write ("a", 2);
        out.writeCompressedInt (0);                  // properties
        out.writeCompressedInt (level < 200000 ? 1 : 0); // children
    }
    return out.getMemoryBlock();
}

// A tree that claims 2^31 - 1 properties and holds none.
juce::MemoryBlock countlessPropertiesPrivateData()
{
    juce::MemoryOutputStream out;
    out.write ("JUCEPrivateData", 16);
    out.writeCompressedInt (std::numeric_limits<int>::max());
    return out.getMemoryBlock();
}

juce::uint64 exactSize (juce::uint64, juce::uint64 privateBytes) { return privateBytes; }

struct TrailerCase
{
    const char* name;
    juce::MemoryBlock (*privateData)();
    // The size word, from the sizes of the instrument's block and of the private data.
    juce::uint64 (*claimedSize) (juce::uint64 instrumentBytes, juce::uint64 privateBytes);
    bool bypassRead;
};

void PrintTo (const TrailerCase& trailer, std::ostream* out) { *out << trailer.name; }

// A host's state stream that reports its full size but hands over at most `chunk` bytes a read.
class PiecewiseStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    PiecewiseStream (const juce::MemoryBlock& content, int chunkSize) : bytes (content), chunk (chunkSize) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        QUERY_INTERFACE (iid, obj, Steinberg::FUnknown::iid, Steinberg::IBStream)
        QUERY_INTERFACE (iid, obj, Steinberg::IBStream::iid, Steinberg::IBStream)
        QUERY_INTERFACE (iid, obj, Steinberg::ISizeableStream::iid, Steinberg::ISizeableStream)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // Lives on the test's stack: the count is kept only to answer as COM expects.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) numBytes, (juce::int64) chunk,
                                                                    (juce::int64) bytes.getSize() - position));
        bytes.copyTo (buffer, (int) position, (size_t) count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = (Steinberg::int32) count;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (juce::int64) bytes.getSize();
        position = juce::jlimit ((juce::int64) 0, (juce::int64) bytes.getSize(), base + pos);
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) bytes.getSize();
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    const juce::MemoryBlock& bytes;
    const int chunk;
    juce::int64 position = 0;
    Steinberg::uint32 references = 1;
};

class Vst3ModuleTrailer : public Vst3Module, public ::testing::WithParamInterface<TrailerCase>
{
};
} // namespace

TEST (Vst3ModuleDescription, NamesTheInstrumentItsMakerAndVersion)
{
    auto found = describeBundle();
    ASSERT_EQ (found.size(), 1) << "no loadable class in " << bundle().getFullPathName();
    const auto& description = *found[0];

    EXPECT_EQ (description.name, "Tamborix V2");
    EXPECT_EQ (description.manufacturerName, "Radevudu Vaviz");
    EXPECT_EQ (description.version, "1.1.3");
    EXPECT_EQ (description.category, "Instrument|Synth");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 24);
    EXPECT_EQ (description.uniqueId, expectedUniqueId());
}

TEST_F (Vst3Module, OffersTwelveStereoOutputsNoInputAndTakesMidi)
{
    EXPECT_EQ (instance->getName(), "Tamborix V2");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 12);

    for (int i = 0; i < 12; ++i)
    {
        const auto* bus = instance->getBus (false, i);
        SCOPED_TRACE ("output bus " + std::to_string (i));
        EXPECT_EQ (bus->getName(), "Output " + juce::String (i + 1));
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabled());
    }
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 24);
}

TEST_F (Vst3Module, ListsTheSlotParametersInOrderThenBypassThenMidiControllers)
{
    const auto& params = instance->getParameters();
    ASSERT_GT (params.size(), tamborix::numParameters) << "the module lists too few parameters";

    // Fixed anchors, so a fault in the shared table itself cannot hide here.
    EXPECT_EQ (params[0]->getName (64), "S01 Osc/Noise");
    EXPECT_EQ (params[36]->getName (64), "S01 Vel->Attack");
    EXPECT_EQ (params[37]->getName (64), "S02 Osc/Noise");
    EXPECT_EQ (params[443]->getName (64), "S12 Vel->Attack");

    const auto& specs = tamborix::parameterSpecs();
    for (int slot = 0; slot < tamborix::numSounds; ++slot)
    {
        for (int k = 0; k < tamborix::numParamsPerSound; ++k)
        {
            const auto index = slot * tamborix::numParamsPerSound + k;
            const auto& info = specs[(size_t) k];
            const auto* param = params[index];
            SCOPED_TRACE ("parameter " + std::to_string (index));
            EXPECT_EQ (param->getName (64), tamborix::parameterName (slot, info.label));
            if (const auto* withId = dynamic_cast<const juce::HostedAudioProcessorParameter*> (param))
                EXPECT_EQ (withId->getParameterID(), vst3ParamId (tamborix::parameterId (slot, info.key)));
            else
                ADD_FAILURE() << "a hosted parameter without an ID";
            EXPECT_TRUE (param->isAutomatable());
        }
    }

    // The wrapper's own additions: its bypass parameter, then hidden MIDI-controller stand-ins.
    const auto* bypass = params[tamborix::numParameters];
    EXPECT_EQ (bypass->getName (64), "Bypass");
    EXPECT_EQ (instance->getBypassParameter(), bypass);
    for (int i = tamborix::numParameters + 1; i < params.size(); ++i)
        EXPECT_TRUE (params[i]->getName (64).startsWith ("MIDI CC ")) << "unexpected parameter " << i;
}

TEST_F (Vst3Module, RendersSilenceUntilPlayedThenFiniteSoundWhenPlayed)
{
    instance->prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;

    // The host's buffer holds stale data; an instrument with nothing playing must overwrite it.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, blockSize);
    instance->processBlock (buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        EXPECT_EQ (buffer.findMinMax (c, 0, blockSize), juce::Range<float>()) << "channel " << c;

    float loudest = 0.0f;
    for (int block = 0; block < 16; ++block)
    {
        midi.clear();
        if (block == 0)
            addEveryNote (midi);
        if (block == 4)
            for (int note = tamborix::firstNote; note < tamborix::firstNote + tamborix::numSounds; ++note)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

        buffer.clear();
        instance->processBlock (buffer, midi);
        expectFinite (buffer, block);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            loudest = std::max (loudest, buffer.getMagnitude (c, 0, blockSize));
    }
    EXPECT_GT (loudest, 0.0f) << "the host's notes never reached the instrument";

    instance->releaseResources();
}

TEST_F (Vst3Module, RoutesSlotsToTheBusTheHostSetsThroughTheOutputParameter)
{
    // Every slot's "Output" parameter to its top value, bus 12, through the host's parameter path.
    const auto outputField = (int) (tamborix::findParameterSpec ("outputBus") - tamborix::parameterSpecs().data());
    const auto& params = instance->getParameters();
    for (int slot = 0; slot < tamborix::numSounds; ++slot)
        params[slot * tamborix::numParamsPerSound + outputField]->setValue (1.0f);

    instance->prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    addEveryNote (midi);
    instance->processBlock (buffer, midi);
    expectFinite (buffer, 0);

    for (int c = 0; c < 22; ++c)
        EXPECT_EQ (buffer.getMagnitude (c, 0, blockSize), 0.0f) << "channel " << c << " is not on bus 12";
    EXPECT_GT (buffer.getMagnitude (22, 0, blockSize) + buffer.getMagnitude (23, 0, blockSize), 0.0f)
        << "nothing reached Output 12";

    instance->releaseResources();
}

// Whatever the trailer claims, the instrument's block is read; the private data only when the
// trailer's size fits the stream.
TEST_P (Vst3ModuleTrailer, RestoresTheInstrumentsStateAndReadsThePrivateDataOnlyWhereItFits)
{
    const auto& trailer = GetParam();
    const auto instrumentBlock = quietSlotOneBlock();
    const auto privateData = trailer.privateData();
    const auto component = componentState (instrumentBlock, privateData,
                                           trailer.claimedSize (instrumentBlock.getSize(), privateData.getSize()));

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    ASSERT_EQ (bypass->getValue(), 0.0f);

    restoreComponentState (*instance, component);

    EXPECT_NEAR (slotOneVolume (*instance), 0.25f, 1.0e-6f)
        << "the instrument's block in a " << component.getSize() << "-byte state was not restored";
    EXPECT_EQ (bypass->getValue(), trailer.bypassRead ? 1.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Trailers, Vst3ModuleTrailer,
    ::testing::Values (
        TrailerCase { "WellFormed", &bypassOnPrivateData, &exactSize, true },
        TrailerCase { "WellFormedWithEveryKindOfValue", &bypassOnAmongEveryKindOfValue, &exactSize, true },
        // 144 bytes in all; a reader that trusts the size word starts 4 GiB before the stream.
        TrailerCase { "Claiming4GiBMoreThanTheStreamHolds", &noPrivateData,
                      [] (juce::uint64, juce::uint64) { return (juce::uint64 (1) << 32) + 16; }, false },
        TrailerCase { "OneByteLongerThanTheStream", &bypassOnPrivateData,
                      [] (juce::uint64 instrumentBytes, juce::uint64 privateBytes) { return instrumentBytes + privateBytes + 1; }, false },
        // Private data that fits the stream but would recurse or loop without end when read.
        TrailerCase { "PrivateDataNested200000Deep", &deeplyNestedPrivateData, &exactSize, false },
        TrailerCase { "PrivateDataClaiming2147483647Properties", &countlessPropertiesPrivateData, &exactSize, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// A host may hand the component's state over in several reads; the pieces are joined in order.
TEST_F (Vst3Module, RestoresAStateTheHostHandsOverInPieces)
{
    struct : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } find;
    instance->getExtensions (find);
    auto* component = find.component;
    ASSERT_NE (component, nullptr);
    auto* bypass = instance->getBypassParameter();

    const struct { int chunk; double volume; bool bypassOn; } pieces[] = {
        { 1, 0.25, true }, { 100, 0.5, false }, { 1 << 20, 0.75, true }
    };
    for (const auto& piece : pieces)
    {
        SCOPED_TRACE (std::to_string (piece.chunk) + " bytes a read");
        const auto privateData = privateDataWithBypass (piece.bypassOn);
        const auto state = componentState (quietSlotOneBlock (piece.volume), privateData, privateData.getSize());

        PiecewiseStream stream (state, piece.chunk);
        ASSERT_EQ (component->setState (&stream), Steinberg::kResultTrue);

        // A save and reopen through the host brings the component's values into the host's view.
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_NEAR (slotOneVolume (*instance), (float) piece.volume, 1.0e-6f);
        EXPECT_EQ (bypass->getValue(), piece.bypassOn ? 1.0f : 0.0f);
    }
}
