#pragma once
// The sample rates the engine can work with, and the one-pole smoothing coefficient.

#include <limits>

namespace rvdsp
{

/** True for a rate the engine can work with: a positive number that f32, in which the designs
    and the per-piece steps use it, holds as a normal value. Any other rate (0, negative, NaN,
    infinite, out of f32's range) counts as no rate at all: every smoother jumps to its target
    at once, every filter design is the identity and the feedback guard finds no pitch.
*/
inline bool usableSampleRate (double rate) noexcept
{
    return rate >= static_cast<double> (std::numeric_limits<float>::min())
        && rate <= static_cast<double> (std::numeric_limits<float>::max());
}

/** Coefficient c of a one-pole smoother y += (x - y) * (1 - c), written y = x + (y - x) * c,
    with time constant `ms` milliseconds at `sampleRate` Hz: c = exp(-1 / (ms * 0.001 * sampleRate)).
    0 (jump to the target at once) when the time is not positive (NaN included) or the rate is
    not usable; 1 (never moves) for a time so long that its sample count leaves f32's range.
*/
float msToCoef (float ms, double sampleRate) noexcept;

} // namespace rvdsp
