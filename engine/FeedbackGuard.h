#pragma once
// The feedback guard: up to eight narrow notches on frequencies that ring like acoustic feedback.

#include "engine/Biquad.h"
#include "engine/Edition.h"

#include <cstdint>

namespace rvdsp
{

/** One notch the guard may place. */
struct NotchSlot
{
    float freq = 0.0f;       // Hz
    float targetDb = 0.0f;   // depth the notch ramps to, -30..0 dB; 0 = released
    float currentDb = 0.0f;  // depth the filters are designed for now, dB
    std::int32_t stamp = 0;  // renewed when placed or deepened; smallest = oldest
    bool active = false;
};

/** A frequency the guard let go after cutting it fully, kept out while it stays loud. */
struct HoldOffEntry
{
    float freq = 0.0f;           // Hz
    std::int32_t missCount = 0;  // frames since the entry last matched a loud frame
    bool active = false;
};

/** Automatic feedback notcher. It listens to the notched mono signal in analysis frames of
    frameLength (1024) samples. A frame runs on across the engine's pieces: it ends wherever
    its 1024th sample falls, and is judged there. A frequency that is loud, steady, sine-like,
    without a strong second harmonic and not decaying for confirmFrames frames in a row gets a
    notch (a peaking cut, Q 30, on both channels), which ramps at 400 dB per second towards
    its depth and deepens by 6 dB each time the frequency is confirmed again, down to -30 dB;
    confirmed once more at -30 dB it is let go and the frequency held off.

    All state is plain data in the object, so that the notch cascade and the tests can reach it;
    the steps are the member functions. The sample rate is the engine's, handed to the steps
    that need it.
*/
class FeedbackGuard
{
public:
    static constexpr int numSlots = 8;
    static constexpr int numHoldOff = 4;
    static constexpr int frameLength = 1024;  // samples in one analysis frame
    static constexpr int historyLength = 5;   // frame levels kept for the decay test
    static constexpr float rmsFloor = 1e-9f;  // a frame's rms below this reads as silence (-180 dB)
    static constexpr float notchRampDbPerSecond = 400.0f;

    /** Takes the edition's confirmation count and first depth, then clears everything. */
    void prepare (Edition edition) noexcept;

    /** Frees every slot and hold-off entry, clears the notch filters and restarts the analysis. */
    void clear() noexcept;

    /** Starts the frame analysis again from an empty frame and a silent level history; the
        notches, the hold-off list and the harmonic check's designs stay. */
    void resetAnalysis() noexcept;

    /** Switches the guard on or off. Switching it on restarts the analysis; while off, process
        leaves the audio and every notch as they are. */
    void setEnabled (bool on) noexcept;

    /** One piece's step, in place on channels 0 and 1 (channel 1 when numChannels >= 2): moves
        every active notch's depth one piece's worth towards its target, applies the notches, and
        feeds the notched signal to the frame analysis, which may place or deepen a notch at each
        frame's end. A piece holds at most one frame's end; a notch placed there acts from the
        next piece on, so the frame that follows hears the rest of this piece without it. */
    void process (float* const* channels, int numChannels, int numSamples, double sampleRate) noexcept;

    /** Places a notch on `freq` Hz, or deepens (or lets go) the one already near it. */
    void placeNotch (float freq, double sampleRate) noexcept;

    /** The number of active slots, 0..numSlots. */
    int activeNotchCount() const noexcept
    {
        int active = 0;
        for (const auto& s : slot)
            active += s.active ? 1 : 0;
        return active;
    }

    /** False when a NaN or an infinity has reached a notch filter or the frame analysis. */
    bool stateIsFinite() const noexcept;

    /** Clears each notch filter whose state is not finite, and restarts the frame analysis (and
        the harmonic check) when any of its values is not; the notches' depths stay. */
    void recoverNonFiniteState() noexcept;

    // ---- the notches ----
    NotchSlot slot[numSlots] {};
    HoldOffEntry holdOff[numHoldOff] {};
    Biquad notch[2][numSlots] {};  // [channel][slot], both channels share coefficients
    bool enabled = true;
    std::int32_t confirmFrames = 16;
    float initialNotchDb = -12.0f;
    std::int32_t stampCounter = 0;

    // ---- the frame analysis ----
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

    // ---- the harmonic check ----
    Biquad fundBpf {};
    Biquad harmBpf {};
    float checkFreq = 0.0f;
    float fundLevel = 0.0f;
    float harmLevel = 0.0f;
    bool checking = false;
    std::int32_t checkCountdown = 0;

private:
    void rampNotchDepths (int numSamples, double sampleRate) noexcept;
    void designNotch (NotchSlot& s, double sampleRate) noexcept;
    void feedFrameAnalysis (const float* ch0, const float* ch1, int numSamples, double sampleRate) noexcept;
    void analyseFrame (double sampleRate) noexcept;
    bool analysisIsFinite() const noexcept;
};

} // namespace rvdsp
