// Cost of the analyser's work on the message thread: one 30 Hz tick at the finest resolution
// with the reference microphone on (three 2048-point transforms), and one paint of the pane at
// the editor's size into an image.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>

#include "plugin/RuvaneProcessor.h"
#include "ui/SpectrumPane.h"
#include "ui/tests/SpectrumPaneTestAccess.h"

namespace
{
struct Scene
{
    juce::ScopedJuceInitialiser_GUI juce;
    RuvaneProcessor proc;
    std::unique_ptr<SpectrumPane> pane;

    explicit Scene (float bands)
    {
        proc.setRateAndBufferSizeDetails (48000.0, 512);
        if (auto* p = proc.apvts.getParameter (quillmaren::params::bands.id))
            p->setValueNotifyingHost (p->convertTo0to1 (bands));

        juce::Random rng (5);
        std::vector<float> block (512);
        // 16 blocks of 512 make 8192 samples, four times the 2048-point window, so every FIFO's
        // newest 2048 samples are signal. The sine advances 0.13 rad per sample, about 993 Hz at
        // 48 kHz, and the fixed seed 5 keeps the noise the same on every run.
        for (int b = 0; b < 16; ++b)
        {
            for (int i = 0; i < 512; ++i)
                block[(size_t) i] = 0.3f * (float) std::sin (0.13 * (b * 512 + i)) + 0.1f * (rng.nextFloat() - 0.5f);
            const float* ch = block.data();
            proc.inputFifo.pushMonoMix (&ch, 1, 512);
            proc.outputFifo.pushMonoMix (&ch, 1, 512);
            proc.rtaFifo.pushMonoMix (&ch, 1, 512);
        }
        // With rtaActive set, each tick also analyses the RTA buffer, making three transforms; the
        // non-zero meter values give paint something to draw.
        proc.rtaActive.store (true);
        proc.engine.meterPeakGainDb.store (-3.0f);
        proc.engine.meterLevelGainDb.store (-2.0f);
        proc.engine.meterSquashReliefDb.store (1.5f);
        proc.engine.activeNotchCount.store (2);

        pane = std::make_unique<SpectrumPane> (proc);
        pane->setSize (860, 299);
        // One untimed tick fills the levels before any measurement, so the paint benchmark draws
        // analysed bands rather than the -60 dB start.
        pane->stopTimer(); // ticks are driven by the benchmark
        pane->timerCallback();
    }
};
} // namespace

static void BM_AnalyserTick128BandsWithRta (benchmark::State& state)
{
    Scene scene (128.0f);
    for (auto _ : state)
    {
        scene.pane->timerCallback();
        // Marking the input levels as used keeps the tick's work from being optimised away.
        benchmark::DoNotOptimize (PaneAccess::inputLevels (*scene.pane).data());
    }
}
BENCHMARK (BM_AnalyserTick128BandsWithRta)->Unit (benchmark::kMicrosecond);

static void BM_AnalyserPaint860x299 (benchmark::State& state)
{
    // The Arg values below choose the band count, 48 or 128.
    Scene scene (static_cast<float> (state.range (0)));
    juce::Image image (juce::Image::ARGB, 860, 299, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        scene.pane->paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_AnalyserPaint860x299)->Arg (48)->Arg (128)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
