/*
 * Gives tests direct access to the Engine's private fields and to some of its private helpers,
 * through static forwarders that hold no state of their own. A macro makes, for each listed field,
 * a mutable and a const overload that return a reference to that field of the given engine. Tests
 * read state through them, and a few also write to it. guard is a read-only view of the feedback
 * guard. The other members forward to the engine's static gain rules, notch placement, the squash
 * governor step and the grit stage.
 */
#pragma once
// Test-only window into the engine's private state. Reading is the rule; the few writable
// fields are for fixtures that need a state that would take minutes of audio to reach.

#include "engine/Engine.h"

namespace rvdsp
{

struct EngineTestAccess
{
// auto& deduces the field's exact type, so the reference aliases the engine's own member and stays
// valid only as long as that engine does.
#define QM_ENGINE_FIELD(name)                                              \
    static auto& name (Engine& e) noexcept { return e.name; }              \
    static const auto& name (const Engine& e) noexcept { return e.name; }

    QM_ENGINE_FIELD (edition)
    QM_ENGINE_FIELD (sampleRate)
    QM_ENGINE_FIELD (params)
    QM_ENGINE_FIELD (detHiPass)
    QM_ENGINE_FIELD (detLoPass)
    QM_ENGINE_FIELD (envAttackCoef)
    QM_ENGINE_FIELD (envReleaseCoef)
    QM_ENGINE_FIELD (env)
    QM_ENGINE_FIELD (bandHiPass)
    QM_ENGINE_FIELD (bandLoPass)
    QM_ENGINE_FIELD (feedbackGuard)
    QM_ENGINE_FIELD (expMaxDepthDb)
    QM_ENGINE_FIELD (expCloseCoef)
    QM_ENGINE_FIELD (expOpenCoef)
    QM_ENGINE_FIELD (expGainDb)
    QM_ENGINE_FIELD (peakThresholdDb)
    QM_ENGINE_FIELD (peakRatio)
    QM_ENGINE_FIELD (peakThresholdOffsetDb)
    QM_ENGINE_FIELD (peakRespFactor)
    QM_ENGINE_FIELD (collapseAmount)
    QM_ENGINE_FIELD (catchDb)
    QM_ENGINE_FIELD (slowGainState)
    QM_ENGINE_FIELD (slowCoef)
    QM_ENGINE_FIELD (catchAttackCoef)
    QM_ENGINE_FIELD (catchReleaseCoef)
    QM_ENGINE_FIELD (peakAttackCoef)
    QM_ENGINE_FIELD (peakReleaseCoef)
    QM_ENGINE_FIELD (peakGainDb)
    QM_ENGINE_FIELD (rideAmount)
    QM_ENGINE_FIELD (levelMaxCutDb)
    QM_ENGINE_FIELD (levelMaxBoostDb)
    QM_ENGINE_FIELD (boostPerRide)
    QM_ENGINE_FIELD (levelCutReliefDb)
    QM_ENGINE_FIELD (levelGainDb)
    QM_ENGINE_FIELD (levelRespFactor)
    QM_ENGINE_FIELD (levelDownCoef)
    QM_ENGINE_FIELD (levelFastUpCoef)
    QM_ENGINE_FIELD (levelSlowUpCoef)
    QM_ENGINE_FIELD (gritHiPass)
    QM_ENGINE_FIELD (gritLoPass)
    QM_ENGINE_FIELD (gritPostLoPass)
    QM_ENGINE_FIELD (gritAmount)
    QM_ENGINE_FIELD (gritDrive)
    QM_ENGINE_FIELD (avgReductionDb)
    QM_ENGINE_FIELD (squashReliefDb)
#undef QM_ENGINE_FIELD

    static const FeedbackGuard& guard (const Engine& e) noexcept { return e.feedbackGuard; }

    // These pass their arguments to Engine's static rules unchanged, so tests can check the curves
    // without running audio.
    static float peakStaticGainDb (float over, float k) noexcept { return Engine::peakStaticGainDb (over, k); }
    static float bleedTargetDb (float levelDb, float depthDb) noexcept { return Engine::bleedTargetDb (levelDb, depthDb); }
    static float levelTargetDb (float q, float cut, float boost, float levelGain, float expGain) noexcept
    {
        return Engine::levelTargetDb (q, cut, boost, levelGain, expGain);
    }
    static float gritResidue (float b, float drive) noexcept { return Engine::gritResidue (b, drive); }

    // The notch is designed at the engine's stored sampleRate, so the test fixtures call this
    // after prepareWith.
    static void placeNotch (Engine& e, float freq) noexcept { e.feedbackGuard.placeNotch (freq, e.sampleRate); }
    // This runs one governor update outside process, for the sample count given.
    static void updateSquashGovernor (Engine& e, int numSamples) noexcept { e.updateSquashGovernor (numSamples); }
    static void processGrit (Engine& e, float* const* ch, int numChannels, int numSamples) noexcept
    {
        e.processGrit (ch, numChannels, numSamples);
    }
};

} // namespace rvdsp
