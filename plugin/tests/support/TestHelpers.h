#pragma once

#include "plugin/Edition.h"
#include "plugin/RuvaneProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qmtest
{

inline bool isMonitor() { return quillmaren::currentEdition().isMonitor(); }

// Sets a parameter to a value in its own units, as a host or the editor would.
inline void setParam (RuvaneProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float getParam (RuvaneProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// A processor with its buses set to the given main layout and "RTA" layout, prepared.
inline std::unique_ptr<RuvaneProcessor> makeProcessor (const juce::AudioChannelSet& main = juce::AudioChannelSet::stereo(),
                                                       const juce::AudioChannelSet& rta = juce::AudioChannelSet::disabled(),
                                                       double sampleRate = 48000.0, int blockSize = 512,
                                                       bool prepare = true)
{
    auto p = std::make_unique<RuvaneProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    layout.inputBuses.add (rta);
    layout.outputBuses.add (main);
    if (! p->setBusesLayout (layout))
        throw std::runtime_error ("layout refused");
    if (prepare)
    {
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
    }
    return p;
}

// Channels in the block the host hands over: the main channels, then the "RTA" channels.
inline int blockChannels (const RuvaneProcessor& p)
{
    return juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
}

// Deterministic test signal: a sum of two sines plus a little pseudo-random noise, different
// per channel so that channel mix-ups show.
inline void fillSignal (juce::AudioBuffer<float>& b, int startSample, int firstChannel, int numChannels,
                        float amplitude = 0.3f, unsigned seed = 1)
{
    for (int ch = firstChannel; ch < firstChannel + numChannels; ++ch)
    {
        unsigned state = seed * 7919u + (unsigned) ch * 104729u + 1u;
        auto* x = b.getWritePointer (ch);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = ((float) (state >> 8) / 16777216.0f - 0.5f) * 0.02f;
            const double n = (double) (startSample + i);
            x[i] = amplitude * (float) (0.7 * std::sin (0.031 * n * (1.0 + 0.1 * ch)) + 0.3 * std::sin (0.19 * n)) + noise;
        }
    }
}

inline void process (RuvaneProcessor& p, juce::AudioBuffer<float>& b)
{
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
}

// The newest k samples of an analysis buffer, oldest first.
inline std::vector<float> newest (const AnalysisFifo& f, int k)
{
    const auto w = f.writeIndex.load (std::memory_order_acquire);
    std::vector<float> out ((size_t) k);
    for (int i = 0; i < k; ++i)
        out[(size_t) i] = f.data[(w - (std::uint32_t) k + (std::uint32_t) i) & AnalysisFifo::mask].load (std::memory_order_relaxed);
    return out;
}

} // namespace qmtest
