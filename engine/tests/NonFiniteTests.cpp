// Non-finite samples and parameter values: one bad block must not silence the engine for good,
// and a NaN or an infinity in the record must never reach its state.
#include "engine/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <limits>

using namespace qmtest;

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

bool allFinite (const std::vector<double>& v)
{
    for (double x : v)
        if (! std::isfinite (x))
            return false;
    return true;
}

bool allFinite (const std::vector<std::vector<float>>& block, int numChannels)
{
    for (int c = 0; c < numChannels; ++c)
        for (float x : block[(size_t) c])
            if (! std::isfinite (x))
                return false;
    return true;
}

bool metersFinite (const Engine& e)
{
    const auto m = meters (e);
    return std::isfinite (m.peak) && std::isfinite (m.level) && std::isfinite (m.relief);
}

// Every stage busy: saturation band and collapse (FOH), a notch in place, feedback guard on.
Parameters busyParameters (Edition mode)
{
    Parameters p = mode == Edition::foh ? fohDefaults() : monitorDefaults();
    if (mode == Edition::foh)
    {
        p.style = 0.6f;
        p.collapse = 0.7f;
    }
    return p;
}

// Feeds a block of the source with one sample replaced by `bad` (on one channel or on all).
struct Feeder
{
    Engine& e;
    Source src;
    int numChannels;
    std::vector<std::vector<float>> buf;
    std::vector<float*> ptrs;

    Feeder (Engine& engine, int channels) : e (engine), src (Source::saw (220.0, 0.3)), numChannels (channels),
        buf ((size_t) channels), ptrs ((size_t) channels) {}

    void block (int n, int badIndex = -1, float bad = 0.0f, int badChannel = -1)
    {
        const auto mono = src.take (n);
        for (int c = 0; c < numChannels; ++c)
        {
            buf[(size_t) c] = mono;
            if (badIndex >= 0 && (badChannel < 0 || badChannel == c))
                buf[(size_t) c][(size_t) badIndex] = bad;
            ptrs[(size_t) c] = buf[(size_t) c].data();
        }
        e.process (ptrs.data(), numChannels, n);
    }
};

} // namespace

TEST (NonFiniteSamples, OneBadBlockLeavesNoTraceInStateOrLaterOutput)
{
    const float badValues[] = { kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX };
    for (Edition mode : { Edition::foh, Edition::monitor })
        for (int channels : { 1, 2 })
            for (double rate : { 44100.0, 48000.0, 96000.0 })
                for (int blockSize : { 1, 64, 500, 4096 })
                    for (float bad : badValues)
                        for (int where = 0; where < 3; ++where)
                        {
                            SCOPED_TRACE (testing::Message() << "mode " << mode << ", channels " << channels << ", rate "
                                                             << rate << ", block " << blockSize << ", value " << bad
                                                             << ", position " << where);
                            Engine e (mode);
                            prepareWith (e, busyParameters (mode), rate);
                            A::placeNotch (e, 1500.0f);
                            Feeder f (e, channels);
                            const int warmBlocks = std::max (4, 6000 / blockSize);
                            for (int k = 0; k < warmBlocks; ++k)
                                f.block (blockSize);

                            // First sample, middle, last; in stereo also on one channel alone.
                            const int index = where == 0 ? 0 : where == 1 ? blockSize / 2 : blockSize - 1;
                            const int badChannel = channels == 2 && where == 1 ? 1 : -1;
                            f.block (blockSize, index, bad, badChannel);
                            ASSERT_TRUE (allFinite (stateDigest (e)));
                            ASSERT_TRUE (metersFinite (e));

                            for (int k = 0; k < warmBlocks; ++k)
                            {
                                f.block (blockSize);
                                ASSERT_TRUE (allFinite (f.buf, channels)) << "block " << k << " after the bad one";
                            }
                            ASSERT_TRUE (allFinite (stateDigest (e)));
                            EXPECT_EQ (activeSlots (e), 1);  // the notch survives
                        }
}

TEST (NonFiniteSamples, LevelReturnsToThatOfAnEngineThatNeverSawThem)
{
    for (Edition mode : { Edition::foh, Edition::monitor })
        for (float bad : { kNaN, kInf, -FLT_MAX })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", value " << bad);
            Parameters p = busyParameters (mode);
            p.maxSquash = 24.0f;  // keeps the slow squash governor out of the comparison
            Engine hit (mode), clean (mode);
            prepareWith (hit, p);
            prepareWith (clean, p);
            Feeder a (hit, 2), b (clean, 2);
            for (int k = 0; k < 100; ++k)
            {
                a.block (480);
                b.block (480);
            }
            a.block (480, 17, bad);
            b.block (480);

            // Five seconds on, both put out the same level.
            std::vector<float> outHit, outClean;
            for (int k = 0; k < 500; ++k)
            {
                a.block (480);
                b.block (480);
                if (k >= 450)
                {
                    outHit.insert (outHit.end(), a.buf[0].begin(), a.buf[0].end());
                    outClean.insert (outClean.end(), b.buf[0].begin(), b.buf[0].end());
                }
            }
            EXPECT_NEAR (20.0 * std::log10 (rms (outHit)), 20.0 * std::log10 (rms (outClean)), 0.1);
        }
}

namespace
{

struct FieldCase
{
    const char* name;
    float Parameters::* field;
    bool clamped;  // clamped fields take the clamp's result; the others keep the stored value
    float lo, hi;
};
QM_PRINTABLE_CASE (FieldCase)

const FieldCase fieldCases[] = {
    { "grab", &Parameters::grab, true, 0.0f, 1.0f },
    { "ride", &Parameters::ride, true, 0.0f, 1.0f },
    { "peakResp", &Parameters::peakResp, true, 0.25f, 4.0f },
    { "levelResp", &Parameters::levelResp, true, 0.25f, 4.0f },
    { "style", &Parameters::style, true, 0.0f, 1.0f },
    { "collapse", &Parameters::collapse, true, 0.0f, 1.0f },
    { "expDepth", &Parameters::expDepth, true, 0.0f, 24.0f },
    { "output", &Parameters::output, false, 0.0f, 0.0f },
    { "lfCorner", &Parameters::lfCorner, false, 0.0f, 0.0f },
    { "hfCorner", &Parameters::hfCorner, false, 0.0f, 0.0f },
    { "maxSquash", &Parameters::maxSquash, false, 0.0f, 0.0f },
};

class NonFiniteField : public ::testing::TestWithParam<FieldCase> {};

} // namespace

// An engine given a non-finite field sounds exactly like one given the stand-in value, and its
// stored record holds that stand-in: nothing non-finite is kept.
TEST_P (NonFiniteField, BehavesExactlyAsItsStandIn)
{
    const auto& c = GetParam();
    for (Edition mode : { Edition::foh, Edition::monitor })
        for (float bad : { kNaN, kInf, -kInf })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", value " << bad);
            Parameters base = busyParameters (mode);
            base.output = 3.0f;
            base.maxSquash = 7.0f;  // low, so the squash governor works
            const float standIn = c.clamped ? (bad > 0.0f ? c.hi : c.lo) : base.*c.field;

            Parameters withBad = base, withStandIn = base;
            withBad.*c.field = bad;
            withStandIn.*c.field = standIn;

            Engine hit (mode), twin (mode);
            prepareWith (hit, base);
            prepareWith (twin, base);
            Feeder a (hit, 2), b (twin, 2);
            a.src = b.src = Source::saw (180.0, 0.8);
            for (int k = 0; k < 300; ++k)
            {
                hit.setParameters (withBad);
                twin.setParameters (withStandIn);
                a.block (256);
                b.block (256);
                ASSERT_EQ (a.buf, b.buf) << "block " << k;
            }
            EXPECT_EQ (A::params (hit).*c.field, standIn);
            EXPECT_TRUE (allFinite (stateDigest (hit)));
            EXPECT_EQ (stateDigest (hit), stateDigest (twin));
        }
}

INSTANTIATE_TEST_SUITE_P (Fields, NonFiniteField, ::testing::ValuesIn (fieldCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (NonFiniteParameters, MaxSquashNotANumberLeavesTheLevelWhereItWas)
{
    // Under heavy reduction the squash governor holds a relief; a NaN "Max Squash" for a few
    // blocks and then the old value again changes nothing.
    for (Edition mode : { Edition::foh, Edition::monitor })
    {
        Parameters p = busyParameters (mode);
        p.maxSquash = 6.0f;
        Engine hit (mode), clean (mode);
        prepareWith (hit, p);
        prepareWith (clean, p);
        Feeder a (hit, 2), b (clean, 2);
        a.src = b.src = Source::saw (180.0, 1.5);
        for (int k = 0; k < 2000; ++k)
        {
            Parameters q = p;
            if (k >= 500 && k < 520)
                q.maxSquash = kNaN;
            hit.setParameters (q);
            clean.setParameters (p);
            a.block (256);
            b.block (256);
        }
        EXPECT_GT (A::squashReliefDb (clean), 1.0f);
        EXPECT_EQ (a.buf, b.buf);
        EXPECT_EQ (stateDigest (hit), stateDigest (clean));
    }
}

namespace
{

struct RateCase
{
    const char* name;
    double rate;
    bool usable;  // a positive rate that f32 can hold; any other counts as no rate at all
};
QM_PRINTABLE_CASE (RateCase)

const RateCase rateCases[] = {
    { "NaN", std::numeric_limits<double>::quiet_NaN(), false },
    { "inf", std::numeric_limits<double>::infinity(), false },
    { "minus_inf", -std::numeric_limits<double>::infinity(), false },
    { "beyond_f32", 1e300, false },
    { "zero", 0.0, false },
    { "minus_48k", -48000.0, false },
    { "below_f32", 1e-300, false },
    { "one", 1.0, true },
    { "one_GHz", 1e9, true },
};

class SampleRate : public ::testing::TestWithParam<RateCase> {};

// Runs three seconds' worth of samples (at 48 kHz) of busy material: a loud saw, a steady tone
// for the feedback guard, silence; two notches in place; every stage on. Returns every output
// sample and meter value in order.
std::vector<float> busyRun (Edition mode, double rate, int numChannels, int blockSize)
{
    Engine e (mode);
    prepareWith (e, busyParameters (mode), rate);
    A::placeNotch (e, 1500.0f);
    A::placeNotch (e, 3000.0f);
    Feeder f (e, numChannels);
    std::vector<float> out;
    for (int done = 0, k = 0; done < 144000; done += blockSize, ++k)
    {
        const int phase = (done / 24000) % 3;
        f.src = phase == 0 ? Source::saw (220.0, 1.2) : phase == 1 ? Source::sine (1000.0, 0.2) : Source::silence();
        f.block (blockSize);
        for (const auto& ch : f.buf)
            out.insert (out.end(), ch.begin(), ch.end());
        const auto m = meters (e);
        out.insert (out.end(), { m.peak, m.level, m.relief, float (m.notches) });
    }
    return out;
}

} // namespace

// A host or a script may set any rate at all. Whatever it is, every output sample and meter
// stays finite; a rate that is not a positive number f32 can hold works as no rate (every
// smoother jumps, every filter passes): exactly as a rate of 0 does.
TEST_P (SampleRate, AnyRateGivesFiniteOutput)
{
    const auto& c = GetParam();
    for (Edition mode : { Edition::foh, Edition::monitor })
        for (int channels : { 1, 2 })
            for (int blockSize : { 256, 4096 })
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << ", channels " << channels << ", block " << blockSize);
                const auto out = busyRun (mode, c.rate, channels, blockSize);
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_TRUE (std::isfinite (out[i])) << "value " << i;
                if (! c.usable)
                {
                    const auto asZero = busyRun (mode, 0.0, channels, blockSize);
                    ASSERT_EQ (out.size(), asZero.size());
                    const auto diff = std::mismatch (out.begin(), out.end(), asZero.begin());
                    EXPECT_TRUE (diff.first == out.end()) << "differs from a rate of 0 at value " << (diff.first - out.begin());
                }
            }
}

INSTANTIATE_TEST_SUITE_P (Rates, SampleRate, ::testing::ValuesIn (rateCases),
                          [] (const auto& info) { return std::string (info.param.name); });
