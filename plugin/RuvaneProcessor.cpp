#include "plugin/RuvaneProcessor.h"

#include "plugin/Edition.h"
#include "plugin/EditionDefaults.h"
#include "plugin/StateScreen.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

float load (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

// Host automation can set a parameter to NaN: the parameter's range clamp lets it through. A
// value that is not a finite number counts as missing.
float finiteOr (const std::atomic<float>* value, float fallback) noexcept
{
    const float v = load (value);
    return std::isfinite (v) ? v : fallback;
}

} // namespace

// The engine's record for this block: the edition's engine values, each field overwritten by
// its parameter's value when the edition has the parameter and the value is finite.
rvdsp::Parameters RuvaneProcessor::engineRecord() const noexcept
{
    rvdsp::Parameters r = defaultRecord;

    for (const auto& entry : inUse)
        if (const float v = load (entry.value); std::isfinite (v))
            entry.facts->engine.write (r, v);

    return r;
}

const RuvaneProcessor::InUse* RuvaneProcessor::inUseOf (const quillmaren::params::Parameter& facts) const noexcept
{
    for (const auto& entry : inUse)
        if (entry.facts == &facts)
            return &entry;

    return nullptr;
}

float RuvaneProcessor::ownValue (const quillmaren::params::Parameter& parameter) const noexcept
{
    const float fallback = quillmaren::editionDefault (parameter);
    const auto* entry = inUseOf (parameter);
    return entry != nullptr ? finiteOr (entry->value, fallback) : fallback;
}

namespace
{

// Channel pointers of one bus inside the host's block. The block holds the channels of all
// buses one after the other; a host-supplied block that is shorter than the layout promises
// yields only the channels that are really there.
struct BusView
{
    float* const* channels = nullptr;
    int numChannels = 0;
};

BusView busView (const juce::AudioProcessor& processor, juce::AudioBuffer<float>& block, int inputBusIndex) noexcept
{
    const auto* bus = processor.getBus (true, inputBusIndex);

    if (bus == nullptr || ! bus->isEnabled())
        return {};

    const int offset = processor.getChannelIndexInProcessBlockBuffer (true, inputBusIndex, 0);
    const int available = juce::jmax (0, block.getNumChannels() - offset);
    const int count = juce::jmin (bus->getNumberOfChannels(), available);

    if (count <= 0)
        return {};

    return { block.getArrayOfWritePointers() + offset, count };
}

} // namespace

RuvaneProcessor::RuvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                // A reference measurement microphone; off until the host enables it.
                                .withInput ("RTA", juce::AudioChannelSet::mono(), false)),
      apvts (*this, nullptr, "PARAMS", createLayout()),
      engine (quillmaren::currentEdition().engineEdition)
{
    quillmaren::params::fillEngineDefaults (defaultRecord, quillmaren::currentEdition().engineEdition);

    // In the processor's order, by which the client names a parameter set off the message thread.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        jassert (ranged != nullptr);

        for (const auto* facts : quillmaren::params::all)
            if (ranged != nullptr && ranged->paramID == facts->id)
                inUse.push_back ({ facts, ranged, apvts.getRawParameterValue (facts->id) });
    }

    bypassParameter = apvts.getParameter (quillmaren::params::bypass.id);

    setLatencySamples (0);
}

// The tree's own listener would store this on the parameter's next notification; the audio
// reads it now. The same expression as the tree's, so the value is bit-identical.
void RuvaneProcessor::parameterSetOffMessageThread (int parameterIndex) noexcept
{
    if (parameterIndex < 0 || (size_t) parameterIndex >= inUse.size())
        return;

    const auto& entry = inUse[(size_t) parameterIndex];
    entry.value->store (entry.parameter->convertFrom0to1 (entry.parameter->getValue()));
}

RuvaneProcessor::~RuvaneProcessor() = default;

const juce::String RuvaneProcessor::getName() const
{
    return quillmaren::currentEdition().pluginName;
}

void RuvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto* mainOutput = getBus (false, 0);
    const int outputChannels = mainOutput != nullptr ? mainOutput->getNumberOfChannels() : 0;

    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, outputChannels);

    // Keep the storage when nothing changes, so that repeated preparation costs nothing.
    const int blockSize = juce::jmax (0, maximumExpectedSamplesPerBlock);

    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != blockSize)
        dryBuffer.setSize (2, blockSize);

    setLatencySamples (0);
}

void RuvaneProcessor::releaseResources() {}

// Input trim, ramped from the previous block's gain so that a change never clicks.
void RuvaneProcessor::applyInputTrim (float* const* channels, int numCh, int numSamples) noexcept
{
    const float trimDb = ownValue (quillmaren::params::inTrim);
    const float target = trimDb > -100.0f ? std::pow (10.0f, trimDb * 0.05f) : 0.0f;

    if (! (target == 1.0f && lastTrimGain == 1.0f))
    {
        const float step = (target - lastTrimGain) / static_cast<float> (numSamples);

        for (int ch = 0; ch < numCh; ++ch)
        {
            float* x = channels[ch];
            float gain = lastTrimGain;

            for (int i = 0; i < numSamples; ++i)
            {
                x[i] *= gain;
                gain += step;
            }
        }
    }

    lastTrimGain = target;
}

void RuvaneProcessor::analyseSidechain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const BusView rta = busView (*this, buffer, 1);
    const auto* rtaBus = getBus (true, 1);
    const bool rtaOn = rtaBus != nullptr && rtaBus->getNumberOfChannels() > 0;

    rtaActive.store (rtaOn, std::memory_order_relaxed);

    if (rtaOn && rta.numChannels > 0)
        rtaFifo.pushMonoMix (rta.channels, rta.numChannels, numSamples);
}

// The engine on the main channels, then the blend with the dry copy and the null test.
void RuvaneProcessor::processWet (float* const* channels, int numCh, int numSamples)
{
    const int wideCh = juce::jmin (numCh, 2);
    const float nullOn = ownValue (quillmaren::params::nullTest);

    // Grows only when a block exceeds the prepared size (or comes before any preparation).
    if (dryBuffer.getNumSamples() < numSamples)
        dryBuffer.setSize (2, numSamples, false, false, true);

    for (int ch = 0; ch < wideCh; ++ch)
        dryBuffer.copyFrom (ch, 0, channels[ch], numSamples);

    const rvdsp::Parameters p = engineRecord();
    engine.setParameters (p);
    engine.process (channels, numCh, numSamples);

    const float mix = ownValue (quillmaren::params::mix);

    if (mix < 0.999f)
    {
        for (int ch = 0; ch < wideCh; ++ch)
        {
            juce::FloatVectorOperations::multiply (channels[ch], mix, numSamples);
            juce::FloatVectorOperations::addWithMultiply (channels[ch], dryBuffer.getReadPointer (ch),
                                                          1.0f - mix, numSamples);
        }
    }

    if (nullOn > 0.5f)
        for (int ch = 0; ch < wideCh; ++ch)
            juce::FloatVectorOperations::addWithMultiply (channels[ch], dryBuffer.getReadPointer (ch),
                                                          -1.0f, numSamples);
}

void RuvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const BusView main = busView (*this, buffer, 0);
    const int numCh = main.numChannels;
    const int numSamples = buffer.getNumSamples();

    if (numCh == 0 || numSamples <= 0)
        return;

    float* const* channels = main.channels;

    applyInputTrim (channels, numCh, numSamples);
    inputFifo.pushMonoMix (channels, numCh, numSamples);
    analyseSidechain (buffer, numSamples);

    if (! (ownValue (quillmaren::params::bypass) > 0.5f))
        processWet (channels, numCh, numSamples);

    outputFifo.pushMonoMix (channels, numCh, numSamples);
}

double RuvaneProcessor::getTailLengthSeconds() const { return 0.0; }
bool RuvaneProcessor::acceptsMidi() const            { return false; }
bool RuvaneProcessor::producesMidi() const           { return false; }
bool RuvaneProcessor::isMidiEffect() const           { return false; }

juce::AudioProcessorParameter* RuvaneProcessor::getBypassParameter() const
{
    return bypassParameter;
}

int RuvaneProcessor::getNumPrograms()                                     { return 1; }
int RuvaneProcessor::getCurrentProgram()                                  { return 0; }
void RuvaneProcessor::setCurrentProgram (int)                             {}
const juce::String RuvaneProcessor::getProgramName (int)                  { return {}; }
void RuvaneProcessor::changeProgramName (int, const juce::String&)        {}

bool RuvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Array::operator[] yields a disabled set for a bus that the proposal does not have.
    const auto in   = layouts.inputBuses[0];
    const auto out  = layouts.outputBuses[0];
    const auto side = layouts.inputBuses[1];

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    if (in != out)
        return false;

    if (in != mono && in != stereo)
        return false;

    if (side.size() == 0)
        return true;

    return side == mono || side == stereo;
}

namespace
{
const juce::Identifier uiLockId ("uiLock");
const juce::Identifier idId ("id");
const juce::Identifier valueId ("value");
const juce::Identifier paramType ("PARAM");
} // namespace

bool RuvaneProcessor::isEditorLocked() const
{
    const std::lock_guard<std::recursive_mutex> guard (stateMutex);
    return static_cast<bool> (apvts.state.getProperty (uiLockId, true));
}

void RuvaneProcessor::setEditorLocked (bool locked)
{
    const std::lock_guard<std::recursive_mutex> guard (stateMutex);
    apvts.state.setProperty (uiLockId, locked, nullptr);
}

// Gives every child of the state copy that names a parameter (the tree binds a parameter to any
// such child, whatever its tag) the value the audio uses now, read from the parameter's raw value
// rather than from the tree. The tree follows a parameter only through the parameter's listeners,
// and a value that the host sends in `process` reaches those listeners only while an editor view is
// attached (see plugin/vst3client/HostChangesOffMessageThread.h): with no editor open, the tree can
// hold an older value than the one playing, and the saved state is right only because it is
// written from the values in use. The same write mends a restored child whose text left the
// parameter where it was (text that clamps to the value it already had, such as "inf", "" or
// "0x10", or no value at all once a NaN was dropped). Values are written as the tree writes them,
// and a child whose text is already the value in use is left alone, so ordinary states save
// unchanged.
void RuvaneProcessor::writeValuesInUse (juce::ValueTree& state) const
{
    for (auto child : state)
    {
        if (const auto* value = apvts.getRawParameterValue (child.getProperty (idId).toString()))
        {
            const juce::var inUse (static_cast<double> (value->load (std::memory_order_relaxed)));

            if (! child.hasProperty (valueId) || child.getProperty (valueId).toString() != inUse.toString())
                child.setProperty (valueId, inUse, nullptr);
        }
    }
}

void RuvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state;

    {
        // The copy is deep: once it is taken, nothing else reads or writes it.
        const std::lock_guard<std::recursive_mutex> guard (stateMutex);
        state = apvts.copyState();
    }

    writeValuesInUse (state);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void RuvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The parser recurses once per level and trusts the text's UTF-8: a hostile blob could
    // overflow the stack or make it read past the text. Such a blob changes nothing.
    const char* text = nullptr;
    std::size_t textBytes = 0;

    if (! quillmaren::findWrappedStateText (data, sizeInBytes, text, textBytes)
        || ! quillmaren::isAcceptableStateText (text, textBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    // A "value" that reads as NaN would pass through the parameter's clamping untouched and
    // reach the audio; such a child counts as one without a value, which means the default.
    // Infinities need nothing here: the range clamps them like any other value out of range.
    for (auto child : restored)
        if (child.hasProperty (valueId) && std::isnan (static_cast<double> (child.getProperty (valueId))))
            child.removeProperty (valueId, nullptr);

    // A parameter that the state does not name (a state of the other edition, or an older one)
    // keeps its value. Left alone, the tree would bind such a parameter to a new child without
    // a value, which means its default; a child with the current value, appended in the order
    // the tree itself would use (IDs sorted by character code), keeps it without a detour.
    // The tree binds a parameter to any child whose "id" names it, whatever the child's tag.
    std::vector<juce::String> missing;

    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const juce::var id (ranged->paramID);

            if (! restored.getChildWithProperty (idId, id).isValid())
                missing.push_back (ranged->paramID);
        }
    }

    std::sort (missing.begin(), missing.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    for (const auto& id : missing)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idId, id, nullptr);
        child.setProperty (valueId, apvts.getRawParameterValue (id)->load(), nullptr);
        restored.appendChild (child, nullptr);
    }

    const std::lock_guard<std::recursive_mutex> guard (stateMutex);
    apvts.replaceState (restored);
}
