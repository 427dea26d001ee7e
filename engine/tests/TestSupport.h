#pragma once
// Signal sources and small drivers shared by the engine tests.

#include "engine/Engine.h"
#include "engine/tests/EngineTestAccess.h"
#include "engine/tests/Signals.h"
#include "plugin/ParameterTable.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

namespace rvdsp
{
// Editions print by name in test messages.
inline std::ostream& operator<< (std::ostream& os, Edition e) { return os << (e == Edition::foh ? "FOH" : "Monitor"); }
} // namespace rvdsp

namespace qmtest
{

using rvdsp::Edition;
using rvdsp::Engine;
using rvdsp::Parameters;
using A = rvdsp::EngineTestAccess;

// Parameterised cases carry a `name`; printing it keeps the registered test names readable.
#define QM_PRINTABLE_CASE(Type) \
    [[maybe_unused]] std::ostream& operator<< (std::ostream& os, const Type& c) { return os << c.name; }

inline float dbToAmp (double db) { return static_cast<float> (std::pow (10.0, db / 20.0)); }

// Bit for bit: the same samples, NaNs and signed zeros included.
inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// The plug-in's parameter defaults for each edition, as its parameter table declares them.
inline Parameters fohDefaults() { return quillmaren::params::engineDefaults (rvdsp::Edition::foh); }
inline Parameters monitorDefaults() { return quillmaren::params::engineDefaults (rvdsp::Edition::monitor); }

// Parameters that leave a tone untouched by every gain stage: no make-up, no bleed guard, no
// leveller range, peak threshold at -8 dB; the feedback guard off.
inline Parameters neutralParameters()
{
    Parameters p;
    p.grab = 0.0f;
    p.ride = 0.0f;
    p.style = 0.0f;
    p.collapse = 0.0f;
    p.output = 0.0f;
    p.expDepth = 0.0f;
    p.fbSup = false;
    p.maxSquash = 100.0f;
    return p;
}

// Periodic test sources with a phase accumulator in double, so long runs stay exact.
struct Source
{
    enum class Kind { sine, saw, noise, silence };
    Kind kind = Kind::sine;
    double freq = 1000.0;
    double amp = 0.1;
    double phase = 0.0;  // cycles
    std::mt19937 rng { 12345u };
    std::normal_distribution<double> gauss { 0.0, 1.0 };

    static Source sine (double f, double a) { Source s; s.kind = Kind::sine; s.freq = f; s.amp = a; return s; }
    static Source saw (double f, double a) { Source s; s.kind = Kind::saw; s.freq = f; s.amp = a; return s; }
    static Source noise (double rms) { Source s; s.kind = Kind::noise; s.amp = rms; return s; }
    static Source silence() { Source s; s.kind = Kind::silence; return s; }

    float next()
    {
        double v = 0.0;
        switch (kind)
        {
            case Kind::sine: v = amp * std::sin (2.0 * kPi * phase); break;
            case Kind::saw: v = amp * (2.0 * (phase - std::floor (phase)) - 1.0); break;
            case Kind::noise: v = amp * gauss (rng); break;
            case Kind::silence: v = 0.0; break;
        }
        phase += freq / kRate;
        if (phase >= 1.0e6)
            phase -= 1.0e6;
        return static_cast<float> (v);
    }

    std::vector<float> take (int n)
    {
        std::vector<float> out (static_cast<size_t> (n));
        for (auto& x : out)
            x = next();
        return out;
    }
};

// Runs `numSamples` samples of `src` through the engine in blocks of `blockSize`, the same signal
// on `numChannels` channels. `afterBlock` (optional) sees the processed block.
inline void run (Engine& e, Source& src, int numSamples, int blockSize, int numChannels = 2,
                 const std::function<void (const std::vector<std::vector<float>>&)>& afterBlock = {})
{
    std::vector<std::vector<float>> buf (static_cast<size_t> (numChannels));
    std::vector<float*> ptrs (static_cast<size_t> (numChannels));
    int done = 0;
    while (done < numSamples)
    {
        const int n = std::min (blockSize, numSamples - done);
        const auto mono = src.take (n);
        for (int c = 0; c < numChannels; ++c)
        {
            buf[static_cast<size_t> (c)] = mono;
            ptrs[static_cast<size_t> (c)] = buf[static_cast<size_t> (c)].data();
        }
        e.process (ptrs.data(), numChannels, n);
        if (afterBlock)
            afterBlock (buf);
        done += n;
    }
}

inline int activeSlots (const Engine& e)
{
    int n = 0;
    for (const auto& s : A::guard (e).slot)
        n += s.active ? 1 : 0;
    return n;
}

// Gives the engine its record, then prepares it (the processor's order).
inline void prepareWith (Engine& e, const Parameters& p, double rate = kRate)
{
    e.setParameters (p);
    e.prepare (rate, 1024, 2);
}

// Every state field of the engine and its guard as one list of numbers, for "nothing changed"
// and "same state" comparisons.
inline std::vector<double> stateDigest (const Engine& e)
{
    std::vector<double> d;
    auto bq = [&] (const rvdsp::Biquad& b) { d.insert (d.end(), { b.b0, b.b1, b.b2, b.a1, b.a2, b.z1, b.z2 }); };
    const auto& p = A::params (e);
    d.insert (d.end(), { double (static_cast<int> (A::edition (e))), A::sampleRate (e), p.grab, p.ride, p.peakResp, p.levelResp, p.style,
                         p.collapse, p.output, p.expDepth, p.lfCorner, p.hfCorner, double (p.fbSup), p.maxSquash,
                         double (p.peakFirst) });
    bq (A::detHiPass (e));
    bq (A::detLoPass (e));
    d.insert (d.end(), { A::envAttackCoef (e), A::envReleaseCoef (e), A::env (e) });
    for (int c = 0; c < 2; ++c)
    {
        bq (A::bandHiPass (e)[c]);
        bq (A::bandLoPass (e)[c]);
        bq (A::gritHiPass (e)[c]);
        bq (A::gritLoPass (e)[c]);
        bq (A::gritPostLoPass (e)[c]);
    }
    d.insert (d.end(), { A::expMaxDepthDb (e), A::expCloseCoef (e), A::expOpenCoef (e), A::expGainDb (e),
                         A::peakThresholdDb (e), A::peakRatio (e), A::peakThresholdOffsetDb (e),
                         A::peakRespFactor (e), A::collapseAmount (e), A::catchDb (e), A::slowGainState (e),
                         A::slowCoef (e), A::catchAttackCoef (e), A::catchReleaseCoef (e), A::peakAttackCoef (e),
                         A::peakReleaseCoef (e), A::peakGainDb (e), A::rideAmount (e),
                         A::levelMaxCutDb (e), A::levelMaxBoostDb (e), A::boostPerRide (e), A::levelCutReliefDb (e),
                         A::levelGainDb (e), A::levelRespFactor (e), A::levelDownCoef (e), A::levelFastUpCoef (e),
                         A::levelSlowUpCoef (e), A::gritAmount (e), A::gritDrive (e), A::avgReductionDb (e),
                         A::squashReliefDb (e) });
    const auto& g = A::guard (e);
    for (const auto& s : g.slot)
        d.insert (d.end(), { s.freq, s.targetDb, s.currentDb, double (s.stamp), double (s.active) });
    for (const auto& h : g.holdOff)
        d.insert (d.end(), { h.freq, double (h.missCount), double (h.active) });
    for (const auto& ch : g.notch)
        for (const auto& b : ch)
            bq (b);
    d.insert (d.end(), { double (g.enabled), double (g.confirmFrames), g.initialNotchDb, double (g.stampCounter),
                         double (g.frameSamples), double (g.crossings), g.firstCrossingPos, g.lastCrossingPos,
                         g.sumSquares, g.peakAbs, g.prevSample, g.prevFrameFreq, double (g.consecutiveFrames),
                         double (g.historyIndex), g.checkFreq, g.fundLevel, g.harmLevel, double (g.checking),
                         double (g.checkCountdown) });
    for (float h : g.levelHistoryDb)
        d.push_back (h);
    bq (g.fundBpf);
    bq (g.harmBpf);
    return d;
}

struct Meters
{
    float peak, level, relief;
    std::int32_t notches;
    bool operator== (const Meters& o) const
    {
        return peak == o.peak && level == o.level && relief == o.relief && notches == o.notches;
    }
};

inline Meters meters (const Engine& e)
{
    return { e.meterPeakGainDb.load(), e.meterLevelGainDb.load(), e.meterSquashReliefDb.load(),
             e.activeNotchCount.load() };
}

} // namespace qmtest
