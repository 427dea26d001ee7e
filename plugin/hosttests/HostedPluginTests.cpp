// The bundles loaded through JUCE's VST 3 hosting, as a host application does: what the scan
// reports, the parameters, the buses and audio through the bundle.
#include "engine/tests/Signals.h"
#include "plugin/hosttests/support/Bundles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

using qmhost::Edition;
using Set = juce::AudioChannelSet;

namespace
{

// Each test gets its own fixture, so the scanner in format and the manager used for loading belong
// to that test alone; the parameter is one entry of qmhost::editions(), reached through edition().
class Hosted : public ::testing::TestWithParam<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }

    // Scans the edition's bundle with the fixture's own format object, not through the manager,
    // and demands exactly one description: none or several throw, and gtest reports the thrown
    // exception as a failure of the running test instead of letting it go on with a wrong plug-in.
    juce::PluginDescription describe()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, edition().bundle);
        if (found.size() != 1)
            throw std::runtime_error ("expected one plug-in in " + edition().bundle + ", found " + std::to_string (found.size()));
        return *found[0];
    }

    // Loads a fresh instance, by default at 48 kHz and 512 samples; the manager's error text goes
    // into the thrown message, so the result is never null. Callers that process audio still call
    // prepareToPlay themselves, after any layout change.
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = manager.createPluginInstance (describe(), rate, block, error);
        if (instance == nullptr)
            throw std::runtime_error ("could not load " + edition().bundle + ": " + error.toStdString());
        return instance;
    }

    // Finds a parameter by the name the host shows, not by its ID; the first match wins, so two
    // parameters sharing a name would hide the later one, and a name that is absent throws.
    static juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* q : p.getParameters())
            if (q->getName (1024) == name)
                return q;
        throw std::runtime_error ("no parameter named " + name.toStdString());
    }

    juce::VST3PluginFormat format;
    juce::AudioPluginFormatManager manager;

    // The manager takes ownership of the format passed here; createPluginInstance in load needs it
    // registered first.
    void SetUp() override { manager.addFormat (new juce::VST3PluginFormat()); }
};

// Names each instantiation by the edition's key, so the key has to be a valid gtest name: letters,
// digits and underscores.
std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

void fill (juce::AudioBuffer<float>& b, int firstChannel, int numChannels, std::int64_t start, float amplitude)
{
    for (int ch = firstChannel; ch < firstChannel + numChannels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double n = (double) (start + i);
            // Only the first partial depends on the channel: its rate rises by 20% per channel
            // index, so channels differ from each other.
            b.setSample (ch, i, amplitude * (float) (std::sin (0.021 * n * (1.0 + 0.2 * ch)) * 0.8 + std::sin (0.13 * n) * 0.2));
        }
}

} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, Hosted, ::testing::ValuesIn (qmhost::editions()), nameOf);

TEST_P (Hosted, ScanReportsTheIdentity)
{
    // Everything here comes from the scan alone; no instance is loaded.
    const auto d = describe();
    EXPECT_EQ (d.name, edition().pluginName);
    EXPECT_EQ (d.descriptiveName, edition().pluginName);
    EXPECT_EQ (d.manufacturerName, "Tallowmere");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostedScan, BothEditionsAreDistinctPluginsOfOneVendor)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> foh, monitor;
    format.findAllTypesForFile (foh, qmhost::foh().bundle);
    format.findAllTypesForFile (monitor, qmhost::monitor().bundle);
    ASSERT_EQ (foh.size(), 1);
    ASSERT_EQ (monitor.size(), 1);
    // Distinct identifier strings and unique IDs let a host list and load both editions side by
    // side, while vendor and category stay shared.
    EXPECT_NE (foh[0]->createIdentifierString(), monitor[0]->createIdentifierString());
    EXPECT_NE (foh[0]->uniqueId, monitor[0]->uniqueId);
    EXPECT_EQ (foh[0]->manufacturerName, monitor[0]->manufacturerName);
    EXPECT_EQ (foh[0]->category, monitor[0]->category);
}

TEST_P (Hosted, ParametersInOrderWithNamesAndTexts)
{
    auto p = load();
    EXPECT_EQ (p->getName(), edition().pluginName);

    // The expected order comes from qmhost::parameterIds; both counts are checked first so that
    // ids[i] below stays in range.
    const auto ids = qmhost::parameterIds (edition());
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), edition().numParameters);
    ASSERT_EQ ((int) ids.size(), edition().numParameters);

    // names.at throws std::out_of_range for an ID missing from this table, which fails the test
    // rather than passing it silently.
    const std::map<std::string, std::string> names {
        { "inTrim", "Input Trim" }, { "grab", "Peak Control" }, { "ride", "Level Control" },
        { "peakResp", "Peak Response" }, { "levelResp", "Level Response" }, { "style", "Grit" },
        { "collapse", "Collapse" }, { "output", "Output" }, { "mix", "Mix" }, { "expDepth", "Bleed Guard" },
        { "lfCorner", "Window Start" }, { "hfCorner", "Window End" }, { "bands", "Resolution" },
        { "fbSup", "Feedback Guard" }, { "maxSquash", "Max Squash" }, { "order", "Order" },
        { "bypass", "Bypass" }, { "null", "Null Test" }, { "rtaPos", "RTA Position" },
    };

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& id = ids[(size_t) i];
        EXPECT_EQ (params[i]->getName (1024).toStdString(), names.at (id)) << "position " << i;
        // The hosted parameter ID is the decimal text of the VST 3 parameter ID that
        // qmhost::vst3ParamId gives for the same string ID.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]))
            EXPECT_EQ (hosted->getParameterID().toStdString(), std::to_string (qmhost::vst3ParamId (id))) << id;
        else
            ADD_FAILURE() << "not a hosted parameter: " << id;
    }

    // Texts come from the plug-in, for the defaults and elsewhere on the travel.
    const bool monitor = edition().monitor;
    // Default texts differ by edition, so each check picks the monitor edition's text or the other
    // one.
    EXPECT_EQ (parameter (*p, "Peak Control")->getCurrentValueAsText(), monitor ? "35%" : "60%");
    EXPECT_EQ (parameter (*p, "Max Squash")->getCurrentValueAsText(), monitor ? "9.0 dB" : "14.0 dB");
    EXPECT_EQ (parameter (*p, "RTA Position")->getCurrentValueAsText(), monitor ? "Monitor World" : "FOH");
    EXPECT_EQ (parameter (*p, "Feedback Guard")->getCurrentValueAsText(), "On");
    // getText takes a normalised value: 0 and 1 are the two ends of the range, 0.5 its middle, and
    // the plug-in formats the result.
    EXPECT_EQ (parameter (*p, "Input Trim")->getText (1.0f, 1024), "+12.0 dB");
    EXPECT_EQ (parameter (*p, "Input Trim")->getText (0.0f, 1024), "-12.0 dB");
    EXPECT_EQ (parameter (*p, "Window End")->getText (0.5f, 1024), "10.0 kHz");
    EXPECT_EQ (parameter (*p, "Peak Response")->getText (0.0f, 1024), "0.25x");
    EXPECT_EQ (parameter (*p, "Window Start")->getText (1.0f, 1024), "250 Hz");
    EXPECT_EQ (parameter (*p, "Resolution")->getText (0.0f, 1024), "8");
    EXPECT_EQ (parameter (*p, "Bleed Guard")->getText (1.0f, 1024), "24.0 dB");

    ASSERT_NE (p->getBypassParameter(), nullptr);
    EXPECT_EQ (p->getBypassParameter()->getName (1024), "Bypass");
}

TEST_P (Hosted, SidechainEnabledFromTheHost)
{
    auto p = load();
    // Two input buses, main and the RTA sidechain, and one output; the sidechain starts disabled,
    // so a host must switch it on.
    ASSERT_EQ (p->getBusCount (true), 2);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 1)->getName(), "RTA");
    EXPECT_FALSE (p->getBus (true, 1)->isEnabled());

    for (const auto& side : { Set::mono(), Set::stereo() })
    {
        auto layout = p->getBusesLayout();
        // Only bus 1 changes; the main bus keeps the layout it was loaded with.
        layout.inputBuses.getReference (1) = side;
        EXPECT_TRUE (p->setBusesLayout (layout)) << side.getDescription();
        EXPECT_EQ (p->getBus (true, 1)->getLastEnabledLayout(), side);
        EXPECT_TRUE (p->getBus (true, 1)->isEnabled());
    }

    auto mono = p->getBusesLayout();
    mono.inputBuses.getReference (0) = Set::mono();
    mono.outputBuses.getReference (0) = Set::mono();
    // Mono in and mono out together are accepted, as a pair.
    EXPECT_TRUE (p->setBusesLayout (mono));

    auto mismatched = p->getBusesLayout();
    mismatched.inputBuses.getReference (0) = Set::stereo();
    mismatched.outputBuses.getReference (0) = Set::mono();
    // checkBusesLayoutSupported only asks and changes nothing; stereo in with mono out is refused.
    EXPECT_FALSE (p->checkBusesLayoutSupported (mismatched));
}

TEST_P (Hosted, AudioThroughTheBundle)
{
    // Two instances fed the same main signal, one with a loud sidechain: the main outputs agree,
    // since the sidechain only feeds the analyser.
    auto withRta = load();
    auto without = load();

    // Only withRta gets its sidechain enabled, so its buffers have three channels (main 0 and 1,
    // sidechain 2) while without's have two.
    auto layout = withRta->getBusesLayout();
    layout.inputBuses.getReference (1) = Set::mono();
    ASSERT_TRUE (withRta->setBusesLayout (layout));

    // prepareToPlay comes after setBusesLayout so that the instance processes with the
    // three-channel layout.
    withRta->prepareToPlay (48000.0, 512);
    without->prepareToPlay (48000.0, 512);

    juce::MidiBuffer midi;
    double energyIn = 0.0, energyOut = 0.0;

    for (int k = 0; k < 40; ++k)
    {
        juce::AudioBuffer<float> a (3, 512), b (2, 512);
        fill (a, 0, 2, k * 512, 0.7f);
        // The sidechain is louder than the main signal and shifted by 7 samples, so it differs
        // from it in both level and phase.
        fill (a, 2, 1, k * 512 + 7, 0.9f);
        fill (b, 0, 2, k * 512, 0.7f);
        // Input energy is summed from channel 0 before processing, since processBlock overwrites b
        // in place.
        for (int i = 0; i < 512; ++i)
            energyIn += (double) b.getSample (0, i) * b.getSample (0, i);

        withRta->processBlock (a, midi);
        without->processBlock (b, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (b.getSample (ch, i)));
                // Exact equality: any trace of the sidechain in the main output, however small,
                // fails here, and the first mismatch ends the test.
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << k << ", channel " << ch << ", sample " << i;
            }
        for (int i = 0; i < 512; ++i)
            energyOut += (double) b.getSample (0, i) * b.getSample (0, i);
    }

    EXPECT_GT (energyOut, 0.0);
    // Over 40 blocks of 512 samples, equal energy would mean the signal came out as it went in.
    EXPECT_NE (energyOut, energyIn) << "the plug-in changed nothing";

    withRta->releaseResources();
    without->releaseResources();
}

TEST_P (Hosted, HostParameterChangesReachTheAudio)
{
    auto p = load();
    p->prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    // Processes three blocks and compares every sample exactly with a copy taken before
    // processing. An ASSERT inside the lambda only returns from the lambda, so the test goes on to
    // its next step after a mismatch.
    auto expectUnchanged = [&] (const char* what)
    {
        for (int k = 0; k < 3; ++k)
        {
            juce::AudioBuffer<float> x (2, 256);
            fill (x, 0, 2, k * 256, 0.7f);
            const auto in = x;
            p->processBlock (x, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (x.getSample (ch, i), in.getSample (ch, i)) << what << ", block " << k << ", sample " << i;
        }
    };

    // "Mix" at 0 gives the dry input exactly, ...
    parameter (*p, "Mix")->setValueNotifyingHost (0.0f);
    expectUnchanged ("mix 0");

    // ... and so does the host's bypass switch.
    parameter (*p, "Mix")->setValueNotifyingHost (1.0f);
    // Mix goes back to 1 first, so the second check shows that the bypass switch alone passes the
    // input through.
    p->getBypassParameter()->setValueNotifyingHost (1.0f);
    expectUnchanged ("bypassed");

    p->releaseResources();
}

TEST_P (Hosted, LongBlocksSoundAsShortOnes)
{
    // A host that renders in large blocks (an offline bounce, a script host's default of 8192)
    // hears what a live rig at 512 hears: feedback growing under speech, with the edition's
    // defaults, second by second within 1 dB.
    const auto material = qmtest::voiceOverGrowingTone (30.0);
    // The material is one mono channel; total counts its samples.
    const int total = (int) material.size();
    const int blockSizes[2] = { 8192, 512 };
    std::vector<float> out[2];
    for (int k = 0; k < 2; ++k)
    {
        auto p = load (48000.0, blockSizes[k]);
        p->prepareToPlay (48000.0, blockSizes[k]);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += blockSizes[k])
        {
            // The last block is whatever remains: a total of 10,000 samples at 8192 gives a block
            // of 8192 and then one of 1808.
            const int n = std::min (blockSizes[k], total - start);
            juce::AudioBuffer<float> b (2, n);
            for (int ch = 0; ch < 2; ++ch)
                b.copyFrom (ch, 0, material.data() + start, n);
            p->processBlock (b, midi);
            out[k].insert (out[k].end(), b.getReadPointer (0), b.getReadPointer (0) + n);
        }
        p->releaseResources();
    }
    // secondsApart returns an empty string when the two outputs agree, otherwise text that
    // EXPECT_EQ prints in the failure.
    EXPECT_EQ (qmtest::secondsApart (out[0], out[1], 2500.0, 1.0), "");
}
