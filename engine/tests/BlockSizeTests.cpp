// The sound does not depend on the block size: a block longer than one piece (1024 samples) is
// processed exactly as consecutive blocks of one piece each (the last one shorter), so that
// offline renders in large blocks sound as the live rig does.
#include "engine/tests/Signals.h"
#include "engine/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace qmtest;

constexpr int kPiece = rvdsp::FeedbackGuard::frameLength;

Parameters editionDefaults (Edition mode) { return mode == Edition::monitor ? monitorDefaults() : fohDefaults(); }

// Every stage at work: in FOH also the collapse catch, the saturation band and the level stage
// first; a low "Max Squash" so that the squash governor acts.
Parameters busy (Edition mode)
{
    Parameters p = editionDefaults (mode);
    p.maxSquash = 6.0f;
    if (mode == Edition::foh)
    {
        p.collapse = 0.7f;
        p.style = 0.6f;
        p.peakFirst = false;
    }
    return p;
}

// Feeds `material` (the same on every channel) to an engine in blocks of `blockSize`; each block
// is handed over either whole or as consecutive calls of at most one piece, each after the
// record. `check` sees the processed block.
struct Feed
{
    Engine engine;
    Parameters record;
    int numChannels;
    bool inPieces;

    Feed (Edition mode, const Parameters& p, int channels, bool pieces)
        : engine (mode), record (p), numChannels (channels), inPieces (pieces)
    {
        prepareWith (engine, record);
    }

    std::vector<std::vector<float>> block (const std::vector<float>& material, int start, int length)
    {
        std::vector<std::vector<float>> buf (static_cast<size_t> (numChannels),
                                             std::vector<float> (material.begin() + start, material.begin() + start + length));
        const int piece = inPieces ? kPiece : length;
        for (int from = 0; from < length; from += piece)
        {
            std::vector<float*> ptrs;
            for (auto& ch : buf)
                ptrs.push_back (ch.data() + from);
            engine.setParameters (record);
            engine.process (ptrs.data(), numChannels, std::min (piece, length - from));
        }
        return buf;
    }
};

// Bit for bit, channel by channel.
bool sameBits (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (! qmtest::sameBits (a[c], b[c]))
            return false;
    return true;
}

struct LongBlockCase
{
    const char* name;
    Edition mode;
    int channels;
};
QM_PRINTABLE_CASE (LongBlockCase)

class LongBlock : public ::testing::TestWithParam<LongBlockCase> {};

} // namespace

TEST_P (LongBlock, EqualsConsecutiveOnePieceBlocksBitForBit)
{
    const auto& c = GetParam();
    // 18 dB louder, so that the gain stages cut deep enough for the squash governor to act.
    auto material = voiceOverGrowingTone (8.0);
    for (auto& x : material)
        x *= 8.0f;
    for (int blockSize : { kPiece + 1, 2 * kPiece, 3 * kPiece - 1, 8192, 44100 })
    {
        SCOPED_TRACE (testing::Message() << "block " << blockSize);
        Feed whole (c.mode, busy (c.mode), c.channels, false);
        Feed pieces (c.mode, busy (c.mode), c.channels, true);
        for (int start = 0; start + blockSize <= static_cast<int> (material.size()); start += blockSize)
        {
            ASSERT_TRUE (sameBits (whole.block (material, start, blockSize), pieces.block (material, start, blockSize)))
                << "block at " << start;
            ASSERT_EQ (meters (whole.engine), meters (pieces.engine)) << "block at " << start;
            ASSERT_EQ (stateDigest (whole.engine), stateDigest (pieces.engine)) << "block at " << start;
        }
        // The run moved what updates once per piece: notches, the squash governor.
        EXPECT_GT (A::guard (whole.engine).stampCounter, 0);
        EXPECT_GT (A::squashReliefDb (whole.engine), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Editions, LongBlock,
                          ::testing::Values (LongBlockCase { "foh_mono", Edition::foh, 1 }, LongBlockCase { "foh_stereo", Edition::foh, 2 },
                                             LongBlockCase { "foh_three", Edition::foh, 3 }, LongBlockCase { "monitor_mono", Edition::monitor, 1 },
                                             LongBlockCase { "monitor_stereo", Edition::monitor, 2 }, LongBlockCase { "monitor_three", Edition::monitor, 3 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Feedback growing under speech, rendered in 8192-sample blocks (a common offline size) and in
// 512-sample blocks (a live rig): second by second the output, and the tone in it, stay within
// 1 dB of each other with each edition's defaults.
TEST (GrowingTone, SameLevelsSecondBySecondAtEightThousandAndFiveHundredTwelve)
{
    constexpr double seconds = 30.0;
    const auto material = voiceOverGrowingTone (seconds);
    for (Edition mode : { Edition::foh, Edition::monitor })
    {
        SCOPED_TRACE (mode == Edition::foh ? "FOH" : "Monitor");
        std::vector<float> out[2];
        const int blockSizes[2] = { 8192, 512 };
        for (int k = 0; k < 2; ++k)
        {
            Feed feed (mode, editionDefaults (mode), 2, false);
            for (int start = 0; start < static_cast<int> (material.size()); start += blockSizes[k])
            {
                const int n = std::min (blockSizes[k], static_cast<int> (material.size()) - start);
                const auto b = feed.block (material, start, n);
                out[k].insert (out[k].end(), b[0].begin(), b[0].end());
            }
        }
        EXPECT_EQ (secondsApart (out[0], out[1], 2500.0, 1.0), "");
    }
}
