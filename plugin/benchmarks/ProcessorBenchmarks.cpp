// processBlock of the processor of this program's edition: stereo at 48 kHz, blocks of 64, 256
// and 1024 samples, with the "RTA" sidechain off and on (mono). Reported per frame and as a
// multiple of real time. Each iteration also copies the next block of a prepared input signal
// into the host buffer (two channels, a few hundred nanoseconds at most), as a host would.
#include "plugin/Edition.h"
#include "plugin/RuvaneProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int signalLength = 48000 * 4;  // four seconds, looped

// Speech-like material: a few harmonics with a slow level contour and some noise, plus a faint
// steady tone; enough for every stage to have work.
std::vector<float> makeSignal (unsigned seed, double pitch)
{
    std::vector<float> x ((size_t) signalLength);
    unsigned state = seed;
    for (int i = 0; i < signalLength; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double t = i / sampleRate;
        const double contour = 0.5 + 0.5 * std::sin (2.0 * M_PI * 0.7 * t);
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin (2.0 * M_PI * pitch * h * t) / h;
        const double noise = ((double) (state >> 8) / 16777216.0 - 0.5) * 0.05;
        x[(size_t) i] = (float) (0.25 * contour * v + noise + 0.01 * std::sin (2.0 * M_PI * 3150.0 * t));
    }
    return x;
}

void processBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const bool sidechain = state.range (1) != 0;

    auto processor = std::make_unique<RuvaneProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (sidechain ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! processor->setBusesLayout (layout))
    {
        state.SkipWithError ("layout refused");
        return;
    }
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    const std::vector<std::vector<float>> input { makeSignal (1u, 180.0), makeSignal (2u, 181.0), makeSignal (3u, 95.0) };
    const int channels = sidechain ? 3 : 2;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > signalLength)
            position = 0;
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + position, blockSize);
        position += blockSize;

        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const double frames = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) frames);
    // Seconds per frame (shown with an SI prefix, "n" for nanoseconds) and seconds of audio
    // per second of processing.
    state.counters["time_per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    state.SetLabel (std::string (quillmaren::currentEdition().pluginName) + (sidechain ? ", RTA on" : ", RTA off"));
}

BENCHMARK (processBlock)
    ->ArgNames ({ "block", "rta" })
    ->ArgsProduct ({ { 64, 256, 1024 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
