// Engine set-up (constructor, prepare, parameter mapping, reset) and block processing.
#include "engine/Engine.h"
#include "engine/ChainStages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rvdsp
{

namespace
{
// Lower bound first, then the upper bound. Written as max(lo, v) so that a NaN lands on the
// lower bound instead of travelling into the audio path.
inline float clampParam (float v, float lo, float hi) noexcept
{
    return std::min (std::max (lo, v), hi);
}

inline bool finite (float v) noexcept
{
    return std::isfinite (v);
}

inline bool finite (const Biquad& b) noexcept
{
    return b.stateIsFinite();
}

inline void clearIfNonFinite (Biquad& b) noexcept
{
    if (! b.stateIsFinite())
        b.clear();
}

inline void zeroIfNonFinite (float& v) noexcept
{
    if (! finite (v))
        v = 0.0f;
}

bool allFinite (const Parameters& p) noexcept
{
    return finite (p.grab) & finite (p.ride) & finite (p.peakResp) & finite (p.levelResp) & finite (p.style)
         & finite (p.collapse) & finite (p.output) & finite (p.expDepth) & finite (p.lfCorner)
         & finite (p.hfCorner) & finite (p.maxSquash);
}

void mendNonFinite (Parameters& p, const Parameters& stored) noexcept
{
    auto clampIfBad = [] (float& v, float lo, float hi) { if (! finite (v)) v = clampParam (v, lo, hi); };
    auto keepIfBad = [] (float& v, float previous) { if (! finite (v)) v = previous; };

    // grab and ride also feed the make-up unclamped, so they must be finite themselves.
    clampIfBad (p.grab, 0.0f, 1.0f);
    clampIfBad (p.ride, 0.0f, 1.0f);
    clampIfBad (p.peakResp, 0.25f, 4.0f);
    clampIfBad (p.levelResp, 0.25f, 4.0f);
    clampIfBad (p.style, 0.0f, 1.0f);
    clampIfBad (p.collapse, 0.0f, 1.0f);
    clampIfBad (p.expDepth, 0.0f, 24.0f);
    keepIfBad (p.output, stored.output);
    keepIfBad (p.lfCorner, stored.lfCorner);
    keepIfBad (p.hfCorner, stored.hfCorner);
    keepIfBad (p.maxSquash, stored.maxSquash);
}

} // namespace

Engine::Engine (Edition servedEdition) noexcept
    : edition (servedEdition)
{
}

// ---------------------------------------------------------------------------------------------
// Set-up

void Engine::prepare (double newSampleRate, int, int) noexcept
{
    sampleRate = newSampleRate;

    envAttackCoef = msToCoef (0.1f, sampleRate);
    envReleaseCoef = msToCoef (30.0f, sampleRate);

    feedbackGuard.prepare (edition);

    expCloseCoef = msToCoef (150.0f, sampleRate);
    expOpenCoef = msToCoef (2.0f, sampleRate);
    expGainDb = 0.0f;

    slowCoef = msToCoef (80.0f, sampleRate);
    catchAttackCoef = msToCoef (2.0f, sampleRate);
    catchReleaseCoef = msToCoef (120.0f, sampleRate);
    peakAttackCoef = msToCoef (0.15f, sampleRate);
    peakReleaseCoef = msToCoef (90.0f, sampleRate);
    peakGainDb = 0.0f;
    catchDb = 0.0f;
    slowGainState = 0.0f;

    boostPerRide = edition == Edition::foh ? 4.0f : 2.0f;
    levelGainDb = 0.0f;
    recomputeLevelCoefs();

    designGritFilters (sampleRate);
    updateFilters();
    reset();

    // Re-apply the stored record so that the mapping sees the new boostPerRide.
    const Parameters stored = params;
    setParameters (stored);
}

void Engine::recomputeLevelCoefs() noexcept
{
    levelDownCoef = msToCoef (120.0f * levelRespFactor, sampleRate);
    levelFastUpCoef = msToCoef (400.0f * levelRespFactor, sampleRate);
    levelSlowUpCoef = msToCoef (3000.0f * levelRespFactor, sampleRate);
}

void Engine::setParameters (const Parameters& record) noexcept
{
    // Host automation can deliver NaN or an infinity, and NaN passes a plain range clamp. Such a
    // field never reaches the state: the clamped fields take their clamp's result (NaN the lower
    // bound, an infinity the nearer bound), the others keep the value stored before. A record
    // of finite values is taken as it is.
    Parameters p = record;
    if (! allFinite (record))
        mendNonFinite (p, params);

    const bool cornersChanged = p.lfCorner != params.lfCorner || p.hfCorner != params.hfCorner;
    params = p;
    if (cornersChanged)
        updateFilters();

    feedbackGuard.setEnabled (p.fbSup);

    expMaxDepthDb = clampParam (p.expDepth, 0.0f, 24.0f);

    const float g = clampParam (p.grab, 0.0f, 1.0f);
    peakThresholdDb = peakThresholdDbForGrab (g);
    peakRatio = g * 17.0f + 3.0f;
    peakRespFactor = clampParam (p.peakResp, 0.25f, 4.0f);
    collapseAmount = edition == Edition::foh ? clampParam (p.collapse, 0.0f, 1.0f) : 0.0f;

    rideAmount = clampParam (p.ride, 0.0f, 1.0f);
    levelMaxCutDb = 18.0f * rideAmount;
    levelMaxBoostDb = rideAmount * boostPerRide;

    const float levelFactor = clampParam (p.levelResp, 0.25f, 4.0f);
    if (levelFactor != levelRespFactor)
    {
        levelRespFactor = levelFactor;
        recomputeLevelCoefs();
    }

    gritAmount = edition == Edition::foh ? clampParam (p.style, 0.0f, 1.0f) : 0.0f;
    gritDrive = 1.0f + 7.0f * gritAmount;
}

void Engine::updateFilters() noexcept
{
    detHiPass.setHiPass (params.lfCorner, sampleRate);
    detLoPass.setLoPass (params.hfCorner, sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        bandHiPass[c].setHiPass (params.lfCorner, sampleRate);
        bandLoPass[c].setLoPass (params.hfCorner, sampleRate);
    }
}

void Engine::designGritFilters (double rate) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        gritHiPass[c].setHiPass (250.0f, rate);
        gritLoPass[c].setLoPass (4000.0f, rate);
        gritPostLoPass[c].setLoPass (6000.0f, rate);
    }
    for (int c = 0; c < 2; ++c)
    {
        gritHiPass[c].clear();
        gritLoPass[c].clear();
        gritPostLoPass[c].clear();
    }
}

void Engine::reset() noexcept
{
    detHiPass.clear();
    detLoPass.clear();
    for (int c = 0; c < 2; ++c)
    {
        bandHiPass[c].clear();
        bandLoPass[c].clear();
    }
    env = 0.0f;
    feedbackGuard.clear();
    avgReductionDb = 0.0f;
    squashReliefDb = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Block processing

// A block is processed as consecutive pieces of at most one analysis frame (1024 samples), each
// with the record given for the whole block; a block of at most 1024 samples is one piece. The
// once-per-piece steps (notch depths, peak release, squash governor, meters) so move at the same
// pace whatever the host's block size. A piece holds at most one frame's end; a notch the guard
// places there acts from the next piece on, so every frame after the next has heard it.
void Engine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels < 1 || numSamples < 1)
        return;

    // Only the first two channels are processed; the rest pass untouched.
    const bool stereo = numChannels >= 2;
    for (int start = 0; start < numSamples; start += longestPiece)
    {
        float* const piece[2] = { channels[0] + start, stereo ? channels[1] + start : nullptr };
        processPiece (piece, stereo ? 2 : 1, std::min (longestPiece, numSamples - start));
    }
}

void Engine::processPiece (float* const* channels, int numChannels, int numSamples) noexcept
{
    feedbackGuard.process (channels, numChannels, numSamples, sampleRate);

    // The squash relief of the previous piece takes effect now.
    peakThresholdOffsetDb = squashReliefDb;
    levelCutReliefDb = squashReliefDb;

    // Release lengthens with the reduction the previous piece left: 60 ms + 7 ms/dB, to 240 ms.
    peakAttackCoef = msToCoef (0.15f * peakRespFactor, sampleRate);
    peakReleaseCoef = msToCoef (peakRespFactor * std::min (std::max (60.0f - 7.0f * peakGainDb, 60.0f), 240.0f),
                                sampleRate);

    // grab and ride as the record holds them, unclamped.
    const float bandBoost = dbToGain (8.0f * params.grab + 2.0f * params.ride + std::max (params.output, 0.0f)) - 1.0f;
    const float outputCutDb = std::min (params.output, 0.0f);

    float* const ch0 = channels[0];
    float* const ch1 = numChannels >= 2 ? channels[1] : nullptr;
    const bool collapse = collapseAmount > 0.001f;

    if (params.peakFirst)
    {
        if (ch1 != nullptr)
            collapse ? runChain<true, true, true> (ch0, ch1, numSamples, bandBoost, outputCutDb)
                     : runChain<true, true, false> (ch0, ch1, numSamples, bandBoost, outputCutDb);
        else
            collapse ? runChain<true, false, true> (ch0, ch1, numSamples, bandBoost, outputCutDb)
                     : runChain<true, false, false> (ch0, ch1, numSamples, bandBoost, outputCutDb);
    }
    else
    {
        if (ch1 != nullptr)
            collapse ? runChain<false, true, true> (ch0, ch1, numSamples, bandBoost, outputCutDb)
                     : runChain<false, true, false> (ch0, ch1, numSamples, bandBoost, outputCutDb);
        else
            collapse ? runChain<false, false, true> (ch0, ch1, numSamples, bandBoost, outputCutDb)
                     : runChain<false, false, false> (ch0, ch1, numSamples, bandBoost, outputCutDb);
    }

    processGrit (channels, numChannels, numSamples);
    updateSquashGovernor (numSamples);
    recoverNonFiniteState();

    meterPeakGainDb.store (peakGainDb, std::memory_order_relaxed);
    meterLevelGainDb.store (std::min (levelGainDb, 0.0f), std::memory_order_relaxed);
    meterSquashReliefDb.store (squashReliefDb, std::memory_order_relaxed);
    activeNotchCount.store (feedbackGuard.activeNotchCount(), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// The per-sample chain

// The piece is walked in chunks of 256 samples, each in passes over small stack buffers:
// detector and envelope, level in dB, bleed guard, the two gain stages, gain sum, linear gain,
// make-up and application. Every sample sees the same operations in the same order as in one combined
// loop, so the results are identical; but each pass carries only one short recurrence, so the
// processor can overlap many samples instead of waiting on one long chain. The two library
// calls are skipped when their argument repeats (silence, settled gains); the cached result is
// the value the call would return.
template <bool PeakFirst, bool Stereo, bool Collapse>
void Engine::runChain (float* ch0, float* ch1, int numSamples, float bandBoost, float outputCutDb) noexcept
{
    Detector detector (*this);
    BleedGuard bleedGuard (*this);
    PeakStage peakStage (*this);
    LevelStage levelStage (*this);
    GainSum gainSum { outputCutDb };
    MakeUp makeUp (*this, bandBoost);

    constexpr int chunk = 256;
    float envBuf[chunk];
    float dbBuf[chunk];
    float bleedBuf[chunk];
    float inBuf[chunk];
    float peakBuf[chunk];
    float levelBuf[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);
        float* const x0 = ch0 + start;
        float* const x1 = Stereo ? ch1 + start : nullptr;

        detector.followEnvelope<Stereo> (x0, x1, count, envBuf);
        detector.toDb (envBuf, count, dbBuf);
        bleedGuard.run (dbBuf, count, bleedBuf, inBuf);

        if constexpr (PeakFirst)
        {
            peakStage.run<Collapse> (inBuf, count, peakBuf);
            levelStage.runAfter (inBuf, peakBuf, bleedBuf, count, levelBuf);
        }
        else
        {
            levelStage.run (inBuf, bleedBuf, count, levelBuf);
            peakStage.runAfter<Collapse> (inBuf, levelBuf, count, peakBuf);
        }

        gainSum.sumDb (bleedBuf, peakBuf, levelBuf, count, dbBuf);
        gainSum.toLinear (dbBuf, count);
        makeUp.apply<Stereo> (x0, x1, dbBuf, count);
    }

    detector.store (*this);
    bleedGuard.store (*this);
    peakStage.store (*this);
    levelStage.store (*this);
    makeUp.store<Stereo> (*this);
}

// ---------------------------------------------------------------------------------------------
// Saturation band, squash governor and recovery, after the chain

void Engine::processGrit (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (gritAmount <= 0.001f)
        return;

    const float drive = gritDrive;
    const float amount = gritAmount;
    const bool stereo = numChannels >= 2;

    // In chunks: the band filters, then the curve (no recurrence, so its two divisions per
    // sample overlap freely), then the residue's low-pass and the mix; both channels side by
    // side, so that their filter recurrences overlap. Per channel and sample the operations
    // and their order are those of one plain loop.
    constexpr int chunk = 256;
    float buf0[chunk];
    float buf1[chunk];
    Biquad hp0 = gritHiPass[0], lp0 = gritLoPass[0], post0 = gritPostLoPass[0];
    Biquad hp1 = gritHiPass[1], lp1 = gritLoPass[1], post1 = gritPostLoPass[1];
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);
        float* const x0 = channels[0] + start;
        if (stereo)
        {
            float* const x1 = channels[1] + start;
            for (int i = 0; i < count; ++i)
            {
                buf0[i] = lp0.process (hp0.process (x0[i]));
                buf1[i] = lp1.process (hp1.process (x1[i]));
            }
            for (int i = 0; i < count; ++i)
            {
                buf0[i] = gritResidue (buf0[i], drive);
                buf1[i] = gritResidue (buf1[i], drive);
            }
            for (int i = 0; i < count; ++i)
            {
                x0[i] = x0[i] + post0.process (buf0[i]) * amount;
                x1[i] = x1[i] + post1.process (buf1[i]) * amount;
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
                buf0[i] = lp0.process (hp0.process (x0[i]));
            for (int i = 0; i < count; ++i)
                buf0[i] = gritResidue (buf0[i], drive);
            for (int i = 0; i < count; ++i)
                x0[i] = x0[i] + post0.process (buf0[i]) * amount;
        }
    }
    gritHiPass[0] = hp0;
    gritLoPass[0] = lp0;
    gritPostLoPass[0] = post0;
    if (stereo)
    {
        gritHiPass[1] = hp1;
        gritLoPass[1] = lp1;
        gritPostLoPass[1] = post1;
    }
}

void Engine::updateSquashGovernor (int numSamples) noexcept
{
    // Without a usable rate the averages jump to their targets, as every smoother then does.
    const float T = usableSampleRate (sampleRate) ? static_cast<float> (numSamples) / static_cast<float> (sampleRate)
                                                  : std::numeric_limits<float>::infinity();

    // Only the two gain stages' reduction counts: not level boosts, the catch or the bleed guard.
    const float reduction = std::max (-(peakGainDb + std::min (levelGainDb, 0.0f)), 0.0f);
    avgReductionDb = avgReductionDb + (reduction - avgReductionDb) * (1.0f - std::exp (-0.125f * T));

    const float excess = std::min (std::max (avgReductionDb - params.maxSquash, 0.0f), 18.0f);
    const float tau = excess > squashReliefDb ? 2.0f : 10.0f;
    squashReliefDb = squashReliefDb + (excess - squashReliefDb) * (1.0f - std::exp (-T / tau));
}

// A NaN or an infinity in the input (or a finite sample whose sums and products overflow)
// leaves NaN or an infinity in every filter, envelope and gain it reaches, and each of those
// would carry it into every later piece: the output would stay NaN for good. One check per
// piece, after the piece, finds such values; the parts that hold them start again from their
// cleared state, so the next piece with ordinary samples is clean. Finite state is never
// touched, so for ordinary audio this step changes nothing.
bool Engine::chainStateIsFinite() const noexcept
{
    bool ok = finite (detHiPass) & finite (detLoPass) & finite (env)
            & finite (bandHiPass[0]) & finite (bandLoPass[0]) & finite (bandHiPass[1]) & finite (bandLoPass[1])
            & finite (expGainDb) & finite (peakGainDb) & finite (catchDb) & finite (slowGainState)
            & finite (levelGainDb) & finite (peakThresholdOffsetDb) & finite (levelCutReliefDb)
            & finite (avgReductionDb) & finite (squashReliefDb);
    for (int c = 0; c < 2; ++c)
        ok &= finite (gritHiPass[c]) & finite (gritLoPass[c]) & finite (gritPostLoPass[c]);
    return ok;
}

void Engine::recoverNonFiniteState() noexcept
{
    if (chainStateIsFinite() & feedbackGuard.stateIsFinite())
        return;

    clearIfNonFinite (detHiPass);
    clearIfNonFinite (detLoPass);
    zeroIfNonFinite (env);
    for (int c = 0; c < 2; ++c)
    {
        clearIfNonFinite (bandHiPass[c]);
        clearIfNonFinite (bandLoPass[c]);
        clearIfNonFinite (gritHiPass[c]);
        clearIfNonFinite (gritLoPass[c]);
        clearIfNonFinite (gritPostLoPass[c]);
    }

    // Gains go back to 0 dB, the squash governor to no relief: their start values.
    zeroIfNonFinite (expGainDb);
    zeroIfNonFinite (peakGainDb);
    zeroIfNonFinite (catchDb);
    zeroIfNonFinite (slowGainState);
    zeroIfNonFinite (levelGainDb);
    zeroIfNonFinite (peakThresholdOffsetDb);
    zeroIfNonFinite (levelCutReliefDb);
    zeroIfNonFinite (avgReductionDb);
    zeroIfNonFinite (squashReliefDb);

    feedbackGuard.recoverNonFiniteState();
}

} // namespace rvdsp
