// The editor window opened and closed through the built bundles, as a host does, on a virtual
// X display: many times in a row, both editions loaded in one process, with the update check
// of each bundle in flight when its first window closes.
//
// Needs the display and the private home that plugin/hosttests/run-with-xvfb.sh sets up; CTest
// runs it that way as ui.host.EditorWindow. Started any other way, the tests skip.
#include "plugin/hosttests/support/Bundles.h"
#include "plugin/hosttests/support/XvfbScreen.h"
#include "plugin/tests/support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
using qmhost::Edition;
using qmhost::Screen;

// Threads of this process whose name is JUCE's name for a Thread::launch job: the bundles'
// update checks are the only ones in this program.
int launchedJobThreads()
{
    int count = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "anonymous")
            ++count;
    return count;
}

int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return -1;
}

// True when this process sits in a network namespace whose only interface is the loopback:
// then nothing it sends can leave the machine, whatever address it aims at.
bool networkIsLoopbackOnly()
{
    std::ifstream dev ("/proc/net/dev");
    std::string line;
    int interfaces = 0;
    bool onlyLo = true;
    for (int n = 0; std::getline (dev, line); ++n)
    {
        if (n < 2)
            continue; // headings
        const auto name = juce::String (line).upToFirstOccurrenceOf (":", false, false).trim();
        ++interfaces;
        onlyLo = onlyLo && name == "lo";
    }
    return interfaces > 0 && onlyLo;
}

// Stands in for an HTTPS proxy on 127.0.0.1: accepts connections, reads, never answers, and
// notes when the client closes. Every connection is a version request of a bundle.
class SilentProxy
{
public:
    SilentProxy()
    {
        listenFd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t len = sizeof (addr);
        if (listenFd < 0 || ::bind (listenFd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0
            || ::listen (listenFd, 8) != 0 || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&addr), &len) != 0)
            return;
        port = ntohs (addr.sin_port);
        thread = std::thread ([this] { run(); });
    }

    ~SilentProxy()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        for (int fd : open)
            ::close (fd);
        if (listenFd >= 0)
            ::close (listenFd);
    }

    int getPort() const { return port; }
    int connections() const { return accepted.load(); }
    int stillOpen() const { return accepted.load() - closed.load(); }

private:
    void run()
    {
        while (! stopping)
        {
            std::vector<pollfd> fds { { listenFd, POLLIN, 0 } };
            for (int fd : open)
                fds.push_back ({ fd, POLLIN, 0 });
            if (::poll (fds.data(), fds.size(), 20) <= 0)
                continue;

            if ((fds[0].revents & POLLIN) != 0)
            {
                const int fd = ::accept (listenFd, nullptr, nullptr);
                if (fd >= 0)
                {
                    open.push_back (fd);
                    ++accepted;
                }
            }

            for (size_t i = 1; i < fds.size(); ++i)
            {
                if (fds[i].revents == 0)
                    continue;
                char buffer[512];
                if (::recv (fds[i].fd, buffer, sizeof (buffer), 0) <= 0)
                {
                    ::close (fds[i].fd);
                    open.erase (std::find (open.begin(), open.end(), fds[i].fd));
                    ++closed;
                }
            }
        }
    }

    int listenFd = -1;
    int port = 0;
    std::vector<int> open;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 }, closed { 0 };
    std::thread thread;
};

class HostedEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        const char* fbdir = std::getenv ("QM_XVFB_FBDIR");
        if (display == nullptr || fbdir == nullptr || std::getenv ("QM_PRIVATE_HOME") == nullptr)
            GTEST_SKIP() << "needs the virtual display and private home of plugin/hosttests/run-with-xvfb.sh "
                            "(CTest runs it so as ui.host.EditorWindow)";

        home = juce::File (juce::String (std::getenv ("HOME")));
        ASSERT_EQ (home.getFullPathName(), juce::String (std::getenv ("QM_PRIVATE_HOME")));
        screen = std::make_unique<Screen> (juce::File (juce::String (fbdir)).getChildFile ("Xvfb_screen0"));

        // run-with-xvfb.sh runs every window test in a network namespace of its own: nothing
        // can leave it, so each bundle's update check runs, through a proxy on 127.0.0.1 that
        // never answers, and is in flight when the window closes. A run that is not isolated
        // is a broken set-up, not a reason to leave the check out.
        ASSERT_TRUE (networkIsLoopbackOnly()) << "the network is not isolated: run-with-xvfb.sh gives each "
                                                 "window test a namespace whose only interface is the loopback";
        proxy = std::make_unique<SilentProxy>();
        ASSERT_GT (proxy->getPort(), 0);
        const auto address = "http://127.0.0.1:" + juce::String (proxy->getPort());
        ::setenv ("https_proxy", address.toRawUTF8(), 1);
        ::setenv ("http_proxy", address.toRawUTF8(), 1);
        ::unsetenv ("no_proxy");
        ::unsetenv ("NO_PROXY");

        manager.addFormat (new juce::VST3PluginFormat());
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const Edition& e)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, e.bundle);
        if (found.size() != 1)
            return nullptr;
        juce::String error;
        auto instance = manager.createPluginInstance (*found[0], 48000.0, 512, error);
        if (instance != nullptr)
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }

    // Opens the window as a host does: the editor goes on the desktop, the bundle's view is
    // attached to its native window and sizes it. Returns null when it did not come up.
    static std::unique_ptr<juce::AudioProcessorEditor> open (juce::AudioPluginInstance& instance)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (instance.createEditorIfNeeded());
        if (window == nullptr)
            return nullptr;
        window->setTopLeftPosition (0, 0);
        window->addToDesktop (0);
        window->setVisible (true);
        if (! qmtest::pumpUntil ([&] { return window->getWidth() == 860 && window->getHeight() == 640; }, 10000))
            return nullptr;
        return window;
    }

    // Closes it as a host does: deleted while still on the desktop.
    static void close (std::unique_ptr<juce::AudioProcessorEditor>& window)
    {
        window.reset();
        qmtest::pumpMessages (10);
    }

    // The window's background, the separator under the top bar and the one above the bottom
    // row, as the bundle painted them on the screen; saved as a picture when asked to.
    void expectOnScreen (const Edition& e)
    {
        const juce::Colour background (0xff232328), separator (0xff3d3d4c), lower (0xff333344);
        EXPECT_TRUE (qmtest::pumpUntil ([&]
        {
            return screen->read() && screen->at (450, 14) == background && screen->at (5, 600) == background
                   && screen->at (430, 28) == separator && screen->at (430, 328) == separator
                   && screen->at (430, 594) == lower;
        }, 10000)) << e.pluginName << " did not appear on the virtual screen";

        if (const char* dir = std::getenv ("QM_EDITOR_SCREENSHOTS"); dir != nullptr && screen->read())
        {
            auto file = juce::File (juce::String (dir)).getChildFile (juce::String ("hosted-") + e.key + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (screen->image ({ 0, 0, 860, 640 }), out);
        }
    }

    juce::AudioPluginFormatManager manager;
    juce::File home;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<SilentProxy> proxy;
};

} // namespace

TEST_F (HostedEditorWindow, OpenAndCloseManyTimesWithBothEditionsLoaded)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (const Edition* e : qmhost::editions())
    {
        instances.push_back (load (*e));
        ASSERT_NE (instances.back(), nullptr) << e->bundle;
    }
    const int jobsBefore = launchedJobThreads();

    // First round: each bundle's first window shows on the screen and starts that bundle's
    // update check; closing the window while the proxy stays silent cancels the check.
    const auto editions = qmhost::editions();
    for (size_t i = 0; i < instances.size(); ++i)
    {
        auto window = open (*instances[i]);
        ASSERT_NE (window, nullptr);
        expectOnScreen (*editions[i]);
        ASSERT_TRUE (qmtest::pumpUntil ([&] { return proxy->connections() == (int) i + 1; }, 10000));
        close (window);
    }
    EXPECT_TRUE (qmtest::pumpUntil ([&] { return proxy->stillOpen() == 0; }, 10000));
    EXPECT_TRUE (qmtest::pumpUntil ([&] { return launchedJobThreads() == jobsBefore; }, 10000))
        << "an update check is still running";

    // Warm-up done: from here on nothing may accumulate.
    qmtest::pumpMessages (200);
    const int threadsBefore = threadCount();
    const long memoryBefore = residentKilobytes();

    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round)
    {
        for (auto& instance : instances)
        {
            auto window = open (*instance);
            ASSERT_NE (window, nullptr) << "round " << round;
            close (window);
        }
    }

    qmtest::pumpMessages (200);
    EXPECT_TRUE (qmtest::pumpUntil ([&] { return threadCount() == threadsBefore; }, 10000))
        << threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_EQ (launchedJobThreads(), jobsBefore);
    // The proxy never answers, so every check is still unfinished when its window closes and
    // the next window may check again: never more than one request per window, and none of
    // them left open.
    EXPECT_GE (proxy->connections(), (int) instances.size());
    EXPECT_LE (proxy->connections(), (rounds + 1) * (int) instances.size());
    EXPECT_EQ (proxy->stillOpen(), 0);

    // An editor that leaked on every close would cost far more than this over 80 windows.
    const long grown = residentKilobytes() - memoryBefore;
    std::printf ("%d windows: resident memory %+ld kB, %d threads (%d before), update checks: %s\n",
                 rounds * (int) instances.size(), grown, threadCount(), threadsBefore,
                 (juce::String (proxy->connections()) + " through the loopback proxy").toRawUTF8());
#if ! defined (__SANITIZE_ADDRESS__)
    EXPECT_LT (grown, 4 * 1024) << "resident memory grew by " << grown << " kB over " << rounds << " rounds";
#else
    // AddressSanitizer keeps freed blocks in quarantine, so resident memory says nothing there;
    // its leak checker watches the same windows instead.
    (void) grown;
#endif

    for (auto& instance : instances)
        instance->releaseResources();
}
