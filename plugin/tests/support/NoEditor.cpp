// Processor-only programs (the processor's tests and benchmarks) do not link the editor, which
// lives in qm_ui on top of the processor. The processor's class still needs its two editor
// operations: here they say that there is no editor.
#include "plugin/RuvaneProcessor.h"

juce::AudioProcessorEditor* RuvaneProcessor::createEditor()
{
    return nullptr;
}

bool RuvaneProcessor::hasEditor() const
{
    return false;
}
