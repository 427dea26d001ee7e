// The audio thread of the shipped bundles allocates nothing and frees nothing: heap calls are
// counted on the calling thread around the real IAudioProcessor::process call of each bundle
// (the whole VST 3 client, not only processBlock). The counting library (HeapCountShim.cpp)
// is preloaded by CTest; this program finds its switches with dlsym.
#include "plugin/hosttests/support/Vst3Processing.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace Steinberg;
using qmhost::Channels;
using qmhost::Edition;
using qmhost::Processing;

namespace
{

struct Counts
{
    unsigned long allocations = 0, frees = 0, locks = 0;
};

struct Shim
{
    void (*arm) (int) = nullptr;
    void (*read) (Counts*) = nullptr;

    Shim()
    {
        arm = reinterpret_cast<void (*) (int)> (dlsym (RTLD_DEFAULT, "qm_heap_count_arm"));
        read = reinterpret_cast<void (*) (Counts*)> (dlsym (RTLD_DEFAULT, "qm_heap_count_read"));
    }

    bool loaded() const { return arm != nullptr && read != nullptr; }
};

const Shim& shim()
{
    static const Shim s;
    return s;
}

#define QM_REQUIRE_SHIM() \
    ASSERT_TRUE (shim().loaded()) << "run with LD_PRELOAD naming libqm_heap_count_shim.so (CTest does)"

// Calls processOnce `warmUp` times uncounted, then `blocks` times counted, and returns what
// the calling thread did inside the counted calls.
template <typename ProcessOnce>
Counts countCalls (int warmUp, int blocks, ProcessOnce&& processOnce)
{
    for (int i = 0; i < warmUp; ++i)
        processOnce();

    Counts total;
    for (int i = 0; i < blocks; ++i)
    {
        Counts c;
        shim().arm (1);
        const auto result = processOnce();
        shim().arm (0);
        shim().read (&c);
        EXPECT_EQ (result, kResultTrue);
        total.allocations += c.allocations;
        total.frees += c.frees;
        total.locks += c.locks;
    }
    return total;
}

// Processes `blocks` blocks of `length` samples after `warmUp` uncounted ones.
Counts countProcessCalls (Processing& p, int length, int warmUp, int blocks)
{
    Channels in (p.mainChannels(), length), side (p.sidechainChannels(), length), out (p.outputChannels(), length);
    in.fillNoise (11);
    side.fillNoise (12);
    return countCalls (warmUp, blocks, [&] { return p.process (in.get(), side.get(), out.get(), length); });
}

std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

class AudioThreadHeap : public ::testing::TestWithParam<const Edition*>
{
protected:
    const Edition& edition() const { return *GetParam(); }
};

} // namespace

// The counter itself: it sees this thread's heap calls while armed, and no other thread's.
TEST (HeapCountShim, CountsOnlyTheArmedThread)
{
    QM_REQUIRE_SHIM();

    void* (*volatile allocate) (std::size_t) = &std::malloc;
    void (*volatile release) (void*) = &std::free;

    // The other thread allocates and frees while this one is armed; only this thread's own
    // pair may show.
    std::atomic<int> stage { 0 };
    std::thread other ([&]
    {
        while (stage.load() != 1) {}
        release (allocate (64));
        stage.store (2);
    });

    Counts c;
    shim().arm (1);
    stage.store (1);
    while (stage.load() != 2) {}
    release (allocate (64));
    shim().arm (0);
    shim().read (&c);
    other.join();
    EXPECT_EQ (c.allocations, 1u);
    EXPECT_EQ (c.frees, 1u);

    shim().arm (1);
    release (allocate (64));
    shim().arm (0);
    shim().read (&c);
    EXPECT_EQ (c.allocations, 1u);
    EXPECT_EQ (c.frees, 1u);
}

INSTANTIATE_TEST_SUITE_P (Editions, AudioThreadHeap, ::testing::ValuesIn (qmhost::editions()), nameOf);

TEST_P (AudioThreadHeap, SteadyStateProcessNeitherAllocatesNorFrees)
{
    QM_REQUIRE_SHIM();
    constexpr int blocks = 64;
    Processing p (edition(), 512);
    const auto c = countProcessCalls (p, 512, 8, blocks);

    EXPECT_EQ (c.allocations, 0u);
    EXPECT_EQ (c.frees, 0u);

    // The client holds the processor's callback lock (a juce::CriticalSection) around each
    // processBlock: one uncontended lock per block, and nothing more.
    RecordProperty ("locksPerBlock", std::to_string ((double) c.locks / blocks));
    EXPECT_EQ (c.locks, (unsigned long) blocks);
}

TEST_P (AudioThreadHeap, LongBlocksProcessedInSlicesNeitherAllocateNorFree)
{
    QM_REQUIRE_SHIM();
    Processing p (edition(), 512);

    for (const int length : { 1536, 4099 })
    {
        SCOPED_TRACE (::testing::Message() << "blocks of " << length);
        constexpr int blocks = 16;
        const auto c = countProcessCalls (p, length, 4, blocks);
        EXPECT_EQ (c.allocations, 0u);
        EXPECT_EQ (c.frees, 0u);

        // One callback lock per slice of the prepared size.
        const auto slices = (unsigned long) ((length + 511) / 512);
        EXPECT_EQ (c.locks, slices * blocks);
    }
}

// With the sidechain active, blocks whose sidechain is left out or has another channel count
// are processed with the sidechain heard as silence, without a heap call.
TEST_P (AudioThreadHeap, SidechainThatDoesNotMatchNeitherAllocatesNorFrees)
{
    QM_REQUIRE_SHIM();
    Processing p (edition(), 512);
    Channels in (p.mainChannels(), 512), side (2, 512), out (p.outputChannels(), 512);
    in.fillNoise (13);
    side.fillNoise (14);
    Vst::AudioBusBuffers inputs[2] {};
    inputs[0].numChannels = p.mainChannels();
    inputs[0].channelBuffers32 = in.get();
    inputs[1].numChannels = 2;
    inputs[1].channelBuffers32 = side.get();

    for (const int numInputs : { 1, 2 })
    {
        SCOPED_TRACE (::testing::Message() << numInputs << " input buses");
        const auto c = countCalls (4, 16, [&] { return p.processBuses (inputs, numInputs, out.get(), 512); });
        EXPECT_EQ (c.allocations, 0u);
        EXPECT_EQ (c.frees, 0u);
    }
}
