// The audio callback allocates no memory and takes no lock once prepared, the engine included.
// The probe counts what the calling thread does through the C allocator (operator new uses it)
// and through pthread mutexes.
#include "plugin/tests/realtime/RealtimeProbe.h"
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{

using Set = juce::AudioChannelSet;

struct Setting { const char* id; float value; };

// Settings that walk the callback through all its roads: trim ramps, bypass, mix, null test,
// the feedback guard on and off, both stage orders.
const std::vector<std::vector<Setting>> roads {
    {},
    { { "inTrim", 6.0f } },
    { { "inTrim", -12.0f }, { "mix", 0.5f } },
    { { "null", 1.0f } },
    { { "null", 0.0f }, { "mix", 1.0f }, { "bypass", 1.0f } },
    { { "bypass", 0.0f }, { "fbSup", 0.0f }, { "grab", 1.0f }, { "ride", 1.0f } },
    { { "fbSup", 1.0f }, { "expDepth", 24.0f }, { "hfCorner", 20000.0f }, { "lfCorner", 250.0f } },
    { { "order", 1.0f }, { "style", 1.0f }, { "collapse", 1.0f } },
};

void apply (RuvaneProcessor& p, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        if (p.apvts.getParameter (s.id) != nullptr)  // the Monitor edition lacks a few
            qmtest::setParam (p, s.id, s.value);
}

// A loud steady tone (what the feedback guard looks for) over speech-like noise.
void fillTonal (juce::AudioBuffer<float>& b, std::int64_t start)
{
    qmtest::fillSignal (b, (int) start, 0, b.getNumChannels(), 0.2f, (unsigned) start);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.getWritePointer (ch)[i] += 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * (double) (start + i) / 48000.0);
}

rtprobe::Counts runSteadyState (const Set& main, const Set& rta, int preparedSize, const std::vector<int>& blockSizes)
{
    auto p = qmtest::makeProcessor (main, rta, 48000.0, preparedSize);
    const int channels = qmtest::blockChannels (*p);
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> buffers;
    for (int n : blockSizes)
        buffers.push_back (std::make_unique<juce::AudioBuffer<float>> (channels, n));
    juce::MidiBuffer midi;

    rtprobe::Counts total;
    std::int64_t position = 0;

    for (int round = 0; round < 3; ++round)
    {
        for (const auto& settings : roads)
        {
            apply (*p, settings);  // parameter changes come from other threads; not counted

            for (auto& buffer : buffers)
            {
                fillTonal (*buffer, position);
                position += buffer->getNumSamples();

                rtprobe::Scope scope;
                p->processBlock (*buffer, midi);
                const auto c = scope.counts();
                total.allocations += c.allocations;
                total.frees += c.frees;
                total.locks += c.locks;
            }
        }
    }
    return total;
}

} // namespace

TEST (Realtime, ProbeSeesAllocationsAndLocks)
{
    std::mutex m;
    juce::CriticalSection cs;
    rtprobe::Scope scope;
    {
        auto v = std::make_unique<std::vector<int>> (1000);
        v->push_back (1);
        juce::HeapBlock<float> block (4096);
        std::lock_guard<std::mutex> lock (m);
        const juce::ScopedLock juceLock (cs);
    }
    EXPECT_GE (scope.counts().allocations, 3);
    EXPECT_GE (scope.counts().frees, 3);
    EXPECT_GE (scope.counts().locks, 2);
}

TEST (Realtime, ProbeCountsOnlyTheArmedThread)
{
    rtprobe::Scope scope;
    std::thread other ([]
    {
        for (int i = 0; i < 1000; ++i)
            auto v = std::make_unique<std::vector<int>> (16);
    });
    other.join();
    // Starting the thread costs the armed thread a few allocations; the other thread's 2000 are
    // not counted here.
    EXPECT_LT (scope.counts().allocations, 50);
}

TEST (Realtime, SteadyStateAllocatesNothingAndTakesNoLock)
{
    struct Case { const char* what; Set main, rta; int prepared; std::vector<int> sizes; };
    const Case cases[] {
        { "stereo, 512",                 Set::stereo(), Set::disabled(), 512,  { 512, 512, 511, 64, 1 } },
        { "stereo with stereo RTA, 256", Set::stereo(), Set::stereo(),   256,  { 256, 100, 256 } },
        { "mono with mono RTA, 1024",    Set::mono(),   Set::mono(),     1024, { 1024, 1000, 33 } },
    };

    for (const auto& c : cases)
    {
        const auto counts = runSteadyState (c.main, c.rta, c.prepared, c.sizes);
        EXPECT_EQ (counts.allocations, 0) << c.what;
        EXPECT_EQ (counts.frees, 0) << c.what;
        EXPECT_EQ (counts.locks, 0) << c.what;
    }
}

TEST (Realtime, OnlyABlockBeyondThePreparedSizeAllocates)
{
    auto p = qmtest::makeProcessor (Set::stereo(), Set::disabled(), 48000.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> longer (2, 2048);
    fillTonal (longer, 0);

    {
        rtprobe::Scope scope;
        p->processBlock (longer, midi);
        EXPECT_GE (scope.counts().allocations, 1) << "the dry buffer grows on the audio thread";
        EXPECT_EQ (scope.counts().locks, 0);
    }
    {
        fillTonal (longer, 2048);
        rtprobe::Scope scope;
        p->processBlock (longer, midi);
        EXPECT_EQ (scope.counts().allocations, 0) << "grown once, it stays";
    }
}
