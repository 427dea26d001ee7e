// The audio thread with the editor open: a host (JUCE's VST 3 hosting, which gives the bundle's
// view a frame and a run loop, as a Linux host does) shows the editor on a virtual display and
// pumps its messages, while its audio thread calls the bundle's real IAudioProcessor::process
// with automation that moves every parameter in every block. Each moved parameter updates a
// control of the open editor through its attachment; the counting library (HeapCountShim.cpp)
// counts what the audio thread does inside the process calls.
//
// Needs the virtual display of plugin/hosttests/run-with-xvfb.sh and the preloaded counting
// library; CTest runs it so as ui.host.AudioThreadWithEditorOpen. Started any other way, it skips.
#include "plugin/hosttests/realtime/AudioThreadCounts.h"
#include "plugin/tests/support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

using namespace Steinberg;
using qmhost::Channels;
using qmhost::Counts;
using qmhost::Edition;

namespace
{

std::string nameOf (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

class AudioThreadWithEditorOpen : public ::testing::TestWithParam<const Edition*>
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr || std::getenv ("QM_PRIVATE_HOME") == nullptr)
            GTEST_SKIP() << "needs the virtual display and private home of plugin/hosttests/run-with-xvfb.sh";

        // The editor must not look for updates from this test.
        auto settings = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("Quillmaren").getChildFile ("Quillmaren.settings");
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                               "<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"0\"/></PROPERTIES>\n"));

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, edition().bundle);
        ASSERT_EQ (found.size(), 1) << edition().bundle;
        juce::String error;
        instance = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (rate, blockSize);
    }

    void TearDown() override
    {
        // Deleted while still on the desktop, as hosts close it.
        editor.reset();
        qmtest::pumpMessages (10);
        if (instance != nullptr)
            instance->releaseResources();
    }

    const Edition& edition() const { return *GetParam(); }

    // Puts the editor on the desktop and waits until the bundle's view has sized it.
    bool openEditor()
    {
        editor.reset (instance->createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return qmtest::pumpUntil ([this] { return editor->getWidth() == 860 && editor->getHeight() == 640; }, 10000);
    }

    // Runs warm-up and counted blocks on an audio thread of its own, paced so that the message
    // thread (this one, pumping) runs between blocks as it does in a host, and returns what the
    // audio thread did inside the counted process calls. Every block moves the parameters named
    // in `automated`; afterBlock sees each block's input and output.
    Counts runAudioThread (int warmUp, int blocks, const std::vector<std::string>& automated,
                           const std::function<void (int, const Channels&, const Channels&)>& afterBlock = {})
    {
        struct ComponentOf final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Vst::IComponent* component = nullptr;
        } visitor;
        instance->getExtensions (visitor);
        auto audio = qmhost::queryInterface<Vst::IAudioProcessor> (visitor.component, Vst::IAudioProcessor_iid);
        EXPECT_TRUE (audio);
        if (! audio)
            return {};

        const int numMain = instance->getMainBusNumInputChannels();
        const int numOut = instance->getMainBusNumOutputChannels();
        qmhost::ProcessCaller caller (*audio.get(), numMain, 0, numOut, rate);
        Channels in (numMain, blockSize), out (numOut, blockSize);

        Counts total;
        std::atomic<bool> done { false };
        std::thread audioThread ([&]
        {
            for (int i = 0; i < warmUp + blocks; ++i)
            {
                in.fillNoise ((unsigned) i);
                qmhost::ParameterChanges changes;
                qmhost::automate (changes, automated, i);
                tresult result = kResultFalse;
                const auto counted = qmhost::countCalls ([&] { result = caller.process (in.get(), nullptr, out.get(), blockSize, &changes); });
                EXPECT_EQ (result, kResultTrue);
                if (i >= warmUp)
                {
                    total += counted;
                    if (afterBlock)
                        afterBlock (i, in, out);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
            }
            done = true;
        });

        qmtest::pumpUntil ([&] { return done.load(); }, 60000);
        audioThread.join();
        qmtest::pumpMessages (50);
        return total;
    }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace

INSTANTIATE_TEST_SUITE_P (Editions, AudioThreadWithEditorOpen, ::testing::ValuesIn (qmhost::editions()), nameOf);

// Each moved parameter makes its control's attachment post one message to the editor, unless
// one is still waiting: the audio thread then takes the message queue's lock, may grow the queue
// and writes to the message thread's pipe. What holds: no more than one such message per moved
// parameter and block, so the cost stays bounded however long automation runs.
TEST_P (AudioThreadWithEditorOpen, AutomationOfEveryParameterInEveryBlock)
{
    QM_REQUIRE_SHIM();
    ASSERT_TRUE (openEditor()) << edition().pluginName << " did not open its editor";

    constexpr int blocks = 200;
    const auto ids = qmhost::parameterIds (edition());
    const auto c = runAudioThread (20, blocks, ids);
    const auto counted = qmhost::perBlock (c, blocks);
    std::printf ("%s with its editor open, every parameter automated: %s\n", edition().key, counted.c_str());
    RecordProperty ("counted", counted);

    const auto messagesAtMost = (unsigned long) ids.size() * blocks;
    EXPECT_LE (c.systemCalls, messagesAtMost);
    EXPECT_LE (c.allocations, messagesAtMost);
    EXPECT_EQ (c.frees, 0u);
}

// The audio reads a value that the host sends in the very block that carries it, with the editor
// open as with it closed: "Bypass" switched on by turns passes those blocks through untouched.
TEST_P (AudioThreadWithEditorOpen, AutomatedValuesActInTheirOwnBlock)
{
    ASSERT_TRUE (openEditor()) << edition().pluginName << " did not open its editor";

    int bypassed = 0, processed = 0;
    runAudioThread (4, 40, { "bypass" }, [&] (int block, const Channels& in, const Channels& out)
    {
        const bool on = block % 2 == 1;   // normalised 0.8 in odd blocks, 0.2 in even ones
        EXPECT_EQ (in.data == out.data, on) << "block " << block;
        ++(on ? bypassed : processed);
    });
    EXPECT_EQ (bypassed, 20);
    EXPECT_EQ (processed, 20);
}
