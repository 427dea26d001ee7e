/*
 * Counts, for each thread, the heap and mutex calls it makes while an rtprobe::Scope is alive. The
 * malloc family is replaced by definitions that note the call in thread-local counters and forward
 * to glibc's __libc_ entry points. The two pthread mutex functions note the call and forward to
 * the next definition found through dlsym. Notes are taken only while the calling thread's armed
 * flag is set: Scope's constructor zeroes the counters and sets it, its destructor clears it, and
 * counts() returns the thread's totals.
 */
#include "plugin/tests/realtime/RealtimeProbe.h"
#include "plugin/tests/support/LibcAllocator.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>


namespace
{

// Plain thread-locals of trivial type: reachable from inside malloc without allocating.
thread_local bool armed = false;
thread_local rtprobe::Counts counted;

void noteAllocation() noexcept { if (armed) ++counted.allocations; }
// A free of null is not counted, so frees counts only real releases.
void noteFree (void* p) noexcept { if (armed && p != nullptr) ++counted.frees; }
void noteLock() noexcept { if (armed) ++counted.locks; }

using MutexFn = int (*) (pthread_mutex_t*);

// Resolved on first use without a guarded static (whose guard could itself take a lock).
std::atomic<MutexFn> realLock { nullptr };
std::atomic<MutexFn> realTryLock { nullptr };

MutexFn resolve (std::atomic<MutexFn>& slot, const char* name) noexcept
{
    auto fn = slot.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        // RTLD_NEXT yields the next definition after this one in symbol lookup order, so the call
        // reaches the real mutex function rather than this wrapper.
        fn = reinterpret_cast<MutexFn> (dlsym (RTLD_NEXT, name));
        slot.store (fn, std::memory_order_release);
    }
    return fn;
}

} // namespace

extern "C"
{

void* malloc (std::size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}

void* calloc (std::size_t count, std::size_t n)
{
    noteAllocation();
    return __libc_calloc (count, n);
}

void* realloc (void* p, std::size_t n)
{
    noteAllocation();
    return __libc_realloc (p, n);
}

void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (std::size_t alignment, std::size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t n)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    return resolve (realLock, "pthread_mutex_lock") (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    noteLock();
    return resolve (realTryLock, "pthread_mutex_trylock") (m);
}

} // extern "C"

namespace rtprobe
{

Scope::Scope() noexcept
{
    // armed is one flag, not a depth count: destroying a Scope disarms the thread even while
    // another Scope on it is still alive.
    counted = {};
    armed = true;
}

Scope::~Scope()
{
    armed = false;
}

Counts Scope::counts() const noexcept
{
    return counted;
}

} // namespace rtprobe
