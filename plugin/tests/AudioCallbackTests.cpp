// The audio callback with the real engine: trim ramp, analysis buffers, bypass, mix, null test,
// the sidechain and the dry buffer. Where the engine's own output matters, a twin processor fed
// the same audio gives the reference.
#include "plugin/tests/support/ProcessorTestAccess.h"
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{

using Set = juce::AudioChannelSet;
using qmtest::fillSignal;
using qmtest::makeProcessor;
using qmtest::newest;
using qmtest::process;
using qmtest::setParam;

// Most tests compare the newest blockSize samples of a FIFO against one block of this size.
constexpr int blockSize = 512;

// The buffer has as many channels as blockChannels(p) gives and is cleared before it is filled.
// The seed is blockIndex + 1 and the start is blockIndex * n, so the same index always gives the
// same block, and twin processors can be fed identical audio.
juce::AudioBuffer<float> signalBlock (const RuvaneProcessor& p, int blockIndex, int n = blockSize, float amplitude = 0.3f)
{
    juce::AudioBuffer<float> b (qmtest::blockChannels (p), n);
    b.clear();
    fillSignal (b, blockIndex * n, 0, b.getNumChannels(), amplitude, (unsigned) blockIndex + 1u);
    return b;
}

// Compares exactly, bit for bit, and only the first numChannels channels. A failing ASSERT leaves
// only this helper, but it still fails the calling test.
void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numChannels, const char* what)
{
    ASSERT_GE (a.getNumChannels(), numChannels);
    ASSERT_GE (b.getNumChannels(), numChannels);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << what << ": channel " << ch << ", sample " << i;
}

// Mirrors the FIFOs' mono mix: one channel is taken as it is, two are averaged, and any further
// channels are ignored. For example, samples 1 and 3 give 2.
std::vector<float> monoMix (const juce::AudioBuffer<float>& b, int firstChannel, int numChannels)
{
    std::vector<float> out ((size_t) b.getNumSamples());
    for (int i = 0; i < b.getNumSamples(); ++i)
        out[(size_t) i] = numChannels == 1 ? b.getSample (firstChannel, i)
                                           : (b.getSample (firstChannel, i) + b.getSample (firstChannel + 1, i)) * 0.5f;
    return out;
}

} // namespace

// Zero samples or zero channels must leave everything as it was. The warm-up block first gives
// every checked value something other than its initial state, so an unchanged value shows a
// skipped block.
TEST (AudioCallback, EmptyBlocksChangeNothing)
{
    auto p = makeProcessor (Set::stereo(), Set::mono());
    auto warm = signalBlock (*p, 0);
    setParam (*p, "inTrim", 6.0f);
    process (*p, warm);  // leaves a trim gain other than 1 and non-zero meters

    const auto counts = std::make_tuple (p->inputFifo.writeIndex.load(), p->outputFifo.writeIndex.load(), p->rtaFifo.writeIndex.load());
    const float trim = ProcessorAccess::lastTrimGain (*p);
    const float peakMeter = p->engine.meterPeakGainDb.load();
    const float levelMeter = p->engine.meterLevelGainDb.load();
    // Cleared by hand, so the final check shows that an empty block does not set the sidechain
    // flag again the way a real block would.
    p->rtaActive.store (false);

    // Three channels: the two main channels and the mono sidechain.
    juce::AudioBuffer<float> noSamples (3, 0);
    process (*p, noSamples);
    juce::AudioBuffer<float> noChannels (0, blockSize);
    process (*p, noChannels);

    EXPECT_EQ (std::make_tuple (p->inputFifo.writeIndex.load(), p->outputFifo.writeIndex.load(), p->rtaFifo.writeIndex.load()), counts);
    EXPECT_EQ (ProcessorAccess::lastTrimGain (*p), trim);
    EXPECT_FALSE (p->rtaActive.load());
    EXPECT_EQ (p->engine.meterPeakGainDb.load(), peakMeter);
    EXPECT_EQ (p->engine.meterLevelGainDb.load(), levelMeter);
}

// At 0 dB with bypass on, every block must come back bit-exact and the stored trim gain must stay
// exactly 1.
TEST (AudioCallback, TrimAtZeroLeavesTheInputBitExact)
{
    auto p = makeProcessor (Set::stereo());
    setParam (*p, "bypass", 1.0f);  // the output is then the trimmed input

    for (int k = 0; k < 3; ++k)
    {
        auto block = signalBlock (*p, k);
        const auto original = block;
        process (*p, block);
        expectSameSamples (block, original, 2, "bypassed at 0 dB");
    }
    EXPECT_EQ (ProcessorAccess::lastTrimGain (*p), 1.0f);
}

// After a trim change, sample i of the next block gets gain 1 + i(g - 1) / 512, and g is reached
// only in the block after. With 6 dB, g is about 1.995, so sample 256 gets about 1.498.
TEST (AudioCallback, TrimChangeRampsAcrossOneBlockThenHolds)
{
    auto p = makeProcessor (Set::mono());
    auto first = signalBlock (*p, 0);
    process (*p, first);

    setParam (*p, "inTrim", 6.0f);
    const float g = std::pow (10.0f, 6.0f * 0.05f);

    auto ramped = signalBlock (*p, 1);
    const auto rampedIn = ramped;
    process (*p, ramped);
    // The input FIFO holds the mono mix of the trimmed input; with one channel that is the channel
    // itself.
    const auto seenRamp = newest (p->inputFifo, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        const float gain = 1.0f + (float) i * (g - 1.0f) / (float) blockSize;
        ASSERT_NEAR (seenRamp[(size_t) i], rampedIn.getSample (0, i) * gain, 3e-5f) << "sample " << i;
    }
    EXPECT_EQ (ProcessorAccess::lastTrimGain (*p), g);

    auto steady = signalBlock (*p, 2);
    const auto steadyIn = steady;
    process (*p, steady);
    const auto seenSteady = newest (p->inputFifo, blockSize);
    // Once the ramp is done, the gain is a plain multiply by g, so the comparison here is exact.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (seenSteady[(size_t) i], steadyIn.getSample (0, i) * g) << "sample " << i;

    // Back down to 0 dB ramps from g towards 1, and the block after is untouched again.
    setParam (*p, "inTrim", 0.0f);
    auto down = signalBlock (*p, 3);
    const auto downIn = down;
    process (*p, down);
    const auto seenDown = newest (p->inputFifo, blockSize);
    // The ramp down starts at g on sample 0 and ends at g + 511(1 - g) / 512 on the last sample,
    // one step short of 1.
    EXPECT_NEAR (seenDown[0], downIn.getSample (0, 0) * g, 1e-6f);
    EXPECT_NEAR (seenDown[blockSize - 1], downIn.getSample (0, blockSize - 1) * (g + (float) (blockSize - 1) * (1.0f - g) / (float) blockSize), 3e-5f);
    EXPECT_EQ (ProcessorAccess::lastTrimGain (*p), 1.0f);

    // Bypassed, the output is the trimmed input, so an exact match shows the gain is exactly 1
    // again.
    setParam (*p, "bypass", 1.0f);
    auto after = signalBlock (*p, 4);
    const auto afterIn = after;
    process (*p, after);
    expectSameSamples (after, afterIn, 1, "0 dB after the ramp down");
}

// At -12 dB, g is about 0.251. Checking every 37th sample on both channels covers the whole ramp,
// and the ramp must run while bypassed too.
TEST (AudioCallback, TrimRampsOnEveryMainChannelAndMovesOnWhileBypassed)
{
    auto p = makeProcessor (Set::stereo());
    setParam (*p, "bypass", 1.0f);
    setParam (*p, "inTrim", -12.0f);
    const float g = std::pow (10.0f, -12.0f * 0.05f);

    auto block = signalBlock (*p, 0);
    const auto in = block;
    process (*p, block);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; i += 37)
            ASSERT_NEAR (block.getSample (ch, i), in.getSample (ch, i) * (1.0f + (float) i * (g - 1.0f) / (float) blockSize), 3e-5f);
    EXPECT_EQ (ProcessorAccess::lastTrimGain (*p), g);
}

// From a fresh processor at 0 dB, the input FIFO gets the mono mix of the block before processing
// and the output FIFO the mix after it, and both counts equal one block.
TEST (AudioCallback, AnalysisBuffersGetTheMonoMixOfTheMainChannels)
{
    for (const auto& main : { Set::mono(), Set::stereo() })
    {
        SCOPED_TRACE (main.getDescription().toStdString());
        auto p = makeProcessor (main);
        setParam (*p, "inTrim", 0.0f);

        auto block = signalBlock (*p, 0);
        const auto in = block;
        process (*p, block);

        const int n = main.size();
        EXPECT_EQ (newest (p->inputFifo, blockSize), monoMix (in, 0, n));
        EXPECT_EQ (newest (p->outputFifo, blockSize), monoMix (block, 0, n));
        EXPECT_EQ (p->inputFifo.writeIndex.load(), (std::uint32_t) blockSize);
        EXPECT_EQ (p->outputFifo.writeIndex.load(), (std::uint32_t) blockSize);
    }
}

TEST (AudioCallback, BypassOutputsTheTrimmedInputAndFreezesTheEngine)
{
    // Twin A sees a bypassed stretch between two processed blocks; twin B never sees it. With
    // the engine untouched while bypassed, both continue identically.
    auto a = makeProcessor (Set::stereo(), Set::mono());
    auto b = makeProcessor (Set::stereo(), Set::mono());

    for (int k = 0; k < 4; ++k)
    {
        // Four blocks warm both twins with identical audio.
        auto x = signalBlock (*a, k, blockSize, 0.8f);
        auto y = x;
        process (*a, x);
        process (*b, y);
    }

    const float peakMeter = a->engine.meterPeakGainDb.load();
    const float levelMeter = a->engine.meterLevelGainDb.load();
    // Snapshot of the engine's meters and the sidechain count, taken before the bypassed stretch.
    const auto rtaCount = a->rtaFifo.writeIndex.load();

    setParam (*a, "bypass", 1.0f);
    setParam (*a, "mix", 0.3f);   // no effect while bypassed
    setParam (*a, "null", 1.0f);  // no effect while bypassed

    for (int k = 0; k < 3; ++k)
    {
        // Indices from 100 on make the bypassed audio differ from anything twin B sees.
        auto x = signalBlock (*a, 100 + k, blockSize, 0.05f);
        const auto in = x;
        process (*a, x);
        expectSameSamples (x, in, 2, "bypassed");
        EXPECT_EQ (newest (a->outputFifo, blockSize), newest (a->inputFifo, blockSize));
        // The sidechain FIFO is still fed while bypassed, from channel 2.
        EXPECT_EQ (newest (a->rtaFifo, blockSize), monoMix (in, 2, 1));
    }

    // Each of the three bypassed blocks added a full block to the sidechain count, while the
    // meters stayed frozen.
    EXPECT_EQ (a->rtaFifo.writeIndex.load(), rtaCount + 3u * blockSize);
    EXPECT_EQ (a->engine.meterPeakGainDb.load(), peakMeter);
    EXPECT_EQ (a->engine.meterLevelGainDb.load(), levelMeter);

    setParam (*a, "bypass", 0.0f);
    setParam (*a, "mix", 1.0f);
    setParam (*a, "null", 0.0f);

    for (int k = 4; k < 6; ++k)
    {
        auto x = signalBlock (*a, k, blockSize, 0.8f);
        auto y = x;
        process (*a, x);
        process (*b, y);
        // An exact match shows that the bypassed blocks left no trace in the engine.
        expectSameSamples (x, y, 2, "after bypass");
    }
}

TEST (AudioCallback, MixBlendsWetAndDry)
{
    auto wetRef = makeProcessor();
    auto full = makeProcessor();   // 0.999: fully wet
    auto blend = makeProcessor();  // 0.998: blends
    auto dry = makeProcessor();    // 0: the trimmed dry input, while the engine still runs
    setParam (*full, "mix", 0.999f);
    setParam (*blend, "mix", 0.998f);
    setParam (*dry, "mix", 0.0f);
    // The blend is checked against the value the processor stores for mix, not against the literal
    // 0.998.
    const float m = ProcessorAccess::valueOf (*blend, "mix")->load();

    bool blendDiffers = false;

    for (int k = 0; k < 4; ++k)
    {
        const auto in = signalBlock (*wetRef, k, blockSize, 0.8f);
        auto w = in, f = in, bl = in, d = in;
        process (*wetRef, w);
        process (*full, f);
        process (*blend, bl);
        process (*dry, d);

        expectSameSamples (f, w, 2, "mix 0.999");
        expectSameSamples (d, in, 2, "mix 0");

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                // Wet times m plus dry times (1 - m): wet 0.5, dry 0.3 and m 0.998 give 0.499 +
                // 0.0006 = 0.4996.
                const float expected = w.getSample (ch, i) * m + in.getSample (ch, i) * (1.0f - m);
                ASSERT_NEAR (bl.getSample (ch, i), expected, 1e-6f);
                blendDiffers |= bl.getSample (ch, i) != w.getSample (ch, i);
            }
    }
    // Guards against a blend that equals the wet output and would pass trivially.
    EXPECT_TRUE (blendDiffers);

    // The engine ran at mix 0: once fully wet again, the dry twin matches the reference.
    setParam (*dry, "mix", 1.0f);
    const auto in = signalBlock (*wetRef, 9, blockSize, 0.8f);
    auto w = in, d = in;
    process (*wetRef, w);
    process (*dry, d);
    expectSameSamples (d, w, 2, "engine state after mix 0");
}

// With null on, the output is the wet result minus the trimmed dry input. Mix 0 therefore gives
// silence, and mix 0.5 gives half of the full null output.
TEST (AudioCallback, NullTestOutputsOnlyWhatTheProcessingChanged)
{
    auto wetRef = makeProcessor();
    auto nulled = makeProcessor();
    auto nulledDry = makeProcessor();
    auto nulledHalf = makeProcessor();
    setParam (*nulled, "null", 1.0f);
    setParam (*nulledDry, "null", 1.0f);
    setParam (*nulledDry, "mix", 0.0f);
    setParam (*nulledHalf, "null", 1.0f);
    setParam (*nulledHalf, "mix", 0.5f);

    // The trim does not show in the null result: the dry copy is the trimmed input.
    for (auto* p : { wetRef.get(), nulled.get(), nulledDry.get(), nulledHalf.get() })
        setParam (*p, "inTrim", 6.0f);

    bool somethingChanged = false;

    for (int k = 0; k < 4; ++k)
    {
        const auto in = signalBlock (*wetRef, k, blockSize, 0.8f);
        auto w = in, n = in, nd = in, nh = in;
        process (*wetRef, w);
        process (*nulled, n);
        process (*nulledDry, nd);
        process (*nulledHalf, nh);
        // All four processors have the same trim, so the reference's input FIFO gives the trimmed
        // mono mix for each of them.
        const auto trimmed = newest (wetRef->inputFifo, blockSize);  // mono mix of the trimmed input

        for (int i = 0; i < blockSize; ++i)
        {
            const float wetMix = (w.getSample (0, i) + w.getSample (1, i)) * 0.5f;
            const float nullMix = (n.getSample (0, i) + n.getSample (1, i)) * 0.5f;
            ASSERT_NEAR (nullMix, wetMix - trimmed[(size_t) i], 1e-6f);
            ASSERT_EQ (nd.getSample (0, i), 0.0f);
            ASSERT_EQ (nd.getSample (1, i), 0.0f);
            // For example, a null sample of 0.02 at full mix must be about 0.01 at mix 0.5.
            ASSERT_NEAR (nh.getSample (0, i), 0.5f * n.getSample (0, i), 2e-6f);
            somethingChanged |= std::abs (nullMix) > 1e-4f;
        }
    }
    EXPECT_TRUE (somethingChanged) << "the engine changed nothing, so the null test proves little";
}

// The sidechain must reach only its analysis FIFO: the main output stays bit-equal to that of a
// processor without a sidechain.
TEST (AudioCallback, SidechainFeedsOnlyItsAnalysisBuffer)
{
    for (const auto& side : { Set::mono(), Set::stereo() })
    {
        SCOPED_TRACE (side.getDescription().toStdString());
        auto withRta = makeProcessor (Set::stereo(), side);
        auto without = makeProcessor (Set::stereo(), Set::disabled());

        for (int k = 0; k < 3; ++k)
        {
            // The block has 2 + side.size() channels; the sidechain channels from channel 2 on are
            // refilled with their own seed.
            auto x = signalBlock (*withRta, k, blockSize, 0.8f);   // 2 main + RTA channels
            fillSignal (x, k * blockSize, 2, side.size(), 0.5f, 77u + (unsigned) k);
            const auto in = x;
            juce::AudioBuffer<float> y (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                y.copyFrom (ch, 0, in, ch, 0, blockSize);

            process (*withRta, x);
            process (*without, y);

            EXPECT_TRUE (withRta->rtaActive.load());
            EXPECT_EQ (newest (withRta->rtaFifo, blockSize), monoMix (in, 2, side.size()));
            expectSameSamples (x, y, 2, "main output with and without the sidechain");
        }
        // Three blocks, each counted in full.
        EXPECT_EQ (withRta->rtaFifo.writeIndex.load(), 3u * blockSize);
    }
}

// After a new layout without a sidechain, the flag goes false, while the FIFO's count and its
// newest 2048 values stay as they were.
TEST (AudioCallback, SidechainOffClearsTheFlagAndKeepsTheBuffer)
{
    auto p = makeProcessor (Set::stereo(), Set::mono());
    auto x = signalBlock (*p, 0);
    process (*p, x);
    ASSERT_TRUE (p->rtaActive.load());
    const auto count = p->rtaFifo.writeIndex.load();
    const auto contents = newest (p->rtaFifo, 2048);

    // Released before the layout change and prepared again afterwards, in the order a host
    // follows.
    p->releaseResources();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::stereo());
    layout.inputBuses.add (Set::disabled());
    layout.outputBuses.add (Set::stereo());
    ASSERT_TRUE (p->setBusesLayout (layout));
    p->prepareToPlay (48000.0, blockSize);

    auto y = signalBlock (*p, 1);
    // Without a sidechain, the block carries only the two main channels.
    ASSERT_EQ (y.getNumChannels(), 2);
    process (*p, y);

    EXPECT_FALSE (p->rtaActive.load());
    EXPECT_EQ (p->rtaFifo.writeIndex.load(), count);
    EXPECT_EQ (newest (p->rtaFifo, 2048), contents);
}

// A 10000-sample block is longer than the 8192-slot buffers: each count advances by all 10000
// samples, and the newest 8192 slots hold samples 1808 to 9999.
TEST (AudioCallback, BlocksLongerThanTheBufferKeepTheirLast8192Samples)
{
    auto p = makeProcessor (Set::mono(), Set::mono());
    auto x = signalBlock (*p, 0, 10000);
    fillSignal (x, 0, 1, 1, 0.5f, 5u);
    const auto in = x;
    process (*p, x);

    for (const AnalysisFifo* f : { &p->inputFifo, &p->outputFifo, &p->rtaFifo })
        EXPECT_EQ (f->writeIndex.load(), 10000u);

    std::vector<float> tailIn, tailOut, tailRta;
    for (int i = 10000 - 8192; i < 10000; ++i)
    {
        tailIn.push_back (in.getSample (0, i));
        tailOut.push_back (x.getSample (0, i));
        tailRta.push_back (in.getSample (1, i));
    }
    EXPECT_EQ (newest (p->inputFifo, 8192), tailIn);
    EXPECT_EQ (newest (p->outputFifo, 8192), tailOut);
    EXPECT_EQ (newest (p->rtaFifo, 8192), tailRta);
}

// nearTop is 2^32 - 100, so 512 samples wrap the count to 412. Because 2^32 is a multiple of 8192,
// the slots still run on without a jump.
TEST (AudioCallback, WriteCountWrapsWithoutAJumpInTheSlots)
{
    auto p = makeProcessor (Set::stereo(), Set::mono());
    const std::uint32_t nearTop = 0xffffffffu - 99u;  // 100 samples before the wrap
    for (AnalysisFifo* f : { &p->inputFifo, &p->outputFifo, &p->rtaFifo })
        f->writeIndex.store (nearTop);

    setParam (*p, "bypass", 1.0f);
    auto x = signalBlock (*p, 0);
    const auto in = x;
    process (*p, x);

    for (const AnalysisFifo* f : { &p->inputFifo, &p->outputFifo, &p->rtaFifo })
        EXPECT_EQ (f->writeIndex.load(), (std::uint32_t) (blockSize - 100));

    // Sample i of the block went to slot (nearTop + i) mod 8192, on both sides of the wrap.
    const auto mix = monoMix (in, 0, 2);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (p->inputFifo.data[(nearTop + (std::uint32_t) i) & AnalysisFifo::mask].load(), mix[(size_t) i]) << i;
    EXPECT_EQ (newest (p->inputFifo, blockSize), mix);
    EXPECT_EQ (newest (p->rtaFifo, blockSize), monoMix (in, 2, 1));
}

// Prepared for 256 samples, the dry buffer grows to 1000 for a longer block. A shorter block keeps
// both its size and its storage, and while bypassed even a 4000-sample block leaves it alone.
TEST (AudioCallback, DryBufferGrowsForLongerBlocksAndNeverShrinksThere)
{
    auto p = makeProcessor (Set::stereo(), Set::disabled(), 48000.0, 256);
    ASSERT_EQ (ProcessorAccess::dryBuffer (*p).getNumSamples(), 256);

    auto longer = signalBlock (*p, 0, 1000);
    process (*p, longer);
    EXPECT_EQ (ProcessorAccess::dryBuffer (*p).getNumChannels(), 2);
    EXPECT_EQ (ProcessorAccess::dryBuffer (*p).getNumSamples(), 1000);
    const float* storage = ProcessorAccess::dryBuffer (*p).getReadPointer (0);

    auto shorter = signalBlock (*p, 1, 300);
    process (*p, shorter);
    EXPECT_EQ (ProcessorAccess::dryBuffer (*p).getNumSamples(), 1000);
    EXPECT_EQ (ProcessorAccess::dryBuffer (*p).getReadPointer (0), storage);

    // While bypassed the dry copy is not needed and the buffer stays as it is.
    setParam (*p, "bypass", 1.0f);
    auto bypassed = signalBlock (*p, 2, 4000);
    process (*p, bypassed);
    EXPECT_EQ (ProcessorAccess::dryBuffer (*p).getNumSamples(), 1000);
}

TEST (AudioCallback, BlockBeforeAnyPreparationIsProcessedInFull)
{
    // The last argument leaves the processor unprepared, so its dry buffer starts empty.
    auto p = makeProcessor (Set::stereo(), Set::disabled(), 48000.0, 512, false);
    ASSERT_EQ (ProcessorAccess::dryBuffer (*p).getNumSamples(), 0);
    setParam (*p, "mix", 0.5f);

    // Mix 0.5 needs the dry copy, so the 700-sample block must grow the buffer, and all of it must
    // come out finite.
    auto x = signalBlock (*p, 0, 700, 0.8f);
    process (*p, x);

    EXPECT_EQ (ProcessorAccess::dryBuffer (*p).getNumChannels(), 2);
    EXPECT_EQ (ProcessorAccess::dryBuffer (*p).getNumSamples(), 700);
    EXPECT_EQ (p->outputFifo.writeIndex.load(), 700u);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 700; ++i)
            ASSERT_TRUE (std::isfinite (x.getSample (ch, i)));
}

// pushMonoMix mixes only the first two channels: 1 with 3 gives 2, 2 with 0 gives 1, and 3 with -3
// gives 0. One channel is pushed as it is, and zero channels or zero samples push nothing.
TEST (AnalysisFifo, PushesTheMonoMixAndPublishesTheCount)
{
    auto fifo = std::make_unique<AnalysisFifo>();
    float a[3] = { 1.0f, 2.0f, 3.0f }, b[3] = { 3.0f, 0.0f, -3.0f }, c[3] = { 100.0f, 100.0f, 100.0f };
    const float* three[] { a, b, c };

    fifo->pushMonoMix (three, 3, 3);  // a third channel is not part of the mix
    EXPECT_EQ (fifo->writeIndex.load(), 3u);
    EXPECT_EQ (newest (*fifo, 3), (std::vector<float> { 2.0f, 1.0f, 0.0f }));

    fifo->pushMonoMix (three, 1, 3);
    EXPECT_EQ (fifo->writeIndex.load(), 6u);
    EXPECT_EQ (newest (*fifo, 3), (std::vector<float> { 1.0f, 2.0f, 3.0f }));

    fifo->pushMonoMix (three, 0, 3);
    fifo->pushMonoMix (three, 2, 0);
    EXPECT_EQ (fifo->writeIndex.load(), 6u);
}
