// What the audio thread of the shipped bundles does with the editor closed: no heap call and no
// system call, and only the locks that JUCE takes. Calls are counted on the calling thread
// around the real IAudioProcessor::process call of each bundle (the whole VST 3 client, not
// only processBlock). The counting library (HeapCountShim.cpp) is preloaded by CTest; this
// program finds its switches with dlsym.
#include "plugin/hosttests/realtime/AudioThreadCounts.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using namespace Steinberg;
using qmhost::Channels;
using qmhost::Counts;
using qmhost::countCalls;
using qmhost::Edition;
using qmhost::Processing;
using qmhost::shim;

namespace
{

// For each block i, prepareBlock (i) uncounted and then processBlock(): `warmUp` blocks
// uncounted, then `blocks` whose processBlock calls are counted. Returns what the calling
// thread did inside the counted calls; each must be processed.
template <typename PrepareBlock, typename ProcessBlock>
Counts countBlocks (int warmUp, int blocks, PrepareBlock&& prepareBlock, ProcessBlock&& processBlock)
{
    Counts total;
    for (int i = 0; i < warmUp + blocks; ++i)
    {
        prepareBlock (i);
        if (i < warmUp)
        {
            processBlock();
            continue;
        }

        tresult result = kResultFalse;
        total += countCalls ([&] { result = processBlock(); });
        EXPECT_EQ (result, kResultTrue);
    }
    return total;
}

// Processes `blocks` blocks of `length` samples after `warmUp` uncounted ones and returns what
// the calling thread did inside the counted process calls. Every block, warm-up included, moves
// the parameters named in `automated`.
Counts countProcessCalls (Processing& p, int length, int warmUp, int blocks,
                          const std::vector<std::string>& automated = {})
{
    Channels in (p.mainChannels(), length), side (p.sidechainChannels(), length), out (p.outputChannels(), length);
    in.fillNoise (11);
    side.fillNoise (12);

    std::optional<qmhost::ParameterChanges> changes;
    return countBlocks (
        warmUp, blocks,
        [&] (int i)
        {
            changes.emplace();
            qmhost::automate (*changes, automated, i);
        },
        [&] { return p.process (in.get(), side.get(), out.get(), length, &*changes); });
}

// No heap call and no system call in `blocks` blocks of `length` samples (prepared for 512
// unless said otherwise), and no lock but the client's callback lock, taken once per slice of
// the prepared size.
void expectOnlyTheCallbackLock (const Counts& c, int length, int blocks, int prepared = 512)
{
    EXPECT_EQ (c.allocations, 0u);
    EXPECT_EQ (c.frees, 0u);
    EXPECT_EQ (c.systemCalls, 0u);
    const auto slices = (unsigned long) ((length + prepared - 1) / prepared);
    EXPECT_EQ (c.locks, slices * (unsigned long) blocks);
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

// Each kind of call that the counter watches, made once on the armed thread.
TEST (HeapCountShim, CountsEachKindOfCall)
{
    QM_REQUIRE_SHIM();

    int pair[2] = { -1, -1 };
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    char byte = 1;
    iovec part { &byte, 1 };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    std::mutex mutex;
    void* (*volatile allocate) (std::size_t) = &std::malloc;
    void (*volatile release) (void*) = &std::free;
    void* kept = nullptr;

    struct Case
    {
        const char* name;
        std::function<void()> call;
        Counts expected;
    };
    const Case cases[] = {
        { "malloc", [&] { kept = allocate (64); }, { 1, 0, 0, 0 } },
        { "free", [&] { release (kept); }, { 0, 1, 0, 0 } },
        { "lock", [&] { mutex.lock(); mutex.unlock(); }, { 0, 0, 1, 0 } },
        { "try lock", [&] { if (mutex.try_lock()) mutex.unlock(); }, { 0, 0, 1, 0 } },
        { "write", [&] { (void) ::write (pair[0], &byte, 1); }, { 0, 0, 0, 1 } },
        { "writev", [&] { (void) ::writev (pair[0], &part, 1); }, { 0, 0, 0, 1 } },
        { "send", [&] { (void) ::send (pair[0], &byte, 1, 0); }, { 0, 0, 0, 1 } },
        { "sendto", [&] { (void) ::sendto (pair[0], &byte, 1, 0, nullptr, 0); }, { 0, 0, 0, 1 } },
        { "sendmsg", [&] { (void) ::sendmsg (pair[0], &message, 0); }, { 0, 0, 0, 1 } },
        { "syscall", [&] { (void) ::syscall (SYS_getpid); }, { 0, 0, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        const auto counted = countCalls (c.call);
        EXPECT_EQ (counted.allocations, c.expected.allocations) << c.name;
        EXPECT_EQ (counted.frees, c.expected.frees) << c.name;
        EXPECT_EQ (counted.locks, c.expected.locks) << c.name;
        EXPECT_EQ (counted.systemCalls, c.expected.systemCalls) << c.name;
    }

    ::close (pair[0]);
    ::close (pair[1]);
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
    EXPECT_EQ (c.systemCalls, 0u);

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
        expectOnlyTheCallbackLock (countProcessCalls (p, length, 4, blocks), length, blocks);
    }
}

// A set-up that gives no maximum block size (0) prepares the client's usual 1024 samples: the
// callback lock, taken once per slice, shows the size that the client processes at a time.
TEST_P (AudioThreadHeap, SetupWithoutABlockSizeProcessesSlicesOfTheUsualSize)
{
    QM_REQUIRE_SHIM();
    Processing p (edition(), 0);

    for (const int length : { 512, 1024, 1025, 4099 })
    {
        SCOPED_TRACE (::testing::Message() << "blocks of " << length);
        constexpr int blocks = 16;
        expectOnlyTheCallbackLock (countProcessCalls (p, length, 4, blocks), length, blocks, 1024);
    }
}

// Host automation that moves every parameter in every block, with no editor open, in blocks of
// the prepared size and in blocks that the client processes in slices.
TEST_P (AudioThreadHeap, AutomationOfEveryParameterInEveryBlock)
{
    QM_REQUIRE_SHIM();
    const auto ids = qmhost::parameterIds (edition());
    Processing p (edition(), 512);

    for (const int length : { 512, 1536 })
    {
        SCOPED_TRACE (::testing::Message() << "blocks of " << length);
        constexpr int blocks = 64;
        const auto c = countProcessCalls (p, length, 8, blocks, ids);
        std::printf ("%s, blocks of %d, every parameter automated: %s\n", edition().key, length,
                     qmhost::perBlock (c, blocks).c_str());
        // The moved parameters' listeners (the parameter's own list and the parameter tree's,
        // each notified under a lock) are not called here.
        expectOnlyTheCallbackLock (c, length, blocks);
    }
}

// With the sidechain active, blocks whose sidechain is left out or has another channel count
// are processed with the sidechain heard as silence, without a heap call or a system call.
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
        const auto total = countBlocks (4, 16, [] (int) {}, [&] { return p.processBuses (inputs, numInputs, out.get(), 512); });
        EXPECT_EQ (total.allocations, 0u);
        EXPECT_EQ (total.frees, 0u);
        EXPECT_EQ (total.systemCalls, 0u);
    }
}
