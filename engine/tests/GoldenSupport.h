#pragma once
// The parts that the golden-output tests of the engine and of the processor share: a small
// pseudo-random generator of our own (so that runs do not depend on the library's
// distributions) and an FNV-1a hash over the bytes of every output sample.

#include <cstddef>
#include <cstdint>

namespace golden
{

struct Lcg
{
    std::uint64_t s;
    std::uint32_t next() { s = s * 6364136223846793005ull + 1442695040888963407ull; return (std::uint32_t) (s >> 33); }
    float unit() { return (float) (next() >> 8) / 16777216.0f; }                    // [0, 1)
    float range (float lo, float hi) { return lo + (hi - lo) * unit(); }
    int pick (int n) { return (int) (next() % (std::uint32_t) n); }
};

struct Fnv
{
    std::uint64_t h = 1469598103934665603ull;
    void add (const void* data, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*> (data);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    void add (float v) { add (&v, sizeof v); }
    void add (std::int32_t v) { add (&v, sizeof v); }
};

} // namespace golden
