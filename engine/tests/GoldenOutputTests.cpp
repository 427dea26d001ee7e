// Long pseudo-random runs through the engine, condensed into a hash of every output sample and
// every meter value. The expected hashes were recorded before the engine split long blocks
// itself, with every block of the runs longer than 1024 samples handed to it as consecutive
// blocks of at most 1024 samples. For finite audio and in-range parameters the output
// must stay bit for bit what it was, and a long block must sound exactly as its pieces did.
#include "engine/tests/GoldenSupport.h"
#include "engine/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qmtest;

namespace
{

using golden::Fnv;
using golden::Lcg;

// A random record inside the parameters' own ranges.
Parameters randomParameters (Lcg& r)
{
    Parameters p;
    p.grab = r.range (0.0f, 1.0f);
    p.ride = r.range (0.0f, 1.0f);
    p.peakResp = r.range (0.25f, 4.0f);
    p.levelResp = r.range (0.25f, 4.0f);
    p.style = r.pick (3) == 0 ? 0.0f : r.range (0.0f, 1.0f);
    p.collapse = r.pick (2) == 0 ? 0.0f : r.range (0.0f, 1.0f);
    p.output = r.range (-12.0f, 12.0f);
    p.expDepth = r.range (0.0f, 24.0f);
    p.lfCorner = r.range (60.0f, 250.0f);
    p.hfCorner = r.range (5000.0f, 20000.0f);
    p.fbSup = r.pick (4) != 0;
    p.maxSquash = r.range (6.0f, 24.0f);
    p.peakFirst = r.pick (2) == 0;
    return p;
}

// Material that moves every stage: speech-like harmonics with a syllable contour, loud bursts,
// silence with faint noise (bleed guard), and steady tones long enough for the feedback guard.
struct Material
{
    Lcg r;
    double rate;
    double phase = 0.0, tonePhase = 0.0;
    int segmentLeft = 0, kind = 0;
    double f0 = 150.0, toneFreq = 1000.0, gain = 0.2;
    std::int64_t n = 0;

    float next (int channel)
    {
        if (channel == 0)
        {
            if (segmentLeft-- <= 0)
            {
                kind = r.pick (4);
                segmentLeft = (int) (rate * (0.1 + 0.9 * r.unit())) * (kind == 3 ? 2 : 1);
                f0 = 90.0 + 200.0 * r.unit();
                toneFreq = 400.0 + 3000.0 * r.unit();
                gain = 0.01 + 0.9 * r.unit() * r.unit();
                // Seconds 8 to 20 are loud throughout, so the squash governor has work.
                const double t = (double) n / rate;
                if (t >= 8.0 && t < 20.0)
                {
                    kind = 1;
                    gain = 0.8 + 0.6 * r.unit();
                }
            }
            phase += f0 / rate;
            tonePhase += toneFreq / rate;
            ++n;
        }
        const float noise = (r.unit() - 0.5f) * 0.002f;
        const double t = (double) n / rate;
        switch (kind)
        {
            case 0:
            {
                const double contour = 0.5 + 0.5 * std::sin (2.0 * kPi * 3.7 * t);
                double v = 0.0;
                for (int h = 1; h <= 5; ++h)
                    v += std::sin (2.0 * kPi * h * phase + channel * 0.3) / h;
                return (float) (gain * contour * v) + noise;
            }
            case 1: return (float) (gain * 2.5 * std::sin (2.0 * kPi * phase)) + noise * 50.0f;  // loud, peaks over 1
            case 2: return noise * 0.05f;                                                       // near silence
            default: return (float) (0.2 * std::sin (2.0 * kPi * tonePhase));                   // steady tone
        }
    }
};

struct RunCase
{
    const char* name;
    Edition mode;
    int channels;
    double rate;
    std::uint64_t seed;
    std::uint64_t expected;
};
QM_PRINTABLE_CASE (RunCase)

std::uint64_t hashOfRun (const RunCase& c)
{
    Lcg r { c.seed };
    Engine e (c.mode);
    Parameters p = randomParameters (r);
    prepareWith (e, p, c.rate);

    Material m { Lcg { c.seed * 31u + 7u }, c.rate };
    std::vector<std::vector<float>> buf ((size_t) c.channels, std::vector<float> (4096));
    std::vector<float*> ptrs ((size_t) c.channels);
    Fnv h;

    const std::int64_t total = (std::int64_t) (c.rate * 40.0);  // 40 seconds
    std::int64_t done = 0;
    while (done < total)
    {
        // Block sizes from 1 to 4096, mostly host-like powers of two.
        const int n = r.pick (3) == 0 ? 1 + r.pick (4096) : 32 << r.pick (7);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                buf[(size_t) ch][(size_t) i] = m.next (ch);
        for (int ch = 0; ch < c.channels; ++ch)
            ptrs[(size_t) ch] = buf[(size_t) ch].data();

        if (r.pick (8) == 0)
            p = randomParameters (r);
        e.setParameters (p);
        e.process (ptrs.data(), c.channels, n);

        for (int ch = 0; ch < c.channels; ++ch)
            h.add (buf[(size_t) ch].data(), (size_t) n * sizeof (float));
        h.add (e.meterPeakGainDb.load());
        h.add (e.meterLevelGainDb.load());
        h.add (e.meterSquashReliefDb.load());
        h.add (e.activeNotchCount.load());
        done += n;
    }
    return h.h;
}

class GoldenOutput : public ::testing::TestWithParam<RunCase> {};

} // namespace

TEST_P (GoldenOutput, SameBitsAsBefore)
{
    const auto& c = GetParam();
    const std::uint64_t got = hashOfRun (c);
    EXPECT_EQ (got, c.expected) << c.name << ": 0x" << std::hex << got;
}

INSTANTIATE_TEST_SUITE_P (
    Runs, GoldenOutput,
    ::testing::Values (
        RunCase { "foh_stereo_48k", Edition::foh, 2, 48000.0, 1u, 0xe1d71f8bd6c9acaeull },
        RunCase { "foh_mono_44k", Edition::foh, 1, 44100.0, 2u, 0xb934a38f83b7f140ull },
        RunCase { "foh_three_96k", Edition::foh, 3, 96000.0, 3u, 0xf4445e4e90f1ab78ull },
        RunCase { "monitor_stereo_48k", Edition::monitor, 2, 48000.0, 4u, 0xbde7e51819f38afaull },
        RunCase { "monitor_mono_96k", Edition::monitor, 1, 96000.0, 5u, 0x8009c302b2ce0205ull },
        RunCase { "monitor_stereo_44k", Edition::monitor, 2, 44100.0, 6u, 0xcd16a943f2fc5bd1ull }),
    [] (const auto& info) { return std::string (info.param.name); });
