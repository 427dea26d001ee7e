// The processor with the real engine after non-finite samples and non-finite automation: the
// output is finite again from the next block on, and the level returns to that of a processor
// that never met them.
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace
{

using Set = juce::AudioChannelSet;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Session
{
    std::unique_ptr<RuvaneProcessor> p;
    int numMain;
    int position = 0;

    Session (const Set& main, double rate, int block)
        : p (qmtest::makeProcessor (main, Set::mono(), rate, block)), numMain (main.size()) {}

    // One block of the test signal (main and "RTA"); `bad` replaces sample `badIndex` of every channel.
    juce::AudioBuffer<float> block (int n, float amplitude = 0.4f, int badIndex = -1, float bad = 0.0f)
    {
        juce::AudioBuffer<float> b (qmtest::blockChannels (*p), n);
        qmtest::fillSignal (b, position, 0, b.getNumChannels(), amplitude);
        if (badIndex >= 0)
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.setSample (ch, badIndex, bad);
        qmtest::process (*p, b);
        position += n;
        return b;
    }

    bool finite (const juce::AudioBuffer<float>& b) const
    {
        for (int ch = 0; ch < numMain; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;
        return std::isfinite (p->engine.meterPeakGainDb.load()) && std::isfinite (p->engine.meterLevelGainDb.load())
            && std::isfinite (p->engine.meterSquashReliefDb.load());
    }
};

double levelDb (const juce::AudioBuffer<float>& b)
{
    double s = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        s += (double) b.getSample (0, i) * b.getSample (0, i);
    return 10.0 * std::log10 (s / b.getNumSamples() + 1e-30);
}

} // namespace

TEST (NonFiniteAudio, OneBadBlockThenOrdinaryAudioIsFiniteAtOnce)
{
    for (const auto& main : { Set::mono(), Set::stereo() })
        for (double rate : { 44100.0, 96000.0 })
            for (int blockSize : { 32, 512, 2048 })
                for (float bad : { kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX })
                {
                    SCOPED_TRACE (testing::Message() << main.getDescription() << ", " << rate << " Hz, block " << blockSize
                                                     << ", value " << bad);
                    Session s (main, rate, blockSize);
                    for (int k = 0; k < 20; ++k)
                        s.block (blockSize);
                    s.block (blockSize, 0.4f, blockSize / 3, bad);
                    for (int k = 0; k < 20; ++k)
                        ASSERT_TRUE (s.finite (s.block (blockSize))) << "block " << k << " after the bad one";
                }
}

TEST (NonFiniteAudio, BypassDoesNotKeepTheFaultEither)
{
    // A bad block while bypassed passes only itself; the engine never saw it.
    Session s (Set::stereo(), 48000.0, 256);
    s.block (256);
    qmtest::setParam (*s.p, "bypass", 1.0f);
    s.block (256, 0.4f, 10, kNaN);
    qmtest::setParam (*s.p, "bypass", 0.0f);
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE (s.finite (s.block (256)));
}

TEST (NonFiniteAudio, NotANumberAutomationThenBackLeavesTheLevelAsBefore)
{
    // Each engine-bound parameter, and those the processor applies itself, set to NaN for a
    // second and then back: the output stays finite throughout and, a while later, has the level
    // of a processor that never saw the NaN. Loud material, so the squash governor is working.
    std::vector<const char*> ids { "inTrim", "grab", "ride", "peakResp", "levelResp", "output", "mix", "expDepth",
                                   "lfCorner", "hfCorner", "fbSup", "maxSquash", "bypass", "null" };
    if (! qmtest::isMonitor())
        for (const char* id : { "style", "collapse", "order" })
            ids.push_back (id);

    for (const char* id : ids)
    {
        SCOPED_TRACE (id);
        Session hit (Set::stereo(), 48000.0, 480), clean (Set::stereo(), 48000.0, 480);
        for (auto* s : { &hit, &clean })
            qmtest::setParam (*s->p, "maxSquash", 6.0f);

        auto* param = hit.p->apvts.getParameter (id);
        const float normalised = param->getValue();
        double lastHit = 0.0, lastClean = 0.0;
        for (int k = 0; k < 3000; ++k)  // 30 seconds
        {
            if (k == 500)
            {
                param->setValueNotifyingHost (kNaN);
                // A choice turns NaN into an index; every other kind keeps it.
                if (dynamic_cast<juce::AudioParameterChoice*> (param) == nullptr)
                {
                    ASSERT_TRUE (std::isnan (hit.p->apvts.getRawParameterValue (id)->load()));
                }
            }
            if (k == 600)
                param->setValueNotifyingHost (normalised);
            const auto a = hit.block (480, 1.0f);
            const auto b = clean.block (480, 1.0f);
            ASSERT_TRUE (hit.finite (a)) << "block " << k;
            lastHit = levelDb (a);
            lastClean = levelDb (b);
        }
        EXPECT_NEAR (lastHit, lastClean, 0.5);
    }
}
