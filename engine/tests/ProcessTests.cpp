// Block processing: empty blocks, channels, make-up and output gain, the gain stages, the
// saturation band, the squash governor and the meters.
#include "engine/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace qmtest;
using rvdsp::msToCoef;

// Dynamics tests switch the feedback guard off: a steady tone would otherwise be notched.
Parameters dynamics (float grab, float ride, float expDepth = 10.0f)
{
    // Starts from the front-of-house defaults and overrides only what the level and peak checks
    // depend on, so each test names just the stage settings it varies.
    Parameters p = fohDefaults();
    p.grab = grab;
    p.ride = ride;
    p.expDepth = expDepth;
    // Style 0 leaves the saturation band out; the grit tests show that at or below a small floor
    // it changes nothing.
    p.style = 0.0f;
    p.fbSup = false;
    // A ceiling of 100 dB is far above any reduction these tests reach, so the squash governor
    // gives no relief; the SquashRelief test uses the same value for its engine without a
    // governor.
    p.maxSquash = 100.0f;
    p.levelResp = 0.25f;
    return p;
}

// Runs a steady source long enough for the slow stages to settle; returns the last 100 ms of
// channel 0 (whole periods of every test tone).
std::vector<float> settle (Engine& e, Source src, double seconds, int numChannels = 2)
{
    // Truncates to whole samples; e.g. 6.0 s gives 288000.
    const int total = static_cast<int> (seconds * kRate);
    // 4800 samples is the 100 ms the tail should hold; e.g. 6.0 s keeps from 283200, which is 590
    // blocks of 480.
    const int keepFrom = total - 4800;
    std::vector<float> tail;
    int done = 0;
    // Every duration passed here yields a total that is a multiple of 480, so the kept blocks line
    // up with keepFrom and the tail is exactly the last 4800 samples; for 0.1 s keepFrom is 0 and
    // the whole run is returned.
    run (e, src, total, 480, numChannels, [&] (const auto& b) {
        // The count is tested before this block is added, so a block is kept when it starts at or
        // after keepFrom.
        if (done >= keepFrom)
            tail.insert (tail.end(), b[0].begin(), b[0].end());
        // Counts the block's actual length rather than assuming 480, so a shorter last block still
        // advances the count correctly.
        done += static_cast<int> (b[0].size());
    });
    return tail;
}

// ---------------------------------------------------------------------------------------------
// Empty blocks

struct EmptyCase
{
    const char* name;
    int numChannels;
    int numSamples;
};
QM_PRINTABLE_CASE (EmptyCase)

class EmptyBlock : public ::testing::TestWithParam<EmptyCase> {};

// A call whose channel or sample count is zero or negative must leave the engine's full state, its
// meters and both buffers exactly as they were.
TEST_P (EmptyBlock, ChangesNothing)
{
    Engine e (Edition::foh);
    prepareWith (e, fohDefaults());
    Source tone = Source::sine (1000.0, 0.3);
    run (e, tone, 21 * 1024 + 100, 256);  // mid-frame, a notch placed, gains moving
    // Snapshots of the internal state and meters, taken mid-run so that a stray update from the
    // empty call would change moving values.
    const auto state = stateDigest (e);
    const auto m = meters (e);

    // Opposite-signed constants in the two buffers make any write to either channel, or a swap
    // between them, visible.
    std::vector<float> a (64, 0.25f), b (64, -0.25f);
    float* ch[] = { a.data(), b.data() };
    // Both buffers hold 64 valid samples in every case, so only the counts passed make the block
    // empty, never missing memory.
    e.process (ch, GetParam().numChannels, GetParam().numSamples);
    EXPECT_EQ (stateDigest (e), state);
    EXPECT_TRUE (meters (e) == m);
    EXPECT_EQ (a, std::vector<float> (64, 0.25f));
    EXPECT_EQ (b, std::vector<float> (64, -0.25f));
}

// One zero and one negative case for each of the two counts.
INSTANTIATE_TEST_SUITE_P (Shapes, EmptyBlock,
                          ::testing::Values (EmptyCase { "noChannels", 0, 64 }, EmptyCase { "noSamples", 2, 0 },
                                             EmptyCase { "negativeChannels", -1, 64 },
                                             EmptyCase { "negativeSamples", 2, -8 }));

// ---------------------------------------------------------------------------------------------
// Channels

TEST (Channels, MonoTouchesOnlyChannelZeroAndMatchesIdenticalStereo)
{
    Engine mono (Edition::foh), stereo (Edition::foh);
    prepareWith (mono, fohDefaults());
    prepareWith (stereo, fohDefaults());
    Source src = Source::noise (0.2);
    // Fifty blocks let the filter and gain states evolve, so the equality holds for carried-over
    // state, not only for the first block.
    for (int blk = 0; blk < 50; ++blk)
    {
        const auto in = src.take (256);
        // Four copies of one input: m0 and spare for the mono engine, s0 and s1 for the stereo
        // one; spare stays in the pointer array so that a write beyond the channel count shows.
        auto m0 = in, spare = in, s0 = in, s1 = in;
        float* mch[] = { m0.data(), spare.data() };
        float* sch[] = { s0.data(), s1.data() };
        mono.process (mch, 1, 256);
        stereo.process (sch, 2, 256);
        ASSERT_EQ (spare, in);  // channel 1 is not part of a mono block
        ASSERT_EQ (m0, s0);     // the detector's mean of two equal channels is that channel
        ASSERT_EQ (s0, s1);
    }
}

TEST (Channels, ThirdChannelUntouchedAndBothMainChannelsGetTheSameGain)
{
    Parameters p = fohDefaults();
    p.style = 0.0f;  // the saturation curve is not scale-invariant; everything else is
    Engine three (Edition::foh), two (Edition::foh);
    prepareWith (three, p);
    prepareWith (two, p);
    Source src = Source::noise (0.3);
    // An unrelated tone for the third channel; if that channel fed the detector or were processed,
    // the outputs would differ from the two-channel engine's or a2 would change.
    Source other = Source::sine (700.0, 0.4);
    for (int blk = 0; blk < 60; ++blk)
    {
        // 333 samples is not a power of two, so block boundaries fall off any internal frame grid.
        const auto in = src.take (333);
        const auto in2 = other.take (333);
        // Channel 1 at half of channel 0: scaling by a power of two is exact, so the same
        // gain gives exactly half the output.
        std::vector<float> a0 = in, a1 (in.size()), a2 = in2;
        for (size_t i = 0; i < in.size(); ++i)
            a1[i] = 0.5f * in[i];
        auto b0 = a0, b1 = a1;
        float* ach[] = { a0.data(), a1.data(), a2.data() };
        float* bch[] = { b0.data(), b1.data() };
        three.process (ach, 3, 333);
        two.process (bch, 2, 333);
        // The third channel is returned bit for bit as it came in.
        ASSERT_EQ (a2, in2);
        // Matching the two-channel engine exactly shows that the third channel had no effect on
        // the gain.
        ASSERT_EQ (a0, b0);
        ASSERT_EQ (a1, b1);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (a1[i], 0.5f * a0[i]) << "block " << blk << " sample " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// In-band make-up and output gain

struct MakeUpCase
{
    const char* name;
    float grab;
    float ride;
    float output;
    double inBandDb;   // at 1 kHz, inside the window
    double outBandDb;  // at 20 Hz, two octaves and more under the window
};
QM_PRINTABLE_CASE (MakeUpCase)

class MakeUp : public ::testing::TestWithParam<MakeUpCase> {};

TEST_P (MakeUp, RaisesTheWindowAndOutputCutLowersEverything)
{
    const auto& tc = GetParam();
    // An expander depth of 0 keeps the bleed guard at 0 dB (see the noDepth case), so only
    // make-up, output and the leveller shape the gain.
    Parameters p = dynamics (tc.grab, tc.ride, 0.0f);
    p.output = tc.output;
    p.lfCorner = 200.0f;
    // -40 dB: under every peak threshold, above the bleed guard; the leveller, where it has
    // range, settles at its largest boost.
    for (auto [freq, expected] : { std::pair { 1000.0, tc.inBandDb }, std::pair { 20.0, tc.outBandDb } })
    {
        Engine e (Edition::foh);
        prepareWith (e, p);
        // 0.01 is -40 dB peak, the level the comment above relies on.
        const double amp = 0.01;
        const auto out = settle (e, Source::sine (freq, amp), 6.0);
        // Gain is measured against the input sine's RMS, amp/√2; e.g. an output RMS of 0.01 gives
        // 20·log10(0.01/0.00707) ≈ +3.0 dB. The 100 ms tail holds 100 periods at 1 kHz and 2 at 20
        // Hz, so the RMS is exact.
        const double gainDb = 20.0 * std::log10 (rms (out) / (amp / std::sqrt (2.0)));
        EXPECT_NEAR (gainDb, expected, 0.1) << freq << " Hz";
    }
}

// Going by these cases, a positive output gain lifts only the window (outputUp leaves 20 Hz at 0
// dB), while a negative one lowers both bands.
INSTANTIATE_TEST_SUITE_P (
    Gains, MakeUp,
    ::testing::Values (MakeUpCase { "neutral", 0.0f, 0.0f, 0.0f, 0.0, 0.0 },
                       MakeUpCase { "grabHalf", 0.5f, 0.0f, 0.0f, 4.0, 0.0 },
                       MakeUpCase { "outputUp", 0.0f, 0.0f, 6.0f, 6.0, 0.0 },
                       MakeUpCase { "outputDown", 0.0f, 0.0f, -6.0f, -6.0, -6.0 },
                       // 10^0.29 - 1 = 0.9498: 5.8 dB in the window, plus the leveller's 2 dB boost.
                       MakeUpCase { "fohDefaults", 0.6f, 0.5f, 0.0f, 7.8, 2.0 }));

// ---------------------------------------------------------------------------------------------
// Peak stage

struct CurveCase
{
    const char* name;
    float over;
    float ratio;
    float gainDb;
};
QM_PRINTABLE_CASE (CurveCase)

class PeakCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P (PeakCurve, SoftKneeStaticGain)
{
    const auto& tc = GetParam();
    // The ratio becomes a slope in dB per dB over the threshold: ratio 10 gives 1/10 - 1 = -0.9,
    // ratio 3 gives -2/3, so 6 dB over yields -4 dB.
    EXPECT_NEAR (A::peakStaticGainDb (tc.over, 1.0f / tc.ratio - 1.0f), tc.gainDb, 1e-5);
}

// The points fit a quadratic knee 6 dB wide: inside it the gain is slope·(over + 3)²/12, e.g. over
// 0 at ratio 10 gives -0.9·9/12 = -0.675 and over 1.5 gives -0.9·20.25/12 = -1.51875; at +3 it
// meets the straight line slope·over = -2.7, and at -3 and below it is 0.
INSTANTIATE_TEST_SUITE_P (Points, PeakCurve,
                          ::testing::Values (CurveCase { "atThreshold", 0.0f, 10.0f, -0.675f },
                                             CurveCase { "tenAbove", 10.0f, 10.0f, -9.0f },
                                             CurveCase { "kneeTop", 3.0f, 10.0f, -2.7f },
                                             CurveCase { "insideKnee", 1.5f, 10.0f, -1.51875f },
                                             CurveCase { "kneeBottom", -3.0f, 10.0f, 0.0f },
                                             CurveCase { "farBelow", -20.0f, 20.0f, 0.0f },
                                             CurveCase { "ratio20", 20.0f, 20.0f, -19.0f },
                                             CurveCase { "ratio3", 6.0f, 3.0f, -4.0f }));

TEST (PeakStage, SteadyToneTenDbOverTheThreshold)
{
    Engine e (Edition::foh);
    prepareWith (e, dynamics (0.5f, 0.0f));  // threshold -20 dB, ratio 11.5
    // A sine peaking at -10 dB sits 10 dB over the -20 dB threshold, above the knee's upper edge,
    // so the settled gain should be on the straight part: 10·(1/11.5 - 1) ≈ -9.13 dB.
    settle (e, Source::sine (1000.0, dbToAmp (-10.0)), 1.0);
    EXPECT_NEAR (A::peakGainDb (e), 10.0f * (1.0f / 11.5f - 1.0f), 0.2);
    // The meter carries the stage's gain exactly, not a smoothed copy.
    EXPECT_EQ (e.meterPeakGainDb.load(), A::peakGainDb (e));
}

struct ReleaseCase
{
    const char* name;
    float previousGainDb;
    float peakResp;
    float releaseMs;
};
QM_PRINTABLE_CASE (ReleaseCase)

class PeakRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P (PeakRelease, GrowsWithTheReductionLeftByThePreviousBlock)
{
    const auto& tc = GetParam();
    Engine e (Edition::foh);
    Parameters p = dynamics (0.5f, 0.0f);
    p.peakResp = tc.peakResp;
    prepareWith (e, p);
    // Plants the reduction the previous block is taken to have left; one sample of silence then
    // makes the engine derive this block's coefficients from it.
    A::peakGainDb (e) = tc.previousGainDb;
    Source silence = Source::silence();
    run (e, silence, 1, 1);
    // The coefficients must equal msToCoef's result for the expected times bit for bit, so the
    // engine derives them through that same function.
    EXPECT_EQ (A::peakReleaseCoef (e), msToCoef (tc.releaseMs, 48000.0));
    EXPECT_EQ (A::peakAttackCoef (e), msToCoef (0.15f * tc.peakResp, 48000.0));
}

INSTANTIATE_TEST_SUITE_P (Reductions, PeakRelease,
                          ::testing::Values (ReleaseCase { "none", 0.0f, 1.0f, 60.0f },
                                             ReleaseCase { "tenDb", -10.0f, 1.0f, 130.0f },
                                             ReleaseCase { "thirtyDb", -30.0f, 1.0f, 240.0f },
                                             ReleaseCase { "tenDbSlow", -10.0f, 2.0f, 260.0f },
                                             ReleaseCase { "thirtyDbFast", -30.0f, 0.25f, 60.0f }));

TEST (PeakStage, ReleaseIsSlowerAfterDeeperReduction)
{
    // After a burst the gain recovers towards 0 dB; 100 ms later more of a shallow reduction
    // than of a deep one has been released (60 + 7 ms per dB).
    auto recovered = [] (double burstDb) {
        Engine e (Edition::foh);
        prepareWith (e, dynamics (1.0f, 0.0f));  // threshold -32 dB
        settle (e, Source::sine (1000.0, dbToAmp (burstDb)), 0.3);
        const float start = A::peakGainDb (e);
        settle (e, Source::silence(), 0.1);
        return A::peakGainDb (e) / start;  // fraction of the reduction still there
    };
    // A 0 dB burst is 32 dB over the -32 dB threshold and a -24 dB burst only 8 dB over, so the
    // first leaves the deeper reduction; it must keep a larger fraction after 100 ms by a clear
    // margin of 0.1.
    EXPECT_GT (recovered (0.0), recovered (-24.0) + 0.1);
}

struct CollapseCase
{
    const char* name;
    float collapse;
    bool catches;
};
QM_PRINTABLE_CASE (CollapseCase)

class Collapse : public ::testing::TestWithParam<CollapseCase> {};

TEST_P (Collapse, CatchesSuddenPeaksByAtMostFourDb)
{
    const auto& tc = GetParam();
    Parameters p = dynamics (0.8f, 0.0f);
    p.collapse = tc.collapse;
    Engine e (Edition::foh);
    prepareWith (e, p);
    float largest = 0.0f;
    // Each burst is 200 ms of a -40 dB tone followed by 200 ms at 0 dB, so every loud part starts
    // as a 40 dB jump.
    Source loud = Source::sine (1000.0, 1.0), quiet = Source::sine (1000.0, 0.01);
    for (int burst = 0; burst < 10; ++burst)
        for (Source* s : { &quiet, &loud })
            run (e, *s, 9600, 32, 2, [&] (const auto&) {
                largest = std::max (largest, A::catchDb (e));
                ASSERT_LE (A::catchDb (e), 4.0f);
                ASSERT_GE (A::catchDb (e), 0.0f);
            });
    // Any catch at all shows as more than 1 dB; with the catch off, not even a trace may appear.
    if (tc.catches)
        EXPECT_GT (largest, 1.0f);
    else
        EXPECT_EQ (largest, 0.0f);
}

// 0.001 behaves like off, so an amount that small counts as zero.
INSTANTIATE_TEST_SUITE_P (Amounts, Collapse,
                          ::testing::Values (CollapseCase { "off", 0.0f, false }, CollapseCase { "threshold", 0.001f, false },
                                             CollapseCase { "half", 0.5f, true }, CollapseCase { "full", 1.0f, true }));

// ---------------------------------------------------------------------------------------------
// Level stage and bleed guard

struct TargetCase
{
    const char* name;
    float levelDb;
    float cut;
    float boost;
    float levelGainDb;
    float expGainDb;
    float targetDb;
};
QM_PRINTABLE_CASE (TargetCase)

class LevelTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P (LevelTarget, AimsAtMinusTwentyTwoWithinCutAndBoost)
{
    const auto& tc = GetParam();
    // The target follows from the measured level and the gains of the leveller and the bleed
    // guard; the cases show each rule.
    EXPECT_FLOAT_EQ (A::levelTargetDb (tc.levelDb, tc.cut, tc.boost, tc.levelGainDb, tc.expGainDb), tc.targetDb);
}

// Aim is -22 dB: -30 dB wants +8 but boost allows 2; -20 dB gives -2; -10 dB wants -12 but cut
// allows 9. When the bleed guard is down 1.5 dB or more the target is limited to the current
// leveller gain (min of 2 and -3 gives -3), yet it may still fall below it.
INSTANTIATE_TEST_SUITE_P (
    Targets, LevelTarget,
    ::testing::Values (TargetCase { "quietBoosts", -30.0f, 9.0f, 2.0f, 0.0f, 0.0f, 2.0f },
                       TargetCase { "between", -20.0f, 9.0f, 2.0f, 0.0f, 0.0f, -2.0f },
                       TargetCase { "loudCut", -10.0f, 9.0f, 2.0f, 0.0f, 0.0f, -9.0f },
                       TargetCase { "noRange", -40.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                       // Bleed gate: closed by 1.5 dB or more, the target never rises above the gain.
                       TargetCase { "gateHolds", -30.0f, 9.0f, 2.0f, -3.0f, -1.5f, -3.0f },
                       TargetCase { "gateOpen", -30.0f, 9.0f, 2.0f, -3.0f, -1.49f, 2.0f },
                       TargetCase { "gateMayFall", -10.0f, 9.0f, 2.0f, 0.0f, -6.0f, -9.0f }));

struct SteadyLevelCase
{
    const char* name;
    Edition mode;
    float ride;
    double inputDb;
    float gainDb;
    float tolerance;
};
QM_PRINTABLE_CASE (SteadyLevelCase)

class LevelStage : public ::testing::TestWithParam<SteadyLevelCase> {};

TEST_P (LevelStage, SettlesOnItsTarget)
{
    const auto& tc = GetParam();
    Engine e (tc.mode);
    // Grab 0 keeps the peak stage out, so the leveller alone sets the gain.
    prepareWith (e, dynamics (0.0f, tc.ride));
    settle (e, Source::sine (1000.0, dbToAmp (tc.inputDb)), 6.0);
    EXPECT_NEAR (A::levelGainDb (e), tc.gainDb, tc.tolerance);
    // The meter shows cuts only: a settled +2 dB boost reads 0.
    EXPECT_EQ (e.meterLevelGainDb.load(), std::min (A::levelGainDb (e), 0.0f));  // cuts only
}

// At ride 0.5 the range is 9 dB of cut and 2 dB of boost, as in the target cases; full ride
// doubles the boost to 4 dB in front-of-house mode, while monitor mode stays at 2 dB.
INSTANTIATE_TEST_SUITE_P (Levels, LevelStage,
                          ::testing::Values (SteadyLevelCase { "fohQuiet", Edition::foh, 0.5f, -30.0, 2.0f, 0.01f },
                                             SteadyLevelCase { "fohMiddle", Edition::foh, 0.5f, -20.0, -2.0f, 0.25f },
                                             SteadyLevelCase { "fohLoud", Edition::foh, 0.5f, -10.0, -9.0f, 0.01f },
                                             SteadyLevelCase { "fohFullRide", Edition::foh, 1.0f, -40.0, 4.0f, 0.01f },
                                             SteadyLevelCase { "monitorFullRide", Edition::monitor, 1.0f, -40.0, 2.0f, 0.01f }));

struct BleedCase
{
    const char* name;
    float levelDb;
    float depthDb;
    float targetDb;
};
QM_PRINTABLE_CASE (BleedCase)

class BleedGuard : public ::testing::TestWithParam<BleedCase> {};

TEST_P (BleedGuard, TargetAndSettledDepth)
{
    const auto& tc = GetParam();
    // The cases fit 1 dB of attenuation per dB below -50 dB, limited by the depth: -55 dB gives
    // -5, -80 dB stops at -10, -90 dB at depth 24 gives -24, and -45 dB gives 0.
    EXPECT_FLOAT_EQ (A::bleedTargetDb (tc.levelDb, tc.depthDb), tc.targetDb);

    Engine e (Edition::foh);
    prepareWith (e, dynamics (0.5f, 0.0f, tc.depthDb));
    settle (e, Source::sine (1000.0, dbToAmp (tc.levelDb)), 2.0);
    // After 2 s the bleed guard's gain must have settled within 0.3 dB of that target.
    EXPECT_NEAR (A::expGainDb (e), tc.targetDb, 0.3);
}

INSTANTIATE_TEST_SUITE_P (Depths, BleedGuard,
                          ::testing::Values (BleedCase { "fiveUnder", -55.0f, 10.0f, -5.0f },
                                             BleedCase { "farUnder", -80.0f, 10.0f, -10.0f },
                                             BleedCase { "above", -45.0f, 10.0f, 0.0f },
                                             BleedCase { "deepest", -90.0f, 24.0f, -24.0f },
                                             BleedCase { "noDepth", -90.0f, 0.0f, 0.0f }));

TEST (BleedGuard, SilenceClosesItAndHoldsTheLevellerThenSpeechReopensIt)
{
    Engine e (Edition::foh);
    prepareWith (e, dynamics (0.5f, 0.5f, 10.0f));
    // Half a second is too short for the leveller to reach its +2 dB boost, so it is caught
    // mid-rise, which the two bounds below check.
    settle (e, Source::sine (1000.0, dbToAmp (-30.0)), 0.5);  // the leveller is rising towards +2 dB
    const float rising = A::levelGainDb (e);
    ASSERT_GT (rising, 0.1f);
    ASSERT_LT (rising, 1.9f);

    bool closed = false;
    float heldAt = 0.0f;
    Source silence = Source::silence();
    // Three seconds of silence in 48-sample blocks; the gain is checked after every block.
    run (e, silence, 3 * 48000, 48, 2, [&] (const auto&) {
        // Once closed, heldAt is refreshed after each block, so the leveller gain may never rise
        // from one block to the next while the guard stays closed.
        if (closed)
        {
            ASSERT_LE (A::levelGainDb (e), heldAt);
        }
        // Closed means down by 1.5 dB or more, the same limit the level target uses to hold the
        // leveller.
        if (A::expGainDb (e) <= -1.5f)
        {
            closed = true;
            heldAt = A::levelGainDb (e);
        }
    });
    EXPECT_TRUE (closed);
    // In silence the guard settles at its full depth of 10 dB.
    EXPECT_NEAR (A::expGainDb (e), -10.0f, 0.01f);
    EXPECT_LT (A::levelGainDb (e), 1.9f);

    Source voice = Source::sine (1000.0, dbToAmp (-30.0));
    // Ten milliseconds of the same tone must already open the guard to within half a dB.
    run (e, voice, 480, 48);  // 10 ms
    EXPECT_GT (A::expGainDb (e), -0.5f);
}

// ---------------------------------------------------------------------------------------------
// Stage order

TEST (StageOrder, LevelFirstHandsThePeakStageTheLevelledSignal)
{
    auto runOrder = [] (bool peakFirst, float& peak, float& level) {
        Parameters p = dynamics (0.5f, 1.0f);  // threshold -20 dB, largest cut 18 dB
        p.peakFirst = peakFirst;
        Engine e (Edition::foh);
        prepareWith (e, p);
        auto out = settle (e, Source::sine (1000.0, dbToAmp (-2.0)), 4.0);
        peak = A::peakGainDb (e);
        level = A::levelGainDb (e);
        return out;
    };
    float peakA, levelA, peakB, levelB;
    // The gains are returned through references so that both orders can be compared stage by stage
    // as well as by output.
    const auto peakFirst = runOrder (true, peakA, levelA);
    const auto levelFirst = runOrder (false, peakB, levelB);
    EXPECT_LT (peakA, -10.0f);           // the peak stage sees -2 dB
    EXPECT_GT (levelA, -6.0f);           // the leveller sees what is left
    EXPECT_NEAR (levelB, -18.0f, 0.01f); // the leveller cuts first, by its largest cut
    EXPECT_GT (peakB, -1.0f);            // and the peak stage sees about -20 dB, in its knee
    EXPECT_NE (peakFirst, levelFirst);
}

// ---------------------------------------------------------------------------------------------
// Squash governor

class SquashGovernor : public ::testing::Test
{
protected:
    // A 12 dB ceiling lets the tests below produce an excess with modest reductions.
    void SetUp() override
    {
        Parameters p = dynamics (0.5f, 0.5f);
        p.maxSquash = 12.0f;
        prepareWith (e, p);
    }

    // Runs the once-per-piece update for `seconds` of 10 ms pieces with the stage gains fixed.
    void govern (double seconds, float peakDb, float levelDb = 0.0f)
    {
        // Each step stands for 480 samples, 10 ms at 48 kHz, so seconds·100 steps cover the
        // requested time.
        for (int i = 0; i < static_cast<int> (seconds * 100.0); ++i)
        {
            // The stage gains are written before every update, so the governor sees constant
            // reductions throughout.
            A::peakGainDb (e) = peakDb;
            A::levelGainDb (e) = levelDb;
            A::updateSquashGovernor (e, 480);
            // Relief stays between 0 and 18 dB after every single update, not just at the end.
            ASSERT_LE (A::squashReliefDb (e), 18.0f);
            ASSERT_GE (A::squashReliefDb (e), 0.0f);
        }
    }

    Engine e { Edition::foh };
};

TEST_F (SquashGovernor, ReliefRisesWithTwoSecondsTowardsTheExcess)
{
    A::avgReductionDb (e) = 20.0f;  // 8 dB above maxSquash, held there by a 20 dB reduction
    // An average of 20 dB is 8 dB over the ceiling; with a 2 s time constant, after 2 s the relief
    // is 8·(1 - e⁻¹) ≈ 5.06 dB, and after 20 more seconds it is within 0.01 dB of 8.
    govern (2.0, -20.0f);
    EXPECT_NEAR (A::avgReductionDb (e), 20.0f, 1e-3);
    EXPECT_NEAR (A::squashReliefDb (e), 8.0 * (1.0 - std::exp (-1.0)), 0.05);
    govern (20.0, -20.0f);
    EXPECT_NEAR (A::squashReliefDb (e), 8.0f, 0.01);
}

TEST_F (SquashGovernor, ReliefFallsWithTenSecondsOnceTheAverageIsBack)
{
    A::avgReductionDb (e) = 12.0f;
    A::squashReliefDb (e) = 8.0f;
    // An average equal to the ceiling leaves no excess, so the relief decays with 10 s: 8·e⁻¹ ≈
    // 2.94 dB after 10 s.
    govern (10.0, -12.0f);
    EXPECT_NEAR (A::squashReliefDb (e), 8.0 * std::exp (-1.0), 0.05);
}

TEST_F (SquashGovernor, ReliefNeverExceedsEighteenDb)
{
    // 48 dB over the ceiling would ask for 48 dB of relief; the result is held at 18.
    A::avgReductionDb (e) = 60.0f;
    govern (60.0, -60.0f);
    EXPECT_NEAR (A::squashReliefDb (e), 18.0f, 0.01f);
}

TEST_F (SquashGovernor, AverageFollowsTheReductionOverEightSeconds)
{
    // Starting from 0 under a steady 10 dB reduction with an 8 s constant, the average reaches
    // 10·(1 - e⁻¹) ≈ 6.32 dB after 8 s.
    govern (8.0, -10.0f);
    EXPECT_NEAR (A::avgReductionDb (e), 10.0 * (1.0 - std::exp (-1.0)), 0.05);
}

TEST_F (SquashGovernor, OnlyTheTwoStagesCutsCount)
{
    // The reduction counted is the sum of the peak and level cuts, each taken only when negative;
    // expander and catch values add nothing.
    const struct { float peak, level, exp, catchDb, reduction; } cases[] = {
        { -6.0f, 3.0f, 0.0f, 0.0f, 6.0f },     // a level boost does not offset a peak cut
        { -6.0f, -4.0f, 0.0f, 0.0f, 10.0f },
        { 0.0f, 5.0f, -20.0f, 4.0f, 0.0f },    // bleed guard and catch are not counted
    };
    for (const auto& c : cases)
    {
        A::avgReductionDb (e) = 0.0f;
        A::peakGainDb (e) = c.peak;
        A::levelGainDb (e) = c.level;
        A::expGainDb (e) = c.exp;
        A::catchDb (e) = c.catchDb;
        // 200 s is 25 time constants of 8 s, so e⁻²⁵ leaves far less than the 1e-4 tolerance.
        A::updateSquashGovernor (e, 200 * 48000);  // one long block: the average arrives
        EXPECT_NEAR (A::avgReductionDb (e), c.reduction, 1e-4);
    }
}

TEST (SquashRelief, ActsFromTheNextBlockOnBothStages)
{
    Parameters p = dynamics (1.0f, 1.0f);
    // A ceiling of 0 dB makes any reduction an excess, so a loud tone builds relief quickly.
    p.maxSquash = 0.0f;
    Engine e (Edition::foh);
    prepareWith (e, p);
    Source loud = Source::sine (1000.0, 0.5);
    run (e, loud, 48000, 480);
    const float relief = A::squashReliefDb (e);
    ASSERT_GT (relief, 0.1f);
    EXPECT_EQ (e.meterSquashReliefDb.load(), relief);
    // One more block: the offsets must equal the relief recorded before it, so they take the value
    // computed at the end of the previous block.
    run (e, loud, 480, 480);
    EXPECT_EQ (A::peakThresholdOffsetDb (e), relief);
    EXPECT_EQ (A::levelCutReliefDb (e), relief);

    // With relief the peak stage reduces less than without.
    Engine noGovernor (Edition::foh);
    // The same settings with a 100 dB ceiling, run for the same number of samples in the same
    // block size, give a reference at the same moment.
    p.maxSquash = 100.0f;
    prepareWith (noGovernor, p);
    Source again = Source::sine (1000.0, 0.5);
    run (noGovernor, again, 48000 + 480, 480);
    EXPECT_GT (A::peakGainDb (e), A::peakGainDb (noGovernor));
}

// ---------------------------------------------------------------------------------------------
// Saturation band

struct ResidueCase
{
    const char* name;
    float band;
    float drive;
    float residue;
};
QM_PRINTABLE_CASE (ResidueCase)

class GritCurve : public ::testing::TestWithParam<ResidueCase> {};

TEST_P (GritCurve, LimitedAtThreeWhereTheCurveReachesOne)
{
    const auto& tc = GetParam();
    EXPECT_FLOAT_EQ (A::gritResidue (tc.band, tc.drive), tc.residue);
}

// The cases fit residue = f(drive·band)/drive - band with f reaching 1 at 3 and staying there:
// 0.375·8 = 3 gives 1/8 - 0.375; negative input mirrors it; at drive 1, band 3 gives 1 - 3.
INSTANTIATE_TEST_SUITE_P (Points, GritCurve,
                          ::testing::Values (ResidueCase { "atLimit", 0.375f, 8.0f, 0.125f - 0.375f },
                                             ResidueCase { "beyond", 0.5f, 8.0f, 0.125f - 0.5f },
                                             ResidueCase { "negative", -1.0f, 8.0f, -0.125f + 1.0f },
                                             ResidueCase { "unitDrive", 3.0f, 1.0f, 1.0f - 3.0f },
                                             ResidueCase { "zero", 0.0f, 8.0f, 0.0f }));

TEST (GritCurve, BelowTheLimitItBendsLikeTanh)
{
    EXPECT_LT (A::gritResidue (0.3f, 8.0f), 0.125f - 0.3f);  // the curve is still under 1
    // Drive 8 times 0.3 is 2.4, and tanh(2.4)/8 ≈ 0.1230; the 0.003 tolerance allows the curve to
    // only approximate tanh.
    EXPECT_NEAR (A::gritResidue (0.3f, 8.0f) + 0.3f, std::tanh (2.4) / 8.0, 0.003);
    // 0.0005 times 8 is 0.004, where the curve is almost linear, so the residue is below 1e-6.
    EXPECT_LT (std::abs (A::gritResidue (0.0005f, 8.0f)), 1e-6f);  // quiet signals pass clean
}

TEST (GritBand, AtOrBelowTheFloorAndInMonitorItDoesNothing)
{
    // Style 0.001 is the floor in front-of-house mode; in monitor mode even full style must do
    // nothing.
    const struct { Edition mode; float style; } cases[] = { { Edition::foh, 0.001f }, { Edition::monitor, 1.0f } };
    for (const auto& c : cases)
    {
        Parameters p = dynamics (0.6f, 0.5f);
        Engine with (c.mode), without (c.mode);
        p.style = c.style;
        prepareWith (with, p);
        p.style = 0.0f;
        prepareWith (without, p);
        Source a = Source::sine (1000.0, 0.8), b = Source::sine (1000.0, 0.8);
        std::vector<float> outWith, outWithout;
        // The callback overwrites the vector each block, so only the last of the 20 blocks is
        // compared.
        run (with, a, 9600, 480, 2, [&] (const auto& blk) { outWith = blk[0]; });
        run (without, b, 9600, 480, 2, [&] (const auto& blk) { outWithout = blk[0]; });
        EXPECT_EQ (outWith, outWithout) << "mode " << c.mode;
        // The band's high-pass state is still zero, which shows its filters never ran, not merely
        // that their output was dropped.
        EXPECT_EQ (A::gritHiPass (with)[0].z1, 0.0f);  // its filters did not run
    }
}

TEST (GritBand, LoudBandGainsOddHarmonicsQuietBandPassesClean)
{
    auto thirdHarmonic = [] (float style, double amp) {
        Parameters p = dynamics (0.0f, 0.0f, 0.0f);
        p.style = style;
        Engine e (Edition::foh);
        prepareWith (e, p);
        // The 0.2 s run yields a 100 ms tail holding whole periods of both 1 kHz and 3 kHz, so the
        // two tone amplitudes can be read cleanly.
        const auto out = settle (e, Source::sine (1000.0, amp), 0.2);
        return std::pair { toneAmplitude (out, 3000.0) / amp, toneAmplitude (out, 1000.0) / amp };
    };
    const auto [loudH3, loudH1] = thirdHarmonic (1.0f, 0.5);
    const auto [cleanH3, cleanH1] = thirdHarmonic (0.0f, 0.5);
    EXPECT_GT (loudH3, 0.01);
    EXPECT_LT (cleanH3, 1e-4);
    EXPECT_LT (loudH1, cleanH1);  // the residue takes some fundamental out

    // At 0.001, i.e. -60 dB, drive times band stays where the curve is nearly linear, so no third
    // harmonic appears.
    const auto [quietH3, quietH1] = thirdHarmonic (1.0f, 0.001);
    EXPECT_LT (quietH3, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// Meters

TEST (Meters, LevelMeterShowsCutsOnlyAndTracksTheEndOfEachBlock)
{
    Engine e (Edition::foh);
    prepareWith (e, dynamics (0.0f, 0.5f));
    // A -35 dB tone lies below the -22 dB aim, so the leveller boosts, while the meter must keep
    // showing 0.
    Source quiet = Source::sine (1000.0, dbToAmp (-35.0));
    // After every block each meter must equal the stage's value at that block's end.
    run (e, quiet, 48000 * 3, 480, 2, [&] (const auto&) {
        ASSERT_EQ (e.meterLevelGainDb.load(), std::min (A::levelGainDb (e), 0.0f));
        ASSERT_EQ (e.meterPeakGainDb.load(), A::peakGainDb (e));
        ASSERT_EQ (e.meterSquashReliefDb.load(), A::squashReliefDb (e));
    });
    EXPECT_GT (A::levelGainDb (e), 1.0f);
    EXPECT_EQ (e.meterLevelGainDb.load(), 0.0f);
}

} // namespace
