// Test entry point for programs that use JUCE: JUCE (and its message manager) is set up
// once, on the thread that runs the tests, before any test runs.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
