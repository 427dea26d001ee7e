// The feedback guard on real signals, its slot and hold-off rules, and switching it off and on.
#include "engine/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using namespace qmtest;
using rvdsp::FeedbackGuard;

constexpr int kFrame = FeedbackGuard::frameLength;

Parameters editionDefaults (Edition mode) { return mode == Edition::monitor ? monitorDefaults() : fohDefaults(); }

// Gain stages idle, so the output shows the notches alone.
Parameters guardOnly (bool on)
{
    auto p = neutralParameters();
    p.fbSup = on;
    return p;
}

// An engine of one edition fed frame-aligned blocks, so "after block n" means "after frame n".
struct GuardRig
{
    explicit GuardRig (Edition m, Source s) : GuardRig (m, s, editionDefaults (m)) {}

    GuardRig (Edition m, Source s, const Parameters& p) : mode (m), engine (m), src (s)
    {
        prepareWith (engine, p);
    }

    void frames (int n, int numChannels = 2)
    {
        for (int i = 0; i < n; ++i)
        {
            run (engine, src, kFrame, kFrame, numChannels);
            ++frameCount;
        }
    }

    const FeedbackGuard& guard() const { return A::guard (engine); }

    Edition mode;
    Engine engine;
    Source src;
    int frameCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Confirmation timing and depth sequence of a steady tone

struct EditionCase
{
    const char* name;
    Edition mode;
    int placeFrame;
    int confirmFrames;
    float initialDb;
    std::vector<float> depths;  // targets in order, 0 = released
};
QM_PRINTABLE_CASE (EditionCase)

class SteadyTone : public ::testing::TestWithParam<EditionCase> {};

TEST_P (SteadyTone, IsNotchedAtTheEndOfTheConfirmingFrame)
{
    const auto& tc = GetParam();
    GuardRig rig (tc.mode, Source::sine (1000.0, 0.1), guardOnly (true));
    rig.frames (tc.placeFrame - 1);
    EXPECT_EQ (rig.engine.activeNotchCount.load(), 0);
    EXPECT_EQ (activeSlots (rig.engine), 0);

    rig.frames (1);
    ASSERT_EQ (activeSlots (rig.engine), 1);
    const auto& slot = rig.guard().slot[0];
    EXPECT_TRUE (slot.active);
    EXPECT_NEAR (slot.freq, 1000.0f, 0.5f);
    EXPECT_EQ (slot.targetDb, tc.initialDb);
    EXPECT_EQ (slot.currentDb, 0.0f);  // placed inside the block: acts from the next block on
    EXPECT_EQ (rig.engine.activeNotchCount.load(), 1);

    // 400 dB/s: one 1024-sample block moves 8.53 dB, so the first depth is there within
    // 2 (FOH, 12 dB = 30 ms) or 3 (Monitor, 18 dB = 45 ms) blocks.
    const int rampBlocks = static_cast<int> (std::ceil (-tc.initialDb / (1024.0 * 400.0 / 48000.0)));
    rig.frames (rampBlocks - 1);
    EXPECT_GT (slot.currentDb, tc.initialDb);
    rig.frames (1);
    EXPECT_EQ (slot.currentDb, tc.initialDb);

    // The notch takes the tone down by its depth.
    std::vector<float> out;
    run (rig.engine, rig.src, kFrame, kFrame, 2, [&] (const auto& b) { out = b[0]; });
    GuardRig ref (tc.mode, Source::sine (1000.0, 0.1), guardOnly (false));
    std::vector<float> dry;
    ref.frames (rig.frameCount);
    run (ref.engine, ref.src, kFrame, kFrame, 2, [&] (const auto& b) { dry = b[0]; });
    EXPECT_NEAR (20.0 * std::log10 (rms (out, 512) / rms (dry, 512)), tc.initialDb, 1.5);
}

TEST_P (SteadyTone, DeepensBySixDbPerConfirmationThenReleasesIntoTheHoldOffList)
{
    const auto& tc = GetParam();
    GuardRig rig (tc.mode, Source::sine (1000.0, 0.1));
    const auto& slot = rig.guard().slot[0];

    std::vector<float> seen;
    std::vector<int> atFrame;
    float last = 0.0f;
    while (rig.frameCount < 200 && (seen.empty() || seen.back() != 0.0f))
    {
        rig.frames (1);
        if (slot.active && slot.targetDb != last)
        {
            last = slot.targetDb;
            seen.push_back (last);
            atFrame.push_back (rig.frameCount);
        }
    }
    EXPECT_EQ (seen, tc.depths);
    ASSERT_EQ (atFrame.size(), tc.depths.size());
    EXPECT_EQ (atFrame.front(), tc.placeFrame);
    for (size_t i = 1; i < atFrame.size(); ++i)
    {
        // Every step needs confirmFrames passing frames; while the deeper cut ramps in, the
        // level falls more than 1 dB against five frames before, which restarts the count.
        const int gap = atFrame[i] - atFrame[i - 1];
        EXPECT_GE (gap, tc.confirmFrames + 5) << "step " << i;
        EXPECT_LE (gap, tc.confirmFrames + 8) << "step " << i;
    }

    // Released: the frequency is held off, the slot ramps back to 0 dB and frees itself.
    const auto& entry = rig.guard().holdOff[0];
    EXPECT_TRUE (entry.active);
    EXPECT_EQ (entry.freq, slot.freq);
    EXPECT_EQ (entry.missCount, 0);
    rig.frames (4);  // 30 dB at 8.53 dB per block
    EXPECT_FALSE (slot.active);
    EXPECT_EQ (rig.engine.activeNotchCount.load(), 0);

    // As long as the tone stays loud it is never notched again and the entry stays fresh.
    rig.frames (150);
    EXPECT_EQ (activeSlots (rig.engine), 0);
    EXPECT_TRUE (entry.active);
    EXPECT_EQ (entry.missCount, 0);

    // Without it the entry ages and is dropped on the 49th frame in a row without a match.
    rig.src = Source::silence();
    rig.frames (48);
    EXPECT_TRUE (entry.active);
    EXPECT_EQ (entry.missCount, 48);
    rig.frames (1);
    EXPECT_FALSE (entry.active);
}

INSTANTIATE_TEST_SUITE_P (
    Editions, SteadyTone,
    ::testing::Values (EditionCase { "FOH", Edition::foh, 19, 16, -12.0f, { -12.0f, -18.0f, -24.0f, -30.0f, 0.0f } },
                       EditionCase { "Monitor", Edition::monitor, 10, 7, -18.0f, { -18.0f, -24.0f, -30.0f, 0.0f } }));

// Frames run across block boundaries: the confirming frame ends at the same sample whatever
// the block size.
struct BlockCase
{
    const char* name;
    int blockSize;
};
QM_PRINTABLE_CASE (BlockCase)

class GuardBlockSize : public ::testing::TestWithParam<BlockCase> {};

TEST_P (GuardBlockSize, PlacementDoesNotDependOnTheBlockSize)
{
    Engine e (Edition::foh);
    prepareWith (e, fohDefaults());
    Source src = Source::sine (1000.0, 0.1);
    run (e, src, 19 * kFrame - 1, GetParam().blockSize);
    EXPECT_EQ (activeSlots (e), 0);
    run (e, src, 1, 1);
    EXPECT_EQ (activeSlots (e), 1);
}

INSTANTIATE_TEST_SUITE_P (Blocks, GuardBlockSize,
                          ::testing::Values (BlockCase { "1", 1 }, BlockCase { "64", 64 }, BlockCase { "333", 333 },
                                             BlockCase { "4096", 4096 }, BlockCase { "whole", 1 << 20 }));

// ---------------------------------------------------------------------------------------------
// Signals that are not feedback

struct NotFeedbackCase
{
    const char* name;
    Source src;
};
QM_PRINTABLE_CASE (NotFeedbackCase)

class NeverNotched : public ::testing::TestWithParam<std::tuple<Edition, NotFeedbackCase>> {};

TEST_P (NeverNotched, InEitherEdition)
{
    const auto [mode, tc] = GetParam();
    GuardRig rig (mode, tc.src);
    for (int i = 0; i < 300; ++i)
    {
        rig.frames (1);
        ASSERT_EQ (activeSlots (rig.engine), 0) << "frame " << rig.frameCount;
    }
}

// A frame needs 8 rising crossings for a pitch estimate: 8 * 48000 / 1024 = 375 Hz. Tones
// well under that never get a run of estimates long enough to confirm.
INSTANTIATE_TEST_SUITE_P (
    Signals, NeverNotched,
    ::testing::Combine (::testing::Values (Edition::foh, Edition::monitor),
                        ::testing::Values (NotFeedbackCase { "sawtooth1k", Source::saw (1000.0, 0.2) },
                                           NotFeedbackCase { "sawtooth500", Source::saw (500.0, 0.2) },
                                           NotFeedbackCase { "noise", Source::noise (0.05) },
                                           NotFeedbackCase { "sine200", Source::sine (200.0, 0.1) },
                                           NotFeedbackCase { "sine300", Source::sine (300.0, 0.1) },
                                           NotFeedbackCase { "sine340", Source::sine (340.0, 0.1) },
                                           NotFeedbackCase { "sine360", Source::sine (360.0, 0.1) },
                                           NotFeedbackCase { "quietSine", Source::sine (1000.0, 0.005) })),
    [] (const auto& info) {
        return std::string (std::get<0> (info.param) == Edition::foh ? "FOH_" : "Monitor_") + std::get<1> (info.param).name;
    });

TEST (NeverNotched, ToneAboveTheCrossingLimitIsNotched)
{
    for (Edition mode : { Edition::foh, Edition::monitor })
    {
        GuardRig rig (mode, Source::sine (400.0, 0.1));
        rig.frames (mode == Edition::foh ? 19 : 10);
        EXPECT_EQ (activeSlots (rig.engine), 1) << "mode " << mode;
    }
}

// ---------------------------------------------------------------------------------------------
// Loudness threshold near an active notch

TEST (LoudnessThreshold, WeakResidueUnderAnExistingNotchStillDeepensIt)
{
    // -60 dB rms: far under the -45 dB threshold, above the -80 dB one near a notch.
    const double amp = dbToAmp (-57.0);
    for (bool withNotch : { false, true })
    {
        GuardRig rig (Edition::foh, Source::sine (1000.0, amp));
        if (withNotch)
            A::placeNotch (rig.engine, 1000.0f);
        rig.frames (80);
        if (withNotch)
        {
            EXPECT_EQ (activeSlots (rig.engine), 1);
            EXPECT_LE (rig.guard().slot[0].targetDb, -18.0f);
        }
        else
        {
            EXPECT_EQ (activeSlots (rig.engine), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Slot and hold-off replacement

class NotchPlacement : public ::testing::Test
{
protected:
    void SetUp() override { prepareWith (engine, fohDefaults()); }
    const FeedbackGuard& guard() const { return A::guard (engine); }
    static float freqOf (int k) { return 1000.0f * std::pow (1.1f, static_cast<float> (k)); }

    void fillAllSlots()
    {
        for (int k = 0; k < 8; ++k)
            A::placeNotch (engine, freqOf (k));
    }

    Engine engine { Edition::foh };
};

TEST_F (NotchPlacement, NewFrequencyTakesTheLowestFreeSlot)
{
    A::placeNotch (engine, 1000.0f);
    A::placeNotch (engine, 2000.0f);
    A::placeNotch (engine, 1015.0f);  // within 2 %: deepens slot 0 instead
    EXPECT_EQ (activeSlots (engine), 2);
    EXPECT_EQ (guard().slot[0].targetDb, -18.0f);
    EXPECT_EQ (guard().slot[0].freq, 1000.0f);  // the slot keeps its frequency
    EXPECT_EQ (guard().slot[0].stamp, 3);
    EXPECT_EQ (guard().slot[1].freq, 2000.0f);
    EXPECT_EQ (guard().slot[1].stamp, 2);
}

TEST_F (NotchPlacement, FullSlotsReuseTheOldestStampAndADeepeningRenewsIt)
{
    fillAllSlots();
    A::placeNotch (engine, freqOf (0));  // deepening renews slot 0's stamp
    A::feedbackGuard (engine).notch[0][1].z1 = 0.5f;

    A::placeNotch (engine, 5000.0f);
    const auto& s1 = guard().slot[1];
    EXPECT_EQ (s1.freq, 5000.0f);
    EXPECT_EQ (s1.targetDb, -12.0f);
    EXPECT_EQ (s1.currentDb, 0.0f);  // old notch stops at once, no ramp out
    EXPECT_EQ (s1.stamp, 10);
    EXPECT_EQ (guard().notch[0][1].z1, 0.0f);
    EXPECT_EQ (guard().notch[0][1].b0, 1.0f);  // depth 0: identity
    EXPECT_EQ (guard().slot[0].freq, freqOf (0));
}

TEST_F (NotchPlacement, ReleaseDoesNotRenewTheStamp)
{
    fillAllSlots();
    for (int i = 0; i < 3; ++i)
        A::placeNotch (engine, freqOf (2));  // -18, -24, -30: stamp 11
    EXPECT_EQ (guard().slot[2].targetDb, -30.0f);
    A::placeNotch (engine, freqOf (2) * 1.01f);  // release
    EXPECT_EQ (guard().slot[2].targetDb, 0.0f);
    EXPECT_TRUE (guard().slot[2].active);
    EXPECT_EQ (guard().slot[2].stamp, 11);
    // The hold-off entry takes the slot's stored frequency, not the confirmed one.
    EXPECT_TRUE (guard().holdOff[0].active);
    EXPECT_EQ (guard().holdOff[0].freq, freqOf (2));

    // Slots 0, 1, 3.. keep stamps 1, 2, 4..; slot 0 is the oldest and goes first.
    A::placeNotch (engine, 6000.0f);
    EXPECT_EQ (guard().slot[0].freq, 6000.0f);
}

TEST_F (NotchPlacement, ReleasedSlotRampsOutAndFreesItself)
{
    A::placeNotch (engine, 1000.0f);
    auto& s = A::feedbackGuard (engine).slot[0];
    s.targetDb = -30.0f;
    s.currentDb = -30.0f;
    A::placeNotch (engine, 1000.0f);
    Source silence = Source::silence();
    run (engine, silence, kFrame, kFrame);
    EXPECT_TRUE (s.active);
    EXPECT_GT (s.currentDb, -30.0f);
    run (engine, silence, 3 * kFrame, kFrame);
    EXPECT_EQ (s.currentDb, 0.0f);
    EXPECT_FALSE (s.active);
    EXPECT_EQ (engine.activeNotchCount.load(), 0);
}

struct HoldOffCase
{
    const char* name;
    std::array<int, 4> missCounts;
    int replaced;
};
QM_PRINTABLE_CASE (HoldOffCase)

class HoldOffReplacement : public ::testing::TestWithParam<HoldOffCase> {};

TEST_P (HoldOffReplacement, FullListReplacesTheLargestMissCountLowestIndexOnTies)
{
    const auto& tc = GetParam();
    Engine e (Edition::foh);
    prepareWith (e, fohDefaults());
    auto& g = A::feedbackGuard (e);
    for (int h = 0; h < 4; ++h)
        g.holdOff[h] = { 300.0f + 100.0f * static_cast<float> (h), tc.missCounts[static_cast<size_t> (h)], true };
    A::placeNotch (e, 2500.0f);
    g.slot[0].targetDb = -30.0f;
    A::placeNotch (e, 2500.0f);
    for (int h = 0; h < 4; ++h)
    {
        if (h == tc.replaced)
        {
            EXPECT_EQ (g.holdOff[h].freq, 2500.0f);
            EXPECT_EQ (g.holdOff[h].missCount, 0);
        }
        else
        {
            EXPECT_EQ (g.holdOff[h].missCount, tc.missCounts[static_cast<size_t> (h)]) << h;
        }
        EXPECT_TRUE (g.holdOff[h].active);
    }
}

INSTANTIATE_TEST_SUITE_P (Lists, HoldOffReplacement,
                          ::testing::Values (HoldOffCase { "largestInside", { 3, 7, 2, 1 }, 1 },
                                             HoldOffCase { "tieLowestIndex", { 5, 9, 2, 9 }, 1 },
                                             HoldOffCase { "allEqual", { 4, 4, 4, 4 }, 0 },
                                             HoldOffCase { "last", { 0, 0, 0, 30 }, 3 }));

TEST (HoldOff, FirstInactiveEntryIsUsedBeforeAnyReplacement)
{
    Engine e (Edition::foh);
    prepareWith (e, fohDefaults());
    auto& g = A::feedbackGuard (e);
    g.holdOff[0] = { 300.0f, 40, true };
    g.holdOff[2] = { 500.0f, 40, true };
    A::placeNotch (e, 2500.0f);
    g.slot[0].targetDb = -30.0f;
    A::placeNotch (e, 2500.0f);
    EXPECT_TRUE (g.holdOff[1].active);
    EXPECT_EQ (g.holdOff[1].freq, 2500.0f);
    EXPECT_EQ (g.holdOff[0].freq, 300.0f);
    EXPECT_FALSE (g.holdOff[3].active);
}

// ---------------------------------------------------------------------------------------------
// A slot placed, deepened and released with no block in between

TEST (NotchRamp, SlotReleasedBeforeItsDepthMovedIsFreedByTheNextRamp)
{
    // Monitor: placed at -18 dB, deepened to -24 and -30, then released, all before a block
    // ramps it: the depth never leaves 0 dB, and the slot must not stay active for ever.
    Engine e (Edition::monitor);
    prepareWith (e, monitorDefaults());
    for (int confirmation = 0; confirmation < 4; ++confirmation)
        A::placeNotch (e, 1000.0f);
    const auto& slot = A::guard (e).slot[0];
    ASSERT_TRUE (slot.active);
    EXPECT_EQ (slot.targetDb, 0.0f);
    EXPECT_EQ (slot.currentDb, 0.0f);
    EXPECT_EQ (slot.stamp, 3);
    EXPECT_TRUE (A::guard (e).holdOff[0].active);

    Source src = Source::sine (1000.0, 0.1);
    run (e, src, 64, 64);
    EXPECT_FALSE (slot.active);
    EXPECT_EQ (e.activeNotchCount.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Switching the guard off and on

TEST (GuardSwitch, OffFreezesNotchesStillCountedOnAppliesThemAgain)
{
    GuardRig rig (Edition::foh, Source::sine (1000.0, 0.1), guardOnly (true));
    rig.frames (22);  // notch placed at 19 and ramped to -12 dB
    ASSERT_EQ (rig.guard().slot[0].currentDb, -12.0f);
    run (rig.engine, rig.src, 300, 300);  // leave a part-filled frame
    ASSERT_EQ (rig.guard().frameSamples, 300);

    auto p = guardOnly (false);
    rig.engine.setParameters (p);
    const auto frozen = rig.guard().slot[0];

    // While off: no notch is applied, no depth moves, nothing is analysed, but it is counted.
    std::vector<float> off, on;
    run (rig.engine, rig.src, 40 * kFrame, kFrame, 2, [&] (const auto& b) { off = b[0]; });
    EXPECT_EQ (rig.guard().slot[0].currentDb, frozen.currentDb);
    EXPECT_EQ (rig.guard().slot[0].targetDb, frozen.targetDb);
    EXPECT_EQ (rig.guard().frameSamples, 300);
    EXPECT_EQ (rig.engine.activeNotchCount.load(), 1);

    p.fbSup = true;
    rig.engine.setParameters (p);
    EXPECT_EQ (rig.guard().frameSamples, 0);
    EXPECT_FALSE (rig.guard().checking);
    EXPECT_TRUE (rig.guard().slot[0].active);
    run (rig.engine, rig.src, 2 * kFrame, kFrame, 2, [&] (const auto& b) { on = b[0]; });
    // After the notch filter's own settling, the tone comes back through the -12 dB notch.
    EXPECT_NEAR (20.0 * std::log10 (rms (on, 512) / rms (off, 512)), -12.0, 1.5);
}

// ---------------------------------------------------------------------------------------------
// Channels

TEST (GuardChannels, OnlyTheFirstTwoChannelsAreAnalysedAndNotched)
{
    // A tone on channel 2 only is never analysed.
    {
        Engine e (Edition::monitor);
        prepareWith (e, monitorDefaults());
        Source tone = Source::sine (1000.0, 0.1);
        std::vector<float> c0 (kFrame), c1 (kFrame), c2;
        for (int f = 0; f < 40; ++f)
        {
            std::fill (c0.begin(), c0.end(), 0.0f);
            std::fill (c1.begin(), c1.end(), 0.0f);
            c2 = tone.take (kFrame);
            const auto in2 = c2;
            float* ch[] = { c0.data(), c1.data(), c2.data() };
            e.process (ch, 3, kFrame);
            ASSERT_EQ (c2, in2);
        }
        EXPECT_EQ (activeSlots (e), 0);
    }
    // A tone on channel 0 of a mono block is notched on channel 0.
    {
        Engine e (Edition::monitor);
        prepareWith (e, monitorDefaults());
        Source tone = Source::sine (1000.0, 0.1);
        run (e, tone, 10 * kFrame, kFrame, 1);
        EXPECT_EQ (activeSlots (e), 1);
    }
}

} // namespace
