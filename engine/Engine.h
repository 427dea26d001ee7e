#pragma once
// rvdsp: the self-contained dynamics engine of Quillmaren.
// No framework code, no heap memory, no locks, no system calls.
//
// Four words name four lengths of audio, each only its own:
//   block  the samples of one call of Engine::process (any length, as the host gives them);
//   piece  a part of a block of at most 1024 samples (Engine::longestPiece), processed as a
//          block of its own: every once-per-piece step (notch depths, peak release, squash
//          governor, meters) moves at the same pace whatever the host's block size;
//   chunk  a part of a piece of at most 256 samples that the per-sample chain and the
//          saturation band walk through small buffers on the stack;
//   frame  the feedback guard's analysis frame of 1024 samples (FeedbackGuard::frameLength),
//          which runs on across pieces and blocks;
// and, outside the engine, a slice is the VST 3 client's part of a host block longer than
// the size the plug-in was prepared for (plugin/vst3client/LongBlockSlices.h).

#include "engine/Biquad.h"
#include "engine/Edition.h"
#include "engine/FeedbackGuard.h"
#include "engine/Levels.h"
#include "engine/SampleRate.h"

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

/** The record the processor fills before every block. The engine clamps grab, ride, the two
    response factors, style, collapse and expDepth to the ranges given here before it maps them
    (a NaN to the range's lower end, an infinity to the nearer end); output, the corners and
    maxSquash it takes as given, but one of those that is NaN or infinite keeps the value the
    engine held before. The defaults are the FOH edition's.
*/
struct Parameters
{
    /** Peak control amount, 0..1: the peak threshold from -8 dB (0) to -32 dB (1) and the
        ratio from 3:1 to 20:1; with `ride` it also sets the make-up (8 dB per unit). */
    float grab = 0.6f;

    /** Level control amount, 0..1: the leveller's largest cut (18 dB per unit) and boost (4 dB
        per unit in FOH, 2 dB in Monitor); with `grab` it also sets the make-up (2 dB per unit). */
    float ride = 0.5f;

    /** Peak stage response factor, 0.25..4: multiplies its attack and release times. */
    float peakResp = 1.0f;

    /** Level stage response factor, 0.25..4: multiplies its times (120 ms down, 400 ms and
        3 s up at 1). */
    float levelResp = 1.0f;

    /** Saturation band amount, 0..1; 0 is off. FOH only: a Monitor engine ignores it. */
    float style = 0.25f;

    /** Collapse catch amount, 0..1; FOH only. */
    float collapse = 0.0f;

    /** Output level in dB, -12..12: a cut applies to the whole signal, a boost to the make-up
        window only. */
    float output = 0.0f;

    /** Bleed guard depth in dB, 0..24: the most the expander under -50 dB may cut. */
    float expDepth = 10.0f;

    /** Lower corner of the window in Hz (60..250 from the plug-in): the detector's and the
        make-up's high-pass. Limited to [1 Hz, 0.49 * sample rate] when designed. */
    float lfCorner = 100.0f;

    /** Upper corner of the window in Hz (5000..20000 from the plug-in): the detector's and the
        make-up's low-pass. Limited to [1 Hz, 0.49 * sample rate] when designed. */
    float hfCorner = 8000.0f;

    /** The feedback guard on or off. */
    bool fbSup = true;

    /** Max Squash in dB (6..24 from the plug-in): long-term gain reduction above it eases both
        gain stages back by the excess, at most 18 dB. */
    float maxSquash = 14.0f;

    /** Stage order: true for the peak stage before the level stage. */
    bool peakFirst = true;
};

/** The dynamics engine of one plug-in instance: feedback guard, detector, bleed guard, peak and
    level stages, make-up window, saturation band and squash governor, on one or two channels.
    Call setParameters before every block and process for the block, both on the audio thread;
    prepare and reset when the audio is stopped. Nothing here allocates, locks or calls the
    system.
*/
class Engine
{
public:
    /** The detector reads an envelope at or below envelopeFloor as levelFloorDb (dB). */
    static constexpr float envelopeFloor = rvdsp::envelopeFloor;
    static constexpr float levelFloorDb = rvdsp::levelFloorDb;

    /** The level the level stage aims at, in dB. */
    static constexpr float targetLevelDb = -22.0f;

    /** The peak stage's threshold in dB for a grab amount in 0..1: -8 dB at 0, -32 dB at 1. The
        engine clamps the grab first; the squash relief raises the threshold from there. */
    static constexpr float peakThresholdDbForGrab (float grab) noexcept { return grab * -24.0f + -8.0f; }

    /** An engine for `edition`, at 48 kHz until prepared, with the record's defaults stored but
        not yet mapped: setParameters or prepare maps them. */
    explicit Engine (Edition edition) noexcept;

    /** Makes the engine ready for `sampleRate` (Hz): every time constant and filter is designed
        for it, every gain, filter state, envelope and notch starts again from rest, and the
        stored record is mapped again. A rate that is not usable (usableSampleRate) is taken
        and runs as "no rate": smoothers jump, filters pass the signal unchanged.
        `maximumBlockSize` and `numChannels` are ignored: process takes blocks of any length
        and works on the first two channels of any count. */
    RVDSP_API void prepare (double sampleRate, int maximumBlockSize, int numChannels) noexcept;

    /** Stores the record and maps it (see Parameters) for the next call of process; the window
        filters are redesigned at once when a corner changed. */
    RVDSP_API void setParameters (const Parameters& p) noexcept;

    /** Designs the window filters (detector and make-up) for the stored corners at the prepared
        rate, keeping their states. */
    RVDSP_API void updateFilters() noexcept;

    /** Clears the window filters' states, the envelope, the feedback guard (every notch goes)
        and the squash governor. The gain stages and the saturation band keep their state. */
    RVDSP_API void reset() noexcept;

    /** Processes one block of `numSamples` samples in place, in pieces of at most 1024
        samples. Channels 0 and 1 are processed (1 as the second of a stereo pair when
        numChannels >= 2); any further channel is left untouched. Does nothing for
        numChannels < 1 or numSamples < 1. */
    RVDSP_API void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Meters, written (relaxed) at the end of every piece, so the last piece of a block is the
        one a reader sees; read by the analyser on another thread. Gains in dB (<= 0 for the
        two stages' reductions, the squash relief >= 0); the number of notches 0..8. */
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
    // a piece runs and working on one chunk of samples at a time (engine/ChainStages.h).
    struct Detector;
    struct BleedGuard;
    struct PeakStage;
    struct LevelStage;
    struct GainSum;
    struct MakeUp;

    // The longest piece: as long as one analysis frame of the feedback guard, so that a piece
    // holds at most one frame's end.
    static constexpr int longestPiece = FeedbackGuard::frameLength;

    // One piece of 1 to longestPiece samples on one or two channels.
    void processPiece (float* const* channels, int numChannels, int numSamples) noexcept;

    template <bool PeakFirst, bool Stereo, bool Collapse>
    void runChain (float* ch0, float* ch1, int numSamples, float bandBoost, float outputCutDb) noexcept;

    void designGritFilters (double rate) noexcept;
    void processGrit (float* const* channels, int numChannels, int numSamples) noexcept;
    void updateSquashGovernor (int numSamples) noexcept;
    void recomputeLevelCoefs() noexcept;
    bool chainStateIsFinite() const noexcept;
    void recoverNonFiniteState() noexcept;

    // ---- edition and rate: the one sample rate every stage and the feedback guard use ----
    Edition edition = Edition::foh;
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
