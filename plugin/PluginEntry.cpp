// The factory function through which JUCE's plug-in client creates the processor. It lives in
// each deliverable (and nowhere else) so that test programs can link the shared code freely.
#include "plugin/RuvaneProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RuvaneProcessor();
}
