#pragma once
// The feedback guard's active notches applied as one cascade (internal to the engine).

#include "engine/FeedbackGuard.h"

namespace rvdsp
{

// Runs every active slot's notch filters over the numSamples samples given (the engine gives a
// piece) in place, per sample in slot order: notch[0][k] on ch0 and, when ch1 is not null,
// notch[1][k] on ch1. Each filter sees exactly the samples and operations it would see running
// over all of them on its own, slot after slot, so the output is the same bit for bit; only the
// order in which independent filters take their steps changes. Channel 1's filter states are left alone when ch1 is null.
void runNotchCascade (FeedbackGuard& g, float* ch0, float* ch1, int numSamples) noexcept;

// The same, one sample and one filter at a time: the version for processors without the
// vector unit, and the reference the vector version is held to.
void runNotchCascadePlain (FeedbackGuard& g, float* ch0, float* ch1, int numSamples) noexcept;

} // namespace rvdsp
