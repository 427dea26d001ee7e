#pragma once
// rvdsp: the self-contained dynamics engine of Quillmaren.
// No framework code, no heap memory, no locks, no system calls.

#include <atomic>
#include <cstdint>
#include <limits>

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

// Second-order section in transposed direct form II. Coefficients are normalised by a0.
// A default-constructed section is the identity.
struct Biquad
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float z1 = 0.0f;
    float z2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + z1;
        z1 = (b1 * x - a1 * y) + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept
    {
        z1 = 0.0f;
        z2 = 0.0f;
    }

    // The designs write the five coefficients only; the state is kept so that a corner can
    // move while audio runs. The frequency is limited to [1 Hz, 0.49 * fs]. A sample rate that
    // is not usable (usableSampleRate) gives the identity.
    void setHiPass (float freq, double sampleRate) noexcept;               // Q 0.707
    void setLoPass (float freq, double sampleRate) noexcept;               // Q 0.707
    void setBandPass (float freq, float q, double sampleRate) noexcept;    // 0 dB peak gain
    void setPeaking (float freq, float q, float gainDb, double sampleRate) noexcept;
};

// A rate the engine can work with: a positive number that f32, in which the designs and the
// per-block steps use it, holds as a normal value. Any other rate (0, negative, NaN, infinite,
// out of f32's range) counts as no rate at all: every smoother jumps to its target at once,
// every filter design is the identity and the feedback guard finds no pitch.
inline bool usableSampleRate (double rate) noexcept
{
    return rate >= static_cast<double> (std::numeric_limits<float>::min())
        && rate <= static_cast<double> (std::numeric_limits<float>::max());
}

// Coefficient of a one-pole smoother with time constant `ms` at `sampleRate`:
// c = exp(-1 / (ms * 0.001 * sampleRate)). 0 (jump to the target at once) when the time is
// not positive (NaN included) or the rate is not usable; 1 (never moves) for a time so long
// that its sample count leaves f32's range.
float msToCoef (float ms, double sampleRate) noexcept;

struct NotchSlot
{
    float freq = 0.0f;       // Hz
    float targetDb = 0.0f;   // depth the notch ramps to; 0 = released
    float currentDb = 0.0f;  // depth the filters are designed for now
    std::int32_t stamp = 0;  // renewed when placed or deepened; smallest = oldest
    bool active = false;
};

struct HoldOffEntry
{
    float freq = 0.0f;           // Hz
    std::int32_t missCount = 0;  // frames since the entry last matched a loud frame
    bool active = false;
};

// Automatic feedback notcher: up to eight narrow notches placed on frequencies that look like
// acoustic feedback (loud, steady, sine-like, no strong second harmonic, not decaying).
struct FeedbackGuard
{
    static constexpr int numSlots = 8;
    static constexpr int numHoldOff = 4;
    static constexpr int frameLength = 1024;  // samples in one analysis frame
    static constexpr int historyLength = 5;   // frame levels kept for the decay test
    static constexpr float rmsFloor = 1e-9f;  // a frame's rms below this reads as silence (-180 dB)
    static constexpr float notchRampDbPerSecond = 400.0f;

    NotchSlot slot[numSlots] {};
    HoldOffEntry holdOff[numHoldOff] {};
    Biquad notch[2][numSlots] {};  // [channel][slot], both channels share coefficients
    double fs = 48000.0;
    bool enabled = true;
    std::int32_t confirmFrames = 16;
    float initialNotchDb = -12.0f;
    std::int32_t stampCounter = 0;

    // Frame analysis
    std::int32_t frameSamples = 0;
    std::int32_t crossings = 0;
    float firstCrossingPos = 0.0f;
    float lastCrossingPos = 0.0f;
    float sumSquares = 0.0f;
    float peakAbs = 0.0f;
    float prevSample = 0.0f;
    float prevFrameFreq = 0.0f;
    std::int32_t consecutiveFrames = 0;
    float levelHistoryDb[historyLength] {};
    std::int32_t historyIndex = 0;

    // Harmonic check
    Biquad fundBpf {};
    Biquad harmBpf {};
    float checkFreq = 0.0f;
    float fundLevel = 0.0f;
    float harmLevel = 0.0f;
    bool checking = false;
    std::int32_t checkCountdown = 0;
};

class Engine
{
public:
    // The edition an engine serves, given to the constructor.
    static constexpr std::int32_t modeFoh = 0;
    static constexpr std::int32_t modeMonitor = 1;

    // The detector reads an envelope at or below envelopeFloor as levelFloorDb, so that silence
    // never takes the logarithm of 0.
    static constexpr float envelopeFloor = 0.000001f;
    static constexpr float levelFloorDb = -120.0f;

    // The level the level stage aims at, in dB.
    static constexpr float targetLevelDb = -22.0f;

    // The peak stage's threshold in dB for a "grab" in 0..1: -8 dB at 0, -32 dB at 1. The
    // engine clamps the grab first; the squash relief raises the threshold from there.
    static constexpr float peakThresholdDbForGrab (float grab) noexcept { return grab * -24.0f + -8.0f; }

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

private:
    friend struct EngineTestAccess;

    // ---- gain computers (pure; used per sample) ----

    // Peak stage static gain in dB for a level `over` dB above the threshold, with k = 1/ratio - 1
    // and a 6 dB soft knee.
    static float peakStaticGainDb (float over, float k) noexcept
    {
        if (2.0f * over > 6.0f)
            return over * k;
        if (2.0f * over > -6.0f)
            return k * (over + 3.0f) * (over + 3.0f) / 12.0f;
        return 0.0f;
    }

    // Bleed guard target: one dB of cut per dB under -50 dB, at most `depthDb`.
    static float bleedTargetDb (float levelDb, float depthDb) noexcept
    {
        const float below = -50.0f - levelDb;
        return below > 0.0f ? -(below < depthDb ? below : depthDb) : 0.0f;
    }

    // Level stage target: aim at targetLevelDb within [-cut, maxBoost]; while the bleed guard
    // is closed by 1.5 dB or more the stage may hold or fall but never rise.
    static float levelTargetDb (float levelDb, float cutDb, float maxBoostDb,
                                float levelGainDb, float expGainDb) noexcept
    {
        const float aim = targetLevelDb - levelDb;
        const float lower = -cutDb;
        const float wanted = lower < aim ? aim : lower;  // max(-cut, -22 - Q)
        const float target = wanted < maxBoostDb ? wanted : maxBoostDb;
        const float held = levelGainDb < target ? levelGainDb : target;
        return expGainDb > -1.5f ? target : held;
    }

    // Saturation residue for a band sample b at the given drive: the input to the curve is
    // limited to +-3, where the rational tanh approximation reaches exactly +-1.
    static float gritResidue (float b, float drive) noexcept
    {
        float u = b * drive;
        u = u < -3.0f ? -3.0f : u;
        u = u > 3.0f ? 3.0f : u;
        const float s = u * (u * u + 27.0f) / (u * u * 9.0f + 27.0f);
        return s / drive - b;
    }

    // The stages of the per-sample chain, each holding its running state in a local copy while
    // a block runs and working on one chunk of samples at a time (defined in Engine.cpp).
    struct Detector;
    struct BleedGuard;
    struct PeakStage;
    struct LevelStage;
    struct GainSum;
    struct MakeUp;

    // The longest piece processed as one block: one analysis frame of the feedback guard.
    static constexpr int longestPiece = FeedbackGuard::frameLength;

    // One block of 1 to longestPiece samples on one or two channels.
    void processPiece (float* const* channels, int numChannels, int numSamples) noexcept;

    template <bool PeakFirst, bool Stereo, bool Collapse>
    void runChain (float* ch0, float* ch1, int numSamples, float bandBoost, float outputCutDb) noexcept;

    void designGritFilters (double rate) noexcept;
    void processGrit (float* const* channels, int numChannels, int numSamples) noexcept;
    void updateSquashGovernor (int numSamples) noexcept;
    void recomputeLevelCoefs() noexcept;
    void recoverNonFiniteState() noexcept;

    void resetFeedbackGuard (double rate) noexcept;
    void clearFeedbackGuard() noexcept;
    void resetFeedbackAnalysis() noexcept;
    void processFeedbackGuard (float* const* channels, int numChannels, int numSamples) noexcept;
    void rampNotchDepths (int numSamples) noexcept;
    void applyNotches (float* const* channels, int numChannels, int numSamples) noexcept;
    void feedFrameAnalysis (const float* ch0, const float* ch1, int numSamples) noexcept;
    void designNotch (NotchSlot& slot) noexcept;
    void analyseFeedbackFrame() noexcept;
    void placeNotch (float freq) noexcept;

    // ---- edition ----
    std::int32_t mode = modeFoh;
    double sampleRate = 48000.0;
    Parameters params {};

    // ---- detector ----
    Biquad detHiPass {};
    Biquad detLoPass {};
    float envAttackCoef = 0.0f;
    float envReleaseCoef = 0.0f;
    float env = 0.0f;

    // ---- make-up window ----
    Biquad bandHiPass[2] {};
    Biquad bandLoPass[2] {};

    // ---- feedback guard ----
    FeedbackGuard feedbackGuard {};

    // ---- bleed guard ----
    float expMaxDepthDb = 8.0f;
    float expCloseCoef = 0.0f;
    float expOpenCoef = 0.0f;
    float expGainDb = 0.0f;

    // ---- peak stage ----
    double peakSampleRate = 48000.0;
    float peakThresholdDb = -20.0f;
    float peakRatio = 10.0f;
    float peakThresholdOffsetDb = 0.0f;
    float peakRespFactor = 1.0f;
    float collapseAmount = 0.0f;
    float catchDb = 0.0f;
    float slowGainState = 0.0f;
    float slowCoef = 0.0f;
    float catchAttackCoef = 0.0f;
    float catchReleaseCoef = 0.0f;
    float peakAttackCoef = 0.0f;
    float peakReleaseCoef = 0.0f;
    float peakGainDb = 0.0f;

    // ---- level stage ----
    double levelSampleRate = 48000.0;
    float rideAmount = 0.5f;
    float levelMaxCutDb = 9.0f;
    float levelMaxBoostDb = 2.0f;
    float boostPerRide = 4.0f;
    float levelCutReliefDb = 0.0f;
    float levelGainDb = 0.0f;
    float levelRespFactor = 1.0f;
    float levelDownCoef = 0.0f;
    float levelFastUpCoef = 0.0f;
    float levelSlowUpCoef = 0.0f;

    // ---- saturation band ----
    Biquad gritHiPass[2] {};
    Biquad gritLoPass[2] {};
    Biquad gritPostLoPass[2] {};
    float gritAmount = 0.0f;
    float gritDrive = 1.0f;

    // ---- squash governor ----
    float avgReductionDb = 0.0f;
    float squashReliefDb = 0.0f;
};

} // namespace rvdsp
