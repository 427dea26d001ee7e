// Faults a careless host meets in the bundles' VST 3 client: class and parameter indexes
// outside their lists, blocks longer than the size given to setupProcessing, of negative length
// or of another sample size, set-ups without a block size or with sample rates that are not
// finite positive numbers, and sidechain buffers that do not match the sidechain bus.
#include "engine/tests/GoldenSupport.h"
#include "plugin/hosttests/support/Vst3Processing.h"

#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace Steinberg;
using qmhost::Channels;
using qmhost::Edition;
using qmhost::ParameterChanges;
using qmhost::Processing;

namespace
{

std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

class Vst3Client : public ::testing::TestWithParam<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }
};

constexpr int prepared = 512;

// The sample positions where two signals differ, as a count (0 when equal bit for bit).
int countDifferences (const Channels& a, const Channels& b, int numSamples)
{
    int n = 0;
    for (std::size_t ch = 0; ch < a.data.size(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            if (a.data[ch][(std::size_t) i] != b.data[ch][(std::size_t) i])
                ++n;
    return n;
}

bool allFinite (const Channels& c)
{
    for (const auto& ch : c.data)
        for (const float s : ch)
            if (! std::isfinite (s))
                return false;
    return true;
}

bool anyNonZero (const Channels& c)
{
    for (const auto& ch : c.data)
        for (const float s : ch)
            if (s != 0.0f)
                return true;
    return false;
}

void fill (Channels& c, float value)
{
    for (auto& ch : c.data)
        std::fill (ch.begin(), ch.end(), value);
}

// Both hosts process the same blocks of noise (with a silent sidechain where they have one);
// the outputs must be the same bit for bit, finite, and not silent.
void expectSameOutput (Processing& a, Processing& b, int blocks, unsigned seed)
{
    for (int block = 0; block < blocks; ++block)
    {
        SCOPED_TRACE (::testing::Message() << "block " << block);
        Channels in (a.mainChannels(), prepared), sideA (a.sidechainChannels(), prepared),
                 sideB (b.sidechainChannels(), prepared), outA (a.outputChannels(), prepared),
                 outB (b.outputChannels(), prepared);
        in.fillNoise (seed + (unsigned) block, 0.5f);
        ASSERT_EQ (a.process (in.get(), sideA.get(), outA.get(), prepared), kResultTrue);
        ASSERT_EQ (b.process (in.get(), sideB.get(), outB.get(), prepared), kResultTrue);
        EXPECT_EQ (countDifferences (outA, outB, prepared), 0);
        EXPECT_TRUE (allFinite (outA));
        EXPECT_TRUE (anyNonZero (outA));
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, Vst3Client, ::testing::ValuesIn (qmhost::editions()), nameOf);

TEST_P (Vst3Client, ClassIndexOutsideTheListIsRefused)
{
    auto& factory = *qmhost::moduleFor (edition()).factory();
    auto f2 = qmhost::queryInterface<IPluginFactory2> (&factory, IPluginFactory2_iid);
    auto f3 = qmhost::queryInterface<IPluginFactory3> (&factory, IPluginFactory3_iid);
    ASSERT_TRUE (f2);
    ASSERT_TRUE (f3);

    for (const int32 index : { 2, 3, -1, 1000000, INT_MAX, INT_MIN })
    {
        PClassInfo info {};
        PClassInfo2 info2 {};
        PClassInfoW infoW {};
        EXPECT_EQ (factory.getClassInfo (index, &info), kInvalidArgument) << index;
        EXPECT_EQ (f2->getClassInfo2 (index, &info2), kInvalidArgument) << index;
        EXPECT_EQ (f3->getClassInfoUnicode (index, &infoW), kInvalidArgument) << index;
    }

    // The classes that exist still answer, in all three forms.
    for (const int32 index : { 0, 1 })
    {
        PClassInfo info {};
        PClassInfo2 info2 {};
        PClassInfoW infoW {};
        EXPECT_EQ (factory.getClassInfo (index, &info), kResultOk) << index;
        EXPECT_EQ (f2->getClassInfo2 (index, &info2), kResultOk) << index;
        EXPECT_EQ (f3->getClassInfoUnicode (index, &infoW), kResultOk) << index;
    }
}

// Bypassed, the output is the input: every sample of a block longer than prepared must come
// through unchanged, in separate buffers and in place.
TEST_P (Vst3Client, LongBlocksPassThroughBypassedSampleForSample)
{
    for (const bool inPlace : { false, true })
    {
        Processing p (edition(), prepared);
        ParameterChanges bypassOn;
        bypassOn.add ("bypass", 0, 1.0);
        {
            Channels in (p.mainChannels(), prepared), side (p.sidechainChannels(), prepared), out (p.outputChannels(), prepared);
            ASSERT_EQ (p.process (in.get(), side.get(), out.get(), prepared, &bypassOn), kResultTrue);
        }

        unsigned seed = 1;
        for (const int length : { 513, 1024, 1536, 4099 })
        {
            SCOPED_TRACE (::testing::Message() << "block of " << length << (inPlace ? ", in place" : ""));
            Channels in (p.mainChannels(), length), side (p.sidechainChannels(), length), out (p.outputChannels(), length);
            in.fillNoise (seed++);
            side.fillNoise (seed++);
            const auto expected = in;

            ASSERT_EQ (p.process (in.get(), side.get(), inPlace ? in.get() : out.get(), length), kResultTrue);
            EXPECT_EQ (countDifferences (inPlace ? in : out, expected, length), 0);
            if (! inPlace)
            {
                EXPECT_EQ (countDifferences (in, expected, length), 0) << "the input buffers were written";
            }
        }
    }
}

// Processing on: one long block gives the same audio, bit for bit, as the same samples and
// the same parameter changes sent as blocks of the prepared size.
TEST_P (Vst3Client, LongBlockEqualsThePreparedSizeBlocks)
{
    constexpr int total = 4 * prepared + 300;

    struct Change { const char* id; int offset; double value; };
    const std::vector<Change> changes {
        { "mix", 0, 0.8 },
        { "output", 700, 0.6 },
        { "output", 1020, 0.55 },    // the later of two points in one slice wins
        { "bypass", 1100, 1.0 },
        { "bypass", 1600, 0.0 },
        { "grab", 2100, 0.9 },
        { "output", 2200, 0.5 },
    };

    Processing longHost (edition(), prepared), blockHost (edition(), prepared);
    Channels in (longHost.mainChannels(), total), side (longHost.sidechainChannels(), total);
    in.fillNoise (7, 0.5f);
    side.fillNoise (8);

    // The same warm-up block for both, so that the engines are not at their first block.
    for (auto* host : { &longHost, &blockHost })
    {
        Channels warmIn (host->mainChannels(), prepared), warmSide (host->sidechainChannels(), prepared),
                 warmOut (host->outputChannels(), prepared);
        warmIn.fillNoise (3);
        ASSERT_EQ (host->process (warmIn.get(), warmSide.get(), warmOut.get(), prepared), kResultTrue);
    }

    Channels longOut (longHost.outputChannels(), total);
    {
        ParameterChanges all;
        for (const auto& c : changes)
            all.add (c.id, c.offset, c.value);
        ASSERT_EQ (longHost.process (in.get(), side.get(), longOut.get(), total, &all), kResultTrue);
    }

    Channels blockOut (blockHost.outputChannels(), total);
    for (int start = 0; start < total; start += prepared)
    {
        const int length = std::min (prepared, total - start);
        ParameterChanges inBlock;
        for (const auto& c : changes)
            if (c.offset >= start && c.offset < start + length)
                inBlock.add (c.id, c.offset - start, c.value);
        auto inPtrs = in.from (start), sidePtrs = side.from (start), outPtrs = blockOut.from (start);
        ASSERT_EQ (blockHost.process (inPtrs.data(), sidePtrs.data(), outPtrs.data(), length, &inBlock), kResultTrue);
    }

    EXPECT_EQ (countDifferences (longOut, blockOut, total), 0);

    int nonFinite = 0, processed = 0;
    for (std::size_t ch = 0; ch < longOut.data.size(); ++ch)
        for (int i = 0; i < total; ++i)
        {
            nonFinite += std::isfinite (longOut.data[ch][(std::size_t) i]) ? 0 : 1;
            processed += longOut.data[ch][(std::size_t) i] != in.data[ch][(std::size_t) i] ? 1 : 0;
        }
    EXPECT_EQ (nonFinite, 0);
    EXPECT_GT (processed, total) << "the engine should have changed the signal";

    // The bypassed stretch (slice 1024..1535) is the input itself in both.
    for (std::size_t ch = 0; ch < longOut.data.size(); ++ch)
        for (int i = 1024; i < 1536; ++i)
            ASSERT_EQ (longOut.data[ch][(std::size_t) i], in.data[ch][(std::size_t) i]) << "channel " << ch << " sample " << i;
}

// A set-up that gives no maximum block size (0: a host that zero-initialises its set-up and
// fills in only the rate), first or later, is taken and prepares the client's usual size, 1024
// samples: every block is heard, bit for bit as in an instance set up for 1024, blocks longer
// than that processed in slices of 1024 like theirs.
TEST_P (Vst3Client, SetupWithoutABlockSizePreparesTheUsualSize)
{
    constexpr int usual = 1024;
    const struct { const char* name; bool again; } cases[] = {
        { "first set-up", false },
        { "set up again", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processing p (edition(), c.again ? prepared : 0), reference (edition(), c.again ? prepared : usual);
        if (c.again)
        {
            ASSERT_EQ (p.setUpAgainForBlocks (0), kResultTrue);
            ASSERT_EQ (reference.setUpAgainForBlocks (usual), kResultTrue);
        }

        unsigned seed = 71;
        for (const int length : { 1, 512, 1024, 1500, 4099 })
        {
            SCOPED_TRACE (::testing::Message() << "block of " << length);
            Channels in (p.mainChannels(), length), side (p.sidechainChannels(), length),
                     out (p.outputChannels(), length), expected (p.outputChannels(), length);
            in.fillNoise (seed++, 0.5f);
            side.fillNoise (seed++);
            ASSERT_EQ (p.process (in.get(), side.get(), out.get(), length), kResultTrue);
            ASSERT_EQ (reference.process (in.get(), side.get(), expected.get(), length), kResultTrue);
            EXPECT_EQ (countDifferences (out, expected, length), 0);
            EXPECT_TRUE (anyNonZero (out));
            EXPECT_TRUE (allFinite (out));
        }
    }
}

// A negative length is refused before anything is read or written: the buffers keep what they
// held, and the parameter change sent with it is not applied (the blocks after it sound as in
// an instance that never saw the call).
TEST_P (Vst3Client, NegativeBlockLengthIsRefusedAndTouchesNothing)
{
    Processing hit (edition(), prepared), clean (edition(), prepared);
    Channels in (hit.mainChannels(), prepared), side (hit.sidechainChannels(), prepared), out (hit.outputChannels(), prepared);
    in.fillNoise (21);
    side.fillNoise (22);
    const auto inBefore = in, sideBefore = side;
    ParameterChanges bypassOn;
    bypassOn.add ("bypass", 0, 1.0);

    for (const int length : { -1, -prepared, INT_MIN })
    {
        fill (out, 7.0f);
        EXPECT_EQ (hit.process (in.get(), side.get(), out.get(), length, &bypassOn), kInvalidArgument) << length;
        for (const auto& ch : out.data)
            EXPECT_EQ (std::count (ch.begin(), ch.end(), 7.0f), prepared) << length;
        EXPECT_EQ (countDifferences (in, inBefore, prepared), 0) << length;
        EXPECT_EQ (countDifferences (side, sideBefore, prepared), 0) << length;
    }

    expectSameOutput (hit, clean, 8, 23);
}

// A set-up whose sample rate is not a finite positive number is refused and the set-up before
// it stays in force: the blocks after it sound as in an instance that never saw it. Odd but
// finite positive rates are taken, and the output stays finite.
TEST_P (Vst3Client, SetupRateMustBeAFinitePositiveNumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct { double rate; bool taken; } cases[] = {
        { nan, false }, { inf, false }, { -inf, false }, { 0.0, false }, { -48000.0, false },
        { 1.0, true }, { 1.0e9, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "rate " << c.rate);
        Processing p (edition(), prepared), clean (edition(), prepared);
        ASSERT_EQ (p.setUpAgain (c.rate), c.taken ? kResultTrue : kResultFalse);
        ASSERT_EQ (clean.setUpAgain (48000.0), kResultTrue);

        if (! c.taken)
        {
            expectSameOutput (p, clean, 8, 31);
            continue;
        }

        for (int block = 0; block < 8; ++block)
        {
            Channels in (p.mainChannels(), prepared), side (p.sidechainChannels(), prepared), out (p.outputChannels(), prepared);
            in.fillNoise (32 + (unsigned) block, 0.5f);
            ASSERT_EQ (p.process (in.get(), side.get(), out.get(), prepared), kResultTrue);
            EXPECT_TRUE (allFinite (out)) << "block " << block;
        }
    }
}

// With the sidechain bus active, a block whose sidechain buffers are missing or of another
// shape is processed as usual on the main bus, the sidechain heard as silence: the output is
// bit for bit that of a host that sent a silent sidechain. A main bus of another shape still
// leaves nothing to process, and the block is silent.
TEST_P (Vst3Client, SidechainThatDoesNotMatchItsBusIsHeardAsSilence)
{
    enum class Expect { asSilentSidechain, silence };
    const struct
    {
        const char* name;
        int numInputs, mainChannelsMore, sideChannels;
        bool nullTable, nullChannel;
        Expect expect;
    } cases[] = {
        { "sidechain table null",    2, 0, 1, true,  false, Expect::asSilentSidechain },
        { "sidechain channel null",  2, 0, 1, false, true,  Expect::asSilentSidechain },
        { "sidechain left out",      1, 0, 1, false, false, Expect::asSilentSidechain },
        { "sidechain of 2 channels", 2, 0, 2, false, false, Expect::asSilentSidechain },
        { "sidechain of 0 channels", 2, 0, 0, false, false, Expect::asSilentSidechain },
        { "main bus of one more",    2, 1, 1, false, false, Expect::silence },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processing hit (edition(), prepared), reference (edition(), prepared);
        ASSERT_EQ (hit.sidechainChannels(), 1);

        for (int block = 0; block < 6; ++block)
        {
            Channels in (hit.mainChannels() + c.mainChannelsMore, prepared), side (2, prepared),
                     silentSide (1, prepared), out (hit.outputChannels(), prepared), expected (hit.outputChannels(), prepared);
            in.fillNoise (41 + (unsigned) block, 0.5f);
            side.fillNoise (51 + (unsigned) block);
            fill (out, 7.0f);
            std::vector<float*> sideChannels { side.get()[0], side.get()[1] };
            if (c.nullChannel)
                sideChannels[0] = nullptr;

            Steinberg::Vst::AudioBusBuffers inputs[2] {};
            inputs[0].numChannels = hit.mainChannels() + c.mainChannelsMore;
            inputs[0].channelBuffers32 = in.get();
            inputs[1].numChannels = c.sideChannels;
            inputs[1].channelBuffers32 = c.nullTable ? nullptr : sideChannels.data();
            ASSERT_EQ (hit.processBuses (inputs, c.numInputs, out.get(), prepared), kResultTrue);

            if (c.expect == Expect::silence)
            {
                EXPECT_FALSE (anyNonZero (out)) << "block " << block;
                continue;
            }
            ASSERT_EQ (reference.process (in.get(), silentSide.get(), expected.get(), prepared), kResultTrue);
            EXPECT_EQ (countDifferences (out, expected, prepared), 0) << "block " << block;
            EXPECT_TRUE (anyNonZero (out)) << "block " << block;
        }
    }
}

// A host that activates the sidechain bus in the middle of processing and then sends no
// sidechain buffers: the main bus goes on exactly as in a host that never activated it.
TEST_P (Vst3Client, SidechainActivatedMidStreamWithoutBuffersKeepsTheMainBus)
{
    Processing hit (edition(), prepared, 48000.0, false), reference (edition(), prepared, 48000.0, false);
    expectSameOutput (hit, reference, 4, 61);
    ASSERT_EQ (hit.component()->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 1, true), kResultTrue);
    expectSameOutput (hit, reference, 8, 65);
}

// Ordinary blocks with a proper sidechain: a session of blocks of varied length, noise at
// varied levels on both buses and parameter changes, condensed into a hash of every output
// sample. The hashes were recorded from the client before it learned to hear a mismatched
// sidechain as silence; for blocks that match the layout its output must stay what it was.
TEST_P (Vst3Client, OrdinaryBlocksWithASidechainSoundAsBefore)
{
    const std::uint64_t expected = edition().monitor ? 0xc3d01c5fb52c4e4bull : 0x6db979f71c1cf7a2ull;
    Processing p (edition(), prepared);
    golden::Lcg r { 20261217 };
    golden::Fnv h;
    const char* const ids[] = { "inTrim", "grab", "ride", "output", "mix", "maxSquash" };

    for (int block = 0; block < 400; ++block)
    {
        const int n = r.pick (4) == 0 ? 1 + r.pick (prepared) : prepared;
        Channels in (p.mainChannels(), n), side (p.sidechainChannels(), n), out (p.outputChannels(), n);
        in.fillNoise ((unsigned) block, (block / 50) % 3 == 1 ? 1.2f : 0.05f + 0.5f * r.unit());
        side.fillNoise ((unsigned) block + 1000u, 0.3f);
        ParameterChanges changes;
        if (r.pick (6) == 0)
            changes.add (ids[r.pick ((int) std::size (ids))], r.pick (n), r.unit());
        ASSERT_EQ (p.process (in.get(), side.get(), out.get(), n, &changes), kResultTrue);
        for (const auto& ch : out.data)
            h.add (ch.data(), ch.size() * sizeof (float));
    }

    EXPECT_EQ (h.h, expected) << std::hex << "0x" << h.h;
}

// A set-up for a negative block size is refused, and the set-up before it stays in force. One
// for an absurdly large block size is taken, but without reserving room for such blocks: the
// client prepares a bounded size and processes longer blocks in slices. Either way the host
// gets an answer (no exception out of the plug-in) and the blocks after it sound as in an
// instance that never saw it.
TEST_P (Vst3Client, SetupBlockSizeIsBoundedAndNeverNegative)
{
    const struct { int size; bool taken; } cases[] = {
        { -1, false }, { -prepared, false }, { INT_MIN, false },
        { 1 << 24, true }, { INT_MAX, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "block size " << c.size);
        Processing p (edition(), prepared), clean (edition(), prepared);
        ASSERT_EQ (p.setUpAgainForBlocks (c.size), c.taken ? kResultTrue : kResultFalse);
        ASSERT_EQ (clean.setUpAgainForBlocks (prepared), kResultTrue);
        expectSameOutput (p, clean, 8, 41);
    }
}

// An index outside its list is the host's error, answered with an error and never with an
// exception out of the plug-in: below the list, just past it (a host's loop written with <=)
// and far away. The last index of each list still answers.
TEST_P (Vst3Client, IndexesOutsideTheirListsAreAnsweredWithAnError)
{
    qmhost::Instance instance (edition());
    auto* controller = instance.controller();
    auto* component = instance.component();
    auto audio = qmhost::queryInterface<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    auto units = qmhost::queryInterface<Vst::IUnitInfo> (controller, Vst::IUnitInfo_iid);
    auto midi = qmhost::queryInterface<Vst::IMidiMapping> (controller, Vst::IMidiMapping_iid);
    ASSERT_TRUE (audio);
    ASSERT_TRUE (units);
    ASSERT_TRUE (midi);

    const int32 numParameters = controller->getParameterCount();
    for (const int32 index : { -1, numParameters, numParameters + 1, 1000, INT_MAX, INT_MIN })
    {
        SCOPED_TRACE (::testing::Message() << "index " << index);
        Vst::ParameterInfo parameter {};
        Vst::BusInfo bus {};
        Vst::SpeakerArrangement arrangement {};
        Vst::UnitInfo unit {};
        Vst::ProgramListInfo list {};
        Vst::ParamID mapped {};
        EXPECT_EQ (controller->getParameterInfo (index, parameter), kInvalidArgument);
        EXPECT_NE (component->getBusInfo (Vst::kAudio, Vst::kInput, index, bus), kResultOk);
        EXPECT_NE (audio->getBusArrangement (Vst::kOutput, index, arrangement), kResultOk);
        EXPECT_NE (units->getUnitInfo (index, unit), kResultOk);
        EXPECT_NE (units->getProgramListInfo (index, list), kResultOk);
        EXPECT_NE (midi->getMidiControllerAssignment (index, 0, 7, mapped), kResultOk);
    }

    Vst::ParameterInfo last {};
    EXPECT_EQ (controller->getParameterInfo (numParameters - 1, last), kResultOk);
    EXPECT_EQ (last.id, qmhost::vst3ParamId (qmhost::parameterIds (edition()).back()));
}

// A block whose samples are of another size than the set-up's (64-bit buffers after a 32-bit
// set-up, or a size that names no sample type) is refused before anything is read or written:
// the host's buffers keep what they held, the parameter change sent with it is not applied, and
// the blocks after it sound as in an instance that never saw it.
TEST_P (Vst3Client, BlockOfAnotherSampleSizeIsRefusedAndTouchesNothing)
{
    const struct { const char* name; int32 sampleSize; int length; } cases[] = {
        { "64-bit", Vst::kSample64, prepared },
        { "64-bit, longer than prepared", Vst::kSample64, 3 * prepared + 5 },
        { "64-bit, one sample", Vst::kSample64, 1 },
        { "size 2", 2, prepared },
        { "size -1", -1, prepared },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processing hit (edition(), prepared), clean (edition(), prepared);

        // 64-bit channels, as such a host sends them: noise in, a marker in the outputs.
        const auto channels = [&c] (int count, double value)
        {
            return std::vector<std::vector<double>> ((std::size_t) count, std::vector<double> ((std::size_t) c.length, value));
        };
        auto in = channels (hit.mainChannels(), 0.0), side = channels (hit.sidechainChannels(), 0.0),
             out = channels (hit.outputChannels(), 7.0);
        for (std::size_t i = 0; i < (std::size_t) c.length; ++i)
            for (auto* bus : { &in, &side })
                for (auto& ch : *bus)
                    ch[i] = 0.4 * std::sin (0.01 * (double) (i + 1) * (double) bus->size());
        const auto inBefore = in, sideBefore = side, outBefore = out;
        std::vector<double*> inPtrs, sidePtrs, outPtrs;
        for (auto& ch : in) inPtrs.push_back (ch.data());
        for (auto& ch : side) sidePtrs.push_back (ch.data());
        for (auto& ch : out) outPtrs.push_back (ch.data());

        Vst::AudioBusBuffers inputs[2] {}, outputs[1] {};
        inputs[0].numChannels = hit.mainChannels();
        inputs[0].channelBuffers64 = inPtrs.data();
        inputs[1].numChannels = hit.sidechainChannels();
        inputs[1].channelBuffers64 = sidePtrs.data();
        outputs[0].numChannels = hit.outputChannels();
        outputs[0].channelBuffers64 = outPtrs.data();
        ParameterChanges bypassOn;
        bypassOn.add ("bypass", 0, 1.0);

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = c.sampleSize;
        data.numSamples = c.length;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        data.inputParameterChanges = &bypassOn;

        EXPECT_EQ (hit.processor()->process (data), kInvalidArgument);
        EXPECT_TRUE (out == outBefore) << "the outputs were written";
        EXPECT_TRUE (in == inBefore && side == sideBefore) << "the inputs were written";
        expectSameOutput (hit, clean, 8, 81);
    }
}
