#pragma once
// Test signals and their measures, shared by the engine's tests and the host tests (which load
// the built bundles and link nothing of the engine): no engine code here.

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace qmtest
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

inline double rms (const std::vector<float>& x, size_t from = 0)
{
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        s += static_cast<double> (x[i]) * x[i];
    return std::sqrt (s / static_cast<double> (x.size() - from));
}

// Magnitude of one frequency component (Goertzel), as a sine amplitude.
inline double toneAmplitude (const std::vector<float>& x, double freq, double rate = kRate)
{
    const double w = 2.0 * kPi * freq / rate;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        re += x[i] * std::cos (w * static_cast<double> (i));
        im -= x[i] * std::sin (w * static_cast<double> (i));
    }
    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (x.size());
}

// Speech-like material at -25 dBFS rms (a gliding voice with eight harmonics, syllables and
// pauses, a little breath noise) with a 2.5 kHz tone under it that grows like feedback from
// -60 to -10 dBFS over the whole length.
inline std::vector<float> voiceOverGrowingTone (double seconds)
{
    const int n = static_cast<int> (seconds * kRate);
    std::vector<double> voice (static_cast<size_t> (n));
    double phase = 0.0;
    std::uint32_t rng = 77u;
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        phase += (120.0 + 50.0 * std::sin (2.0 * kPi * 0.7 * t) + 15.0 * std::sin (2.0 * kPi * 5.3 * t)) / kRate;
        const double syllable = std::sin (2.0 * kPi * 3.1 * t) * std::sin (2.0 * kPi * 0.37 * t);
        const double envelope = syllable > 0.0 ? syllable : 0.0;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2.0 * kPi * h * phase) / (h * h * 0.5 + 0.5);
        rng = rng * 1664525u + 1013904223u;
        const double breath = (static_cast<double> (rng >> 8) / 16777216.0 - 0.5) * 0.05;
        voice[static_cast<size_t> (i)] = envelope * v + breath * envelope;
        sumSquares += voice[static_cast<size_t> (i)] * voice[static_cast<size_t> (i)];
    }
    const double voiceGain = std::pow (10.0, -25.0 / 20.0) / std::sqrt (sumSquares / n);

    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const double toneDb = -60.0 + 50.0 * t / seconds;
        const double tone = std::pow (10.0, toneDb / 20.0) * std::sin (2.0 * kPi * 2500.0 * t);
        x[static_cast<size_t> (i)] = static_cast<float> (voiceGain * voice[static_cast<size_t> (i)] + tone);
    }
    return x;
}

// Two renders of the same material compared second by second: the seconds in which their levels,
// or the levels of the tone at `toneFreq` in them, lie more than `toleranceDb` apart, described
// for a test's message. Empty when there are none.
inline std::string secondsApart (const std::vector<float>& a, const std::vector<float>& b, double toneFreq,
                                 double toleranceDb, double rate = kRate)
{
    const auto db = [] (double v) { return 20.0 * std::log10 (std::max (v, 1e-12)); };
    const size_t second = static_cast<size_t> (rate);
    std::ostringstream apart;
    for (size_t s = 0; (s + 1) * second <= std::min (a.size(), b.size()); ++s)
    {
        const std::vector<float> x (a.begin() + s * second, a.begin() + (s + 1) * second);
        const std::vector<float> y (b.begin() + s * second, b.begin() + (s + 1) * second);
        const double levels[2][2] = { { db (rms (x)), db (rms (y)) },
                                      { db (toneAmplitude (x, toneFreq, rate)), db (toneAmplitude (y, toneFreq, rate)) } };
        for (int k = 0; k < 2; ++k)
            if (! (std::abs (levels[k][0] - levels[k][1]) <= toleranceDb))
                apart << "second " << s << ": " << (k == 0 ? "level " : "tone ") << levels[k][0] << " dB against "
                      << levels[k][1] << " dB\n";
    }
    return apart.str();
}

} // namespace qmtest
