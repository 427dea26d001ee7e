#pragma once

// Host parameter changes that arrive in `process`, set without calling listeners on the audio
// thread.
//
// The usual way, setValueNotifyingHost, runs every listener of the parameter on the calling
// thread: two listener locks per parameter, and with the editor open each control's attachment
// posts a message (a lock, sometimes an allocation, a system call). When the processor is a
// RealtimeParameterSink, the value is set with `setValue`, the processor makes the value its
// audio reads follow at once, and the parameter is flagged, lock-free; on the message thread,
// announce() later tells the flagged parameters' listeners their values.
//
// This holds whichever thread calls `process`. Asking whether it is the message thread would
// itself take a lock (the message manager guards its thread's id with a mutex), and on the
// message thread the later announcement serves as well as an immediate one.
//
// Only an attached editor view runs announce() (at 50 Hz, from the patched client). While no
// editor is attached, a value the host sends in `process` reaches the audio and the parameter
// (getValue) at once, but the parameter's listeners hear of it only when an editor next opens.
// Whatever is kept of a value through those listeners (a control's attachment, a value tree's
// property) is stale until then: the state the processor saves must be written from the values
// in use (RuvaneProcessor::writeValuesInUse), which is what keeps it right meanwhile.
//
// Not self-contained: only the patched client (see plugin/juce-patches) includes this file, and
// it must do so after what this file uses from it:
// - juce::FlagCache, a JUCE internal in juce_audio_processors/utilities/juce_FlagCache.h. That
//   header is not part of the module's public header, and it has no include guard: the client's
//   unit includes it already, so including it here again would define the class twice;
// - juce::AudioProcessor, juce::AudioProcessorParameter, juce::Array and juce::Timer, from the
//   JUCE module headers that the client's unit includes before it.

#include "plugin/vst3client/RealtimeParameterSink.h"

#include <functional>
#include <utility>

namespace quillmaren::vst3client
{

class HostChangesOffMessageThread
{
public:
    // The processor's parameter list is fixed once it is constructed; the sink is looked up once.
    explicit HostChangesOffMessageThread (juce::AudioProcessor& processor)
        : sink (dynamic_cast<RealtimeParameterSink*> (&processor)),
          parameters (processor.getParameters()),
          pending ((size_t) parameters.size())
    {
    }

    // Sets a value the host sent, when that can be done without listeners: for one of the
    // processor's own parameters, when the processor is a sink. Returns false, having changed
    // nothing, when it cannot; the caller then sets the value as usual.
    bool set (juce::AudioProcessorParameter& parameter, float value) noexcept
    {
        const int index = parameter.getParameterIndex();

        if (sink == nullptr || index < 0 || index >= parameters.size()
            || parameters.getUnchecked (index) != &parameter)
            return false;

        parameter.setValue (value);
        sink->parameterSetOffMessageThread (index);
        pending.set ((size_t) index, 1);
        return true;
    }

    // On the message thread: tells the listeners of each parameter set since the last call the
    // parameter's value now.
    void announce()
    {
        pending.ifSet ([this] (size_t index, uint32_t)
        {
            auto* parameter = parameters.getUnchecked ((int) index);
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
        });
    }

private:
    RealtimeParameterSink* const sink;
    const juce::Array<juce::AudioProcessorParameter*> parameters;
    juce::FlagCache<1> pending;
};

// Calls a function on the message thread at a fixed rate between start() and stop(), which are
// called on the message thread too.
class MessageThreadTicker : private juce::Timer
{
public:
    explicit MessageThreadTicker (std::function<void()> onTick) : tick (std::move (onTick)) {}
    ~MessageThreadTicker() override { stopTimer(); }

    void start (int timesPerSecond) { startTimerHz (timesPerSecond); }
    void stop() { stopTimer(); }

private:
    void timerCallback() override { tick(); }

    std::function<void()> tick;
};

} // namespace quillmaren::vst3client
