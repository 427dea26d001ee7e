// Feedback guard: notch ramping and application, frame analysis and notch placement.
#include "engine/Engine.h"
#include "engine/NotchCascade.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rvdsp
{

namespace
{
inline bool nearFreq (float f, float stored) noexcept
{
    return std::abs (f - stored) < 0.02f * stored;
}
} // namespace

void Engine::resetFeedbackGuard (double rate) noexcept
{
    auto& g = feedbackGuard;
    g.fs = rate;
    if (mode == modeMonitor)
    {
        // Monitor wedges ring up faster: confirm sooner and cut deeper at first.
        g.confirmFrames = 7;
        g.initialNotchDb = -18.0f;
    }
    else
    {
        g.confirmFrames = 16;
        g.initialNotchDb = -12.0f;
    }
    clearFeedbackGuard();
}

void Engine::clearFeedbackGuard() noexcept
{
    auto& g = feedbackGuard;
    for (auto& s : g.slot)
        s = NotchSlot {};
    for (auto& h : g.holdOff)
        h = HoldOffEntry {};
    for (auto& channel : g.notch)
        for (auto& b : channel)
            b.clear();
    g.stampCounter = 0;
    resetFeedbackAnalysis();
}

void Engine::resetFeedbackAnalysis() noexcept
{
    auto& g = feedbackGuard;
    g.frameSamples = 0;
    g.crossings = 0;
    g.sumSquares = 0.0f;
    g.peakAbs = 0.0f;
    g.prevSample = 0.0f;
    g.prevFrameFreq = 0.0f;
    g.consecutiveFrames = 0;
    // The history starts as silence, as the detector reads it.
    for (auto& h : g.levelHistoryDb)
        h = levelFloorDb;
    g.historyIndex = 0;

    // The check's frequency and band-pass designs stay; a new check redesigns them.
    g.checking = false;
    g.checkCountdown = 0;
    g.fundLevel = 0.0f;
    g.harmLevel = 0.0f;
}

void Engine::designNotch (NotchSlot& s) noexcept
{
    auto& g = feedbackGuard;
    const auto k = &s - g.slot;
    g.notch[0][k].setPeaking (s.freq, 30.0f, s.currentDb, g.fs);
    // Same design for channel 1: copy the coefficients, keep its own state.
    Biquad& other = g.notch[1][k];
    other.b0 = g.notch[0][k].b0;
    other.b1 = g.notch[0][k].b1;
    other.b2 = g.notch[0][k].b2;
    other.a1 = g.notch[0][k].a1;
    other.a2 = g.notch[0][k].a2;
}

void Engine::processFeedbackGuard (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! feedbackGuard.enabled)
        return;

    rampNotchDepths (numSamples);
    applyNotches (channels, numChannels, numSamples);
    feedFrameAnalysis (channels[0], numChannels >= 2 ? channels[1] : nullptr, numSamples);
}

// Moves every active notch's depth one block's step towards its target (400 dB per second)
// and redesigns the notches that moved.
void Engine::rampNotchDepths (int numSamples) noexcept
{
    auto& g = feedbackGuard;
    // Without a usable rate every depth jumps to its target, as every smoother then does.
    const float step = usableSampleRate (g.fs)
                           ? static_cast<float> (numSamples) * FeedbackGuard::notchRampDbPerSecond / static_cast<float> (g.fs)
                           : std::numeric_limits<float>::infinity();
    for (auto& s : g.slot)
    {
        if (! s.active)
            continue;
        if (s.currentDb == s.targetDb)
        {
            // A slot placed, deepened and released before any block ramped it never left 0 dB;
            // free it here, or it would stay active for ever.
            if (s.targetDb == 0.0f)
                s.active = false;
            continue;
        }
        if (s.currentDb > s.targetDb)
            s.currentDb = s.currentDb - step > s.targetDb ? s.currentDb - step : s.targetDb;
        else
            s.currentDb = s.currentDb + step < s.targetDb ? s.currentDb + step : s.targetDb;
        designNotch (s);
        if (s.targetDb == 0.0f && s.currentDb == 0.0f)
            s.active = false;
    }
}

// Notches in place on channels 0 and 1 only, as one cascade.
void Engine::applyNotches (float* const* channels, int numChannels, int numSamples) noexcept
{
    runNotchCascade (feedbackGuard, channels[0], numChannels >= 2 ? channels[1] : nullptr, numSamples);
}

namespace
{
// Adds the mono samples [from, to) of the notched signal to the current frame: rising zero
// crossings, sum of squares, peak, and the harmonic check's band-pass followers while a check
// runs. The frame's running values are held in locals for the loop and stored back after it.
void accumulateFrame (FeedbackGuard& g, const float* ch0, const float* ch1, int from, int to) noexcept
{
    std::int32_t frameSamples = g.frameSamples;
    std::int32_t crossings = g.crossings;
    float firstPos = g.firstCrossingPos;
    float lastPos = g.lastCrossingPos;
    float sumSquares = g.sumSquares;
    float peakAbs = g.peakAbs;
    float prev = g.prevSample;
    const bool checking = g.checking;
    Biquad fund = g.fundBpf, harm = g.harmBpf;
    float fundLevel = g.fundLevel, harmLevel = g.harmLevel;

    for (int i = from; i < to; ++i)
    {
        const float v = ch1 != nullptr ? 0.5f * (ch0[i] + ch1[i]) : ch0[i];
        if (prev <= 0.0f && v > 0.0f)
        {
            // Sub-sample position of the rising crossing, by linear interpolation.
            const float pos = static_cast<float> (frameSamples) + (-prev / (v - prev));
            if (crossings == 0)
                firstPos = pos;
            lastPos = pos;
            ++crossings;
        }
        prev = v;
        sumSquares += v * v;
        peakAbs = std::max (std::abs (v), peakAbs);
        if (checking)
        {
            const float yf = fund.process (v);
            const float yh = harm.process (v);
            fundLevel += (std::abs (yf) - fundLevel) * 0.02f;
            harmLevel += (std::abs (yh) - harmLevel) * 0.02f;
        }
        ++frameSamples;
    }

    g.frameSamples = frameSamples;
    g.crossings = crossings;
    g.firstCrossingPos = firstPos;
    g.lastCrossingPos = lastPos;
    g.sumSquares = sumSquares;
    g.peakAbs = peakAbs;
    g.prevSample = prev;
    if (checking)
    {
        g.fundBpf = fund;
        g.harmBpf = harm;
        g.fundLevel = fundLevel;
        g.harmLevel = harmLevel;
    }
}
} // namespace

// Frame analysis of the notched mono signal. Frames run across block boundaries; the block is
// walked in pieces that end at a frame boundary or at the block's end.
void Engine::feedFrameAnalysis (const float* ch0, const float* ch1, int numSamples) noexcept
{
    auto& g = feedbackGuard;
    int i = 0;
    while (i < numSamples)
    {
        const int end = i + std::min (numSamples - i, FeedbackGuard::frameLength - g.frameSamples);
        accumulateFrame (g, ch0, ch1, i, end);
        i = end;

        if (g.frameSamples == FeedbackGuard::frameLength)
        {
            analyseFeedbackFrame();
            g.frameSamples = 0;
            g.crossings = 0;
            g.sumSquares = 0.0f;
            g.peakAbs = 0.0f;
        }
    }
}

namespace
{
// The frame's pitch estimate, and whether it is steady enough to count.
struct PitchEstimate
{
    float freq = 0.0f;  // 0: none
    bool stable = false;
};

// Pitch from the mean period between the first and the latest rising crossing; stable when in
// range and within 1.5 % of the previous frame's estimate. None without a usable rate.
PitchEstimate estimatePitch (const FeedbackGuard& g) noexcept
{
    PitchEstimate p;
    if (g.crossings >= 8 && usableSampleRate (g.fs))
    {
        const float fs = static_cast<float> (g.fs);
        const float span = g.lastCrossingPos - g.firstCrossingPos;
        if (span > 1.0f)
        {
            p.freq = static_cast<float> (g.crossings - 1) * fs / span;
            if (p.freq > 40.0f && p.freq < 0.45f * fs && g.prevFrameFreq > 0.0f
                && std::abs (p.freq - g.prevFrameFreq) < 0.015f * g.prevFrameFreq)
                p.stable = true;
        }
    }
    return p;
}

// A sine's crest factor is about 1.41; speech and noise lie well above 2.2.
bool isSineLike (float rms, float peakAbs) noexcept
{
    return rms > FeedbackGuard::rmsFloor && peakAbs / rms < 2.2f;
}

// Under an existing notch a much weaker residue still counts, so the notch can deepen.
float loudnessThresholdDb (const FeedbackGuard& g, float f) noexcept
{
    if (f > 0.0f)
        for (const auto& s : g.slot)
            if (s.active && nearFreq (f, s.freq))
                return -80.0f;
    return -45.0f;
}

// Harmonic check: band-passes at f and 2f; a strong second harmonic means an instrument or
// voice rather than feedback. A stable frame more than 2 % away from the running check's
// frequency starts a new check.
void startHarmonicCheckIfNew (FeedbackGuard& g, const PitchEstimate& pitch) noexcept
{
    const float f = pitch.freq;
    if (! pitch.stable || (g.checking && ! (std::abs (f - g.checkFreq) > 0.02f * g.checkFreq)))
        return;
    g.fundBpf.setBandPass (f, 12.0f, g.fs);
    g.harmBpf.setBandPass (2.0f * f, 12.0f, g.fs);
    g.fundBpf.clear();
    g.harmBpf.clear();
    g.fundLevel = 0.0f;
    g.harmLevel = 0.0f;
    g.checkFreq = f;
    g.checking = true;
    g.checkCountdown = 2;
}

// True when the harmonic check has confirmed a lone fundamental; a new check waits two frames.
bool harmonicCheckPasses (FeedbackGuard& g) noexcept
{
    if (! g.checking)
        return false;
    if (g.checkCountdown > 0)
    {
        --g.checkCountdown;
        return false;
    }
    return g.fundLevel > 1e-6f && g.harmLevel < 0.12f * std::max (g.fundLevel, 1e-9f);
}

// Hold-off list: a loud match renews an entry; everything else ages it, and an entry that has
// missed 49 frames in a row is dropped. True when an entry matched.
bool updateHoldOff (FeedbackGuard& g, float f, bool loud) noexcept
{
    bool heldOff = false;
    const bool matchable = loud && f > 0.0f;
    for (auto& h : g.holdOff)
    {
        if (! h.active)
            continue;
        if (matchable && nearFreq (f, h.freq))
        {
            h.missCount = 0;
            heldOff = true;
        }
        else
        {
            const std::int32_t before = h.missCount;
            h.missCount = before + 1;
            if (before >= 48)
                h.active = false;
        }
    }
    return heldOff;
}
} // namespace

void Engine::analyseFeedbackFrame() noexcept
{
    auto& g = feedbackGuard;

    // Level of the frame and of five frames ago.
    const float rms = std::sqrt (g.sumSquares * (1.0f / FeedbackGuard::frameLength));
    const float levelDb = 20.0f * std::log10 (std::max (rms, FeedbackGuard::rmsFloor));
    const float oldDb = g.levelHistoryDb[g.historyIndex];
    g.levelHistoryDb[g.historyIndex] = levelDb;
    g.historyIndex = (g.historyIndex + 1) % FeedbackGuard::historyLength;

    const PitchEstimate pitch = estimatePitch (g);
    const float f = pitch.freq;
    const bool sineLike = isSineLike (rms, g.peakAbs);
    const bool loud = levelDb > loudnessThresholdDb (g, f);
    const bool decaying = levelDb < oldDb - 1.0f;

    startHarmonicCheckIfNew (g, pitch);
    const bool verified = harmonicCheckPasses (g);
    const bool heldOff = updateHoldOff (g, f, loud);

    if (loud && pitch.stable && sineLike && ! decaying && verified && ! heldOff)
    {
        ++g.consecutiveFrames;
        if (g.consecutiveFrames >= g.confirmFrames)
        {
            placeNotch (f);
            g.consecutiveFrames = 0;
        }
    }
    else
    {
        g.consecutiveFrames = 0;
    }

    g.prevFrameFreq = f;
}

void Engine::placeNotch (float freq) noexcept
{
    auto& g = feedbackGuard;

    NotchSlot* match = nullptr;
    for (auto& s : g.slot)
    {
        if (s.active && nearFreq (freq, s.freq))
        {
            match = &s;
            break;
        }
    }

    if (match != nullptr)
    {
        if (match->targetDb > -29.99f)
        {
            match->targetDb = std::max (match->targetDb - 6.0f, -30.0f);
            match->stamp = ++g.stampCounter;
            return;
        }

        // Fully deep and still confirmed: let the notch go and keep the frequency out.
        match->targetDb = 0.0f;
        HoldOffEntry* entry = nullptr;
        for (auto& h : g.holdOff)
        {
            if (! h.active)
            {
                entry = &h;
                break;
            }
        }
        if (entry == nullptr)
        {
            entry = &g.holdOff[0];
            for (auto& h : g.holdOff)
                if (h.missCount > entry->missCount)
                    entry = &h;
        }
        entry->freq = match->freq;
        entry->missCount = 0;
        entry->active = true;
        return;
    }

    NotchSlot* target = nullptr;
    for (auto& s : g.slot)
    {
        if (! s.active)
        {
            target = &s;
            break;
        }
    }
    if (target == nullptr)
    {
        target = &g.slot[0];
        for (auto& s : g.slot)
            if (s.stamp < target->stamp)
                target = &s;
    }

    target->freq = freq;
    target->targetDb = g.initialNotchDb;
    target->currentDb = 0.0f;
    target->stamp = ++g.stampCounter;
    target->active = true;
    designNotch (*target);
    const auto k = target - g.slot;
    g.notch[0][k].clear();
    g.notch[1][k].clear();
}

} // namespace rvdsp
