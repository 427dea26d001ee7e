// The four filter designs (Audio EQ Cookbook), all in f32.
#include "engine/Biquad.h"
#include "engine/SampleRate.h"

#include <algorithm>
#include <cmath>

namespace rvdsp
{

namespace
{
// Clamps the frequency to [1, 0.49 * fs] (the upper bound wins) and returns sin and cos of
// w0. False when the sample rate cannot carry a design.
bool designAngle (float freq, double sampleRate, float& s, float& c) noexcept
{
    if (! usableSampleRate (sampleRate))
        return false;
    const float fs = static_cast<float> (sampleRate);
    // max(1, f) rather than max(f, 1) so that a NaN frequency lands on 1 Hz.
    float f = std::max (1.0f, freq);
    f = std::min (f, 0.49f * fs);
    const float w0 = 6.28318548f * f / fs;
    // GCC merges the pair into one sincosf call.
    s = std::sin (w0);
    c = std::cos (w0);
    return true;
}

void setIdentity (Biquad& b) noexcept
{
    b.b0 = 1.0f;
    b.b1 = 0.0f;
    b.b2 = 0.0f;
    b.a1 = 0.0f;
    b.a2 = 0.0f;
}
} // namespace

void Biquad::setHiPass (float freq, double sampleRate) noexcept
{
    float s, c;
    if (! designAngle (freq, sampleRate, s, c))
        return setIdentity (*this);
    const float alpha = s / 1.414f;
    const float a0 = 1.0f + alpha;
    b0 = (1.0f + c) / 2.0f / a0;
    b1 = -(1.0f + c) / a0;
    b2 = b0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha) / a0;
}

void Biquad::setLoPass (float freq, double sampleRate) noexcept
{
    float s, c;
    if (! designAngle (freq, sampleRate, s, c))
        return setIdentity (*this);
    const float alpha = s / 1.414f;
    const float a0 = 1.0f + alpha;
    b0 = (1.0f - c) / 2.0f / a0;
    b1 = (1.0f - c) / a0;
    b2 = b0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha) / a0;
}

void Biquad::setBandPass (float freq, float q, double sampleRate) noexcept
{
    float s, c;
    if (! designAngle (freq, sampleRate, s, c))
        return setIdentity (*this);
    const float alpha = s / (2.0f * q);
    const float a0 = 1.0f + alpha;
    b0 = alpha / a0;
    b1 = 0.0f;
    b2 = -alpha / a0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha) / a0;
}

void Biquad::setPeaking (float freq, float q, float gainDb, double sampleRate) noexcept
{
    float s, c;
    if (! designAngle (freq, sampleRate, s, c))
        return setIdentity (*this);
    const float A = std::pow (10.0f, gainDb / 40.0f);
    const float alpha = s / (2.0f * q);
    const float a0 = 1.0f + alpha / A;
    b0 = (1.0f + alpha * A) / a0;
    b1 = -2.0f * c / a0;
    b2 = (1.0f - alpha * A) / a0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha / A) / a0;
}

} // namespace rvdsp
