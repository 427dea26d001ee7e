// The built bundles after a block of bad samples (NaN, infinities, +-FLT_MAX) and after NaN
// from host automation, loaded through JUCE's VST 3 hosting as a host does: ordinary audio
// afterwards comes out finite again within a few blocks, and at the level of an instance that
// never met the bad values.
#include "plugin/hosttests/support/Bundles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>

using qmhost::Edition;
using Set = juce::AudioChannelSet;

namespace
{

// A quiet NaN, so using it as an operand raises no floating-point signal.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class HostedNonFinite : public ::testing::TestWithParam<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }

    // Loads, sets the main input and output buses both to main, leaving the sidechain as loaded,
    // then prepares at rate and block; a refused layout throws instead of going on with the wrong
    // channel count.
    std::unique_ptr<juce::AudioPluginInstance> load (const Set& main, double rate, int block)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        format.findAllTypesForFile (found, edition().bundle);
        if (found.size() != 1)
            throw std::runtime_error ("expected one plug-in in " + edition().bundle);

        juce::String error;
        auto p = manager.createPluginInstance (*found[0], rate, block, error);
        if (p == nullptr)
            throw std::runtime_error ("could not load " + edition().bundle + ": " + error.toStdString());

        auto layout = p->getBusesLayout();
        layout.inputBuses.getReference (0) = main;
        layout.outputBuses.getReference (0) = main;
        if (! p->setBusesLayout (layout))
            throw std::runtime_error ("layout refused");
        p->prepareToPlay (rate, block);
        return p;
    }

    static juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* q : p.getParameters())
            if (q->getName (1024) == name)
                return q;
        throw std::runtime_error ("no parameter named " + name.toStdString());
    }

    juce::AudioPluginFormatManager manager;

    void SetUp() override { manager.addFormat (new juce::VST3PluginFormat()); }
};

std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

// A voice-like test block: two partials with a slow contour, slightly different per channel.
juce::AudioBuffer<float> voiceBlock (int channels, int n, std::int64_t start, float amplitude)
{
    // The contour moves between 0.2 and 1.0 and the partial weights 0.7 and 0.3 sum to 1, so no
    // sample exceeds amplitude; the channel index detunes the first partial by 5% per channel.
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (start + i);
            const double contour = 0.6 + 0.4 * std::sin (0.00021 * t);
            b.setSample (ch, i, amplitude * (float) (contour * (0.7 * std::sin (0.029 * t * (1.0 + 0.05 * ch))
                                                                + 0.3 * std::sin (0.17 * t))));
        }
    return b;
}

// Any NaN or infinity in any channel makes the whole block count as not finite.
bool finite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

// Mean square of channel 0 in dB; the 1e-30 floor turns silence into -300 dB instead of the log of
// zero. A full-scale sine, mean square 0.5, gives about -3.0 dB.
double levelDb (const juce::AudioBuffer<float>& b)
{
    double s = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        s += (double) b.getSample (0, i) * b.getSample (0, i);
    return 10.0 * std::log10 (s / b.getNumSamples() + 1e-30);
}

} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, HostedNonFinite, ::testing::ValuesIn (qmhost::editions()), nameOf);

TEST_P (HostedNonFinite, OneBadBlockThenOrdinaryAudioIsFiniteAgain)
{
    // FLT_MAX is finite, but squaring or summing it in float overflows to infinity.
    const float badValues[] = { kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX };
    juce::MidiBuffer midi;

    // Two layouts times two rate and block pairs gives four instances, and each meets all five bad
    // values in turn, with pos running on throughout.
    for (const auto& main : { Set::mono(), Set::stereo() })
        for (const auto& [rate, block] : { std::pair { 44100.0, 256 }, std::pair { 96000.0, 1024 } })
        {
            auto p = load (main, rate, block);
            const int channels = main.size();
            std::int64_t pos = 0;
            for (float bad : badValues)
            {
                SCOPED_TRACE (testing::Message() << main.getDescription() << ", " << rate << " Hz, block " << block
                                                 << ", value " << bad);
                // For the second and later bad values, these ten blocks also show that the
                // recovery from the previous one lasted.
                for (int k = 0; k < 10; ++k, pos += block)
                {
                    auto x = voiceBlock (channels, block, pos, 0.5f);
                    p->processBlock (x, midi);
                    ASSERT_TRUE (finite (x)) << "ordinary block " << k << " before the bad one";
                }

                auto x = voiceBlock (channels, block, pos, 0.5f);
                pos += block;
                for (int ch = 0; ch < channels; ++ch)
                    x.setSample (ch, block / 2, bad);
                // This block's own output is not checked.
                p->processBlock (x, midi);

                // Clean from the very next block on.
                for (int k = 0; k < 10; ++k, pos += block)
                {
                    auto y = voiceBlock (channels, block, pos, 0.5f);
                    p->processBlock (y, midi);
                    ASSERT_TRUE (finite (y)) << "block " << k << " after the bad one";
                }
            }
            p->releaseResources();
        }
}

TEST_P (HostedNonFinite, NotANumberAutomationThenBackLeavesTheLevelAsBefore)
{
    // Each parameter to NaN for about a second and then back to its value; loud material and
    // "Max Squash" at its lowest, so the squash governor is working. Ten seconds on, the output
    // has the level of an instance that never saw the NaN, and it was finite throughout.
    juce::MidiBuffer midi;
    // 480 samples are 10 ms at 48 kHz: 1600 blocks make 16 s, with NaN from block 200 to 300 (2 s
    // to 3 s) and 13 s afterwards.
    constexpr int block = 480;

    for (const char* name : { "Peak Control", "Level Control", "Output", "Max Squash" })
        for (const auto& main : { Set::mono(), Set::stereo() })
        {
            SCOPED_TRACE (testing::Message() << name << ", " << main.getDescription());
            auto hit = load (main, 48000.0, block);
            auto clean = load (main, 48000.0, block);
            // Both instances get the same Max Squash, so the only difference between them is the
            // NaN.
            for (auto* p : { hit.get(), clean.get() })
                parameter (*p, "Max Squash")->setValueNotifyingHost (0.0f);

            auto* param = parameter (*hit, name);
            // The normalised value, saved before the NaN so it can be restored exactly.
            const float value = param->getValue();
            double lastHit = 0.0, lastClean = 0.0;
            for (int k = 0; k < 1600; ++k)
            {
                if (k == 200)
                    param->setValueNotifyingHost (kNaN);
                if (k == 300)
                    param->setValueNotifyingHost (value);

                auto a = voiceBlock (main.size(), block, (std::int64_t) k * block, 1.0f);
                // b is a copy of a, so both instances get identical input.
                auto b = a;
                hit->processBlock (a, midi);
                clean->processBlock (b, midi);
                ASSERT_TRUE (finite (a)) << "block " << k;
                lastHit = levelDb (a);
                lastClean = levelDb (b);
            }
            // Only the last block's levels are compared, after the long recovery, within 0.5 dB.
            EXPECT_NEAR (lastHit, lastClean, 0.5);
            hit->releaseResources();
            clean->releaseResources();
        }
}
