#pragma once

// Audio processing through the bare VST 3 interfaces, as a host drives a processor component:
// setupProcessing, bus activation, setActive, setProcessing, then IAudioProcessor::process on
// buffers that the caller owns. Nothing here allocates while a block is processed, so heap
// counts taken around process() see only the bundle's own calls.

#include "plugin/hosttests/support/Vst3Bare.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qmhost
{

// Host-side parameter changes for one block, with fixed room (no allocation while the bundle
// reads them). Points of one parameter must be added in increasing offset order.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    ParameterChanges() = default;
    virtual ~ParameterChanges() = default;

    // Adds a point for the parameter with this ID string (normalised value).
    void add (const std::string& id, int offset, double value);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }   // lives on the test's stack
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return numQueues; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

private:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        virtual ~Queue() = default;
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
                                                Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                                Steinberg::int32& index) override;

        Steinberg::Vst::ParamID id = 0;

    private:
        std::array<std::pair<Steinberg::int32, double>, 16> points {};
        Steinberg::int32 numPoints = 0;
    };

    std::array<Queue, 32> queues {};
    Steinberg::int32 numQueues = 0;
};

// The host's side of IAudioProcessor::process on a processor that is already set up and
// active for 32-bit processing with these bus widths (a sidechain of 0 channels is left out),
// with a transport that plays on from 0.
class ProcessCaller
{
public:
    ProcessCaller (Steinberg::Vst::IAudioProcessor& processor, int numMain, int numSide, int numOut, double sampleRate);

    // One IAudioProcessor::process call. The pointer arrays hold numMain, numSide and numOut
    // channels of numSamples each; inputs and outputs may be the same buffers (in-place
    // processing). The transport advances by numSamples when the block is processed.
    Steinberg::tresult process (float** mainIn, float** sideIn, float** out, int numSamples,
                                Steinberg::Vst::IParameterChanges* changes = nullptr);

    // The same with the input buses exactly as given (numInputs of them), as a host that does
    // not keep to the layout sends them.
    Steinberg::tresult processBuses (Steinberg::Vst::AudioBusBuffers* inputs, int numInputs, float** out,
                                     int numSamples, Steinberg::Vst::IParameterChanges* changes = nullptr);

    // The transport's rate after a new set-up.
    void setSampleRate (double sampleRate) noexcept;

private:
    Steinberg::Vst::IAudioProcessor& audio;
    int numMain = 0, numSide = 0, numOut = 0;
    double rate = 0.0;
    Steinberg::Vst::ProcessContext context {};
};

// A processor component prepared for 32-bit processing, with the edition's buses: main input
// and output, and the "RTA" sidechain input (activated when asked for).
class Processing
{
public:
    Processing (const Edition& e, int maxBlockSize, double sampleRate = 48000.0, bool sidechain = true);
    ~Processing();
    Processing (const Processing&) = delete;
    Processing& operator= (const Processing&) = delete;

    int mainChannels() const noexcept { return numMain; }
    int sidechainChannels() const noexcept { return numSide; }
    int outputChannels() const noexcept { return numOut; }

    // One IAudioProcessor::process call, as ProcessCaller::process with mainChannels(),
    // sidechainChannels() and outputChannels() channels.
    Steinberg::tresult process (float** mainIn, float** sideIn, float** out, int numSamples,
                                Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        return caller->process (mainIn, sideIn, out, numSamples, changes);
    }

    // As ProcessCaller::processBuses.
    Steinberg::tresult processBuses (Steinberg::Vst::AudioBusBuffers* inputs, int numInputs, float** out,
                                     int numSamples, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        return caller->processBuses (inputs, numInputs, out, numSamples, changes);
    }

    // A host changing the set-up: processing off, inactive, setupProcessing with this rate (the
    // block size as before), active and processing again. Returns setupProcessing's answer.
    Steinberg::tresult setUpAgain (double sampleRate);
    // The same with this maximum block size and the rate as before.
    Steinberg::tresult setUpAgainForBlocks (int maxBlockSize);

    Steinberg::Vst::IAudioProcessor* processor() const noexcept { return audio.get(); }
    Steinberg::Vst::IComponent* component() const noexcept { return instance.component(); }
    // The component and controller, for the host's other calls (state, controller edits).
    const Instance& host() const noexcept { return instance; }

private:
    Steinberg::tresult setUp (double sampleRate, int maxBlockSize);
    Steinberg::tresult setUpAgain (double sampleRate, int maxBlockSize);

    Instance instance;
    Ref<Steinberg::Vst::IAudioProcessor> audio;
    int numMain = 0, numSide = 0, numOut = 0, maxBlock = 0;
    double rate = 0.0;
    std::unique_ptr<ProcessCaller> caller;
};

// Channel buffers for a block: channels x samples, with a pointer table for process().
struct Channels
{
    Channels (int numChannels, int numSamples);

    // Fills every channel with a reproducible broadband signal (seed picks it; each channel differs).
    void fillNoise (unsigned seed, float level = 0.25f);

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    float** get() noexcept { return pointers.data(); }

    // A pointer table that starts 'offset' samples into every channel.
    std::vector<float*> from (int offset);
};

} // namespace qmhost
