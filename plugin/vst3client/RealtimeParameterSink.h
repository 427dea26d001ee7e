#pragma once

// What a processor offers the VST 3 client so that host automation costs the audio thread no
// listener calls.
//
// Setting a parameter with setValueNotifyingHost calls every listener of that parameter on the
// calling thread; for changes that arrive in `process` that is the audio thread, where listeners
// take locks and an editor's controls post messages. A processor that implements this interface
// lets the client instead set such a value with `setValue` (no listeners) and then tell the
// processor directly; the client tells the parameter's listeners later, on the message thread,
// while an editor view is attached (an editor reads its controls' values when it opens).

namespace quillmaren::vst3client
{

class RealtimeParameterSink
{
public:
    virtual ~RealtimeParameterSink() = default;

    // Called from `process` (on the audio thread, or on whatever thread the host processes
    // with), after the parameter with this index in the processor's parameter list was set with
    // `setValue` and before the audio that follows is processed. The value the audio reads
    // must follow the parameter's value now: no lock, no allocation, no system call.
    virtual void parameterSetOffMessageThread (int parameterIndex) noexcept = 0;
};

} // namespace quillmaren::vst3client
