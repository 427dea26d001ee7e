// The update check of the built FOH bundle, seen from a host on a virtual X display, against
// version files served by small Python servers on 127.0.0.1 (support/version_server.py):
// - a host that probes for an editor (JUCE's hasEditor creates a view and releases it) before
//   opening the real one still gets "Update Available" in the real editor;
// - servers that send without end, a byte every 200 ms, or a 64 MB line keep the host small,
//   the check ends by itself in bounded time, the editor closes at once, nothing is stored, and
//   a good version file then still works in a fresh process.
//
// The bundle is pointed at the servers through QUILLMAREN_VERSION_FILE_URL, which it honours
// for loopback addresses only. Needs the display and the private home of
// plugin/hosttests/run-with-xvfb.sh; CTest runs each test that way, one process per test, since
// the check runs at most once per process. Started any other way, the tests skip.
#include "plugin/hosttests/support/Bundles.h"
#include "plugin/hosttests/support/VersionServer.h"
#include "plugin/tests/support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace
{
// A field of /proc/self/status in kB (VmRSS, VmHWM), or -1.
long statusKilobytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const std::string prefix = std::string (field) + ":";
    while (std::getline (status, line))
        if (line.rfind (prefix, 0) == 0)
            return std::atol (line.c_str() + prefix.size());
    return -1;
}

// Threads of this process with the name JUCE gives a Thread::launch job (and the threads such
// a job starts): the bundle's update check is the only user in this program.
int updateJobThreads()
{
    int count = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "anonymous")
            ++count;
    return count;
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

class HostedUpdateCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr || std::getenv ("QM_XVFB_FBDIR") == nullptr
            || std::getenv ("QM_PRIVATE_HOME") == nullptr)
            GTEST_SKIP() << "needs the virtual display and private home of plugin/hosttests/run-with-xvfb.sh "
                            "(CTest runs it so as ui.host.UpdateCheck.*)";

        home = juce::File (juce::String (std::getenv ("HOME")));
        ASSERT_EQ (home.getFullPathName(), juce::String (std::getenv ("QM_PRIVATE_HOME")));
        screenFile = juce::File (juce::String (std::getenv ("QM_XVFB_FBDIR"))).getChildFile ("Xvfb_screen0");

        manager.addFormat (new juce::VST3PluginFormat());
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, qmhost::foh().bundle);
        ASSERT_EQ (found.size(), 1);
        juce::String error;
        instance = manager.createPluginInstance (*found[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        window.reset();
        if (instance != nullptr)
            instance->releaseResources();
        qmtest::pumpUntil ([] { return updateJobThreads() == 0; }, 15000);
    }

    // Where the bundle's check goes. Changed only while no check runs: the job's network
    // library reads the environment too.
    static void pointCheckAt (const qmtest::VersionServer& server)
    {
        ASSERT_EQ (updateJobThreads(), 0);
        ::setenv ("QUILLMAREN_VERSION_FILE_URL", server.url().toRawUTF8(), 1);
    }

    // Opens the window as a host does, at the screen's top left corner.
    void open()
    {
        window.reset (instance->createEditorIfNeeded());
        ASSERT_NE (window, nullptr);
        window->setTopLeftPosition (0, 0);
        window->addToDesktop (0);
        window->setVisible (true);
        ASSERT_TRUE (qmtest::pumpUntil ([&] { return window->getWidth() == 860 && window->getHeight() == 640; }, 10000));
    }

    // Closes it as a host does (deleted while on the desktop); returns how long that took.
    double close()
    {
        const auto start = std::chrono::steady_clock::now();
        window.reset();
        const double ms = millisecondsSince (start);
        qmtest::pumpMessages (10);
        return ms;
    }

    // Pixels of the "Update Available" button's place in the top bar (x 498-607, y 4-23) that
    // the bundle painted in other colours than the bar's background, read from the virtual
    // screen: the plug-in draws into its own X window, which only the screen shows. -1 while
    // the editor has not painted its top bar yet (the screen is black there before).
    int updateButtonPixels() const
    {
        juce::MemoryBlock data;
        if (! screenFile.loadFileAsData (data) || data.getSize() < 100)
            return -1;
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());
        auto be32 = [bytes] (size_t word)
        {
            const auto* b = bytes + word * 4;
            return (juce::uint32) b[0] << 24 | (juce::uint32) b[1] << 16 | (juce::uint32) b[2] << 8 | b[3];
        };
        const size_t offset = be32 (0) + be32 (19) * 12;
        const size_t bytesPerLine = be32 (12);
        if (be32 (11) != 32 || offset + bytesPerLine * 24 > data.getSize())
            return -1;

        const auto at = [&] (int x, int y)
        {
            const auto* p = bytes + offset + (size_t) y * bytesPerLine + (size_t) x * 4;
            return juce::Colour (p[2], p[1], p[0]);
        };
        const juce::Colour background (0xff232328);
        if (at (450, 14) != background || at (490, 2) != background || at (612, 14) != background)
            return -1;

        int painted = 0;
        for (int y = 4; y < 24; ++y)
            for (int x = 498; x < 608; ++x)
                painted += at (x, y) != background ? 1 : 0;
        return painted;
    }

    bool updateAvailableOnScreen() const { return updateButtonPixels() > 200; }
    bool updateHiddenOnScreen() const { return updateButtonPixels() == 0; }

    juce::File settingsFile() const { return home.getChildFile ("Quillmaren/Quillmaren.settings"); }
    juce::String storedVersion() const
    {
        if (auto xml = juce::parseXML (settingsFile()))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == "latestKnownVersion")
                    return value->getStringAttribute ("val");
        return {};
    }

    juce::AudioPluginFormatManager manager;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> window;
    juce::File home, screenFile;
};

} // namespace

TEST_F (HostedUpdateCheck, ProbingForAnEditorDoesNotLoseTheCheck)
{
    // The answer comes a little late, so that the probe's editor is always gone while its
    // request is still under way.
    qmtest::VersionServer server ("good", "Quillmaren: 1.0.1\n", 300);
    ASSERT_TRUE (server.isListening());
    pointCheckAt (server);

    ASSERT_TRUE (instance->hasEditor()); // the throwaway editor: created and released
    ASSERT_TRUE (instance->hasEditor());
    open();

    EXPECT_TRUE (qmtest::pumpUntil ([&] { return updateAvailableOnScreen(); }, 15000))
        << "no \"Update Available\" in the real editor; " << server.requests() << " requests, "
        << updateButtonPixels() << " pixels painted where the button goes";
    EXPECT_EQ (storedVersion(), "1.0.1");
    ASSERT_TRUE (qmtest::pumpUntil ([] { return updateJobThreads() == 0; }, 15000));

    if (const char* dir = std::getenv ("QM_EDITOR_SCREENSHOTS"))
    {
        juce::File (juce::String (dir)).createDirectory();
        screenFile.copyFileTo (juce::File (juce::String (dir)).getChildFile ("hosted-update-available.xwd"));
    }

    // A check that ran to its end counts: no editor of this process asks again, and the next
    // one shows the button from the stored version.
    const int requests = server.requests();
    close();
    open();
    EXPECT_TRUE (qmtest::pumpUntil ([&] { return updateAvailableOnScreen(); }, 5000));
    qmtest::pumpMessages (700);
    EXPECT_EQ (updateJobThreads(), 0);
    EXPECT_EQ (server.requests(), requests);
}

//==============================================================================
// Servers that never finish, or send far more than a version file.
class HostedUpdateCheckBounded : public HostedUpdateCheck,
                                 public ::testing::WithParamInterface<const char*>
{
};

TEST_P (HostedUpdateCheckBounded, StaysSmallEndsInTimeAndLeavesTheCheckWorking)
{
    qmtest::VersionServer server (GetParam());
    ASSERT_TRUE (server.isListening());
    pointCheckAt (server);

    // Memory with the bundle loaded, before any editor.
    qmtest::pumpMessages (100);
    const long residentBefore = statusKilobytes ("VmRSS");

    // An editor closed while its check is reading closes at once; when the check had not
    // finished, the next editor checks again.
    open();
    ASSERT_TRUE (qmtest::pumpUntil ([&] { return server.requests() >= 1; }, 10000));
    qmtest::pumpMessages (500);
    const double firstClose = close();
    EXPECT_LT (firstClose, 1000.0) << "the editor waited for the check";

    // The client stopped reading and went away while the server was still sending.
    ASSERT_TRUE (qmtest::pumpUntil ([] { return updateJobThreads() == 0; }, 5000));
    EXPECT_TRUE (qmtest::pumpUntil ([&] { return server.count ("closed") >= 1; }, 5000));

    // An editor left open: the check ends by itself, within the check's time limit, however
    // the server goes on.
    const auto start = std::chrono::steady_clock::now();
    open();
    qmtest::pumpMessages (200);
    EXPECT_TRUE (qmtest::pumpUntil ([] { return updateJobThreads() == 0; }, 12000))
        << "the check still runs after " << millisecondsSince (start) << " ms";
    const double checkMs = millisecondsSince (start);
    EXPECT_TRUE (qmtest::pumpUntil ([&] { return updateHiddenOnScreen(); }, 5000));
    const double secondClose = close();
    EXPECT_LT (secondClose, 1000.0);

    const long peakGrowth = statusKilobytes ("VmHWM") - residentBefore;
    const long residentGrowth = statusKilobytes ("VmRSS") - residentBefore;
    std::printf ("%s: %d requests, check ended by itself after %.0f ms, closes took %.1f / %.1f ms, "
                 "peak memory %+ld kB, resident %+ld kB, settings file %lld bytes\n",
                 GetParam(), server.requests(), checkMs, firstClose, secondClose, peakGrowth, residentGrowth,
                 (long long) settingsFile().getSize());
    // The editor itself costs some MB the first time; reading such answers whole costs hundreds
    // of MB or more. Under AddressSanitizer its quarantine keeps the network library's freed
    // buffers, which costs some tens of MB more.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long maxPeakGrowth = 256 * 1024;
#else
    constexpr long maxPeakGrowth = 96 * 1024;
#endif
    EXPECT_LT (peakGrowth, maxPeakGrowth) << "peak resident memory grew by " << peakGrowth << " kB";

    // Nothing of such an answer is stored: the settings file stays a few lines.
    EXPECT_EQ (storedVersion(), "");
    EXPECT_LT (settingsFile().getSize(), 1024);

    // A good version file still works afterwards: a fresh process with the same settings runs
    // the probe test against a server of its own.
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName(),
                                                  "--gtest_filter=HostedUpdateCheck.ProbingForAnEditorDoesNotLoseTheCheck" }));
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_EQ (storedVersion(), "1.0.1");
}

INSTANTIATE_TEST_SUITE_P (Servers, HostedUpdateCheckBounded,
                          ::testing::Values ("endless", "trickle", "hugeline"),
                          [] (const ::testing::TestParamInfo<const char*>& info) { return std::string (info.param); });
