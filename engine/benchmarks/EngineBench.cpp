// Cost of rvdsp::Engine::process on stereo 48 kHz audio, per stereo sample pair and as a multiple of
// real time, for the edition defaults, the edition defaults with all eight notch slots in use
// (as after a show's feedback events), and a worst case.
#include "engine/Engine.h"
#include "engine/tests/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using qmtest::kRate;
using qmtest::fohDefaults;
using qmtest::monitorDefaults;
constexpr int kSignalLength = 1 << 16;

// A voice-like test signal: a gliding harmonic tone with a syllable envelope and a little
// noise, so every stage keeps moving and the feedback guard never confirms anything.
std::vector<float> voiceLike (std::uint32_t seed)
{
    std::vector<float> x (kSignalLength);
    double phase = 0.0;
    std::uint32_t rng = seed;
    for (int i = 0; i < kSignalLength; ++i)
    {
        const double t = i / kRate;
        const double f0 = 180.0 + 40.0 * std::sin (2.0 * 3.14159265 * 1.3 * t);
        phase += f0 / kRate;
        const double env = 0.5 + 0.45 * std::sin (2.0 * 3.14159265 * 4.0 * t);
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin (2.0 * 3.14159265 * h * phase) / h;
        rng = rng * 1664525u + 1013904223u;
        const double noise = (static_cast<double> (rng >> 8) / 16777216.0 - 0.5) * 0.02;
        x[static_cast<size_t> (i)] = static_cast<float> (0.2 * env * v + noise);
    }
    return x;
}

enum Scenario { fohDefault = 0, monitorDefault = 1, worstCase = 2, fohEightNotches = 3, monitorEightNotches = 4 };

bool isMonitor (Scenario s) { return s == monitorDefault || s == monitorEightNotches; }

// Eight notches straight into the slots, then enough blocks for every depth to ramp in: the
// guard keeps them, since the voice-like signal never confirms anything.
void placeEightNotches (rvdsp::Engine& engine, const rvdsp::Parameters& p)
{
    for (int k = 0; k < 8; ++k)
        qmtest::A::placeNotch (engine, static_cast<float> (500.0 * std::pow (1.25, k)));
    std::vector<float> l (256, 0.0f), r (256, 0.0f);
    float* ch[] = { l.data(), r.data() };
    for (int b = 0; b < 20; ++b)
    {
        engine.setParameters (p);
        engine.process (ch, 2, 256);
    }
}

void processStereo (benchmark::State& state)
{
    const auto scenario = static_cast<Scenario> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));

    rvdsp::Engine engine (isMonitor (scenario) ? rvdsp::Edition::monitor : rvdsp::Edition::foh);
    rvdsp::Parameters p = isMonitor (scenario) ? monitorDefaults() : fohDefaults();
    if (scenario == worstCase)
    {
        p.style = 1.0f;     // saturation band on
        p.collapse = 1.0f;  // collapse catch on
    }
    engine.setParameters (p);
    engine.prepare (kRate, blockSize, 2);

    const auto left = voiceLike (1u), right = voiceLike (2u);

    if (scenario == worstCase)
    {
        // Eight active notches: feed eight steady tones, one after the other, until each is
        // confirmed (1024-sample frames; Monitor would be quicker, FOH is the heavier case).
        std::vector<float> l (1024), r (1024);
        float* ch[] = { l.data(), r.data() };
        for (int k = 0; k < 8; ++k)
        {
            const double f = 500.0 * std::pow (1.25, k);
            double ph = 0.0;
            for (int frame = 0; frame < 25; ++frame)
            {
                for (int i = 0; i < 1024; ++i)
                {
                    l[static_cast<size_t> (i)] = r[static_cast<size_t> (i)] = static_cast<float> (0.1 * std::sin (ph));
                    ph += 2.0 * qmtest::kPi * f / kRate;
                }
                engine.process (ch, 2, 1024);
            }
        }
        if (engine.activeNotchCount.load() != 8)
            state.SkipWithError ("worst case did not reach eight notches");
    }
    const bool eightNotches = scenario == worstCase || scenario == fohEightNotches || scenario == monitorEightNotches;
    if (scenario == fohEightNotches || scenario == monitorEightNotches)
    {
        placeEightNotches (engine, p);
        if (engine.activeNotchCount.load() != 8)
            state.SkipWithError ("eight notches were not placed");
    }

    std::vector<float> l (static_cast<size_t> (blockSize)), r (static_cast<size_t> (blockSize));
    float* ch[] = { l.data(), r.data() };
    int pos = 0;
    for (auto _ : state)
    {
        if (pos + blockSize > kSignalLength)
            pos = 0;
        std::copy_n (left.begin() + pos, blockSize, l.begin());
        std::copy_n (right.begin() + pos, blockSize, r.begin());
        pos += blockSize;
        engine.setParameters (p);
        engine.process (ch, 2, blockSize);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }
    if (eightNotches && engine.activeNotchCount.load() != 8)
        state.SkipWithError ("notches were released during the run");

    const double pairs = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (static_cast<std::int64_t> (pairs));
    // Nanoseconds per stereo sample pair (shown with a plain "s" unit, the figure is in ns), and seconds
    // of 48 kHz audio processed per second: the multiple of real time.
    state.counters["ns_per_pair"] = benchmark::Counter (pairs * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (pairs / kRate, benchmark::Counter::kIsRate);
}

void scenarios (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "scenario", "block" });
    for (int s : { fohDefault, monitorDefault, worstCase, fohEightNotches, monitorEightNotches })
        for (int block : { 64, 256, 1024 })
            b->Args ({ s, block });
}
} // namespace

BENCHMARK (processStereo)->Apply (scenarios);
