// Feedback guard: notch ramping and application, frame analysis and notch placement.
#include "engine/FeedbackGuard.h"
#include "engine/Levels.h"
#include "engine/NotchCascade.h"
#include "engine/SampleRate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace rvdsp
{

namespace
{
inline bool nearFreq (float f, float stored) noexcept
{
    return std::abs (f - stored) < 0.02f * stored;
}

// The active slot whose frequency is within 2 % of `freq`, or null.
template <typename Guard>
auto activeSlotNear (Guard& g, float freq) noexcept -> decltype (&g.slot[0])
{
    for (auto& s : g.slot)
        if (s.active && nearFreq (freq, s.freq))
            return &s;
    return nullptr;
}
} // namespace

void FeedbackGuard::prepare (Edition edition) noexcept
{
    if (edition == Edition::monitor)
    {
        // Monitor wedges ring up faster: confirm sooner and cut deeper at first.
        confirmFrames = 7;
        initialNotchDb = -18.0f;
    }
    else
    {
        confirmFrames = 16;
        initialNotchDb = -12.0f;
    }
    clear();
}

void FeedbackGuard::clear() noexcept
{
    for (auto& s : slot)
        s = NotchSlot {};
    for (auto& h : holdOff)
        h = HoldOffEntry {};
    for (auto& channel : notch)
        for (auto& b : channel)
            b.clear();
    stampCounter = 0;
    resetAnalysis();
}

void FeedbackGuard::resetAnalysis() noexcept
{
    frameSamples = 0;
    crossings = 0;
    sumSquares = 0.0f;
    peakAbs = 0.0f;
    prevSample = 0.0f;
    prevFrameFreq = 0.0f;
    consecutiveFrames = 0;
    // The history starts as silence, as the detector reads it.
    for (auto& h : levelHistoryDb)
        h = levelFloorDb;
    historyIndex = 0;

    // The check's frequency and band-pass designs stay; a new check redesigns them.
    checking = false;
    checkCountdown = 0;
    fundLevel = 0.0f;
    harmLevel = 0.0f;
}

void FeedbackGuard::setEnabled (bool on) noexcept
{
    if (on && ! enabled)
        resetAnalysis();
    enabled = on;
}

void FeedbackGuard::designNotch (NotchSlot& s, double sampleRate) noexcept
{
    const auto k = &s - slot;
    notch[0][k].setPeaking (s.freq, 30.0f, s.currentDb, sampleRate);
    // Same design for channel 1: copy the coefficients, keep its own state.
    Biquad& other = notch[1][k];
    other.b0 = notch[0][k].b0;
    other.b1 = notch[0][k].b1;
    other.b2 = notch[0][k].b2;
    other.a1 = notch[0][k].a1;
    other.a2 = notch[0][k].a2;
}

void FeedbackGuard::process (float* const* channels, int numChannels, int numSamples, double sampleRate) noexcept
{
    if (! enabled)
        return;

    float* const ch1 = numChannels >= 2 ? channels[1] : nullptr;
    rampNotchDepths (numSamples, sampleRate);
    // The notches act on channels 0 and 1 only, as one cascade.
    runNotchCascade (*this, channels[0], ch1, numSamples);
    feedFrameAnalysis (channels[0], ch1, numSamples, sampleRate);
}

// Moves every active notch's depth one piece's step towards its target (400 dB per second:
// the step grows with the piece's length) and redesigns the notches that moved.
void FeedbackGuard::rampNotchDepths (int numSamples, double sampleRate) noexcept
{
    // Without a usable rate every depth jumps to its target, as every smoother then does.
    const float step = usableSampleRate (sampleRate)
                           ? static_cast<float> (numSamples) * notchRampDbPerSecond / static_cast<float> (sampleRate)
                           : std::numeric_limits<float>::infinity();
    for (auto& s : slot)
    {
        if (! s.active)
            continue;
        if (s.currentDb == s.targetDb)
        {
            // A slot placed, deepened and released before any piece ramped it never left 0 dB;
            // free it here, or it would stay active for ever.
            if (s.targetDb == 0.0f)
                s.active = false;
            continue;
        }
        if (s.currentDb > s.targetDb)
            s.currentDb = s.currentDb - step > s.targetDb ? s.currentDb - step : s.targetDb;
        else
            s.currentDb = s.currentDb + step < s.targetDb ? s.currentDb + step : s.targetDb;
        designNotch (s, sampleRate);
        if (s.targetDb == 0.0f && s.currentDb == 0.0f)
            s.active = false;
    }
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

// Frame analysis of the notched mono signal. Frames run on across pieces: the piece's samples
// go to the current frame up to its end, where the frame is judged, and the rest to the next.
void FeedbackGuard::feedFrameAnalysis (const float* ch0, const float* ch1, int numSamples, double sampleRate) noexcept
{
    int i = 0;
    while (i < numSamples)
    {
        const int end = i + std::min (numSamples - i, frameLength - frameSamples);
        accumulateFrame (*this, ch0, ch1, i, end);
        i = end;

        if (frameSamples == frameLength)
        {
            analyseFrame (sampleRate);
            frameSamples = 0;
            crossings = 0;
            sumSquares = 0.0f;
            peakAbs = 0.0f;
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
PitchEstimate estimatePitch (const FeedbackGuard& g, double sampleRate) noexcept
{
    PitchEstimate p;
    if (g.crossings >= 8 && usableSampleRate (sampleRate))
    {
        const float fs = static_cast<float> (sampleRate);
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
    return f > 0.0f && activeSlotNear (g, f) != nullptr ? -80.0f : -45.0f;
}

// Harmonic check: band-passes at f and 2f; a strong second harmonic means an instrument or
// voice rather than feedback. A stable frame more than 2 % away from the running check's
// frequency starts a new check.
void startHarmonicCheckIfNew (FeedbackGuard& g, const PitchEstimate& pitch, double sampleRate) noexcept
{
    const float f = pitch.freq;
    if (! pitch.stable || (g.checking && ! (std::abs (f - g.checkFreq) > 0.02f * g.checkFreq)))
        return;
    g.fundBpf.setBandPass (f, 12.0f, sampleRate);
    g.harmBpf.setBandPass (2.0f * f, 12.0f, sampleRate);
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

void FeedbackGuard::analyseFrame (double sampleRate) noexcept
{
    // Level of the frame and of five frames ago.
    const float rms = std::sqrt (sumSquares * (1.0f / frameLength));
    const float levelDb = 20.0f * std::log10 (std::max (rms, rmsFloor));
    const float oldDb = levelHistoryDb[historyIndex];
    levelHistoryDb[historyIndex] = levelDb;
    historyIndex = (historyIndex + 1) % historyLength;

    const PitchEstimate pitch = estimatePitch (*this, sampleRate);
    const float f = pitch.freq;
    const bool sineLike = isSineLike (rms, peakAbs);
    const bool loud = levelDb > loudnessThresholdDb (*this, f);
    const bool decaying = levelDb < oldDb - 1.0f;

    startHarmonicCheckIfNew (*this, pitch, sampleRate);
    const bool verified = harmonicCheckPasses (*this);
    const bool heldOff = updateHoldOff (*this, f, loud);

    if (loud && pitch.stable && sineLike && ! decaying && verified && ! heldOff)
    {
        ++consecutiveFrames;
        if (consecutiveFrames >= confirmFrames)
        {
            placeNotch (f, sampleRate);
            consecutiveFrames = 0;
        }
    }
    else
    {
        consecutiveFrames = 0;
    }

    prevFrameFreq = f;
}

namespace
{
// The first free entry of a list, or else the first that comes before every other by `before`.
template <typename Entry, std::size_t size, typename Before>
Entry& freeOrFirstBy (Entry (&entries)[size], Before before) noexcept
{
    for (auto& e : entries)
        if (! e.active)
            return e;
    Entry* first = &entries[0];
    for (auto& e : entries)
        if (before (e, *first))
            first = &e;
    return *first;
}

// The first free hold-off entry, or else the one that has missed the most frames.
HoldOffEntry& holdOffEntryToUse (FeedbackGuard& g) noexcept
{
    return freeOrFirstBy (g.holdOff, [] (const HoldOffEntry& a, const HoldOffEntry& b) { return a.missCount > b.missCount; });
}

// The first free slot, or else the oldest (smallest stamp).
NotchSlot& slotToUse (FeedbackGuard& g) noexcept
{
    return freeOrFirstBy (g.slot, [] (const NotchSlot& a, const NotchSlot& b) { return a.stamp < b.stamp; });
}

} // namespace

void FeedbackGuard::placeNotch (float freq, double sampleRate) noexcept
{
    if (NotchSlot* match = activeSlotNear (*this, freq))
    {
        if (match->targetDb > -29.99f)
        {
            match->targetDb = std::max (match->targetDb - 6.0f, -30.0f);
            match->stamp = ++stampCounter;
            return;
        }

        // Fully deep and still confirmed: let the notch go and keep the frequency out.
        match->targetDb = 0.0f;
        HoldOffEntry& entry = holdOffEntryToUse (*this);
        entry.freq = match->freq;
        entry.missCount = 0;
        entry.active = true;
        return;
    }

    NotchSlot& target = slotToUse (*this);
    target.freq = freq;
    target.targetDb = initialNotchDb;
    target.currentDb = 0.0f;
    target.stamp = ++stampCounter;
    target.active = true;
    designNotch (target, sampleRate);
    const auto k = &target - slot;
    notch[0][k].clear();
    notch[1][k].clear();
}

// ---------------------------------------------------------------------------------------------
// Recovery from values that are not finite

bool FeedbackGuard::analysisIsFinite() const noexcept
{
    auto finite = [] (float v) { return std::isfinite (v); };
    bool ok = finite (firstCrossingPos) & finite (lastCrossingPos) & finite (sumSquares) & finite (peakAbs)
            & finite (prevSample) & finite (prevFrameFreq) & finite (checkFreq) & finite (fundLevel)
            & finite (harmLevel) & fundBpf.stateIsFinite() & harmBpf.stateIsFinite();
    for (float h : levelHistoryDb)
        ok &= finite (h);
    return ok;
}

bool FeedbackGuard::stateIsFinite() const noexcept
{
    bool ok = analysisIsFinite();
    for (const auto& channel : notch)
        for (const auto& b : channel)
            ok &= b.stateIsFinite();
    return ok;
}

void FeedbackGuard::recoverNonFiniteState() noexcept
{
    for (auto& channel : notch)
        for (auto& b : channel)
            if (! b.stateIsFinite())
                b.clear();

    // The frame analysis starts again from an empty frame; the notches stay.
    if (! analysisIsFinite())
    {
        resetAnalysis();
        firstCrossingPos = 0.0f;
        lastCrossingPos = 0.0f;
        checkFreq = 0.0f;
        fundBpf.clear();
        harmBpf.clear();
    }
}

} // namespace rvdsp
