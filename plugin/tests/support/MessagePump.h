#pragma once

// Drives the message thread from a test: the test thread is JUCE's message thread, and modal
// loops are disabled in this build, so tests pump the queue themselves.

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's Linux message loop step (juce_linux_Messaging.cpp); the plug-in client's own message
// thread drives the loop through the same function.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qmtest
{
// Dispatches messages until the condition holds or the time is up; returns the condition.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        if (condition())
            return true;

        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        juce::Thread::sleep (5);
    }
}

// Dispatches pending messages for a while.
inline void pumpMessages (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}
} // namespace qmtest
