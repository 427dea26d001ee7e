#pragma once

// A host with the editor open and an audio thread: JUCE's VST 3 hosting (which gives the bundle's
// view a frame and a run loop, as a Linux host does) shows the editor on a virtual display and
// pumps its messages on the test thread, while an audio thread of its own calls the bundle's
// real IAudioProcessor::process with the host's parameter changes.
//
// Needs the virtual display and private home of plugin/hosttests/run-with-xvfb.sh; started any
// other way, the tests skip.

#include "plugin/hosttests/support/Vst3Processing.h"
#include "plugin/tests/support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace qmhost
{

class HostedEditorAudio : public ::testing::TestWithParam<const Edition*>
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr || std::getenv ("QM_PRIVATE_HOME") == nullptr)
            GTEST_SKIP() << "needs the virtual display and private home of plugin/hosttests/run-with-xvfb.sh";

        // The editor must not look for updates from these tests.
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
        closeEditor();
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

    // Deleted while still on the desktop, as hosts close it.
    void closeEditor()
    {
        editor.reset();
        qmtest::pumpMessages (10);
    }

    // The host's changes for a block, by the block's number.
    using Automation = std::function<void (ParameterChanges&, int block)>;
    // Sees each block's input and output after its process call.
    using AfterBlock = std::function<void (int block, const Channels& in, const Channels& out)>;
    // Makes the block's process call (given) on the audio thread, and may look at what it does.
    using AroundProcess = std::function<void (int block, const std::function<void()>& process)>;

    // Runs `blocks` blocks on an audio thread of its own, paced so that the message thread (this
    // one, pumping) runs between blocks as it does in a host.
    void runAudioThread (int blocks, const Automation& automation, const AfterBlock& afterBlock = {},
                         const AroundProcess& aroundProcess = {})
    {
        struct ComponentOf final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;
        instance->getExtensions (visitor);
        auto audio = queryInterface<Steinberg::Vst::IAudioProcessor> (visitor.component, Steinberg::Vst::IAudioProcessor_iid);
        ASSERT_TRUE (audio);

        const int numMain = instance->getMainBusNumInputChannels();
        const int numOut = instance->getMainBusNumOutputChannels();
        ProcessCaller caller (*audio.get(), numMain, 0, numOut, rate);
        Channels in (numMain, blockSize), out (numOut, blockSize);

        std::atomic<bool> done { false };
        std::thread audioThread ([&]
        {
            for (int i = 0; i < blocks; ++i)
            {
                in.fillNoise ((unsigned) i);
                ParameterChanges changes;
                automation (changes, i);
                Steinberg::tresult result = Steinberg::kResultFalse;
                const auto process = [&] { result = caller.process (in.get(), nullptr, out.get(), blockSize, &changes); };

                if (aroundProcess)
                    aroundProcess (i, process);
                else
                    process();

                EXPECT_EQ (result, Steinberg::kResultTrue);
                if (afterBlock)
                    afterBlock (i, in, out);
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
            }
            done = true;
        });

        qmtest::pumpUntil ([&] { return done.load(); }, 60000);
        audioThread.join();
    }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

inline std::string editionName (const ::testing::TestParamInfo<const Edition*>& info) { return info.param->key; }

} // namespace qmhost
