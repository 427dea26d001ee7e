#pragma once

#include <cstdint>

// Counts heap allocations and mutex acquisitions made by the calling thread while armed. The
// program that links RealtimeProbe.cpp replaces the C allocator entry points (which operator
// new also uses) and pthread_mutex_lock/trylock with counting versions.
namespace rtprobe
{

struct Counts
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
    std::int64_t locks = 0;
};

class Scope
{
public:
    Scope() noexcept;
    ~Scope();
    Counts counts() const noexcept;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};

} // namespace rtprobe
