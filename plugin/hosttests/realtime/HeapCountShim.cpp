// Preloaded into a host test (LD_PRELOAD) in front of the C library: counts the heap calls,
// mutex locks and system calls that one thread makes while it has armed the count. The system
// calls counted are those that hand data or a wake-up to another thread or process: write,
// writev, send, sendto, sendmsg, and the raw syscall entry, through which the C++ library makes
// its futex calls. The bundles are loaded with dlopen, so their calls (and operator new, which
// reaches malloc) land here. Calls that the C library makes to itself do not: a contended
// lock's futex wait inside pthread_mutex_lock shows as the lock.
//
// The test finds qm_heap_count_arm and qm_heap_count_read with dlsym; nothing else of this
// library is meant to be called.
#include "plugin/tests/support/LibcAllocator.h"

#include <dlfcn.h>
#include <pthread.h>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>

namespace
{

// Initial-exec thread-locals of trivial type: reading them from inside malloc allocates
// nothing (a preloaded library gets static TLS).
__thread bool armed __attribute__ ((tls_model ("initial-exec"))) = false;
__thread unsigned long allocations __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread unsigned long frees __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread unsigned long locks __attribute__ ((tls_model ("initial-exec"))) = 0;
__thread unsigned long systemCalls __attribute__ ((tls_model ("initial-exec"))) = 0;

using MutexFn = int (*) (pthread_mutex_t*);
using WriteFn = ssize_t (*) (int, const void*, size_t);
using WritevFn = ssize_t (*) (int, const iovec*, int);
using SendFn = ssize_t (*) (int, const void*, size_t, int);
using SendtoFn = ssize_t (*) (int, const void*, size_t, int, const sockaddr*, socklen_t);
using SendmsgFn = ssize_t (*) (int, const msghdr*, int);
using SyscallFn = long (*) (long, ...);

MutexFn realLock = nullptr, realTryLock = nullptr;
WriteFn realWrite = nullptr;
WritevFn realWritev = nullptr;
SendFn realSend = nullptr;
SendtoFn realSendto = nullptr;
SendmsgFn realSendmsg = nullptr;
SyscallFn realSyscall = nullptr;

template <typename Fn>
void resolve (Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

// Resolved before main, while no test has armed anything.
__attribute__ ((constructor)) void resolveRealFunctions()
{
    resolve (realLock, "pthread_mutex_lock");
    resolve (realTryLock, "pthread_mutex_trylock");
    resolve (realWrite, "write");
    resolve (realWritev, "writev");
    resolve (realSend, "send");
    resolve (realSendto, "sendto");
    resolve (realSendmsg, "sendmsg");
    resolve (realSyscall, "syscall");
}

inline void noteAllocation() noexcept { if (armed) ++allocations; }
inline void noteLock() noexcept { if (armed) ++locks; }
inline void noteSystemCall() noexcept { if (armed) ++systemCalls; }

} // namespace

extern "C"
{

struct QmHeapCounts
{
    unsigned long allocations, frees, locks, systemCalls;
};

// Arming resets the counts of the calling thread.
__attribute__ ((visibility ("default"))) void qm_heap_count_arm (int on)
{
    if (on != 0)
        allocations = frees = locks = systemCalls = 0;
    armed = on != 0;
}

__attribute__ ((visibility ("default"))) void qm_heap_count_read (QmHeapCounts* out)
{
    out->allocations = allocations;
    out->frees = frees;
    out->locks = locks;
    out->systemCalls = systemCalls;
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
    noteLock();
    return realLock (m);
}

__attribute__ ((visibility ("default"))) int pthread_mutex_trylock (pthread_mutex_t* m)
{
    noteLock();
    return realTryLock (m);
}

__attribute__ ((visibility ("default"))) ssize_t write (int fd, const void* data, size_t n)
{
    noteSystemCall();
    return realWrite (fd, data, n);
}

__attribute__ ((visibility ("default"))) ssize_t writev (int fd, const iovec* parts, int count)
{
    noteSystemCall();
    return realWritev (fd, parts, count);
}

__attribute__ ((visibility ("default"))) ssize_t send (int fd, const void* data, size_t n, int flags)
{
    noteSystemCall();
    return realSend (fd, data, n, flags);
}

__attribute__ ((visibility ("default"))) ssize_t sendto (int fd, const void* data, size_t n, int flags,
                                                         const sockaddr* to, socklen_t toLength)
{
    noteSystemCall();
    return realSendto (fd, data, n, flags, to, toLength);
}

__attribute__ ((visibility ("default"))) ssize_t sendmsg (int fd, const msghdr* message, int flags)
{
    noteSystemCall();
    return realSendmsg (fd, message, flags);
}

// The raw entry takes up to six word-sized arguments; the number alone says how many a call
// uses, so all six are passed on.
__attribute__ ((visibility ("default"))) long syscall (long number, ...)
{
    noteSystemCall();
    va_list args;
    va_start (args, number);
    long a[6];
    for (auto& arg : a)
        arg = va_arg (args, long);
    va_end (args);
    return realSyscall (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

} // extern "C"
