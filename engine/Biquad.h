#pragma once
// One second-order filter section and its four designs.

#include <cmath>

namespace rvdsp
{

/** Second-order section in transposed direct form II, coefficients normalised by a0:

        y[n] = b0*x[n] + z1
        z1   = (b1*x[n] - a1*y[n]) + z2
        z2   = b2*x[n] - a2*y[n]

    that is H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
    A default-constructed section is the identity.

    The designs write the five coefficients only; the state z1, z2 is kept, so that a corner can
    move while audio runs. Each design limits the frequency f to [1 Hz, 0.49 * fs] and works in
    f32 with w0 = 2*pi*f/fs. The analogue prototypes below are in s normalised to the corner
    (s = j at f); the bilinear transform with the corner pre-warped,
    s <- (1 - z^-1) / (tan(w0/2) * (1 + z^-1)), turns them into the sections the code builds.
    A sample rate that is not usable (usableSampleRate) gives the identity.
*/
struct Biquad
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float z1 = 0.0f;
    float z2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + z1;
        z1 = (b1 * x - a1 * y) + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept
    {
        z1 = 0.0f;
        z2 = 0.0f;
    }

    /** False once a NaN or an infinity has reached the state. */
    bool stateIsFinite() const noexcept { return std::isfinite (z1) & std::isfinite (z2); }

    /** High-pass, Q = 1/1.414 (Butterworth):
            H(s) = s^2 / (s^2 + 1.414 s + 1)
        with alpha = sin(w0) / 1.414 and a0 = 1 + alpha:
            b0 = b2 = (1 + cos(w0)) / 2 / a0,  b1 = -(1 + cos(w0)) / a0,  a1 = -2 cos(w0) / a0,  a2 = (1 - alpha) / a0
    */
    void setHiPass (float freq, double sampleRate) noexcept;

    /** Low-pass, Q = 1/1.414 (Butterworth):
            H(s) = 1 / (s^2 + 1.414 s + 1)
        with alpha = sin(w0) / 1.414 and a0 = 1 + alpha:
            b0 = b2 = (1 - cos(w0)) / 2 / a0,  b1 = (1 - cos(w0)) / a0,  a1 = -2 cos(w0) / a0,  a2 = (1 - alpha) / a0
    */
    void setLoPass (float freq, double sampleRate) noexcept;

    /** Band-pass with 0 dB gain at its centre:
            H(s) = (s/Q) / (s^2 + s/Q + 1)
        with alpha = sin(w0) / (2Q) and a0 = 1 + alpha:
            b0 = alpha / a0,  b1 = 0,  b2 = -alpha / a0,  a1 = -2 cos(w0) / a0,  a2 = (1 - alpha) / a0
    */
    void setBandPass (float freq, float q, double sampleRate) noexcept;

    /** Peaking section, `gainDb` at its centre and 0 dB far from it:
            H(s) = (s^2 + s*A/Q + 1) / (s^2 + s/(A*Q) + 1),  A = 10^(gainDb/40)
        with alpha = sin(w0) / (2Q) and a0 = 1 + alpha/A:
            b0 = (1 + alpha*A) / a0,  b1 = a1 = -2 cos(w0) / a0,  b2 = (1 - alpha*A) / a0,
            a2 = (1 - alpha/A) / a0
    */
    void setPeaking (float freq, float q, float gainDb, double sampleRate) noexcept;
};

} // namespace rvdsp
