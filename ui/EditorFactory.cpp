// The processor's two editor operations. The processor itself does not know the editor (qm_plugin
// does not link qm_ui): a program that shows the editor compiles this unit, a processor-only
// program compiles plugin/tests/support/NoEditor.cpp instead, as each picks its edition unit.
#include "plugin/RuvaneProcessor.h"
#include "ui/RuvaneEditor.h"

juce::AudioProcessorEditor* RuvaneProcessor::createEditor()
{
    return new RuvaneEditor (*this);
}

bool RuvaneProcessor::hasEditor() const
{
    return true;
}
