// Preloaded into a host test (LD_PRELOAD) in front of the C library: counts heap calls and
// mutex locks made by one thread while that thread has armed the count. The bundles are
// loaded with dlopen, so their calls (and operator new, which reaches malloc) land here.
//
// The test finds qm_heap_count_arm and qm_heap_count_read with dlsym; nothing else of this
// library is meant to be called.
#include "plugin/tests/support/LibcAllocator.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>

namespace
{

// Initial-exec thread-locals of trivial type: reading them from inside malloc allocates
// nothing (a preloaded library gets static TLS).
__thread bool armed __attribute__ ((tls_model ("initial-exec"))) = false;
__thread unsigned long allocations __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread unsigned long frees __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread unsigned long locks __attribute__ ((tls_model ("initial-exec"))) = 0;

using MutexFn = int (*) (pthread_mutex_t*);
MutexFn realLock = nullptr;

// Resolved before main, while no test has armed anything.
__attribute__ ((constructor)) void resolveRealLock()
{
    realLock = reinterpret_cast<MutexFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
}

inline void noteAllocation() noexcept { if (armed) ++allocations; }

} // namespace

extern "C"
{

struct QmHeapCounts
{
    unsigned long allocations, frees, locks;
};

// Arming resets the counts of the calling thread.
__attribute__ ((visibility ("default"))) void qm_heap_count_arm (int on)
{
    if (on != 0)
        allocations = frees = locks = 0;
    armed = on != 0;
}

__attribute__ ((visibility ("default"))) void qm_heap_count_read (QmHeapCounts* out)
{
    out->allocations = allocations;
    out->frees = frees;
    out->locks = locks;
}

__attribute__ ((visibility ("default"))) void* malloc (std::size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}

__attribute__ ((visibility ("default"))) void* calloc (std::size_t count, std::size_t n)
{
    noteAllocation();
    return __libc_calloc (count, n);
}

__attribute__ ((visibility ("default"))) void* realloc (void* p, std::size_t n)
{
    noteAllocation();
    return __libc_realloc (p, n);
}

__attribute__ ((visibility ("default"))) void free (void* p)
{
    if (armed && p != nullptr)
        ++frees;
    __libc_free (p);
}

__attribute__ ((visibility ("default"))) void* memalign (std::size_t alignment, std::size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

__attribute__ ((visibility ("default"))) void* aligned_alloc (std::size_t alignment, std::size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

__attribute__ ((visibility ("default"))) int posix_memalign (void** out, std::size_t alignment, std::size_t n)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

__attribute__ ((visibility ("default"))) int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (armed)
        ++locks;
    return realLock (m);
}

} // extern "C"
