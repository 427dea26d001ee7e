#pragma once
// rvdsp: the self-contained dynamics engine of Quillmaren.
// No framework code, no heap memory, no locks, no system calls.

#include <atomic>
#include <cstdint>

#if defined(_WIN32)
 #define RVDSP_API
#else
 // The programming interface stays visible from the plug-in bundles, which are otherwise
 // built with hidden symbols.
 #define RVDSP_API __attribute__((visibility("default")))
#endif

namespace rvdsp
{

// The record the processor fills before every block.
struct Parameters
{
    float grab = 0.5f;
    float ride = 0.5f;
    float peakResp = 1.0f;
    float levelResp = 1.0f;
    float style = 0.0f;
    float collapse = 0.0f;
    float output = 0.0f;
    float expDepth = 8.0f;
    float lfCorner = 100.0f;
    float hfCorner = 8000.0f;
    bool fbSup = true;
    float maxSquash = 12.0f;
    bool peakFirst = true;
};

class Engine
{
public:
    explicit Engine (int mode) noexcept;

    RVDSP_API void prepare (double sampleRate, int maximumBlockSize, int numChannels) noexcept;
    RVDSP_API void setParameters (const Parameters& p) noexcept;
    RVDSP_API void updateFilters() noexcept;
    RVDSP_API void reset() noexcept;
    RVDSP_API void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // Meters: written once at the end of every non-empty block (relaxed), read by the analyser.
    std::atomic<float> meterPeakGainDb { 0.0f };
    std::atomic<float> meterLevelGainDb { 0.0f };
    std::atomic<float> meterSquashReliefDb { 0.0f };
    std::atomic<std::int32_t> activeNotchCount { 0 };

    // (state and internal operations follow)
};

} // namespace rvdsp
