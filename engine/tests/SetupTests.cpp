// Construction, prepare, parameter mapping, window design, guard switching and reset.
#include "engine/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace
{
using namespace qmtest;
using rvdsp::msToCoef;

// A record nobody filled in holds no values of its own: its defaults are the FOH edition's, as
// the parameter table declares them.
TEST (ParametersRecord, DefaultsAreTheFohEditions)
{
    // A record built with no arguments is compared, field by field, with fohDefaults(). Each tuple
    // carries the field's name, so a failing EXPECT_EQ reports which field differs.
    const Parameters p;
    const Parameters foh = fohDefaults();
    // The braced list is one std::initializer_list, so every tuple in it must deduce to the same
    // type. Only fields of one shared type can join it.
    for (const auto& [name, record, edition] : { std::tuple { "grab", p.grab, foh.grab }, std::tuple { "ride", p.ride, foh.ride },
                                                 std::tuple { "peakResp", p.peakResp, foh.peakResp },
                                                 std::tuple { "levelResp", p.levelResp, foh.levelResp },
                                                 std::tuple { "style", p.style, foh.style },
                                                 std::tuple { "collapse", p.collapse, foh.collapse },
                                                 std::tuple { "output", p.output, foh.output },
                                                 std::tuple { "expDepth", p.expDepth, foh.expDepth },
                                                 std::tuple { "lfCorner", p.lfCorner, foh.lfCorner },
                                                 std::tuple { "hfCorner", p.hfCorner, foh.hfCorner },
                                                 std::tuple { "maxSquash", p.maxSquash, foh.maxSquash } })
        EXPECT_EQ (record, edition) << name;
    // fbSup is assigned bools elsewhere in this file, so it cannot join the tuple list above and
    // is compared on its own, as is peakFirst.
    EXPECT_EQ (p.fbSup, foh.fbSup);
    EXPECT_EQ (p.peakFirst, foh.peakFirst);
}

// An engine that has never been prepared holds zero in every smoothing coefficient, 48000 as its
// rate and pass-through detector filters (b0 = 1, a1 = 0). Both editions also hold the FOH guard
// values: 16 confirm frames, a -12 dB first notch and 4 dB of boost per ride. The monitor values
// appear only after prepare, as the Prepare tests show.
TEST (Construction, NoCoefficientsIdentityFiltersAndFohGuardSettingsInEveryMode)
{
    for (Edition mode : { Edition::foh, Edition::monitor })
    {
        const Engine e (mode);
        EXPECT_EQ (A::edition (e), mode);
        EXPECT_EQ (A::sampleRate (e), 48000.0);
        for (float c : { A::envAttackCoef (e), A::envReleaseCoef (e), A::expCloseCoef (e), A::expOpenCoef (e),
                         A::slowCoef (e), A::catchAttackCoef (e), A::catchReleaseCoef (e), A::levelDownCoef (e),
                         A::levelFastUpCoef (e), A::levelSlowUpCoef (e) })
            EXPECT_EQ (c, 0.0f);
        EXPECT_EQ (A::detHiPass (e).b0, 1.0f);
        EXPECT_EQ (A::detHiPass (e).a1, 0.0f);
        EXPECT_EQ (A::boostPerRide (e), 4.0f);
        EXPECT_EQ (A::peakThresholdDb (e), -20.0f);
        EXPECT_EQ (A::peakRatio (e), 10.0f);
        EXPECT_EQ (A::levelMaxCutDb (e), 9.0f);
        EXPECT_EQ (A::levelMaxBoostDb (e), 2.0f);
        EXPECT_EQ (A::expMaxDepthDb (e), 8.0f);
        const auto& g = A::guard (e);
        EXPECT_EQ (g.confirmFrames, 16);
        EXPECT_EQ (g.initialNotchDb, -12.0f);
        EXPECT_TRUE (g.enabled);
        // Before prepare the level history holds 0 dB. Prepare, reset and switching the guard on
        // fill it with -120 dB instead.
        EXPECT_EQ (g.levelHistoryDb[0], 0.0f);
    }
}

// A monitor engine is run without prepare and must still give finite output and pull down a
// 0.5-amplitude tone. The callback overwrites out on every call, so only the last block's first
// channel is checked.
TEST (Construction, ProcessesBeforePrepare)
{
    Engine e (Edition::monitor);
    e.setParameters (monitorDefaults());
    Source src = Source::sine (440.0, 0.5);
    std::vector<float> out;
    run (e, src, 4800, 480, 2, [&] (const auto& b) { out = b[0]; });
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_LT (e.meterPeakGainDb.load(), 0.0f);  // a loud tone is caught
}

// ---------------------------------------------------------------------------------------------
// Mapping

struct GrabCase
{
    const char* name;
    float grab;
    float thresholdDb;
    float ratio;
};
QM_PRINTABLE_CASE (GrabCase)

class GrabMapping : public ::testing::TestWithParam<GrabCase> {};

// Grab maps to the peak threshold as -8 - 24 * grab and to the ratio as 3 + 17 * grab, after
// clamping grab to 0..1. For grab 0.5 that gives -8 - 12 = -20 dB and 3 + 8.5 = 11.5.
TEST_P (GrabMapping, SetsThresholdAndRatio)
{
    const auto& tc = GetParam();
    Engine e (Edition::foh);
    Parameters p;
    p.grab = tc.grab;
    prepareWith (e, p);
    EXPECT_FLOAT_EQ (A::peakThresholdDb (e), tc.thresholdDb);
    EXPECT_FLOAT_EQ (A::peakRatio (e), tc.ratio);

    // The analyser draws the threshold with the public rule: it must be the stage's own value.
    EXPECT_EQ (A::peakThresholdDb (e), Engine::peakThresholdDbForGrab (std::clamp (tc.grab, 0.0f, 1.0f)));
}

// The "above" and "below" cases show that out-of-range grabs land on the ends. 1.7 acts as 1 (-32
// dB, ratio 20), and -0.2 acts as 0 (-8 dB, ratio 3).
INSTANTIATE_TEST_SUITE_P (Values, GrabMapping,
                          ::testing::Values (GrabCase { "zero", 0.0f, -8.0f, 3.0f }, GrabCase { "one", 1.0f, -32.0f, 20.0f },
                                             GrabCase { "half", 0.5f, -20.0f, 11.5f },
                                             GrabCase { "above", 1.7f, -32.0f, 20.0f },
                                             GrabCase { "below", -0.2f, -8.0f, 3.0f }));

struct RideCase
{
    const char* name;
    Edition mode;
    float ride;
    float cutDb;
    float boostDb;
};
QM_PRINTABLE_CASE (RideCase)

class RideMapping : public ::testing::TestWithParam<RideCase> {};

// Ride is clamped to 0..1. It then gives a largest cut of 18 * ride dB and a largest boost of
// boostPerRide * ride dB. For FOH at ride 0.5 that is 9 dB and 4 * 0.5 = 2 dB.
TEST_P (RideMapping, SetsLargestCutAndBoostPerEdition)
{
    const auto& tc = GetParam();
    Engine e (tc.mode);
    Parameters p;
    p.ride = tc.ride;
    prepareWith (e, p);
    EXPECT_FLOAT_EQ (A::levelMaxCutDb (e), tc.cutDb);
    EXPECT_FLOAT_EQ (A::levelMaxBoostDb (e), tc.boostDb);
    // After prepare, boostPerRide depends on the edition: 4 dB for FOH and 2 dB for monitor.
    EXPECT_EQ (A::boostPerRide (e), tc.mode == Edition::foh ? 4.0f : 2.0f);
}

// With ride 3 the FOH engine gives 18 and 4, and with ride -1 the monitor engine gives 0 and 0, so
// both ends of the ride range are clamped.
INSTANTIATE_TEST_SUITE_P (Values, RideMapping,
                          ::testing::Values (RideCase { "fohFull", Edition::foh, 1.0f, 18.0f, 4.0f },
                                             RideCase { "monitorFull", Edition::monitor, 1.0f, 18.0f, 2.0f },
                                             RideCase { "fohZero", Edition::foh, 0.0f, 0.0f, 0.0f },
                                             RideCase { "monitorZero", Edition::monitor, 0.0f, 0.0f, 0.0f },
                                             RideCase { "fohHalf", Edition::foh, 0.5f, 9.0f, 2.0f },
                                             RideCase { "fohAbove", Edition::foh, 3.0f, 18.0f, 4.0f },
                                             RideCase { "monitorBelow", Edition::monitor, -1.0f, 0.0f, 0.0f }));

struct EditionCase
{
    const char* name;
    Edition mode;
    float style;
    float collapse;
    float gritAmount;
    float gritDrive;
    float collapseAmount;
};
QM_PRINTABLE_CASE (EditionCase)

class EditionMapping : public ::testing::TestWithParam<EditionCase> {};

// In FOH, gritAmount is style clamped to 0..1, gritDrive is 1 + 7 * amount and collapseAmount is
// collapse clamped to 0..1. Style 0.5 gives a drive of 4.5. The monitor engine ignores both inputs
// and holds amount 0, drive 1 and collapse 0.
TEST_P (EditionMapping, GritAndCollapseOnlyInFoh)
{
    const auto& tc = GetParam();
    Engine e (tc.mode);
    Parameters p;
    p.style = tc.style;
    p.collapse = tc.collapse;
    prepareWith (e, p);
    EXPECT_FLOAT_EQ (A::gritAmount (e), tc.gritAmount);
    EXPECT_FLOAT_EQ (A::gritDrive (e), tc.gritDrive);
    EXPECT_FLOAT_EQ (A::collapseAmount (e), tc.collapseAmount);
}

// In the fohClamped case, style 1.5 clamps to 1, which gives a drive of 1 + 7 = 8, and collapse -1
// clamps to 0.
INSTANTIATE_TEST_SUITE_P (Values, EditionMapping,
                          ::testing::Values (EditionCase { "foh", Edition::foh, 0.5f, 0.8f, 0.5f, 4.5f, 0.8f },
                                             EditionCase { "fohClamped", Edition::foh, 1.5f, -1.0f, 1.0f, 8.0f, 0.0f },
                                             EditionCase { "monitor", Edition::monitor, 0.5f, 0.8f, 0.0f, 1.0f, 0.0f }));

struct ResponseCase
{
    const char* name;
    float resp;
    float factor;
};
QM_PRINTABLE_CASE (ResponseCase)

class ResponseMapping : public ::testing::TestWithParam<ResponseCase> {};

// levelResp is clamped to 0.25..4 and scales the level stage's base times of 120, 400 and 3000 ms.
// The coefficients are compared exactly, so the engine must form the same float product and pass
// it to msToCoef at the same rate.
TEST_P (ResponseMapping, LevelTimesScaleWithTheClampedFactor)
{
    const auto& tc = GetParam();
    Engine e (Edition::foh);
    Parameters p;
    p.levelResp = tc.resp;
    prepareWith (e, p);
    EXPECT_EQ (A::levelRespFactor (e), tc.factor);
    EXPECT_EQ (A::levelDownCoef (e), msToCoef (120.0f * tc.factor, 48000.0));
    EXPECT_EQ (A::levelFastUpCoef (e), msToCoef (400.0f * tc.factor, 48000.0));
    EXPECT_EQ (A::levelSlowUpCoef (e), msToCoef (3000.0f * tc.factor, 48000.0));
}

// A peakResp change is stored by setParameters at once, but the peak coefficients are recomputed
// only when the next block is processed. The stage therefore still uses its earlier attack until
// audio runs.
TEST_P (ResponseMapping, PeakTimesScaleWithTheClampedFactorFromTheNextBlock)
{
    const auto& tc = GetParam();
    Engine e (Edition::foh);
    prepareWith (e, Parameters {});
    Parameters p;
    p.peakResp = tc.resp;
    e.setParameters (p);
    EXPECT_EQ (A::peakRespFactor (e), tc.factor);
    EXPECT_EQ (A::peakAttackCoef (e), msToCoef (0.15f, 48000.0));  // unchanged until a block runs
    Source silence = Source::silence();
    // One 16-sample block of silence is enough to apply the new peak factor.
    run (e, silence, 16, 16);
    EXPECT_EQ (A::peakAttackCoef (e), msToCoef (0.15f * tc.factor, 48000.0));
    EXPECT_EQ (A::peakReleaseCoef (e), msToCoef (60.0f * tc.factor, 48000.0));
}

// Inputs outside the range clamp to its ends: 0.1 becomes 0.25 and 10 becomes 4.
INSTANTIATE_TEST_SUITE_P (Values, ResponseMapping,
                          ::testing::Values (ResponseCase { "tooFast", 0.1f, 0.25f }, ResponseCase { "fastest", 0.25f, 0.25f },
                                             ResponseCase { "double", 2.0f, 2.0f }, ResponseCase { "tooSlow", 10.0f, 4.0f }));

// A factor of 0.25 turns 120, 400 and 3000 ms into 30, 100 and 750 ms. Each coefficient is checked
// against exp(-1 / (seconds * rate)); for example, 30 ms at 48 kHz gives exp(-1 / 1440).
TEST (ResponseMapping, QuarterFactorGivesThirtyHundredAndSevenFiftyMilliseconds)
{
    Engine e (Edition::foh);
    Parameters p;
    p.levelResp = 0.1f;
    prepareWith (e, p);
    EXPECT_NEAR (A::levelDownCoef (e), std::exp (-1.0 / (0.030 * 48000.0)), 1e-6);
    EXPECT_NEAR (A::levelFastUpCoef (e), std::exp (-1.0 / (0.100 * 48000.0)), 1e-6);
    EXPECT_NEAR (A::levelSlowUpCoef (e), std::exp (-1.0 / (0.750 * 48000.0)), 1e-6);
}

// No prepare is called here, so the depth clamp to 0..24 dB must happen inside setParameters
// itself.
TEST (ExpDepthMapping, ClampedToZeroToTwentyFour)
{
    const std::pair<float, float> cases[] = { { 30.0f, 24.0f }, { -5.0f, 0.0f }, { 10.0f, 10.0f }, { 24.0f, 24.0f } };
    for (const auto& [in, out] : cases)
    {
        Engine e (Edition::foh);
        Parameters p;
        p.expDepth = in;
        e.setParameters (p);
        EXPECT_EQ (A::expMaxDepthDb (e), out) << in;
    }
}

// NaN inputs must land on each range's lower bound: grab acts as 0 (-8 dB), the response factor
// becomes 0.25 and the depth becomes 0. std::clamp would pass NaN through, because both of its
// comparisons are false for NaN.
TEST (Mapping, NotANumberLandsOnTheLowerBound)
{
    Engine e (Edition::foh);
    Parameters p;
    p.grab = std::nanf ("");
    p.levelResp = std::nanf ("");
    p.expDepth = std::nanf ("");
    prepareWith (e, p);
    EXPECT_EQ (A::peakThresholdDb (e), -8.0f);
    EXPECT_EQ (A::levelRespFactor (e), 0.25f);
    EXPECT_EQ (A::expMaxDepthDb (e), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Window filters

TEST (Window, CornersAreLimitedForTheSampleRate)
{
    // At 44.1 kHz the corners are limited: an lfCorner of 0 becomes 1 Hz, and an hfCorner of 30
    // kHz becomes 21609 Hz, which is 0.49 * 44100.
    Engine e (Edition::foh);
    Parameters p;
    p.lfCorner = 0.0f;
    p.hfCorner = 30000.0f;
    prepareWith (e, p, 44100.0);
    rvdsp::Biquad hp, lp;
    hp.setHiPass (1.0f, 44100.0);
    lp.setLoPass (21609.0f, 44100.0);
    EXPECT_EQ (A::detHiPass (e).a1, hp.a1);
    EXPECT_EQ (A::detHiPass (e).b0, hp.b0);
    EXPECT_EQ (A::bandLoPass (e)[1].a1, lp.a1);
    EXPECT_EQ (A::bandLoPass (e)[1].b0, lp.b0);
}

// A second of noise first puts non-zero values in the filter states. Moving only lfCorner to 250
// Hz must then redesign the detector high-pass and both band high-pass sections. Their z1/z2
// states must be kept, and the low-pass coefficients and states must be left as they were.
TEST (Window, ChangingOneCornerRedesignsWhileKeepingFilterStates)
{
    Engine e (Edition::foh);
    Parameters p = fohDefaults();
    prepareWith (e, p);
    Source src = Source::noise (0.1);
    run (e, src, 1000, 1000);
    const auto detHp = A::detHiPass (e);
    const auto bandHp1 = A::bandHiPass (e)[1];
    const auto detLp = A::detLoPass (e);

    p.lfCorner = 250.0f;
    e.setParameters (p);
    rvdsp::Biquad want;
    want.setHiPass (250.0f, 48000.0);
    for (const auto* b : { &A::detHiPass (e), &A::bandHiPass (e)[0], &A::bandHiPass (e)[1] })
    {
        EXPECT_EQ (b->b0, want.b0);
        EXPECT_EQ (b->a1, want.a1);
        EXPECT_EQ (b->a2, want.a2);
    }
    EXPECT_EQ (A::detHiPass (e).z1, detHp.z1);
    EXPECT_EQ (A::detHiPass (e).z2, detHp.z2);
    EXPECT_EQ (A::bandHiPass (e)[1].z1, bandHp1.z1);
    EXPECT_EQ (A::detLoPass (e).b0, detLp.b0);
    EXPECT_EQ (A::detLoPass (e).z1, detLp.z1);
}

// b0 is overwritten by hand as a marker. Two setParameters calls with the same corners must leave
// it in place even though grab changed. A change to hfCorner alone must redesign the detector
// high-pass as well.
TEST (Window, SameCornersTwiceRedesignNothing)
{
    Engine e (Edition::foh);
    Parameters p = fohDefaults();
    prepareWith (e, p);
    A::detHiPass (e).b0 = 0.5f;  // a marker a redesign would overwrite
    p.grab = 0.9f;               // other fields may change
    e.setParameters (p);
    e.setParameters (p);
    EXPECT_EQ (A::detHiPass (e).b0, 0.5f);
    p.hfCorner = 7000.0f;
    e.setParameters (p);
    EXPECT_NE (A::detHiPass (e).b0, 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Guard switching

struct SwitchCase
{
    const char* name;
    bool from;
    bool to;
    bool analysisCleared;
};
QM_PRINTABLE_CASE (SwitchCase)

class GuardSwitching : public ::testing::TestWithParam<SwitchCase> {};

// 3 * 1024 + 700 samples in 512-sample blocks leaves 700 samples in the current frame with a check
// running, and placeNotch adds an active notch slot. Only an off-to-on switch clears the frame
// analysis. In every transition the notches, the check frequency and the stamp counter survive.
TEST_P (GuardSwitching, OnlySwitchingOnClearsTheFrameAnalysis)
{
    const auto& tc = GetParam();
    Engine e (Edition::foh);
    Parameters p = fohDefaults();
    prepareWith (e, p);
    Source src = Source::sine (1000.0, 0.1);
    run (e, src, 3 * 1024 + 700, 512);  // three frames analysed, a check running, 700 in the frame
    ASSERT_EQ (A::guard (e).frameSamples, 700);
    ASSERT_TRUE (A::guard (e).checking);
    A::placeNotch (e, 2000.0f);

    p.fbSup = tc.from;
    e.setParameters (p);
    // The snapshot is taken after the switch to `from`, so each case compares the state produced
    // by the second switch alone.
    const auto before = A::guard (e);
    p.fbSup = tc.to;
    e.setParameters (p);
    const auto& g = A::guard (e);
    EXPECT_EQ (g.enabled, tc.to);
    EXPECT_EQ (g.frameSamples, tc.analysisCleared ? 0 : before.frameSamples);
    EXPECT_EQ (g.checking, tc.analysisCleared ? false : before.checking);
    EXPECT_EQ (g.prevFrameFreq, tc.analysisCleared ? 0.0f : before.prevFrameFreq);
    EXPECT_EQ (g.levelHistoryDb[1], tc.analysisCleared ? -120.0f : before.levelHistoryDb[1]);
    EXPECT_EQ (g.checkFreq, before.checkFreq);  // the check's frequency is kept
    EXPECT_TRUE (g.slot[0].active);             // notches always stay
    EXPECT_EQ (g.stampCounter, before.stampCounter);
}

INSTANTIATE_TEST_SUITE_P (Transitions, GuardSwitching,
                          ::testing::Values (SwitchCase { "offToOn", false, true, true },
                                             SwitchCase { "onToOn", true, true, false },
                                             SwitchCase { "onToOff", true, false, false },
                                             SwitchCase { "offToOff", false, false, false }));

// ---------------------------------------------------------------------------------------------
// prepare and reset

TEST (Prepare, TwiceAtTheSameRateEqualsOnce)
{
    // The extra prepare repeats the rate, block size and channel count. It must leave the state
    // digest exactly as a single prepare leaves it.
    Engine once (Edition::foh), twice (Edition::foh);
    prepareWith (once, fohDefaults());
    prepareWith (twice, fohDefaults());
    twice.prepare (48000.0, 512, 2);
    EXPECT_EQ (stateDigest (once), stateDigest (twice));
}

// 25 frames of a loud 1 kHz tone leave one notch and more than 1 dB of peak reduction. Preparing
// again at 96 kHz must zero every gain and envelope, drop the notches, refill the level history
// with -120 dB and recompute the coefficients for the new rate. The parameter record and its
// mapping stay.
TEST (Prepare, AtANewRateAfterAudioStartsAfresh)
{
    Engine e (Edition::foh);
    const Parameters p = fohDefaults();
    prepareWith (e, p);
    Source tone = Source::sine (1000.0, 0.5);
    run (e, tone, 25 * 1024, 1024);
    ASSERT_EQ (activeSlots (e), 1);
    ASSERT_LT (A::peakGainDb (e), -1.0f);

    e.prepare (96000.0, 256, 2);
    EXPECT_EQ (A::sampleRate (e), 96000.0);
    for (float g : { A::expGainDb (e), A::peakGainDb (e), A::catchDb (e), A::slowGainState (e), A::levelGainDb (e),
                     A::env (e), A::avgReductionDb (e), A::squashReliefDb (e) })
        EXPECT_EQ (g, 0.0f);
    EXPECT_EQ (activeSlots (e), 0);
    EXPECT_EQ (A::detLoPass (e).z1, 0.0f);
    EXPECT_EQ (A::gritLoPass (e)[0].z1, 0.0f);
    EXPECT_EQ (A::guard (e).levelHistoryDb[4], -120.0f);
    EXPECT_EQ (A::envReleaseCoef (e), msToCoef (30.0f, 96000.0));
    EXPECT_EQ (A::params (e).grab, p.grab);  // the record and its mapping stay
    // The default grab is remapped unchanged; a grab of 0.5, for example, would give -8 - 12 = -20
    // dB.
    EXPECT_EQ (A::peakThresholdDb (e), -8.0f - 24.0f * p.grab);
    EXPECT_TRUE (A::guard (e).enabled);

}

// These are the base time constants at 44.1 kHz with default parameters, plus the grit band's 6
// kHz post low-pass.
TEST (Prepare, SetsEveryTimeConstant)
{
    Engine e (Edition::foh);
    prepareWith (e, Parameters {}, 44100.0);
    EXPECT_EQ (A::envAttackCoef (e), msToCoef (0.1f, 44100.0));
    EXPECT_EQ (A::envReleaseCoef (e), msToCoef (30.0f, 44100.0));
    EXPECT_EQ (A::expCloseCoef (e), msToCoef (150.0f, 44100.0));
    EXPECT_EQ (A::expOpenCoef (e), msToCoef (2.0f, 44100.0));
    EXPECT_EQ (A::slowCoef (e), msToCoef (80.0f, 44100.0));
    EXPECT_EQ (A::catchAttackCoef (e), msToCoef (2.0f, 44100.0));
    EXPECT_EQ (A::catchReleaseCoef (e), msToCoef (120.0f, 44100.0));
    EXPECT_EQ (A::peakAttackCoef (e), msToCoef (0.15f, 44100.0));
    EXPECT_EQ (A::peakReleaseCoef (e), msToCoef (90.0f, 44100.0));
    EXPECT_EQ (A::levelDownCoef (e), msToCoef (120.0f, 44100.0));
    rvdsp::Biquad grit;
    grit.setLoPass (6000.0f, 44100.0);
    EXPECT_EQ (A::gritPostLoPass (e)[1].a1, grit.a1);
}

// A rate of 0 leaves all twelve coefficients at 0, and processing at that rate must still give
// finite samples.
TEST (Prepare, ZeroRateLeavesEveryTimeCoefficientAtZero)
{
    Engine e (Edition::foh);
    prepareWith (e, fohDefaults(), 0.0);
    for (float c : { A::envAttackCoef (e), A::envReleaseCoef (e), A::expCloseCoef (e), A::expOpenCoef (e),
                     A::slowCoef (e), A::catchAttackCoef (e), A::catchReleaseCoef (e), A::peakAttackCoef (e),
                     A::peakReleaseCoef (e), A::levelDownCoef (e), A::levelFastUpCoef (e), A::levelSlowUpCoef (e) })
        EXPECT_EQ (c, 0.0f);
    Source src = Source::sine (1000.0, 0.3);
    std::vector<float> out;
    run (e, src, 2048, 512, 2, [&] (const auto& b) { out = b[0]; });
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));
}

// Before prepare, ride 1 is mapped with the construction value of 4 dB per ride. The first prepare
// switches to the monitor values (2 dB per ride, 7 confirm frames, a -18 dB first notch) and
// remaps ride to 2 * 1 = 2 dB.
TEST (Prepare, MonitorBoostPerRideAppliesFromTheFirstPrepare)
{
    Engine e (Edition::monitor);
    Parameters p;
    p.ride = 1.0f;
    e.setParameters (p);
    EXPECT_EQ (A::levelMaxBoostDb (e), 4.0f);
    e.prepare (48000.0, 512, 2);
    EXPECT_EQ (A::boostPerRide (e), 2.0f);
    EXPECT_EQ (A::levelMaxBoostDb (e), 2.0f);
    EXPECT_EQ (A::guard (e).confirmFrames, 7);
    EXPECT_EQ (A::guard (e).initialNotchDb, -18.0f);
}

// Collapse 1 with maxSquash 0 and a 0.9 tone over 30 frames build squash relief above 0 and one
// notch. Reset must keep the gain states, the threshold offset, the grit band states and the
// meters. It must clear the envelope, the average reduction, the relief, the detector and band
// filter states, the notch slots and states, and the stamp counter, while notch coefficients, the
// rate and the guard settings stay.
TEST (Reset, KeepsGainStatesClearsFiltersEnvelopeGuardAndGovernor)
{
    Engine e (Edition::foh);
    Parameters p = fohDefaults();
    p.collapse = 1.0f;
    p.maxSquash = 0.0f;
    prepareWith (e, p);
    Source loud = Source::sine (1000.0, 0.9);
    run (e, loud, 30 * 1024, 512);
    ASSERT_EQ (activeSlots (e), 1);
    ASSERT_GT (A::squashReliefDb (e), 0.0f);

    const float exp = A::expGainDb (e), peak = A::peakGainDb (e), cat = A::catchDb (e), slow = A::slowGainState (e),
                level = A::levelGainDb (e), offset = A::peakThresholdOffsetDb (e);
    const auto grit = A::gritHiPass (e)[0];
    const auto meterBefore = meters (e);
    const auto notchCoef = A::guard (e).notch[0][0].b1;

    e.reset();
    EXPECT_EQ (A::expGainDb (e), exp);
    EXPECT_EQ (A::peakGainDb (e), peak);
    EXPECT_EQ (A::catchDb (e), cat);
    EXPECT_EQ (A::slowGainState (e), slow);
    EXPECT_EQ (A::levelGainDb (e), level);
    EXPECT_EQ (A::peakThresholdOffsetDb (e), offset);
    EXPECT_EQ (A::gritHiPass (e)[0].z1, grit.z1);  // the saturation band keeps its states
    EXPECT_TRUE (meters (e) == meterBefore);

    EXPECT_EQ (A::env (e), 0.0f);
    EXPECT_EQ (A::avgReductionDb (e), 0.0f);
    EXPECT_EQ (A::squashReliefDb (e), 0.0f);
    EXPECT_EQ (A::detHiPass (e).z1, 0.0f);
    EXPECT_EQ (A::bandLoPass (e)[1].z2, 0.0f);
    EXPECT_EQ (activeSlots (e), 0);
    EXPECT_EQ (A::guard (e).notch[0][0].z1, 0.0f);
    EXPECT_EQ (A::guard (e).notch[0][0].b1, notchCoef);
    EXPECT_EQ (A::guard (e).stampCounter, 0);
    EXPECT_EQ (A::guard (e).confirmFrames, 16);
    EXPECT_EQ (A::sampleRate (e), 48000.0);
    EXPECT_TRUE (A::guard (e).enabled);
}

} // namespace
