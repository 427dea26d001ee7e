#pragma once

// Shared helpers of the editor tests: a private home folder for the process, message
// pumping, the processor/editor pair, the settings file and a tiny HTTP server that listens
// on 127.0.0.1 only.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugin/Edition.h"
#include "plugin/tests/support/MessagePump.h"
#include "plugin/RuvaneProcessor.h"
#include "ui/RuvaneEditor.h"
#include "ui/tests/EditorTestAccess.h"

namespace qmtest
{
// The home folder that this test process uses in place of the user's (set before main).
juce::File testHome();

// The settings file as JUCE places it with the editor's options, inside testHome().
juce::File settingsFile();
// Removes the settings file and its folder.
void deleteSettings();
// Reads one key straight from the file on disk; empty when the key or the file is absent.
juce::String readSetting (const juce::String& key);
bool settingExists (const juce::String& key);
// Writes one key through the same options the editor uses.
void writeSetting (const juce::String& key, const juce::var& value);

// Ends a child process of a death-style test: removes the private home (exit handlers do
// not run) and leaves at once, without waiting for any detached thread.
[[noreturn]] void exitChild (int code);

// A processor with its editor, as a host holds them.
struct EditorFixtureBase : public ::testing::Test
{
    void SetUp() override { deleteSettings(); }
    void TearDown() override
    {
        editor.reset();
        processor.reset();
        deleteSettings();
    }

    RuvaneEditor& openEditor()
    {
        if (processor == nullptr)
            processor = std::make_unique<RuvaneProcessor>();
        editor.reset();
        editor = std::make_unique<RuvaneEditor> (*processor);
        return *editor;
    }

    bool isMonitor() const { return quillmaren::currentEdition().isMonitor(); }

    std::unique_ptr<RuvaneProcessor> processor;
    std::unique_ptr<RuvaneEditor> editor;
};

// Counts the begin and end gestures that the processor reports to its host, per index.
struct GestureCounter : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begins[index];
        ++totalBegins;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ends[index];
        ++totalEnds;
    }

    void reset()
    {
        begins.clear();
        ends.clear();
        totalBegins = totalEnds = 0;
    }

    std::map<int, int> begins, ends;
    int totalBegins = 0, totalEnds = 0;
};

// A one-connection-at-a-time HTTP server on 127.0.0.1 (never any other address), on a port
// chosen by the system. It answers every request the same way.
class LocalHttpServer
{
public:
    enum class Behaviour
    {
        respond, // a complete response with the given status and body
        silent,  // reads the request and never answers
        trickle  // sends the status line, a long Content-Length and the start of the body,
                 // then one more byte every few milliseconds: the request never completes on
                 // its own while the client keeps reading
    };

    LocalHttpServer (Behaviour behaviour, int status = 200, std::string body = {});
    ~LocalHttpServer();

    bool isListening() const { return listenFd >= 0; }
    int port() const { return boundPort; }
    juce::String versionFileUrl() const;

    int requestsReceived() const { return requests.load(); }
    juce::String lastRequestLine() const;
    // True once a client closed a connection that the server was still holding open.
    bool clientClosedEarly() const { return closedByClient.load(); }

private:
    void serve();
    void handle (int fd);

    Behaviour behaviour;
    int status;
    std::string body;
    int listenFd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> requests { 0 };
    std::atomic<bool> closedByClient { false };
    mutable std::mutex lineMutex;
    std::string requestLine;
    std::thread thread;
};
} // namespace qmtest
