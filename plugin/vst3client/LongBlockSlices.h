#pragma once

// Blocks longer than the VST 3 client was prepared for.
//
// The client copies the host's channels into scratch buffers that hold the block size given to
// setupProcessing, so a longer block (a host error that must not become memory damage) is
// processed in slices of that size: a slice is the client's part of a host block, at most the
// prepared size long (the engine then splits what it is given into pieces of its own, see
// engine/Engine.h). Each slice sees the host's own channel buffers at an offset:
// nothing is copied or allocated, the pointer tables are members. Each slice runs with the
// host's transport moved on to its first sample and with the parameter changes that fall into
// it, as if the host had sent blocks of the prepared size.
//
// Included by the patched client (see plugin/juce-patches); it uses only the VST 3 interfaces.

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace quillmaren::vst3client
{

// The channel pointers of a bus for one sample type.
inline Steinberg::Vst::Sample32**& channelsOf (Steinberg::Vst::AudioBusBuffers& bus, Steinberg::Vst::Sample32)
{
    return bus.channelBuffers32;
}

inline Steinberg::Vst::Sample64**& channelsOf (Steinberg::Vst::AudioBusBuffers& bus, Steinberg::Vst::Sample64)
{
    return bus.channelBuffers64;
}

// A copy of the host's buses whose channel pointers start some samples later, in fixed tables.
template <typename FloatType>
class OffsetBuses
{
public:
    static constexpr Steinberg::int32 maxBuses = 16;
    static constexpr std::size_t maxChannels = 256;

    // True when the host's buses fit the tables (no buses at all fit).
    static bool fit (Steinberg::Vst::AudioBusBuffers* host, Steinberg::int32 numBuses)
    {
        if (host == nullptr || numBuses <= 0)
            return true;

        if (numBuses > maxBuses)
            return false;

        std::size_t used = 0;

        for (Steinberg::int32 b = 0; b < numBuses; ++b)
            used += pointedChannels (host[b]);

        return used <= maxChannels;
    }

    // The host's buses with every channel 'offset' samples on; the host's own pointer when it
    // has no buses. The buses must fit the tables.
    Steinberg::Vst::AudioBusBuffers* at (Steinberg::Vst::AudioBusBuffers* host, Steinberg::int32 numBuses, int offset)
    {
        if (host == nullptr || numBuses <= 0)
            return host;

        std::size_t used = 0;

        for (Steinberg::int32 b = 0; b < numBuses; ++b)
        {
            auto& bus = buses[(std::size_t) b];
            bus = host[b];
            const auto numChannels = pointedChannels (bus);

            if (numChannels == 0)
                continue;

            auto** hostChannels = channelsOf (host[b], FloatType{});

            for (std::size_t c = 0; c < numChannels; ++c)
                channels[used + c] = hostChannels[c] != nullptr ? hostChannels[c] + offset : nullptr;

            channelsOf (bus, FloatType{}) = channels.data() + used;
            used += numChannels;
        }

        return buses.data();
    }

private:
    // The channels of a bus that has a channel table (a bus without one is handed on as it is).
    static std::size_t pointedChannels (Steinberg::Vst::AudioBusBuffers& bus)
    {
        return channelsOf (bus, FloatType{}) != nullptr && bus.numChannels > 0 ? (std::size_t) bus.numChannels : 0;
    }

    std::array<Steinberg::Vst::AudioBusBuffers, (std::size_t) maxBuses> buses {};
    std::array<FloatType*, maxChannels> channels {};
};

// The host's transport for a slice that starts 'offset' samples into the block.
inline Steinberg::Vst::ProcessContext contextAt (const Steinberg::Vst::ProcessContext& block, int offset, double setupRate)
{
    using Steinberg::Vst::ProcessContext;

    auto context = block;

    if (offset == 0)
        return context;

    const auto rate = context.sampleRate > 0.0 ? context.sampleRate : setupRate;
    const auto seconds = rate > 0.0 ? offset / rate : 0.0;
    const auto valid = [&context] (Steinberg::uint32 flag) { return (context.state & flag) != 0; };

    context.projectTimeSamples += offset;

    if (valid (ProcessContext::kContTimeValid))
        context.continousTimeSamples += offset;

    if (valid (ProcessContext::kSystemTimeValid))
        context.systemTime += (Steinberg::int64) (seconds * 1.0e9);

    if (valid (ProcessContext::kProjectTimeMusicValid) && valid (ProcessContext::kTempoValid))
        context.projectTimeMusic += seconds * context.tempo / 60.0;

    return context;
}

// Calls apply (id, value) for each parameter that has a change in [start, end) of a block of
// 'total' samples, with the last such value that is a number (a NaN point is skipped, as in a
// whole block). Offsets before the block count for its first sample, offsets past it for its last.
template <typename Apply>
void applyChangesIn (Steinberg::Vst::IParameterChanges& changes, int start, int end, int total, Apply&& apply)
{
    const auto clamped = [total] (Steinberg::int32 offset) { return std::clamp ((int) offset, 0, total - 1); };
    const auto numParamsChanged = changes.getParameterCount();

    for (Steinberg::int32 i = 0; i < numParamsChanged; ++i)
    {
        auto* queue = changes.getParameterData (i);

        if (queue == nullptr)
            continue;

        bool found = false;
        double latest = 0.0;

        for (Steinberg::int32 point = 0; point < queue->getPointCount(); ++point)
        {
            Steinberg::int32 offset = 0;
            double value = 0.0;

            if (queue->getPoint (point, offset, value) == Steinberg::kResultTrue && ! std::isnan (value)
                && clamped (offset) >= start && clamped (offset) < end)
            {
                found = true;
                latest = value;
            }
        }

        if (found)
            apply (queue->getParameterId(), latest);
    }
}

// Silences every output channel of the block.
template <typename FloatType>
void clearOutputs (Steinberg::Vst::ProcessData& data)
{
    if (data.outputs == nullptr || data.numSamples <= 0)
        return;

    for (Steinberg::int32 b = 0; b < data.numOutputs; ++b)
        if (auto** channels = channelsOf (data.outputs[b], FloatType{}))
            for (Steinberg::int32 c = 0; c < data.outputs[b].numChannels; ++c)
                if (channels[c] != nullptr)
                    std::fill (channels[c], channels[c] + data.numSamples, FloatType {});
}

class LongBlockSlicer
{
public:
    // The largest block size the client prepares its buffers (and the processor) for. A host
    // may announce any maximum; past this one, longer blocks are sliced like any block longer
    // than the announced size, so an absurd announcement costs no absurd memory.
    static constexpr int largestPreparedBlock = 1 << 16;

    // The block size that the client's buffers hold.
    void prepare (int maxSamplesPerBlock) noexcept { prepared = maxSamplesPerBlock; }

    // True for a block longer than the client's buffers hold.
    bool needsSlices (const Steinberg::Vst::ProcessData& data) const noexcept { return data.numSamples > prepared; }

    // Processes such a block in slices of the prepared size. For each slice, 'context' (the
    // client's transport) is set to the slice's start, applyChange (id, value) is called for the
    // parameter changes that fall into it, then processSlice (sliceData) runs. When nothing was
    // prepared or the host's buses are beyond any layout (they do not fit the tables), the
    // block cannot be processed: its outputs are silenced and the result is false.
    template <typename FloatType, typename ApplyChange, typename ProcessSlice>
    bool process (Steinberg::Vst::ProcessData& data, Steinberg::Vst::ProcessContext& context, double setupRate,
                  ApplyChange&& applyChange, ProcessSlice&& processSlice)
    {
        if (prepared <= 0
            || ! OffsetBuses<FloatType>::fit (data.inputs, data.numInputs)
            || ! OffsetBuses<FloatType>::fit (data.outputs, data.numOutputs))
        {
            clearOutputs<FloatType> (data);
            return false;
        }

        auto& inputs = inputTables (FloatType{});
        auto& outputs = outputTables (FloatType{});
        const auto total = (int) data.numSamples;
        const auto block = context;

        for (int start = 0; start < total; start += prepared)
        {
            const auto length = std::min (prepared, total - start);

            auto slice = data;
            slice.numSamples = length;
            slice.inputs = inputs.at (data.inputs, data.numInputs, start);
            slice.outputs = outputs.at (data.outputs, data.numOutputs, start);
            slice.inputParameterChanges = nullptr;
            slice.outputParameterChanges = nullptr;
            slice.inputEvents = nullptr;
            slice.outputEvents = nullptr;

            context = contextAt (block, start, setupRate);

            if (data.inputParameterChanges != nullptr)
                applyChangesIn (*data.inputParameterChanges, start, start + length, total, applyChange);

            processSlice (slice);
        }

        return true;
    }

private:
    OffsetBuses<float>& inputTables (float) noexcept { return floatInputs; }
    OffsetBuses<double>& inputTables (double) noexcept { return doubleInputs; }
    OffsetBuses<float>& outputTables (float) noexcept { return floatOutputs; }
    OffsetBuses<double>& outputTables (double) noexcept { return doubleOutputs; }

    int prepared = 0;
    OffsetBuses<float> floatInputs, floatOutputs;
    OffsetBuses<double> doubleInputs, doubleOutputs;
};

} // namespace quillmaren::vst3client
