// The active notches applied per sample as one cascade (with vectors, and plain) give bit for bit
// what each notch gives running over the whole block on its own, slot after slot.
#include "engine/NotchCascade.h"
#include "engine/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace qmtest;
using rvdsp::Biquad;
using rvdsp::FeedbackGuard;

struct CascadeCase
{
    const char* name;
    unsigned activeSlots;  // bit k: slot k is active
};
QM_PRINTABLE_CASE (CascadeCase)

// A guard with the given slots active. Every filter has its own design and a running state;
// channel 1's designs differ a little from channel 0's, so that a filter applied to the wrong
// channel shows.
FeedbackGuard guardWith (unsigned activeSlots, std::mt19937& rng)
{
    std::uniform_real_distribution<float> state (-0.2f, 0.2f);
    FeedbackGuard g;
    for (int k = 0; k < FeedbackGuard::numSlots; ++k)
    {
        g.slot[k].active = (activeSlots >> k & 1u) != 0;
        for (int c = 0; c < 2; ++c)
        {
            Biquad& f = g.notch[c][k];
            f.setPeaking (700.0f + 450.0f * k + 13.0f * c, 30.0f, -3.0f - 3.5f * k, kRate);
            f.z1 = state (rng);
            f.z2 = state (rng);
        }
    }
    return g;
}

// What the notches do, by definition: each active slot over the whole block, in slot order.
void slotBySlot (FeedbackGuard& g, std::vector<float>* channels, int numChannels)
{
    for (int k = 0; k < FeedbackGuard::numSlots; ++k)
        if (g.slot[k].active)
            for (int c = 0; c < numChannels; ++c)
                for (auto& x : channels[c])
                    x = g.notch[c][k].process (x);
}

bool sameStates (const FeedbackGuard& a, const FeedbackGuard& b)
{
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < FeedbackGuard::numSlots; ++k)
            if (std::memcmp (&a.notch[c][k], &b.notch[c][k], sizeof (Biquad)) != 0)
                return false;
    return true;
}

class NotchCascade : public ::testing::TestWithParam<CascadeCase> {};

} // namespace

TEST_P (NotchCascade, SameBitsAsEachNotchOverTheWholeBlock)
{
    using Run = void (*) (FeedbackGuard&, float*, float*, int) noexcept;
    const Run versions[] = { rvdsp::runNotchCascade, rvdsp::runNotchCascadePlain };
    std::mt19937 rng (GetParam().activeSlots + 1u);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (int numChannels : { 1, 2 })
        // Around the cascade's start-up and run-out lengths, and host sizes; each followed by
        // blocks of other sizes, so that the states carry over between blocks.
        for (int blockSize : { 1, 2, 3, 7, 8, 9, 64, 256, 1024 })
            for (int v = 0; v < 2; ++v)
            {
                SCOPED_TRACE (testing::Message() << (v == 0 ? "vectors" : "plain") << ", channels " << numChannels
                                                 << ", block " << blockSize);
                FeedbackGuard expected = guardWith (GetParam().activeSlots, rng);
                FeedbackGuard got = expected;
                for (int n : { blockSize, 5, blockSize, 1 })
                {
                    std::vector<float> want[2], have[2];
                    for (int c = 0; c < 2; ++c)
                    {
                        want[c].resize ((size_t) n);
                        for (auto& x : want[c])
                            x = sample (rng);
                        have[c] = want[c];
                    }
                    const std::vector<float> untouched = have[1];
                    slotBySlot (expected, want, numChannels);
                    versions[v] (got, have[0].data(), numChannels == 2 ? have[1].data() : nullptr, n);

                    ASSERT_TRUE (sameBits (have[0], want[0])) << "channel 0, block of " << n;
                    ASSERT_TRUE (sameBits (have[1], numChannels == 2 ? want[1] : untouched)) << "channel 1, block of " << n;
                    // Filter states: the active ones moved exactly as the definition's, and
                    // without channel 1 its filters were left alone.
                    ASSERT_TRUE (sameStates (got, expected)) << "after a block of " << n;
                }
            }
}

INSTANTIATE_TEST_SUITE_P (
    ActiveSlots, NotchCascade,
    ::testing::Values (CascadeCase { "none", 0x00u }, CascadeCase { "first", 0x01u }, CascadeCase { "last", 0x80u },
                       CascadeCase { "two_apart", 0x24u }, CascadeCase { "three_apart", 0x52u },
                       CascadeCase { "four", 0x0Fu }, CascadeCase { "seven", 0xFEu }, CascadeCase { "all_eight", 0xFFu }),
    [] (const auto& info) { return std::string (info.param.name); });
