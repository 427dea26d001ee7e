// A host saves and restores the plug-in's state on a worker thread of its own while the user
// clicks Lock in the open editor and the host closes and re-opens the editor. The lock flag
// lives in the same tree that saving copies and restoring replaces.
//
// Its own program, so that it can be built and run alone under ThreadSanitizer (QM_TSAN). It runs
// for QM_STRESS_SECONDS seconds (3 by default).

#include "plugin/tests/support/ProcessorTestAccess.h"
#include "ui/tests/EditorTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <thread>

namespace
{

double stressSeconds()
{
    if (const char* s = std::getenv ("QM_STRESS_SECONDS"))
        if (const double v = std::atof (s); v > 0.0)
            return v;
    return 3.0;
}

juce::MemoryBlock stateOf (RuvaneProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation (m);
    return m;
}

// The parameter IDs a saved state names, each once; empty when the blob does not parse.
std::multiset<juce::String> namedIds (const juce::MemoryBlock& blob)
{
    std::multiset<juce::String> ids;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        for (auto* child : xml->getChildIterator())
            ids.insert (child->getStringAttribute ("id"));
    return ids;
}

} // namespace

class StateThreads : public qmtest::EditorFixtureBase
{
};

TEST_F (StateThreads, SaveAndRestoreOnAWorkerWhileLockIsClickedAndTheEditorReopened)
{
    // No update check: this program is about the state, and its job thread is not.
    qmtest::writeSetting (settingsKeys::checkForUpdates, false);

    processor = std::make_unique<RuvaneProcessor>();

    // States to restore in turn: locked, unlocked, and without the flag, each with other values.
    std::vector<juce::MemoryBlock> states;
    for (const juce::var& lock : { juce::var (true), juce::var (false), juce::var() })
    {
        RuvaneProcessor source;
        if (! lock.isVoid())
            ProcessorAccess::setEditorLocked (source, (bool) lock);
        auto* mix = source.apvts.getParameter ("mix");
        mix->setValueNotifyingHost ((float) states.size() * 0.25f);
        states.push_back (stateOf (source));
    }

    std::multiset<juce::String> expectedIds;
    for (auto* param : processor->getParameters())
        expectedIds.insert (dynamic_cast<juce::RangedAudioParameter*> (param)->paramID);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, restores { 0 }, badSaves { 0 };

    std::thread worker ([&]
    {
        for (std::size_t i = 0; ! stop.load(); ++i)
        {
            const auto saved = stateOf (*processor);
            if (namedIds (saved) != expectedIds)
                ++badSaves;
            ++saves;

            const auto& next = states[i % states.size()];
            processor->setStateInformation (next.getData(), (int) next.getSize());
            ++restores;
        }
    });

    int clicks = 0, reopens = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (stressSeconds());

    openEditor();

    while (std::chrono::steady_clock::now() < deadline)
    {
        // A real click, delivered through the message queue; the parameter tree's timer and the
        // attachments' updates run in the same pump.
        const bool before = EditorAccess::lockButton (*editor).getToggleState();
        EditorAccess::lockButton (*editor).triggerClick();
        ASSERT_TRUE (qmtest::pumpUntil ([&] { return EditorAccess::lockButton (*editor).getToggleState() != before; }, 5000));
        ++clicks;

        // Now and then the host closes the editor and opens a new one, which reads the flag.
        if (clicks % 8 == 0)
        {
            openEditor();
            ++reopens;
            qmtest::pumpMessages (1);
        }
    }

    stop.store (true);
    worker.join();
    editor.reset();

    EXPECT_EQ (badSaves.load(), 0);
    EXPECT_GT (clicks, 20);
    EXPECT_GT (reopens, 2);
    EXPECT_GT (saves.load(), 20);
    EXPECT_GT (restores.load(), 20);

    // Afterwards the processor is whole: a click's flag and a restore's values come through.
    ProcessorAccess::setEditorLocked (*processor, false);
    const auto finalState = stateOf (*processor);
    EXPECT_EQ (namedIds (finalState), expectedIds);
    RuvaneProcessor fresh;
    fresh.setStateInformation (finalState.getData(), (int) finalState.getSize());
    EXPECT_FALSE (ProcessorAccess::isEditorLocked (fresh));

    std::cout << "[ stress   ] " << clicks << " clicks, " << reopens << " re-opened editors, " << saves.load()
              << " saves, " << restores.load() << " restores" << std::endl;
}
