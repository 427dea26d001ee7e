#pragma once

#include <atomic>
#include <cstdint>

// A mono single-producer ring buffer through which the audio thread hands samples to the
// analyser. Sample number k (counting every sample ever written) lives in slot k & mask;
// 8192 divides 2^32, so the slot sequence stays continuous across the counter's wrap.
struct AnalysisFifo
{
    static constexpr std::uint32_t size = 8192;
    static constexpr std::uint32_t mask = size - 1;

    std::atomic<float> data[size] {};
    std::atomic<std::uint32_t> writeIndex { 0 };

    AnalysisFifo() noexcept
    {
        for (auto& slot : data)
            slot.store (0.0f, std::memory_order_relaxed);
    }

    // Audio thread only. Writes the mono mix of one or two channels (the first two of
    // numChannels), then publishes the new count with release order.
    void pushMonoMix (const float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (numChannels < 1 || numSamples < 1)
            return;

        auto w = writeIndex.load (std::memory_order_relaxed);
        const float* a = channels[0];

        if (numChannels >= 2)
        {
            const float* b = channels[1];
            for (int i = 0; i < numSamples; ++i)
                data[(w++) & mask].store ((a[i] + b[i]) * 0.5f, std::memory_order_relaxed);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                data[(w++) & mask].store (a[i], std::memory_order_relaxed);
        }

        writeIndex.store (w, std::memory_order_release);
    }
};
