#pragma once

#include "engine/Engine.h"

#include <vector>

// What the processor asked of the engine. The contract test program links FakeEngine.cpp in
// place of the real engine, so that the processor's side of the interface can be checked
// exactly: call order, arguments and the parameter record.
namespace fakeengine
{

struct Call
{
    enum class Kind { Construct, Prepare, SetParameters, Process, Reset, UpdateFilters } kind;
    rvdsp::Edition edition = rvdsp::Edition::foh;
    double sampleRate = 0.0;
    int maximumBlockSize = 0;
    int numChannels = 0;
    int numSamples = 0;
    rvdsp::Parameters params {};
    std::vector<float*> channels;
};

std::vector<Call>& calls();

// What the fake does to the audio: y = x * gain + offset on every channel it is given.
inline constexpr float gain = 0.5f;
inline constexpr float offset = 0.125f;

} // namespace fakeengine
