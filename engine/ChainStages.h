#pragma once
// The stages of the engine's per-sample chain (internal to the engine; Engine.cpp alone
// includes this). Each stage copies its running state out of the engine when a piece starts
// and back when it ends: stores into the audio buffers could otherwise alias the engine's float
// members and force reloads in every loop. Each works on one chunk of samples per call.

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace rvdsp
{

// 10^(dB/20), kept as one powf call so results match the plain formula bit for bit.
inline float dbToGain (float db) noexcept
{
    return std::pow (10.0f, 0.05f * db);
}

// Detector: the window filters on the mono mix, the envelope follower, and the envelope in dB.
struct Engine::Detector
{
    Biquad hiPass, loPass;
    float envelope;
    const float attack, release;
    float lastEnvelope = -1.0f;  // the log is skipped while the envelope repeats
    float levelDb = levelFloorDb;

    explicit Detector (const Engine& e) noexcept
        : hiPass (e.detHiPass), loPass (e.detLoPass), envelope (e.env),
          attack (e.envAttackCoef), release (e.envReleaseCoef)
    {
    }

    void store (Engine& e) const noexcept
    {
        e.detHiPass = hiPass;
        e.detLoPass = loPass;
        e.env = envelope;
    }

    template <bool Stereo>
    void followEnvelope (const float* x0, const float* x1, int count, float* envOut) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const float x = Stereo ? (x0[i] + x1[i]) * 0.5f : x0[i];
            const float d = loPass.process (hiPass.process (x));
            const float ad = std::abs (d);
            envelope = ad + (envelope - ad) * (ad > envelope ? attack : release);
            envOut[i] = envelope;
        }
    }

    void toDb (const float* env, int count, float* dbOut) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            if (env[i] != lastEnvelope)
            {
                lastEnvelope = env[i];
                levelDb = lastEnvelope > envelopeFloor ? 20.0f * std::log10 (lastEnvelope) : levelFloorDb;
            }
            dbOut[i] = levelDb;
        }
    }
};

// Bleed guard: the downward expander below -50 dB. Gives its gain and L, the level after it.
struct Engine::BleedGuard
{
    float gainDb;
    const float depthDb, close, open;

    explicit BleedGuard (const Engine& e) noexcept
        : gainDb (e.expGainDb), depthDb (e.expMaxDepthDb), close (e.expCloseCoef), open (e.expOpenCoef)
    {
    }

    void store (Engine& e) const noexcept { e.expGainDb = gainDb; }

    void run (const float* levelDb, int count, float* gainOut, float* levelOut) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const float target = bleedTargetDb (levelDb[i], depthDb);
            gainDb = target + (gainDb - target) * (gainDb > target ? close : open);
            gainOut[i] = gainDb;
            levelOut[i] = levelDb[i] + gainDb;
        }
    }
};

// Peak stage: soft-knee gain computer, the slow average of its reduction, the collapse catch
// and the attack/release smoother. Gives the peak total (gain minus catch) per sample.
struct Engine::PeakStage
{
    float gainDb, catchDb, slowState;
    const float threshold, k, slowCoef, collapseScale;
    const float catchAttack, catchRelease, attack, release;

    explicit PeakStage (const Engine& e) noexcept
        : gainDb (e.peakGainDb), catchDb (e.catchDb), slowState (e.slowGainState),
          threshold (e.peakThresholdDb + e.peakThresholdOffsetDb), k (1.0f / e.peakRatio - 1.0f),
          slowCoef (e.slowCoef), collapseScale (e.collapseAmount * 0.6f),
          catchAttack (e.catchAttackCoef), catchRelease (e.catchReleaseCoef),
          attack (e.peakAttackCoef), release (e.peakReleaseCoef)
    {
    }

    void store (Engine& e) const noexcept
    {
        e.peakGainDb = gainDb;
        e.catchDb = catchDb;
        e.slowGainState = slowState;
    }

    template <bool Collapse>
    float step (float level) noexcept
    {
        const float g = peakStaticGainDb (level - threshold, k);
        slowState = (slowState + g) * slowCoef - g;
        if constexpr (Collapse)
        {
            const float c = std::min (collapseScale * std::max (-g - slowState, 0.0f), 4.0f);
            catchDb = c + (catchDb - c) * (c > catchDb ? catchAttack : catchRelease);
        }
        else
        {
            catchDb = 0.0f;
        }
        gainDb = g + (gainDb - g) * (gainDb > g ? attack : release);
        return gainDb - catchDb;
    }

    // On L, as the first stage.
    template <bool Collapse>
    void run (const float* level, int count, float* totalOut) noexcept
    {
        for (int i = 0; i < count; ++i)
            totalOut[i] = step<Collapse> (level[i]);
    }

    // On L plus the level stage's gain of the same sample, as the second stage.
    template <bool Collapse>
    void runAfter (const float* level, const float* levelGain, int count, float* totalOut) noexcept
    {
        for (int i = 0; i < count; ++i)
            totalOut[i] = step<Collapse> (level[i] + levelGain[i]);
    }
};

// Level stage: the slow leveller that aims at targetLevelDb, held by the bleed guard.
struct Engine::LevelStage
{
    float gainDb;
    const float cut, maxBoost, down, fastUp, slowUp;

    explicit LevelStage (const Engine& e) noexcept
        : gainDb (e.levelGainDb), cut (std::max (e.levelMaxCutDb - e.levelCutReliefDb, 0.0f)),
          maxBoost (e.levelMaxBoostDb), down (e.levelDownCoef), fastUp (e.levelFastUpCoef),
          slowUp (e.levelSlowUpCoef)
    {
    }

    void store (Engine& e) const noexcept { e.levelGainDb = gainDb; }

    // `bleedGainDb` is the bleed guard's gain of the same sample.
    float step (float level, float bleedGainDb) noexcept
    {
        const float target = levelTargetDb (level, cut, maxBoost, gainDb, bleedGainDb);
        // Near equilibrium the direction flips from sample to sample: plain selects, no branch.
        const float upCoef = target - gainDb > 3.0f ? fastUp : slowUp;
        const float c = gainDb > target ? down : upCoef;
        gainDb = target + (gainDb - target) * c;
        return gainDb;
    }

    // On L, as the first stage.
    void run (const float* level, const float* bleedGain, int count, float* gainOut) noexcept
    {
        for (int i = 0; i < count; ++i)
            gainOut[i] = step (level[i], bleedGain[i]);
    }

    // On L plus the peak total of the same sample, as the second stage.
    void runAfter (const float* level, const float* peakTotal, const float* bleedGain, int count,
                   float* gainOut) noexcept
    {
        for (int i = 0; i < count; ++i)
            gainOut[i] = step (level[i] + peakTotal[i], bleedGain[i]);
    }
};

// The stages' gains and the output cut, summed in dB and turned into one linear gain.
struct Engine::GainSum
{
    const float outputCutDb;
    float lastGainDb = 0.0f;  // the power is skipped while the sum repeats
    float gain = 1.0f;

    void sumDb (const float* bleed, const float* peak, const float* level, int count, float* dbOut) const noexcept
    {
        for (int i = 0; i < count; ++i)
            dbOut[i] = ((bleed[i] + peak[i]) + level[i]) + outputCutDb;
    }

    void toLinear (float* buf, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            if (buf[i] != lastGainDb)
            {
                lastGainDb = buf[i];
                gain = dbToGain (lastGainDb);
            }
            buf[i] = gain;
        }
    }
};

// In-band make-up and application: the window filters pick the band that the make-up lifts,
// then every used channel gets the same gain.
struct Engine::MakeUp
{
    Biquad hiPass0, loPass0, hiPass1, loPass1;
    const float bandBoost;

    MakeUp (const Engine& e, float boost) noexcept
        : hiPass0 (e.bandHiPass[0]), loPass0 (e.bandLoPass[0]),
          hiPass1 (e.bandHiPass[1]), loPass1 (e.bandLoPass[1]), bandBoost (boost)
    {
    }

    template <bool Stereo>
    void store (Engine& e) const noexcept
    {
        e.bandHiPass[0] = hiPass0;
        e.bandLoPass[0] = loPass0;
        if constexpr (Stereo)
        {
            e.bandHiPass[1] = hiPass1;
            e.bandLoPass[1] = loPass1;
        }
    }

    template <bool Stereo>
    void apply (float* x0, float* x1, const float* gain, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const float v0 = x0[i];
            const float b0 = loPass0.process (hiPass0.process (v0));
            if constexpr (Stereo)
            {
                const float v1 = x1[i];
                const float b1 = loPass1.process (hiPass1.process (v1));
                x1[i] = (v1 + bandBoost * b1) * gain[i];
            }
            x0[i] = (v0 + bandBoost * b0) * gain[i];
        }
    }
};

} // namespace rvdsp
