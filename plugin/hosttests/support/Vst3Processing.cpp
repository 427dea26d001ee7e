/*
 * Drives a component's real process calls as a host does. Processing owns an Instance, activates
 * its buses, and calls setupProcessing, setActive and setProcessing in that order, then unwinds
 * them on destruction. setUpAgain goes back through the inactive state to change the rate or block
 * size. ProcessCaller builds each call's ProcessData and advances a playing 120 bpm, 4/4 transport
 * after each successful block. ParameterChanges fills fixed-size queues by string ID, and Channels
 * holds sample vectors with the pointer arrays the SDK expects.
 */
#include "plugin/hosttests/support/Vst3Processing.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

using namespace Steinberg;

namespace qmhost
{

//==============================================================================
tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    // Unlike MemoryStream::queryInterface, no reference is added here.
    if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, Vst::IParameterChanges_iid))
    {
        *obj = static_cast<Vst::IParameterChanges*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    // Only the first numQueues slots are visible to the plug-in.
    return index >= 0 && index < numQueues ? &queues[(std::size_t) index] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A second change for the same ID lands in the queue already opened for it, so each ID has at
    // most one queue.
    for (int32 i = 0; i < numQueues; ++i)
    {
        if (queues[(std::size_t) i].id == id)
        {
            index = i;
            return &queues[(std::size_t) i];
        }
    }
    if (numQueues == (int32) queues.size())
        return nullptr;
    index = numQueues++;
    queues[(std::size_t) index].id = id;
    return &queues[(std::size_t) index];
}

void ParameterChanges::add (const std::string& id, int offset, double value)
{
    int32 index = 0, pointIndex = 0;
    auto* queue = addParameterData (vst3ParamId (id), index);
    // A full set of queues or a full queue throws here. id is hashed with vst3ParamId, so it must
    // be the plug-in's string ID.
    if (queue == nullptr || queue->addPoint (offset, value, pointIndex) != kResultOk)
        throw std::runtime_error ("no room for another parameter change");
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, Vst::IParamValueQueue_iid))
    {
        *obj = static_cast<Vst::IParamValueQueue*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& offset, Vst::ParamValue& value)
{
    if (index < 0 || index >= numPoints)
        return kResultFalse;
    offset = points[(std::size_t) index].first;
    value = points[(std::size_t) index].second;
    return kResultTrue;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint (int32 offset, Vst::ParamValue value, int32& index)
{
    if (numPoints == (int32) points.size())
        return kResultFalse;
    // Points keep the order they were added in; nothing sorts them by offset.
    index = numPoints++;
    points[(std::size_t) index] = { offset, value };
    return kResultOk;
}

//==============================================================================
namespace
{
int busChannels (Vst::IComponent& c, Vst::BusDirection dir, int32 index)
{
    Vst::BusInfo info {};
    // A bus the component cannot describe counts as 0 channels.
    if (c.getBusInfo (Vst::kAudio, dir, index, info) != kResultOk)
        return 0;
    return info.channelCount;
}
} // namespace

Processing::Processing (const Edition& e, int maxBlockSize, double sampleRate, bool sidechain)
    : instance (e)
{
    auto* comp = instance.component();
    audio = queryInterface<Vst::IAudioProcessor> (comp, Vst::IAudioProcessor_iid);
    if (! audio)
        throw std::runtime_error ("no IAudioProcessor");

    // As hosts do: the main buses are activated explicitly (the client treats a bus that was
    // never activated as off).
    if (comp->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
        || comp->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk)
        throw std::runtime_error ("could not activate the main buses");

    numMain = busChannels (*comp, Vst::kInput, 0);
    numOut = busChannels (*comp, Vst::kOutput, 0);
    // The sidechain is activated only when it is asked for and a second input bus exists.
    // Otherwise numSide is not set here.
    if (sidechain && comp->getBusCount (Vst::kAudio, Vst::kInput) > 1)
    {
        numSide = busChannels (*comp, Vst::kInput, 1);
        if (comp->activateBus (Vst::kAudio, Vst::kInput, 1, true) != kResultOk)
            throw std::runtime_error ("could not activate the sidechain");
    }

    // The caller must exist before setUp, because setUp passes the accepted rate on to it.
    caller = std::make_unique<ProcessCaller> (*audio.get(), numMain, numSide, numOut, sampleRate);
    if (setUp (sampleRate, maxBlockSize) != kResultTrue)
        throw std::runtime_error ("setupProcessing refused");
    if (comp->setActive (true) != kResultOk)
        throw std::runtime_error ("setActive refused");
    audio->setProcessing (true);
}

Processing::~Processing()
{
    audio->setProcessing (false);
    instance.component()->setActive (false);
}

tresult Processing::setUp (double sampleRate, int maxBlockSize)
{
    Vst::ProcessSetup setup {};
    setup.processMode = Vst::kRealtime;
    setup.symbolicSampleSize = Vst::kSample32;
    setup.maxSamplesPerBlock = maxBlockSize;
    setup.sampleRate = sampleRate;
    const auto result = audio->setupProcessing (setup);
    // A refused setup leaves rate, maxBlock and the caller's rate unchanged, so the single-value
    // setUpAgain forms reuse the last accepted values.
    if (result == kResultTrue)
    {
        rate = sampleRate;
        maxBlock = maxBlockSize;
        caller->setSampleRate (sampleRate);
    }
    return result;
}

tresult Processing::setUpAgain (double sampleRate, int maxBlockSize)
{
    // The component is made inactive before setupProcessing, as in the constructor. It is
    // reactivated even when the new setup was refused, and that refusal is what the call returns.
    audio->setProcessing (false);
    instance.component()->setActive (false);
    const auto result = setUp (sampleRate, maxBlockSize);
    if (instance.component()->setActive (true) != kResultOk)
        throw std::runtime_error ("setActive refused");
    audio->setProcessing (true);
    return result;
}

tresult Processing::setUpAgain (double sampleRate) { return setUpAgain (sampleRate, maxBlock); }
tresult Processing::setUpAgainForBlocks (int maxBlockSize) { return setUpAgain (rate, maxBlockSize); }

ProcessCaller::ProcessCaller (Vst::IAudioProcessor& processor, int main, int side, int out, double sampleRate)
    : audio (processor), numMain (main), numSide (side), numOut (out)
{
    setSampleRate (sampleRate);
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    // This marks the transport as playing, with tempo, time signature, musical time and continuous
    // time all valid.
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
                  | Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kProjectTimeMusicValid
                  | Vst::ProcessContext::kContTimeValid;
}

void ProcessCaller::setSampleRate (double sampleRate) noexcept
{
    rate = sampleRate;
    context.sampleRate = sampleRate;
}

tresult ProcessCaller::process (float** mainIn, float** sideIn, float** out, int numSamples,
                                Vst::IParameterChanges* changes)
{
    Vst::AudioBusBuffers inputs[2] {};
    inputs[0].numChannels = numMain;
    inputs[0].channelBuffers32 = mainIn;
    inputs[1].numChannels = numSide;
    inputs[1].channelBuffers32 = sideIn;
    // The sidechain bus is passed only when numSide is above zero; otherwise sideIn is ignored.
    return processBuses (inputs, numSide > 0 ? 2 : 1, out, numSamples, changes);
}

tresult ProcessCaller::processBuses (Vst::AudioBusBuffers* inputs, int numInputs, float** out, int numSamples,
                                     Vst::IParameterChanges* changes)
{
    Vst::AudioBusBuffers outputs[1] {};
    outputs[0].numChannels = numOut;
    outputs[0].channelBuffers32 = out;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = numInputs;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    data.inputParameterChanges = changes;
    data.processContext = &context;

    const auto result = audio.process (data);
    if (result != kResultTrue)
        return result;

    // Time advances only after a successful call. At 48000 Hz and 120 bpm, a 512-sample block adds
    // 512 / 48000 * 120 / 60 ≈ 0.0213 quarter notes.
    context.projectTimeSamples += numSamples;
    context.continousTimeSamples += numSamples;
    context.projectTimeMusic += numSamples / rate * context.tempo / 60.0;
    return result;
}

//==============================================================================
Channels::Channels (int numChannels, int numSamples)
    : data ((std::size_t) numChannels, std::vector<float> ((std::size_t) numSamples, 0.0f))
{
    // The pointers are taken after every channel vector exists. They stay valid because the
    // vectors are never resized afterwards.
    for (auto& c : data)
        pointers.push_back (c.data());
}

void Channels::fillNoise (unsigned seed, float level)
{
    for (std::size_t ch = 0; ch < data.size(); ++ch)
    {
        // The start state depends on both seed and channel index, so channels differ from each
        // other while the same seed repeats the same block.
        std::uint32_t state = seed * 2654435761u + (std::uint32_t) ch * 40503u + 1u;
        for (auto& s : data[ch])
        {
            state = state * 1664525u + 1013904223u;
            // state >> 8 keeps 24 bits. Dividing by 2^23 gives a value from 0 up to just under 2,
            // so each sample ends up in [-1, 1) times level. Example: 8388608 maps to 0.
            s = level * ((float) (state >> 8) / 8388608.0f - 1.0f);
        }
    }
}

std::vector<float*> Channels::from (int offset)
{
    std::vector<float*> p;
    for (auto& c : data)
        p.push_back (c.data() + offset);
    return p;
}

} // namespace qmhost
