// The analyser's band layout and its analysis of the processor's analysis buffers, fed with
// real signals.

#include <gtest/gtest.h>

#include "plugin/Edition.h"
#include "ui/tests/PaneSupport.h"

#include <cmath>

using qmtest::binCentredSine;
using qmtest::dB;
using qmtest::push;

namespace
{
// The Hann window spreads a bin-centred sine over its own bin (full) and both neighbours
// (half amplitude); magnitudes are scaled so that a full-scale sine reads 1 in its bin.
constexpr float sineLevelTolerance = 0.01f;
} // namespace

using SpectrumAnalysis = qmtest::PaneFixture;

TEST_F (SpectrumAnalysis, BandEdgesAreLogSpacedFrom20HzTo20kHz)
{
    makePane();

    struct Case
    {
        int bands;
        std::vector<std::pair<int, float>> edges; // index, Hz
    };
    const Case cases[] = {
        { 8, { { 0, 20.0f }, { 1, 47.43f }, { 2, 112.47f }, { 3, 266.70f }, { 4, 632.46f },
               { 5, 1499.79f }, { 6, 3556.56f }, { 7, 8433.93f }, { 8, 20000.0f } } },
        { 48, { { 0, 20.0f }, { 1, 23.10f }, { 2, 26.67f }, { 3, 30.80f }, { 47, 17319.29f }, { 48, 20000.0f } } },
        { 128, { { 0, 20.0f }, { 127, 18949.27f }, { 128, 20000.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bands);
        pane->setBandCount (c.bands);
        ASSERT_EQ (PaneAccess::bandCount (*pane), c.bands);
        ASSERT_EQ (PaneAccess::bandEdges (*pane).size(), (size_t) c.bands + 1);
        for (const auto& [i, hz] : c.edges)
            EXPECT_NEAR (PaneAccess::bandEdges (*pane)[(size_t) i], hz, 0.01f) << "edge " << i;

        const auto& e = PaneAccess::bandEdges (*pane);
        for (size_t i = 1; i < e.size(); ++i)
            EXPECT_GT (e[i], e[i - 1]);
    }
}

TEST_F (SpectrumAnalysis, BandCountIsClampedAndEveryChangeRestartsTheLevels)
{
    makePane();

    struct Case
    {
        int asked, expected;
    };
    for (const auto c : { Case { 4, 8 }, Case { 500, 128 }, Case { 8, 8 }, Case { 128, 128 }, Case { 7, 8 }, Case { 129, 128 }, Case { 20, 20 } })
    {
        SCOPED_TRACE (c.asked);
        for (auto* levels : { &PaneAccess::inputLevels (*pane), &PaneAccess::outputLevels (*pane), &PaneAccess::micLevels (*pane) })
            std::fill (levels->begin(), levels->end(), -12.0f);

        pane->setBandCount (c.asked);
        EXPECT_EQ (PaneAccess::bandCount (*pane), c.expected);
        for (const auto* levels : { &PaneAccess::inputLevels (*pane), &PaneAccess::outputLevels (*pane), &PaneAccess::micLevels (*pane) })
        {
            ASSERT_EQ (levels->size(), (size_t) c.expected);
            for (const float v : *levels)
                EXPECT_EQ (v, -60.0f);
        }
    }
}

TEST_F (SpectrumAnalysis, BandCountFollowsTheResolutionParameter)
{
    // Read at construction...
    qmtest::setParameter (*proc, "bands", 64.0f);
    makePane();
    EXPECT_EQ (PaneAccess::bandCount (*pane), 64);

    // ... and followed on the next tick, with the levels restarted.
    push (proc->inputFifo, binCentredSine (1.0, 0.5, 2048));
    pane->timerCallback();
    ASSERT_GT (PaneAccess::inputLevels (*pane)[0], -10.0f);

    qmtest::setParameter (*proc, "bands", 20.0f);
    pane->timerCallback();
    EXPECT_EQ (PaneAccess::bandCount (*pane), 20);
    EXPECT_EQ (PaneAccess::bandEdges (*pane).size(), 21u);
    EXPECT_EQ (PaneAccess::micLevels (*pane), std::vector<float> (20, -60.0f));

    // An unchanged parameter leaves the layout (and the level history) alone.
    const auto before = PaneAccess::inputLevels (*pane);
    pane->timerCallback();
    EXPECT_EQ (PaneAccess::bandCount (*pane), 20);
    EXPECT_EQ (PaneAccess::inputLevels (*pane).size(), before.size());
}

// A sine centred on one bin reads the level that the band's bin range predicts; the cases pin
// down the bin ranges, the scaling, the bin width and its fallback at a rate of 0.
TEST_F (SpectrumAnalysis, BinCentredSinesReadTheExpectedBandLevels)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int bands;
        double bin;
        double amplitude;
        int band;
        float expectedDb;
    };
    const float half = dB (0.5);
    const Case cases[] = {
        // 23.4375 Hz at 48 kHz: band 0 reads bin 1 alone.
        { "48k band 0, amplitude 0.5", 48000.0, 48, 1.0, 0.5, 0, half },
        { "48k band 0, full scale", 48000.0, 48, 1.0, 1.0, 0, 0.0f },
        // Bands 1 to 3 average bins 1 and 2 (the neighbour at half amplitude).
        { "48k band 1 reads bins 1 and 2", 48000.0, 48, 1.0, 0.5, 1, half + 10.0f * std::log10 ((1.0f + 0.25f) / 2.0f) },
        { "48k band 3 reads bins 1 and 2", 48000.0, 48, 1.0, 0.5, 3, half + 10.0f * std::log10 ((1.0f + 0.25f) / 2.0f) },
        // Band 47 reads bins 738 to 854: a sine on bin 738 puts 1 + 1/4 of power into 117 bins
        // (its lower neighbour 737 lies outside the band).
        { "48k band 47 reads bins 738..854", 48000.0, 48, 738.0, 1.0, 47, 10.0f * std::log10 (1.25f / 117.0f) },
        // Not yet prepared: bins are taken as 23.4375 Hz wide, as at 48 kHz.
        { "rate 0 band 0", 0.0, 48, 1.0, 0.5, 0, half },
        { "rate 0 band 47", 0.0, 48, 738.0, 1.0, 47, 10.0f * std::log10 (1.25f / 117.0f) },
        // Below 40040 Hz the top bands lie beyond bin 1023 and read it alone.
        { "32k band 47 reads bin 1023 alone", 32000.0, 48, 1023.0, 0.5, 47, half },
        // 96 kHz with 8 bands: band 0 (20 to 47.4 Hz) reads bins 1 and 2 of 46.875 Hz.
        { "96k 8 bands band 0", 96000.0, 8, 1.0, 0.5, 0, half + 10.0f * std::log10 ((1.0f + 0.25f) / 2.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        proc = std::make_unique<RuvaneProcessor>();
        if (c.sampleRate > 0.0)
            proc->setRateAndBufferSizeDetails (c.sampleRate, 512);
        ASSERT_EQ (proc->getSampleRate(), c.sampleRate);
        qmtest::setParameter (*proc, "bands", (float) c.bands);
        makePane();
        ASSERT_EQ (PaneAccess::bandCount (*pane), c.bands);

        push (proc->inputFifo, binCentredSine (c.bin, c.amplitude, 4096));
        pane->timerCallback();

        const auto& levels = PaneAccess::inputLevels (*pane);
        EXPECT_NEAR (levels[(size_t) c.band], c.expectedDb, sineLevelTolerance);
        for (const float v : levels)
            EXPECT_TRUE (std::isfinite (v) && v >= -60.0f);
    }
}

TEST_F (SpectrumAnalysis, LevelsRiseAtOnceAndFallTwoDecibelsPerTick)
{
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    makePane();

    // A band at -10 dB over a silent buffer: -12, -14, ... and the floor on the 25th tick.
    PaneAccess::inputLevels (*pane)[0] = -10.0f;
    for (int tick = 1; tick <= 26; ++tick)
    {
        pane->timerCallback();
        EXPECT_EQ (PaneAccess::inputLevels (*pane)[0], std::max (-10.0f - 2.0f * (float) tick, -60.0f)) << "tick " << tick;
    }

    // A rise shows on the first tick.
    push (proc->inputFifo, binCentredSine (1.0, 0.5, 2048));
    pane->timerCallback();
    EXPECT_NEAR (PaneAccess::inputLevels (*pane)[0], dB (0.5), sineLevelTolerance);

    // A drop by less than 2 dB lands on the new level, not 2 dB lower.
    push (proc->inputFifo, binCentredSine (1.0, 0.5 * std::pow (10.0, -1.0 / 20.0), 2048));
    pane->timerCallback();
    EXPECT_NEAR (PaneAccess::inputLevels (*pane)[0], dB (0.5) - 1.0f, sineLevelTolerance);

    // A bigger drop is limited to 2 dB.
    push (proc->inputFifo, binCentredSine (1.0, 0.05, 2048));
    pane->timerCallback();
    EXPECT_NEAR (PaneAccess::inputLevels (*pane)[0], dB (0.5) - 3.0f, sineLevelTolerance);
}

// The frame is the 2048 samples behind the write index, oldest first, wherever the ring and
// the 32-bit counter happen to wrap. Everything before the frame is loud noise, so any slot
// taken from the wrong place spoils the reading.
TEST_F (SpectrumAnalysis, FrameIsTheNewest2048SamplesAcrossTheWrap)
{
    struct Case
    {
        const char* name;
        std::uint32_t startIndex;
        int noiseSamples;
        std::uint32_t finalIndex;
    };
    const Case cases[] = {
        { "frame in slots 0..2047", 0, 0, 2048 },
        { "frame in slots 6144..8191", 0, 6144, 8192 },
        { "write index 100: slots 6244..8191 then 0..99", 0, 6244, 8292 },
        { "write index 8192 + 100 after a full turn", 8192, 6244, 8192 + 8292 },
        { "32-bit counter wraps inside the frame", 0xffffffffu - 1999u, 1000, 1048 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        proc = std::make_unique<RuvaneProcessor>();
        proc->setRateAndBufferSizeDetails (48000.0, 512);
        makePane();

        auto& fifo = proc->inputFifo;
        fifo.writeIndex.store (c.startIndex);
        // Noise everywhere in the ring first, then the history before the frame, then the frame.
        auto everywhere = qmtest::noise (8192, 1.0f, 7);
        for (std::uint32_t i = 0; i < 8192; ++i)
            fifo.data[i].store (everywhere[i]);
        if (c.noiseSamples > 0)
            push (fifo, qmtest::noise (c.noiseSamples, 1.0f, 3));
        push (fifo, binCentredSine (1.0, 0.5, 2048));
        ASSERT_EQ (fifo.writeIndex.load(), c.finalIndex);

        pane->timerCallback();
        const auto& levels = PaneAccess::inputLevels (*pane);
        EXPECT_NEAR (levels[0], dB (0.5), sineLevelTolerance);
        // Far from the sine nothing is left: a single foreign sample would show here.
        EXPECT_EQ (levels[30], -60.0f);
        EXPECT_EQ (levels[47], -60.0f);
    }
}

// The newest sample is the frame's last; its window weight is tiny but not zero, so a huge
// click there shows in every band at a predictable level, and one sample off loses it
// (or weighs it four times as much).
TEST_F (SpectrumAnalysis, NewestSampleIsTheLastOfTheFrame)
{
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    makePane();

    push (proc->inputFifo, qmtest::noise (5000, 0.0f));
    std::vector<float> frame (2048, 0.0f);
    frame.back() = 1.0e6f;
    push (proc->inputFifo, frame);
    pane->timerCallback();

    const double lastWeight = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * 2047.0 / 2048.0);
    const float expected = dB (1.0e6 * lastWeight / 512.0);
    for (const int band : { 5, 20, 40, 47 })
        EXPECT_NEAR (PaneAccess::inputLevels (*pane)[(size_t) band], expected, 0.2f) << band;
}

TEST_F (SpectrumAnalysis, RtaBufferIsAnalysedOnlyWhileActive)
{
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    makePane();

    push (proc->rtaFifo, binCentredSine (1.0, 0.5, 2048));
    ASSERT_FALSE (proc->rtaActive.load());
    pane->timerCallback();
    EXPECT_EQ (PaneAccess::micLevels (*pane), std::vector<float> (48, -60.0f));

    proc->rtaActive.store (true);
    pane->timerCallback();
    EXPECT_NEAR (PaneAccess::micLevels (*pane)[0], dB (0.5), sineLevelTolerance);
    const auto whileActive = PaneAccess::micLevels (*pane);

    // Inactive again: the curve keeps its last values instead of falling, even though the
    // buffer now holds silence.
    proc->rtaActive.store (false);
    push (proc->rtaFifo, std::vector<float> (4096, 0.0f));
    for (int i = 0; i < 5; ++i)
        pane->timerCallback();
    EXPECT_EQ (PaneAccess::micLevels (*pane), whileActive);

    // The input and output buffers are analysed regardless.
    push (proc->outputFifo, binCentredSine (1.0, 1.0, 2048));
    pane->timerCallback();
    EXPECT_NEAR (PaneAccess::outputLevels (*pane)[0], 0.0f, sineLevelTolerance);
}

TEST_F (SpectrumAnalysis, SilenceReadsTheFloor)
{
    makePane();
    ASSERT_EQ (proc->getSampleRate(), 0.0);
    pane->timerCallback();
    for (const auto* levels : { &PaneAccess::inputLevels (*pane), &PaneAccess::outputLevels (*pane) })
        EXPECT_EQ (*levels, std::vector<float> (48, -60.0f));

    // Far below the floor still reads the floor.
    push (proc->inputFifo, binCentredSine (1.0, 1.0e-5, 2048));
    pane->timerCallback();
    EXPECT_EQ (PaneAccess::inputLevels (*pane)[0], -60.0f);
}

// The whole road: the processor's audio callback feeds the input buffer, the tick reads it.
TEST_F (SpectrumAnalysis, ProcessedBlocksReachTheInputLevels)
{
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    proc->prepareToPlay (48000.0, 512);
    makePane();

    // A 1 kHz sine at 0.5 on both channels, 8 blocks of 512.
    juce::AudioBuffer<float> buffer (proc->getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                  * (double) (block * 512 + i) / 48000.0));
        proc->processBlock (buffer, midi);
    }

    pane->timerCallback();
    const auto& levels = PaneAccess::inputLevels (*pane);
    const auto& edges = PaneAccess::bandEdges (*pane);
    int loudest = 0;
    for (int b = 1; b < PaneAccess::bandCount (*pane); ++b)
        if (levels[(size_t) b] > levels[(size_t) loudest])
            loudest = b;

    EXPECT_LE (edges[(size_t) loudest], 1000.0f);
    EXPECT_GE (edges[(size_t) loudest + 1], 1000.0f);
    EXPECT_GT (levels[(size_t) loudest], -20.0f);
    EXPECT_EQ (levels[0], -60.0f);
    EXPECT_EQ (levels[47], -60.0f);
}

TEST_F (SpectrumAnalysis, MouseTrackingForTheHoverReadOut)
{
    makePane();
    EXPECT_FALSE (PaneAccess::hovering (*pane));

    pane->mouseMove (mouseAt (123.5f, 45.25f));
    EXPECT_TRUE (PaneAccess::hovering (*pane));
    EXPECT_EQ (PaneAccess::mousePosition (*pane), juce::Point<float> (123.5f, 45.25f));

    pane->mouseMove (mouseAt (400.0f, 200.0f));
    EXPECT_EQ (PaneAccess::mousePosition (*pane), juce::Point<float> (400.0f, 200.0f));

    pane->mouseExit (mouseAt (900.0f, 200.0f));
    EXPECT_FALSE (PaneAccess::hovering (*pane));
    EXPECT_EQ (PaneAccess::mousePosition (*pane), juce::Point<float> (400.0f, 200.0f));
}
