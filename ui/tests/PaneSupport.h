#pragma once

// A real processor with an analyser pane on it, and ways to feed its analysis buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "plugin/RuvaneProcessor.h"
#include "ui/SpectrumPane.h"
#include "ui/tests/SpectrumPaneTestAccess.h"

namespace qmtest
{

inline void setParameter (RuvaneProcessor& proc, const char* id, float value)
{
    auto* p = proc.apvts.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Samples of a sine that completes `cycles` periods every 2048 samples: centred on bin
// `cycles` of the analyser's transform whatever the sample rate.
inline std::vector<float> binCentredSine (double cycles, double amplitude, int numSamples, int startSample = 0)
{
    std::vector<float> s ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * cycles
                                                       * (double) (startSample + i) / 2048.0));
    return s;
}

inline std::vector<float> noise (int numSamples, float amplitude, int seed = 1)
{
    juce::Random rng (seed);
    std::vector<float> s ((size_t) numSamples);
    for (auto& v : s)
        v = amplitude * (rng.nextFloat() * 2.0f - 1.0f);
    return s;
}

// Writes samples through the audio thread's own entry, in blocks of 512 like a host.
inline void push (AnalysisFifo& fifo, const std::vector<float>& samples)
{
    for (size_t pos = 0; pos < samples.size(); pos += 512)
    {
        const float* channel = samples.data() + pos;
        fifo.pushMonoMix (&channel, 1, (int) std::min<size_t> (512, samples.size() - pos));
    }
}

inline float dB (double linear) { return (float) (20.0 * std::log10 (linear)); }

struct PaneFixture : public ::testing::Test
{
    std::unique_ptr<RuvaneProcessor> proc = std::make_unique<RuvaneProcessor>();
    std::unique_ptr<SpectrumPane> pane;

    void makePane (int width = 860, int height = 299)
    {
        pane = std::make_unique<SpectrumPane> (*proc);
        pane->setSize (width, height);
    }

    void TearDown() override
    {
        pane.reset();
        proc.reset();
    }

    void setMeters (float peakDb, float levelDb, float reliefDb = 0.0f, int notches = 0)
    {
        proc->engine.meterPeakGainDb.store (peakDb);
        proc->engine.meterLevelGainDb.store (levelDb);
        proc->engine.meterSquashReliefDb.store (reliefDb);
        proc->engine.activeNotchCount.store (notches);
    }

    // A mouse event at a position relative to the pane.
    juce::MouseEvent mouseAt (float x, float y)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {}, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, pane.get(), pane.get(), now, { x, y }, now, 0, false);
    }
};

} // namespace qmtest
