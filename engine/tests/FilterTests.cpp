// Biquad designs against the cookbook formulas, the filter structure, and the one-pole rule.
#include "engine/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>

namespace
{
using namespace qmtest;
using rvdsp::Biquad;

// Picks both the double-precision reference formula in cookbook and the matching Biquad setter in
// design, so one case drives both sides of a comparison.
enum class Design { hiPass, loPass, bandPass, peaking };

// Reference coefficients with a0 already divided out, so they line up with the denominator 1 +
// a1·z⁻¹ + a2·z⁻² that magnitudeDb evaluates.
struct Coefs
{
    double b0, b1, b2, a1, a2;
};

// The cookbook in double precision, straight from the textbook formulas (a0 normalised out).
Coefs cookbook (Design d, double f, double fs, double q, double gainDb)
{
    // Normalised angular frequency; for example, 1000 Hz at 48000 Hz gives 2π/48 ≈ 0.1309 rad per
    // sample.
    const double w0 = 2.0 * kPi * f / fs;
    const double c = std::cos (w0), s = std::sin (w0);
    const double alpha = s / (2.0 * q);
    switch (d)
    {
        case Design::hiPass:
        {
            const double a0 = 1.0 + alpha;
            return { (1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0 };
        }
        case Design::loPass:
        {
            const double a0 = 1.0 + alpha;
            return { (1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0 };
        }
        case Design::bandPass:
        {
            const double a0 = 1.0 + alpha;
            return { alpha / a0, 0.0, -alpha / a0, -2 * c / a0, (1 - alpha) / a0 };
        }
        case Design::peaking:
        {
            // A is 10^(gain/40), so A² is the linear gain at w0; for −12 dB, A ≈ 0.501.
            const double A = std::pow (10.0, gainDb / 40.0);
            const double a0 = 1.0 + alpha / A;
            return { (1 + alpha * A) / a0, -2 * c / a0, (1 - alpha * A) / a0, -2 * c / a0, (1 - alpha / A) / a0 };
        }
    }
    return {};
}

// The hi- and lo-pass setters take no q, so q is dropped for them; the cases still hand 0.707 to
// cookbook, so the coefficient checks pass only if the setters' own design matches that Q.
void design (Biquad& b, Design d, float f, double fs, float q, float gainDb)
{
    switch (d)
    {
        case Design::hiPass: b.setHiPass (f, fs); break;
        case Design::loPass: b.setLoPass (f, fs); break;
        case Design::bandPass: b.setBandPass (f, q, fs); break;
        case Design::peaking: b.setPeaking (f, q, gainDb, fs); break;
    }
}

// Evaluates H(z) on the unit circle at z⁻¹ = e^(−jω), widening the float coefficients to double so
// the check measures the designed filter and not extra rounding in the evaluation.
double magnitudeDb (const Biquad& b, double f, double fs)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * f / fs);
    const auto num = static_cast<double> (b.b0) + static_cast<double> (b.b1) * z1 + static_cast<double> (b.b2) * z1 * z1;
    const auto den = 1.0 + static_cast<double> (b.a1) * z1 + static_cast<double> (b.a2) * z1 * z1;
    return 20.0 * std::log10 (std::abs (num / den));
}

struct DesignCase
{
    const char* name;
    Design design;
    float freq;
    double fs;
    float q;        // the hi- and lo-pass use 0.707 (alpha = s / 1.414)
    float gainDb;   // peaking only
    double expectedDbAtFreq;  // response at the design frequency
};

QM_PRINTABLE_CASE (DesignCase)

class FilterDesign : public ::testing::TestWithParam<DesignCase> {};

TEST_P (FilterDesign, MatchesCookbookCoefficientsAndResponse)
{
    const auto& tc = GetParam();
    Biquad b;
    design (b, tc.design, tc.freq, tc.fs, tc.q, tc.gainDb);
    const auto ref = cookbook (tc.design, tc.freq, tc.fs, tc.q, tc.gainDb);
    // 2e-6 allows for storing the coefficients in float while the reference stays in double.
    EXPECT_NEAR (b.b0, ref.b0, 2e-6);
    EXPECT_NEAR (b.b1, ref.b1, 2e-6);
    EXPECT_NEAR (b.b2, ref.b2, 2e-6);
    EXPECT_NEAR (b.a1, ref.a1, 2e-6);
    EXPECT_NEAR (b.a2, ref.a2, 2e-6);
    // At the corner, the cookbook hi- and lo-pass have magnitude Q, so 20·log10(0.707) ≈ −3.01 dB;
    // the band-pass peaks at 0 dB; the peaking design reaches A² there, which is exactly its
    // gainDb.
    EXPECT_NEAR (magnitudeDb (b, tc.freq, tc.fs), tc.expectedDbAtFreq, 0.02);
}

INSTANTIATE_TEST_SUITE_P (
    Designs, FilterDesign,
    ::testing::Values (
        DesignCase { "hp100", Design::hiPass, 100.0f, 48000.0, 0.707f, 0.0f, -3.01 },
        DesignCase { "hp250@44k1", Design::hiPass, 250.0f, 44100.0, 0.707f, 0.0f, -3.01 },
        DesignCase { "lp8k", Design::loPass, 8000.0f, 48000.0, 0.707f, 0.0f, -3.01 },
        DesignCase { "lp4k@96k", Design::loPass, 4000.0f, 96000.0, 0.707f, 0.0f, -3.01 },
        DesignCase { "bp1k", Design::bandPass, 1000.0f, 48000.0, 12.0f, 0.0f, 0.0 },
        DesignCase { "bp2k", Design::bandPass, 2000.0f, 48000.0, 12.0f, 0.0f, 0.0 },
        DesignCase { "peak1k-12", Design::peaking, 1000.0f, 48000.0, 30.0f, -12.0f, -12.0 },
        DesignCase { "peak3k15-30", Design::peaking, 3150.0f, 44100.0, 30.0f, -30.0f, -30.0 },
        DesignCase { "peak500+6", Design::peaking, 500.0f, 48000.0, 30.0f, 6.0f, 6.0 }));

TEST (FilterDesign, ResponseAwayFromTheCorner)
{
    Biquad hp, lp;
    hp.setHiPass (100.0f, 48000.0);
    lp.setLoPass (8000.0f, 48000.0);
    // 10 Hz is one decade below the 100 Hz corner, about 3.3 octaves, so about 40 dB down.
    EXPECT_NEAR (magnitudeDb (hp, 10.0, 48000.0), -40.0, 0.1);   // 12 dB per octave
    EXPECT_NEAR (magnitudeDb (hp, 5000.0, 48000.0), 0.0, 0.01);
    EXPECT_NEAR (magnitudeDb (lp, 100.0, 48000.0), 0.0, 0.01);
    Biquad peak;
    peak.setPeaking (1000.0f, 30.0f, -24.0f, 48000.0);
    // With Q 30 at 1000 Hz, the −24 dB notch is very narrow, so only 100 Hz away the cut has
    // already shrunk to less than 3 dB.
    EXPECT_GT (magnitudeDb (peak, 1100.0, 48000.0), -3.0);  // narrow: 10 % away it is nearly gone
}

TEST (FilterDesign, PeakingAtZeroDbIsTheIdentity)
{
    Biquad b;
    // At 0 dB, A is 1, so b1 equals a1 and b0, b2 equal 1 and a2 after division, and H(z) is
    // exactly 1; the loop then demands bit-exact passthrough from process.
    b.setPeaking (1234.0f, 30.0f, 0.0f, 48000.0);
    Source src = Source::noise (0.3);
    for (int i = 0; i < 2000; ++i)
    {
        const float x = src.next();
        ASSERT_EQ (b.process (x), x);
    }
}

struct ClampCase
{
    const char* name;
    float requested;
    double fs;
    float effective;
};

QM_PRINTABLE_CASE (ClampCase)

class FilterClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P (FilterClamp, FrequencyIsLimitedToOneHertzAndFortyNinePercentOfTheRate)
{
    const auto& tc = GetParam();
    // All four designs share the clamp, so each one is checked; q 12 and −6 dB are arbitrary but
    // the same on both sides, so only the frequency differs.
    for (auto d : { Design::hiPass, Design::loPass, Design::bandPass, Design::peaking })
    {
        Biquad got, want;
        design (got, d, tc.requested, tc.fs, 12.0f, -6.0f);
        design (want, d, tc.effective, tc.fs, 12.0f, -6.0f);
        // Exact equality: the clamped request must design the very same float coefficients as
        // asking for the limit directly, e.g. 30000 Hz at 44100 Hz behaves as 0.49 × 44100 = 21609
        // Hz.
        EXPECT_EQ (got.b0, want.b0);
        EXPECT_EQ (got.b1, want.b1);
        EXPECT_EQ (got.b2, want.b2);
        EXPECT_EQ (got.a1, want.a1);
        EXPECT_EQ (got.a2, want.a2);
    }
}

INSTANTIATE_TEST_SUITE_P (Limits, FilterClamp,
                          ::testing::Values (ClampCase { "30k@44k1", 30000.0f, 44100.0, 21609.0f },
                                             ClampCase { "24k@48k", 24000.0f, 48000.0, 23520.0f },
                                             ClampCase { "0Hz", 0.0f, 44100.0, 1.0f },
                                             ClampCase { "negative", -50.0f, 48000.0, 1.0f },
                                             ClampCase { "halfHz", 0.5f, 48000.0, 1.0f }));

TEST (Biquad, DesignsKeepTheStateAndANewSectionIsTheIdentity)
{
    Biquad b;
    EXPECT_EQ (b.b0, 1.0f);
    EXPECT_EQ (b.process (0.25f), 0.25f);
    // The delay fields are set by hand to show that redesigning changes only the coefficients, so
    // retuning mid-stream does not zero the filter's history; only clear resets them.
    b.z1 = 0.125f;
    b.z2 = -0.5f;
    b.setLoPass (3000.0f, 48000.0);
    b.setPeaking (700.0f, 30.0f, -18.0f, 48000.0);
    EXPECT_EQ (b.z1, 0.125f);
    EXPECT_EQ (b.z2, -0.5f);
    b.clear();
    EXPECT_EQ (b.z1, 0.0f);
    EXPECT_EQ (b.z2, 0.0f);
}

TEST (Biquad, ProcessFollowsTheDifferenceEquation)
{
    Biquad b;
    b.setPeaking (900.0f, 30.0f, -12.0f, 48000.0);
    // Direct form I in double with the same coefficients.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    Source src = Source::noise (0.5);
    for (int i = 0; i < 5000; ++i)
    {
        const float x = src.next();
        const double y = b.b0 * double (x) + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        ASSERT_NEAR (b.process (x), y, 1e-4) << "sample " << i;
    }
}

// Rates that are not a positive number f32 can hold.
const double unusableRates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 1e300, 1e-300 };

// For every rate that float cannot hold as a positive number, each setter must leave the
// pass-through coefficients 1, 0, 0, 0, 0 instead of producing NaN or infinite values.
TEST (Biquad, UnusableRateGivesTheIdentity)
{
    for (double rate : unusableRates)
    {
        SCOPED_TRACE (rate);
        Biquad designs[4];
        designs[0].setHiPass (100.0f, rate);
        designs[1].setLoPass (8000.0f, rate);
        designs[2].setBandPass (1000.0f, 12.0f, rate);
        designs[3].setPeaking (1000.0f, 30.0f, -12.0f, rate);
        for (auto& b : designs)
        {
            EXPECT_EQ (b.b0, 1.0f);
            EXPECT_EQ (b.b1, 0.0f);
            EXPECT_EQ (b.b2, 0.0f);
            EXPECT_EQ (b.a1, 0.0f);
            EXPECT_EQ (b.a2, 0.0f);
            EXPECT_EQ (b.process (0.7f), 0.7f);
        }
    }
}

struct CoefCase
{
    const char* name;
    float ms;
    double fs;
};

QM_PRINTABLE_CASE (CoefCase)

class MsToCoef : public ::testing::TestWithParam<CoefCase> {};

TEST_P (MsToCoef, IsTheOnePoleDecayPerSample)
{
    const auto& tc = GetParam();
    // The one-pole decay over ms·fs/1000 samples; 2 ms at 48 kHz is 96 samples, giving exp(−1/96)
    // ≈ 0.9897; the tolerance is relative with a small absolute floor.
    const double expected = std::exp (-1.0 / (tc.ms * 0.001 * tc.fs));
    EXPECT_NEAR (rvdsp::msToCoef (tc.ms, tc.fs), expected, 1e-6 * expected + 1e-7);
}

INSTANTIATE_TEST_SUITE_P (Times, MsToCoef,
                          ::testing::Values (CoefCase { "0.1ms@48k", 0.1f, 48000.0 }, CoefCase { "0.15ms@44k1", 0.15f, 44100.0 },
                                             CoefCase { "2ms@48k", 2.0f, 48000.0 }, CoefCase { "30ms@96k", 30.0f, 96000.0 },
                                             CoefCase { "120ms@48k", 120.0f, 48000.0 }, CoefCase { "12s@48k", 12000.0f, 48000.0 }));

TEST (MsToCoef, ZeroWhenTimeIsNotPositiveOrRateIsNotUsable)
{
    const float nanTime = std::numeric_limits<float>::quiet_NaN();
    // A NaN, zero or negative time returns 0, the coefficient that makes a smoother jump straight
    // to its target.
    for (float ms : { 0.0f, -5.0f, nanTime, -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (rvdsp::msToCoef (ms, 48000.0), 0.0f) << ms;
    for (double rate : unusableRates)
        EXPECT_EQ (rvdsp::msToCoef (30.0f, rate), 0.0f) << rate;
}

TEST (MsToCoef, TimeTooLongForSamplesInF32NeverMoves)
{
    EXPECT_EQ (rvdsp::msToCoef (std::numeric_limits<float>::infinity(), 48000.0), 1.0f);
    // 3e38 ms at 1e9 Hz is about 3e44 samples, past float's range, so the coefficient saturates at
    // 1 rather than becoming NaN.
    EXPECT_EQ (rvdsp::msToCoef (3e38f, 1e9), 1.0f);
    // Still in range: the plain formula, a coefficient just under 1.
    const float c = rvdsp::msToCoef (1e30f, 48000.0);
    EXPECT_GT (c, 0.999f);
    EXPECT_LE (c, 1.0f);
}

TEST (MsToCoef, SmootherReachesAboutSixtyThreePercentAfterOneTimeConstant)
{
    // 10 ms at 48 kHz is 480 samples, so after 480 steps the remaining distance is c^480 = e⁻¹ and
    // y reaches about 0.632.
    const float c = rvdsp::msToCoef (10.0f, 48000.0);
    float y = 0.0f;
    for (int i = 0; i < 480; ++i)
        y = 1.0f + (y - 1.0f) * c;
    EXPECT_NEAR (y, 1.0 - std::exp (-1.0), 1e-3);
}

} // namespace
