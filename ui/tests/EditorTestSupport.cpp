#include "ui/tests/EditorTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{
// Runs before main, so before JUCE or any test can look at HOME: the settings file of every
// test lives in a private folder, never in the real user's home. The same goes for proxies:
// the update-check tests talk to 127.0.0.1 directly and must not be routed anywhere else.
// And these tests draw with no display at all: without DISPLAY JUCE would try :0, where a
// virtual display of a test running in parallel may come and go; this display never exists.
struct PrivateHome
{
    std::string path;

    PrivateHome()
    {
        for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy", "ALL_PROXY" })
            ::unsetenv (name);
        ::setenv ("no_proxy", "*", 1);
        ::setenv ("NO_PROXY", "*", 1);
        ::setenv ("DISPLAY", ":65000", 1);

        char pattern[] = "/tmp/quillmaren-ui-home-XXXXXX";
        if (const char* dir = ::mkdtemp (pattern))
            path = dir;
        else
            std::abort(); // better no test at all than one that writes into the real home

        ::setenv ("HOME", path.c_str(), 1);
    }

    ~PrivateHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
};

PrivateHome& privateHome()
{
    static PrivateHome home;
    return home;
}

[[maybe_unused]] const bool homeIsSet = (privateHome(), true);

// Until a test points the update check at its own server, every editor of a test process
// checks against a port on 127.0.0.1 that is bound but not listening: the connection is
// refused at once, and nothing ever leaves the machine.
class RefusingVersionUrl : public ::testing::Environment
{
public:
    void SetUp() override
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof (addr);

        if (fd < 0
            || ::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0
            || ::getsockname (fd, reinterpret_cast<sockaddr*> (&addr), &len) != 0)
            std::abort();

        UpdateCheckTestAccess::setVersionFileUrl ("http://127.0.0.1:" + juce::String (ntohs (addr.sin_port))
                                               + "/version.txt");
    }

    void TearDown() override
    {
        // A check that an editor launched may still be finishing: let it end before the
        // process tears JUCE down.
        qmtest::pumpUntil ([] { return ! UpdateCheckTestAccess::isJobRunning(); }, 10000);

        if (fd >= 0)
            ::close (fd);
    }

private:
    int fd = -1;
};

[[maybe_unused]] ::testing::Environment* const refusingUrl
    = ::testing::AddGlobalTestEnvironment (new RefusingVersionUrl());
} // namespace

namespace qmtest
{
juce::File testHome()
{
    return juce::File (juce::String (privateHome().path));
}

void exitChild (int code)
{
    std::fflush (stdout);
    std::fflush (stderr);
    std::error_code ignored;
    std::filesystem::remove_all (privateHome().path, ignored);
    std::_Exit (code);
}

juce::File settingsFile()
{
    return makeSettingsOptions().getDefaultFile();
}

void deleteSettings()
{
    settingsFile().getParentDirectory().deleteRecursively();
}

juce::String readSetting (const juce::String& key)
{
    if (auto xml = juce::parseXML (settingsFile()))
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == key)
                return e->getStringAttribute ("val");
    return {};
}

bool settingExists (const juce::String& key)
{
    if (auto xml = juce::parseXML (settingsFile()))
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == key)
                return true;
    return false;
}

void writeSetting (const juce::String& key, const juce::var& value)
{
    juce::ApplicationProperties props;
    props.setStorageParameters (makeSettingsOptions());
    auto* user = props.getUserSettings();
    ASSERT_NE (user, nullptr);
    user->setValue (key, value);
    ASSERT_TRUE (user->saveIfNeeded());
}

//==============================================================================
LocalHttpServer::LocalHttpServer (Behaviour b, int s, std::string bodyText)
    : behaviour (b), status (s), body (std::move (bodyText))
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;

    const int yes = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK); // 127.0.0.1 only
    addr.sin_port = 0;
    socklen_t len = sizeof (addr);

    if (::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0
        || ::listen (fd, 8) != 0
        || ::getsockname (fd, reinterpret_cast<sockaddr*> (&addr), &len) != 0)
    {
        ::close (fd);
        return;
    }

    listenFd = fd;
    boundPort = ntohs (addr.sin_port);
    thread = std::thread ([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (listenFd >= 0)
        ::close (listenFd);
}

juce::String LocalHttpServer::versionFileUrl() const
{
    return "http://127.0.0.1:" + juce::String (boundPort) + "/version.txt";
}

juce::String LocalHttpServer::lastRequestLine() const
{
    const std::lock_guard<std::mutex> lock (lineMutex);
    return juce::String (requestLine);
}

void LocalHttpServer::serve()
{
    while (! stopping)
    {
        pollfd p { listenFd, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;

        const int fd = ::accept (listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;

        handle (fd);
        ::close (fd);
    }
}

void LocalHttpServer::handle (int fd)
{
    using Clock = std::chrono::steady_clock;
    // Every loop here is bounded: a test that goes wrong must not hang the suite.
    const auto giveUp = Clock::now() + std::chrono::seconds (60);

    auto peerClosed = [fd]
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, 0) <= 0)
            return false;
        char c;
        return ::recv (fd, &c, 1, MSG_DONTWAIT) == 0 || (p.revents & (POLLHUP | POLLERR)) != 0;
    };

    auto sendAll = [fd] (const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += (size_t) n;
        }
        return true;
    };

    // The request head, up to the blank line.
    std::string head;
    while (head.find ("\r\n\r\n") == std::string::npos && ! stopping && Clock::now() < giveUp)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;
        char buffer[1024];
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
            return;
        head.append (buffer, (size_t) n);
    }

    {
        const std::lock_guard<std::mutex> lock (lineMutex);
        requestLine = head.substr (0, head.find ("\r\n"));
    }
    ++requests;

    switch (behaviour)
    {
        case Behaviour::respond:
        {
            const auto reason = status == 200 ? "OK" : (status == 404 ? "Not Found" : "Status");
            sendAll ("HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\n"
                     "Content-Type: text/plain\r\n"
                     "Content-Length: " + std::to_string (body.size()) + "\r\n"
                     "Connection: close\r\n\r\n" + body);
            return;
        }

        case Behaviour::silent:
            while (! stopping && Clock::now() < giveUp)
            {
                if (peerClosed())
                {
                    closedByClient = true;
                    return;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            return;

        case Behaviour::trickle:
            if (! sendAll ("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10000000\r\n\r\n" + body))
                return;
            // About 200 bytes a second keeps the client's low-speed limit (100 bytes a second)
            // from ending the request by itself.
            while (! stopping && Clock::now() < giveUp)
            {
                if (peerClosed() || ! sendAll ("\n"))
                {
                    closedByClient = true;
                    return;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            return;
    }
}
} // namespace qmtest
