// The processor's side of the engine interface, against a recording stand-in engine: what it
// prepares, the record it hands over each block, which channels it processes, when it does not
// call the engine, and the exact mix and null-test arithmetic around it.
#include "plugin/tests/contract/FakeEngine.h"
#include "plugin/tests/support/ProcessorTestAccess.h"
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{

using fakeengine::Call;
using Set = juce::AudioChannelSet;
using qmtest::setParam;

// Collects the kind of each logged call in log order, so a test can check the whole call sequence
// with one vector comparison.
std::vector<Call::Kind> kinds()
{
    std::vector<Call::Kind> k;
    for (const auto& c : fakeengine::calls())
        k.push_back (c.kind);
    return k;
}

// Walks the shared log from the newest entry back and returns the most recent call of the given
// kind. It throws when there is none, so a test that expects a call fails instead of reading a
// record that was never made.
const Call& last (Call::Kind kind)
{
    const auto& log = fakeengine::calls();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->kind == kind)
            return *it;
    throw std::runtime_error ("no such call");
}

// Every sample gets a distinct value: firstValue + 0.01 per channel + 0.0001 per sample index.
// With firstValue 0.1, channel 0 sample 0 is 0.1, channel 1 sample 0 is 0.11 and channel 0 sample
// 1 is 0.1001, so a swapped channel or shifted sample breaks the exact comparisons.
juce::AudioBuffer<float> constantBlock (int channels, int n, float firstValue)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, firstValue + 0.01f * (float) ch + 0.0001f * (float) i);
    return b;
}

class EngineContract : public ::testing::Test
{
protected:
    // The call log is shared, so it is emptied before each test to keep earlier calls out of the
    // sequences and the last() lookups.
    void SetUp() override { fakeengine::calls().clear(); }
};

} // namespace

TEST_F (EngineContract, ConstructedForTheEdition)
{
    RuvaneProcessor p;
    ASSERT_FALSE (fakeengine::calls().empty());
    EXPECT_EQ (fakeengine::calls().front().kind, Call::Kind::Construct);
    EXPECT_EQ (fakeengine::calls().front().edition, qmtest::isMonitor() ? rvdsp::Edition::monitor : rvdsp::Edition::foh);
}

TEST_F (EngineContract, PreparedWithRateBlockSizeAndOutputChannels)
{
    // The prepared channel count follows the first set given: 2 here and 1 below. The second set
    // never adds to it.
    auto stereo = qmtest::makeProcessor (Set::stereo(), Set::mono(), 44100.0, 333);
    const auto& s = last (Call::Kind::Prepare);
    EXPECT_EQ (s.sampleRate, 44100.0);
    EXPECT_EQ (s.maximumBlockSize, 333);
    EXPECT_EQ (s.numChannels, 2);

    auto mono = qmtest::makeProcessor (Set::mono(), Set::stereo(), 96000.0, 64);
    const auto& m = last (Call::Kind::Prepare);
    EXPECT_EQ (m.sampleRate, 96000.0);
    EXPECT_EQ (m.maximumBlockSize, 64);
    EXPECT_EQ (m.numChannels, 1);
}

TEST_F (EngineContract, EachBlockSetsParametersThenProcessesTheMainChannelsInPlace)
{
    auto p = qmtest::makeProcessor (Set::stereo(), Set::stereo(), 48000.0, 256);
    // Clearing after setup drops the construct and prepare calls, so the log then holds only what
    // the one processed block causes.
    fakeengine::calls().clear();

    // A stereo/stereo layout gives four block channels; the last two belong to the sidechain bus.
    auto block = constantBlock (4, 200, 0.1f);
    qmtest::process (*p, block);

    ASSERT_EQ (kinds(), (std::vector<Call::Kind> { Call::Kind::SetParameters, Call::Kind::Process }));
    const auto& proc = last (Call::Kind::Process);
    EXPECT_EQ (proc.numChannels, 2);  // never the sidechain
    EXPECT_EQ (proc.numSamples, 200);
    ASSERT_EQ (proc.channels.size(), 2u);
    // Pointer equality shows the engine writes into the block's own channel memory rather than
    // into a copy.
    EXPECT_EQ (proc.channels[0], block.getWritePointer (0));
    EXPECT_EQ (proc.channels[1], block.getWritePointer (1));
}

TEST_F (EngineContract, RecordCarriesTheParameterValuesAsTheyAre)
{
    auto p = qmtest::makeProcessor();
    setParam (*p, "grab", 0.123f);
    setParam (*p, "ride", 0.456f);
    setParam (*p, "peakResp", 2.5f);
    setParam (*p, "levelResp", 0.3f);
    setParam (*p, "output", -7.5f);
    setParam (*p, "expDepth", 17.3f);
    setParam (*p, "lfCorner", 180.0f);
    setParam (*p, "hfCorner", 15000.0f);
    setParam (*p, "maxSquash", 22.2f);
    setParam (*p, "fbSup", 0.0f);
    setParam (*p, "inTrim", 5.0f);  // none of these reach the engine
    setParam (*p, "mix", 0.5f);
    setParam (*p, "bands", 100.0f);
    if (! qmtest::isMonitor())
    {
        setParam (*p, "style", 0.77f);
        setParam (*p, "collapse", 0.66f);
        setParam (*p, "order", 1.0f);
    }

    auto block = constantBlock (2, 64, 0.2f);
    qmtest::process (*p, block);
    const auto& r = last (Call::Kind::SetParameters).params;

    auto value = [&p] (const char* id) { return qmtest::getParam (*p, id); };
    EXPECT_EQ (r.grab, value ("grab"));
    EXPECT_EQ (r.ride, value ("ride"));
    EXPECT_EQ (r.peakResp, value ("peakResp"));
    EXPECT_EQ (r.levelResp, value ("levelResp"));
    // Output and the two corners are checked against the numbers set. The other fields are checked
    // against the parameter values read back by getParam.
    EXPECT_EQ (r.output, -7.5f);
    EXPECT_EQ (r.expDepth, value ("expDepth"));
    EXPECT_EQ (r.lfCorner, 180.0f);
    EXPECT_EQ (r.hfCorner, 15000.0f);
    EXPECT_EQ (r.maxSquash, value ("maxSquash"));
    EXPECT_FALSE (r.fbSup);

    // In the monitor edition style, collapse and order are never set, and the record carries style
    // and collapse as 0 with peakFirst true.
    if (qmtest::isMonitor())
    {
        EXPECT_EQ (r.style, 0.0f);
        EXPECT_EQ (r.collapse, 0.0f);
        EXPECT_TRUE (r.peakFirst);
    }
    else
    {
        EXPECT_EQ (r.style, value ("style"));
        EXPECT_EQ (r.collapse, value ("collapse"));
        EXPECT_FALSE (r.peakFirst);  // "Level > Peak"

        // Order 0 must flip peakFirst to true, and fbSup at 1 must reach the record as true. Both
        // are checked on the next block.
        setParam (*p, "order", 0.0f);
        setParam (*p, "fbSup", 1.0f);
        qmtest::process (*p, block);
        EXPECT_TRUE (last (Call::Kind::SetParameters).params.peakFirst);
        EXPECT_TRUE (last (Call::Kind::SetParameters).params.fbSup);
    }
}

TEST_F (EngineContract, NotCalledForBypassedOrEmptyBlocks)
{
    auto p = qmtest::makeProcessor();
    fakeengine::calls().clear();

    // A zero-sample block and a zero-channel block, together with the bypassed block below, must
    // leave the log empty.
    juce::AudioBuffer<float> empty (2, 0);
    qmtest::process (*p, empty);
    juce::AudioBuffer<float> noChannels (0, 64);
    qmtest::process (*p, noChannels);

    setParam (*p, "bypass", 1.0f);
    auto block = constantBlock (2, 64, 0.3f);
    // The bypassed block is compared with this copy sample by sample, so it must come out exactly
    // unchanged.
    const auto in = block;
    qmtest::process (*p, block);

    EXPECT_TRUE (fakeengine::calls().empty());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (block.getSample (ch, i), in.getSample (ch, i));
}

TEST_F (EngineContract, MixAndNullTestArithmetic)
{
    using fakeengine::gain;
    using fakeengine::offset;

    struct Case { float mix; bool nullOn; };
    // 0.999 and 0.998 sit on either side of the point where the expected output switches from a
    // blend to pure wet.
    const Case cases[] { { 1.0f, false }, { 0.999f, false }, { 0.998f, false }, { 0.25f, false }, { 0.0f, false },
                         { 1.0f, true },  { 0.25f, true },   { 0.0f, true } };

    for (const auto& c : cases)
    {
        for (const auto& main : { Set::mono(), Set::stereo() })
        {
            auto p = qmtest::makeProcessor (main);
            setParam (*p, "mix", c.mix);
            setParam (*p, "null", c.nullOn ? 1.0f : 0.0f);
            // The expected output uses the mix value the processor stores, not the case's number.
            const float m = ProcessorAccess::valueOf (*p, "mix")->load();

            auto block = constantBlock (main.size(), 128, 0.4f);
            const auto dry = block;
            qmtest::process (*p, block);

            for (int ch = 0; ch < main.size(); ++ch)
                for (int i = 0; i < 128; ++i)
                {
                    const float x = dry.getSample (ch, i);
                    // The recording engine's output for each sample is x * gain + offset.
                    const float wet = x * gain + offset;
                    // With m = 0.25 and x = 0.4, expected = 0.25 * wet + 0.75 * 0.4 = 0.25 * wet +
                    // 0.3. From m = 0.999 up, the dry share is dropped entirely.
                    float expected = m < 0.999f ? wet * m + x * (1.0f - m) : wet;
                    // Null subtracts the dry input, leaving only what the engine and the mix
                    // changed.
                    if (c.nullOn)
                        expected -= x;
                    ASSERT_NEAR (block.getSample (ch, i), expected, 1e-6f)
                        << "mix " << c.mix << (c.nullOn ? " null" : "") << ", channel " << ch << ", sample " << i;
                }
        }
    }
}

TEST_F (EngineContract, DryCopyIsTheTrimmedInput)
{
    auto p = qmtest::makeProcessor (Set::stereo(), Set::disabled(), 48000.0, 64);
    setParam (*p, "inTrim", 6.0f);
    setParam (*p, "null", 1.0f);
    // A 6 dB trim is 10^(6/20) = 10^0.3, about 1.995.
    const float g = std::pow (10.0f, 0.3f);

    auto warm = constantBlock (2, 64, 0.1f);
    qmtest::process (*p, warm);  // the ramp to g happens here

    // The measured block is a second, identical block, so every sample gets the full gain g.
    auto block = constantBlock (2, 64, 0.1f);
    const auto in = block;
    qmtest::process (*p, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
        {
            const float trimmed = in.getSample (ch, i) * g;
            // Null subtracts the trimmed sample here, not the raw input. This shows the dry copy
            // is taken after the trim.
            ASSERT_NEAR (block.getSample (ch, i), trimmed * fakeengine::gain + fakeengine::offset - trimmed, 1e-6f);
        }
}

TEST_F (EngineContract, MixAndNullTouchOnlyTheFirstTwoChannels)
{
    // Only mono and stereo main buses are accepted, so the block's third channel here is the
    // sidechain: the engine does not see it, mix and null leave it alone.
    auto p = qmtest::makeProcessor (Set::stereo(), Set::mono());
    setParam (*p, "mix", 0.5f);
    setParam (*p, "null", 1.0f);
    // Channels 0 and 1 are the stereo main bus; channel 2 is the mono sidechain.
    auto block = constantBlock (3, 32, 0.2f);
    const auto in = block;
    qmtest::process (*p, block);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ (block.getSample (2, i), in.getSample (2, i));
}
