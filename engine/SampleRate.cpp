// The one-pole coefficient rule, in f32 after one rounding of the sample count.
#include "engine/SampleRate.h"

#include <cmath>
#include <limits>

namespace rvdsp
{

float msToCoef (float ms, double sampleRate) noexcept
{
    if (! usableSampleRate (sampleRate) || ! (ms > 0.0f))
        return 0.0f;
    // The sample count is formed in double and rounded once; the rest stays in f32.
    const double samples = static_cast<double> (ms) * 0.001 * sampleRate;
    if (! (samples <= static_cast<double> (std::numeric_limits<float>::max())))
        return 1.0f;
    return std::exp (-1.0f / static_cast<float> (samples));
}

} // namespace rvdsp
