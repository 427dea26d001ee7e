// A long pseudo-random session through processBlock (trim, the engine, mix, null test, bypass,
// the sidechain), condensed into a hash of every output sample. The expected hashes were
// recorded from the processor before it learned to shrug off non-finite samples and values:
// for finite audio and in-range parameters the output must stay bit for bit what it was.
#include "engine/tests/GoldenSupport.h"
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

using Set = juce::AudioChannelSet;
using golden::Fnv;
using golden::Lcg;

// Sets a random value on a random parameter that the audio path reads (normalised, so always
// in range); switches (bypass, null test) are set rarely and mostly off.
void automate (RuvaneProcessor& p, Lcg& r)
{
    static const char* const ids[] = { "inTrim", "grab", "ride", "peakResp", "levelResp", "style", "collapse",
                                       "output", "mix", "expDepth", "lfCorner", "hfCorner", "fbSup",
                                       "maxSquash", "order" };
    const char* id = ids[r.pick ((int) std::size (ids))];
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (r.unit());

    if (r.pick (40) == 0)
        p.apvts.getParameter ("bypass")->setValueNotifyingHost (r.pick (3) == 0 ? 1.0f : 0.0f);
    if (r.pick (40) == 0)
        p.apvts.getParameter ("null")->setValueNotifyingHost (r.pick (4) == 0 ? 1.0f : 0.0f);
    if (r.pick (30) == 0)
        p.apvts.getParameter ("mix")->setValueNotifyingHost (1.0f);
}

std::uint64_t sessionHash (const Set& main, const Set& rta, double rate, std::uint64_t seed)
{
    auto p = qmtest::makeProcessor (main, rta, rate, 512);
    const int channels = qmtest::blockChannels (*p);
    Lcg r { seed };
    Fnv h;

    const int total = (int) (rate * 30.0);
    int done = 0, blockIndex = 0;
    while (done < total)
    {
        const int n = r.pick (4) == 0 ? 1 + r.pick (1024) : 512;
        juce::AudioBuffer<float> b (channels, n);
        // Louder passages now and then, so the gain stages and the squash governor work.
        const float amplitude = (blockIndex / 200) % 3 == 1 ? 1.2f : 0.05f + 0.5f * r.unit();
        qmtest::fillSignal (b, done, 0, channels, amplitude, (unsigned) blockIndex + 1u);
        if (r.pick (6) == 0)
            automate (*p, r);
        qmtest::process (*p, b);
        for (int ch = 0; ch < main.size(); ++ch)
            h.add (b.getReadPointer (ch), (size_t) n * sizeof (float));
        const float meters[] = { p->engine.meterPeakGainDb.load(), p->engine.meterLevelGainDb.load(),
                                 p->engine.meterSquashReliefDb.load() };
        h.add (meters, sizeof meters);
        done += n;
        ++blockIndex;
    }
    return h.h;
}

struct SessionCase
{
    const char* name;
    Set main;
    Set rta;
    double rate;
    std::uint64_t seed;
    std::uint64_t fohHash;
    std::uint64_t monitorHash;
};

} // namespace

TEST (GoldenProcessor, SameBitsAsBefore)
{
    const SessionCase cases[] = {
        { "stereo 48k", Set::stereo(), Set::disabled(), 48000.0, 11u, 0x580341c2f27722fbull, 0x5ce7e86924ba438dull },
        { "mono 44.1k with RTA", Set::mono(), Set::mono(), 44100.0, 12u, 0x40270864a0f65ac6ull, 0x0a553e44710598d7ull },
        { "stereo 96k with stereo RTA", Set::stereo(), Set::stereo(), 96000.0, 13u, 0x1835fa7bfa35d026ull, 0x222582e8b6a4a4bcull },
    };
    for (const auto& c : cases)
    {
        const std::uint64_t got = sessionHash (c.main, c.rta, c.rate, c.seed);
        EXPECT_EQ (got, qmtest::isMonitor() ? c.monitorHash : c.fohHash) << c.name << ": 0x" << std::hex << got;
    }
}
