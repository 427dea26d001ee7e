// Stand-in window until the plug-in's own editor arrives: the framework's generic editor lists
// every parameter, which is enough to operate the plug-in from a host.
#include "plugin/RuvaneProcessor.h"

juce::AudioProcessorEditor* RuvaneProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool RuvaneProcessor::hasEditor() const
{
    return true;
}
