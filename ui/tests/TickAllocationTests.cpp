// The analyser's tick runs 30 times a second on the message thread and must not allocate,
// except when the band count changes. This program's operator new counts what the calling
// thread allocates while a counter is armed; otherwise it is plain malloc/free.

#include <gtest/gtest.h>

#include "ui/tests/PaneSupport.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}

struct AllocationCount
{
    AllocationCount() { allocations = 0; counting = true; }
    ~AllocationCount() { counting = false; }
    long stop() { counting = false; return allocations; }
};
} // namespace

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

using SpectrumTickAllocation = qmtest::PaneFixture;

TEST_F (SpectrumTickAllocation, TicksAllocateOnlyWhenTheBandCountChanges)
{
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    qmtest::setParameter (*proc, "bands", 8.0f);
    makePane();
    pane->setVisible (true);
    proc->rtaActive.store (true);
    qmtest::push (proc->inputFifo, qmtest::noise (4096, 0.5f));
    qmtest::push (proc->rtaFifo, qmtest::noise (4096, 0.5f, 2));
    pane->timerCallback();

    // Growing to 128 bands rebuilds the vectors: the counter sees it.
    qmtest::setParameter (*proc, "bands", 128.0f);
    {
        AllocationCount count;
        pane->timerCallback();
        EXPECT_GT (count.stop(), 0);
    }
    ASSERT_EQ (PaneAccess::bandCount (*pane), 128);

    // Steady ticks at the finest resolution, all three buffers analysed: nothing.
    {
        AllocationCount count;
        for (int i = 0; i < 30; ++i)
            pane->timerCallback();
        EXPECT_EQ (count.stop(), 0);
    }
}
