// The audio thread with the editor open (support/HostedEditorAudio.h): automation moves every
// parameter in every block, and each moved parameter has a control in the open editor, bound to
// it by an attachment. The counting library (HeapCountShim.cpp) counts what the audio thread does
// inside the process calls.
//
// Needs the virtual display of plugin/hosttests/run-with-xvfb.sh and the preloaded counting
// library; CTest runs it so as ui.host.AudioThreadWithEditorOpen. Started any other way, it skips.
#include "plugin/hosttests/realtime/AudioThreadCounts.h"
#include "plugin/hosttests/support/HostedEditorAudio.h"

#include <cstdio>

using qmhost::Counts;

namespace
{
class AudioThreadWithEditorOpen : public qmhost::HostedEditorAudio
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, AudioThreadWithEditorOpen, ::testing::ValuesIn (qmhost::editions()), qmhost::editionName);

// The host's changes reach the editor's controls from the message thread, not from the audio
// thread: the audio thread takes only the client's callback lock, once per block, and makes no
// heap call and no system call, however many controls the automation moves.
TEST_P (AudioThreadWithEditorOpen, AutomationOfEveryParameterInEveryBlock)
{
    QM_REQUIRE_SHIM();
    ASSERT_TRUE (openEditor()) << edition().pluginName << " did not open its editor";

    constexpr int warmUp = 20, blocks = 200;
    const auto ids = qmhost::parameterIds (edition());
    Counts c;
    runAudioThread (warmUp + blocks, [&ids] (qmhost::ParameterChanges& changes, int block)
    {
        qmhost::automate (changes, ids, block);
    }, {}, [&c] (int block, const std::function<void()>& process)
    {
        const auto counted = qmhost::countCalls (process);
        if (block >= warmUp)
            c += counted;
    });

    const auto counted = qmhost::perBlock (c, blocks);
    std::printf ("%s with its editor open, every parameter automated: %s\n", edition().key, counted.c_str());
    RecordProperty ("counted", counted);

    EXPECT_EQ (c.allocations, 0u);
    EXPECT_EQ (c.frees, 0u);
    EXPECT_EQ (c.systemCalls, 0u);
    EXPECT_EQ (c.locks, (unsigned long) blocks);
}
