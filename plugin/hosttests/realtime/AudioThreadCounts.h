#pragma once

// What a thread did inside the bundles' real IAudioProcessor::process calls, as counted by the
// preloaded library (HeapCountShim.cpp), and host automation that moves every parameter in every
// block.

#include "plugin/hosttests/support/Vst3Processing.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qmhost
{

struct Counts
{
    unsigned long allocations = 0, frees = 0, locks = 0, systemCalls = 0;

    Counts& operator+= (const Counts& c)
    {
        allocations += c.allocations;
        frees += c.frees;
        locks += c.locks;
        systemCalls += c.systemCalls;
        return *this;
    }
};

// The preloaded library's switches, found with dlsym.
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

inline const Shim& shim()
{
    static const Shim s;
    return s;
}

#define QM_REQUIRE_SHIM() \
    ASSERT_TRUE (qmhost::shim().loaded()) << "run with LD_PRELOAD naming libqm_heap_count_shim.so (CTest does)"

// What the calling thread does inside f.
template <typename F>
Counts countCalls (F&& f)
{
    Counts c;
    shim().arm (1);
    f();
    shim().arm (0);
    shim().read (&c);
    return c;
}

// Host automation for block b: a point for every parameter, at a value that differs from the
// previous block's (normalised 0.2 and 0.8 by turns, so that switches and choices flip too).
inline void automate (ParameterChanges& changes, const std::vector<std::string>& ids, int block)
{
    for (size_t k = 0; k < ids.size(); ++k)
        changes.add (ids[k], 0, (block + (int) k) % 2 == 0 ? 0.2 : 0.8);
}

// The counts per block, for test records and messages.
inline std::string perBlock (const Counts& c, int blocks)
{
    const auto each = [blocks] (unsigned long n, const char* what)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.2f %s", (double) n / blocks, what);
        return std::string (text);
    };
    return each (c.allocations, "allocations, ") + each (c.frees, "frees, ") + each (c.locks, "locks, ")
           + each (c.systemCalls, "system calls per block");
}

} // namespace qmhost
