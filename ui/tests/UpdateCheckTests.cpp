// The update check: version comparison, and the check itself against a real HTTP server on
// 127.0.0.1. The check runs at most once per process, so every scenario runs in a process of
// its own (a death-test style child that re-executes this program), whichever way the tests
// are started.

#include "ui/tests/EditorTestSupport.h"

#include "plugin/hosttests/support/VersionServer.h"

#include <chrono>
#include <cstdio>
#include <fstream>

using qmtest::EditorFixtureBase;
using qmtest::LocalHttpServer;

TEST (VersionComparison, ExamplesAndEdgeCases)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool newer;
    };
    const Case cases[] = {
        { "1.0.1", "1.0.0", true },      // third field 1 > 0
        { "1.10", "1.9.5", true },       // numbers, not text
        { "2", "1.9.9", true },          // the first field decides
        { "1.0.0", "1.0.0", false },     // equal
        { "1.0.0.0", "1.0.0", true },    // equal prefix, more fields
        { "1.0", "1.0.0", false },       // equal prefix, fewer fields
        { "1.0.0-beta", "1.0.0", false },// "0-beta" reads as 0
        { "beta.1", "1.0.0", false },    // "beta" reads as 0
        { "", "1.0.0", false },          // no fields at all
        { "1.0.0", "", true },           // more fields than none
        { "0.9.9", "1.0.0", false },
        { "1.0.0", "1.0.1", false },
        { "1..2", "1.0.2", false },      // an empty field reads as 0
        { "1.0.", "1.0.0", false },      // a trailing dot makes an empty last field
        { "1.0.0.", "1.0.0", true },
        { " 2", "1.0.0", true },         // leading blanks are skipped
        { "1.0.-1", "1.0.0", false },    // signed
        { "1.0.0", "1.0.-1", true },
        { "2.0:beta", "1.0.0", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.a, c.b), c.newer) << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST (VersionFile, AddressIsTheMakersSiteUnlessATestPointsElsewhere)
{
    // The test environment points every process at 127.0.0.1 first.
    EXPECT_TRUE (versionFileUrl().startsWith ("http://127.0.0.1:"));
    UpdateCheckTestAccess::setVersionFileUrl ({});
    EXPECT_EQ (versionFileUrl(), juce::String (quillmaren::makerWebsite) + "/version.txt");
    EXPECT_TRUE (versionFileUrl().startsWith ("https://"));
    UpdateCheckTestAccess::setVersionFileUrl ("http://127.0.0.1:9/version.txt");
}

//==============================================================================
class UpdateCheck : public EditorFixtureBase
{
protected:
    void SetUp() override
    {
        // Re-execute the program for the child rather than fork a process that has threads.
        GTEST_FLAG_SET (death_test_style, "threadsafe");
        EditorFixtureBase::SetUp();
    }

    // Runs a scenario in a fresh process; its expectations are checked there, and the child's
    // exit code carries the verdict back.
    template <typename Scenario>
    void inFreshProcess (Scenario scenario)
    {
        EXPECT_EXIT (
            {
                scenario();
                const bool failed = ::testing::Test::HasFailure();
                reportFailuresToParent();
                editor.reset();
                processor.reset();
                qmtest::pumpUntil ([] { return ! UpdateCheckTestAccess::isJobRunning(); }, 10000);
                qmtest::exitChild (failed ? 1 : 0);
            },
            ::testing::ExitedWithCode (0), "");
    }

    // The parent shows the child's error output when the child fails: repeat the failed
    // expectations there.
    static void reportFailuresToParent()
    {
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = 0; i < result->total_part_count(); ++i)
        {
            const auto& part = result->GetTestPartResult (i);
            if (part.failed())
                std::fprintf (stderr, "%s:%d: %s\n", part.file_name() != nullptr ? part.file_name() : "?",
                              part.line_number(), part.message());
        }
    }

    static std::unique_ptr<RuvaneEditor> openOther (RuvaneProcessor& p)
    {
        return std::make_unique<RuvaneEditor> (p);
    }

    // Waits until the job has ended and its hand-back, if any, has run.
    static void waitForTheJob()
    {
        ASSERT_TRUE (qmtest::pumpUntil ([] { return ! UpdateCheckTestAccess::isJobRunning(); }, 15000));
        qmtest::pumpMessages (20);
    }
};

TEST_F (UpdateCheck, NewerVersionShowsTheButtonStoresItAndLaterEditorsShowItAtOnce)
{
    inFreshProcess ([this]
    {
        LocalHttpServer server (LocalHttpServer::Behaviour::respond, 200, "Latest releases\nQuillmaren: 1.0.1\n");
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());

        auto& e = openEditor();
        EXPECT_FALSE (EditorAccess::updateButton (e).isVisible()); // the editor never waits for the network
        ASSERT_TRUE (qmtest::pumpUntil ([&] { return EditorAccess::updateButton (e).isVisible(); }, 15000));
        EXPECT_EQ (EditorAccess::updateButton (e).getBounds(), juce::Rectangle<int> (498, 4, 110, 20));
        EXPECT_EQ (qmtest::readSetting (settingsKeys::latestKnownVersion), "1.0.1");
        EXPECT_EQ (server.requestsReceived(), 1);
        EXPECT_EQ (server.lastRequestLine(), "GET /version.txt HTTP/1.1");
        waitForTheJob();

        // Another plug-in instance in the same process: button from construction on, and no
        // request of its own.
        RuvaneProcessor second;
        auto other = openOther (second);
        EXPECT_TRUE (EditorAccess::updateButton (*other).isVisible());
        EXPECT_FALSE (UpdateCheckTestAccess::isJobRunning());
        EXPECT_EQ (server.requestsReceived(), 1);
    });
}

struct VersionFileCase
{
    const char* name;
    int status;
    const char* body;
    const char* stored; // nullptr: nothing stored, nothing shown
};

void PrintTo (const VersionFileCase& c, std::ostream* os) { *os << c.name; }

// Only the first 4096 bytes of a version file are read.
const char* versionLineCutByTheReadingLimit()
{
    // The prefixed line starts at byte 4081: "Quillmaren: 1.2" is all that fits.
    static const std::string body = std::string (4080, '#') + "\nQuillmaren: 1.2.3\n";
    return body.c_str();
}

const char* versionLineJustWithinTheReadingLimit()
{
    static const std::string body = std::string (4000, '#') + "\nQuillmaren: 1.2.3\n";
    return body.c_str();
}

class UpdateCheckVersionFile : public UpdateCheck,
                               public ::testing::WithParamInterface<VersionFileCase>
{
};

TEST_P (UpdateCheckVersionFile, FirstPrefixedLineDecides)
{
    inFreshProcess ([this]
    {
        const auto& c = GetParam();
        LocalHttpServer server (LocalHttpServer::Behaviour::respond, c.status, c.body);
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());

        auto& e = openEditor();
        waitForTheJob();
        EXPECT_EQ (server.requestsReceived(), 1);

        if (c.stored != nullptr)
        {
            EXPECT_TRUE (EditorAccess::updateButton (e).isVisible());
            EXPECT_EQ (qmtest::readSetting (settingsKeys::latestKnownVersion), c.stored);
        }
        else
        {
            EXPECT_FALSE (EditorAccess::updateButton (e).isVisible());
            EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));
        }
    });
}

INSTANTIATE_TEST_SUITE_P (
    Cases, UpdateCheckVersionFile,
    ::testing::Values (
        VersionFileCase { "BlanksAroundTheVersion", 200, "Quillmaren:   1.2  \n", "1.2" },
        VersionFileCase { "CrLfLinesAfterOtherText", 200, "# versions\r\nOther: 3.0\r\nQuillmaren: 1.1\r\n", "1.1" },
        VersionFileCase { "OnlyTheFirstColonSplits", 200, "Quillmaren:2.0:beta", "2.0:beta" },
        VersionFileCase { "LaterPrefixedLineIgnored", 200, "Quillmaren: 1.0.1\nQuillmaren: 9.0\n", "1.0.1" },
        VersionFileCase { "LaterHigherLineAfterTheRunningVersion", 200, "Quillmaren: 1.0.0\nQuillmaren: 2.0\n", nullptr },
        VersionFileCase { "IndentedLineNotRecognised", 200, " Quillmaren: 2.0\n\tQuillmaren: 2.0\n", nullptr },
        VersionFileCase { "OtherLetterCaseNotRecognised", 200, "quillmaren: 2.0\nQUILLMAREN: 2.0\n", nullptr },
        VersionFileCase { "RunningVersion", 200, "Quillmaren: 1.0.0\n", nullptr },
        VersionFileCase { "OlderVersion", 200, "Quillmaren: 0.9.9\n", nullptr },
        VersionFileCase { "EmptyBody", 200, "", nullptr },
        VersionFileCase { "NotFoundPage", 404, "<html><body>404 Not Found</body></html>\n", nullptr },
        // The status is not examined: whatever text arrives is scanned.
        VersionFileCase { "ErrorStatusWithAVersionLine", 500, "Quillmaren: 1.5\n", "1.5" },
        VersionFileCase { "ByteOrderMarkBeforeTheLine", 200, "\xEF\xBB\xBFQuillmaren: 1.3\n", "1.3" },
        VersionFileCase { "LongestVersionStored", 200, "Quillmaren: 1.0.1.0.0.0.0.0.0.0.0.0.0.0.0.00\n",
                          "1.0.1.0.0.0.0.0.0.0.0.0.0.0.0.00" },
        // What does not look like a version is never stored.
        VersionFileCase { "OverlongVersionRefused", 200, "Quillmaren: 1.0.1.0.0.0.0.0.0.0.0.0.0.0.0.0.0\n", nullptr },
        VersionFileCase { "BlankInsideRefused", 200, "Quillmaren: 2.0 beta\n", nullptr },
        VersionFileCase { "ControlCharacterRefused", 200, "Quillmaren: 2.0\x01\n", nullptr },
        VersionFileCase { "NonAsciiRefused", 200, "Quillmaren: 2.0\xC3\xA9\n", nullptr },
        VersionFileCase { "VersionLineCutByTheReadingLimit", 200, versionLineCutByTheReadingLimit(), nullptr },
        VersionFileCase { "VersionLineJustWithinTheReadingLimit", 200, versionLineJustWithinTheReadingLimit(), "1.2.3" }),
    [] (const ::testing::TestParamInfo<VersionFileCase>& info) { return std::string (info.param.name); });

TEST_F (UpdateCheck, RefusedConnectionShowsNothing)
{
    inFreshProcess ([this]
    {
        // The default address of the test processes: a port on 127.0.0.1 that refuses.
        auto& e = openEditor();
        waitForTheJob();
        EXPECT_FALSE (EditorAccess::updateButton (e).isVisible());
        EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));
    });
}

TEST_F (UpdateCheck, SwitchedOffMeansNoRequestInThatProcessEvenAfterSwitchingOn)
{
    inFreshProcess ([this]
    {
        LocalHttpServer server (LocalHttpServer::Behaviour::respond, 200, "Quillmaren: 3.0\n");
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());
        qmtest::writeSetting (settingsKeys::checkForUpdates, false);
        qmtest::writeSetting (settingsKeys::latestKnownVersion, "1.3"); // found by an earlier process

        auto& e = openEditor();
        EXPECT_FALSE (UpdateCheckTestAccess::isJobRunning()); // never launched
        EXPECT_TRUE (EditorAccess::updateButton (e).isVisible());          // the stored version still counts

        EditorAccess::handleSettingsMenuResult (e, RuvaneEditor::menuCheckForUpdates); // on again
        ASSERT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "1");
        auto& reopened = openEditor();
        EXPECT_TRUE (EditorAccess::checkForUpdates (reopened));
        EXPECT_FALSE (UpdateCheckTestAccess::isJobRunning());

        qmtest::pumpMessages (300); // a request, were one made, would have arrived by now
        EXPECT_EQ (server.requestsReceived(), 0);
        EXPECT_EQ (qmtest::readSetting (settingsKeys::latestKnownVersion), "1.3");
    });
}

TEST_F (UpdateCheck, TwoEditorsMakeOneRequestAndOnlyTheLauncherIsHandedTheResult)
{
    inFreshProcess ([this]
    {
        LocalHttpServer server (LocalHttpServer::Behaviour::respond, 200, "Quillmaren: 1.4\n");
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());

        auto& first = openEditor();
        RuvaneProcessor secondProcessor;
        auto second = openOther (secondProcessor);

        ASSERT_TRUE (qmtest::pumpUntil ([&] { return EditorAccess::updateButton (first).isVisible(); }, 15000));
        waitForTheJob();
        EXPECT_FALSE (EditorAccess::updateButton (*second).isVisible()); // opened before the version was known
        EXPECT_EQ (server.requestsReceived(), 1);

        RuvaneProcessor thirdProcessor;
        EXPECT_TRUE (EditorAccess::updateButton (*openOther (thirdProcessor)).isVisible());
        EXPECT_EQ (server.requestsReceived(), 1);
    });
}

// A server that never completes its answer: either it says nothing at all (the client's own
// time-out would end that request after about 3 s as well), or it keeps a response open by
// sending a byte every few milliseconds, so that only a cancel ends the request within the
// server's minute.
namespace qmtest
{
void PrintTo (LocalHttpServer::Behaviour b, std::ostream* os)
{
    *os << (b == LocalHttpServer::Behaviour::silent ? "silent" : b == LocalHttpServer::Behaviour::trickle ? "trickle" : "respond");
}
} // namespace qmtest

class UpdateCheckCancel : public UpdateCheck,
                          public ::testing::WithParamInterface<LocalHttpServer::Behaviour>
{
};

TEST_P (UpdateCheckCancel, ClosingTheEditorCancelsTheRequestAndNothingIsShownLater)
{
    inFreshProcess ([this]
    {
        LocalHttpServer server (GetParam(), 200, "\n");
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());

        openEditor();
        ASSERT_TRUE (qmtest::pumpUntil ([&]
        {
            return server.requestsReceived() == 1 && UpdateCheckTestAccess::isRequestPending();
        }, 15000));

        const auto start = std::chrono::steady_clock::now();
        editor.reset(); // returns without waiting for the job
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (500));

        // The client side goes away long before the server would have given up.
        EXPECT_TRUE (qmtest::pumpUntil ([&] { return server.clientClosedEarly(); }, 10000));
        EXPECT_TRUE (qmtest::pumpUntil ([] { return ! UpdateCheckTestAccess::isJobRunning(); }, 10000));
        EXPECT_FALSE (UpdateCheckTestAccess::isRequestPending());

        qmtest::pumpMessages (50);
        EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));

        // The check had not finished, so it did not use up the process's attempt: the next
        // editor asks again.
        EXPECT_FALSE (EditorAccess::updateButton (openEditor()).isVisible());
        EXPECT_TRUE (qmtest::pumpUntil ([&] { return server.requestsReceived() == 2; }, 10000));
    });
}

INSTANTIATE_TEST_SUITE_P (Servers, UpdateCheckCancel,
                          ::testing::Values (LocalHttpServer::Behaviour::silent, LocalHttpServer::Behaviour::trickle),
                          [] (const ::testing::TestParamInfo<LocalHttpServer::Behaviour>& info)
                          {
                              return std::string (info.param == LocalHttpServer::Behaviour::silent ? "SilentServer"
                                                                                                  : "EndlessAnswer");
                          });

TEST_F (UpdateCheck, ClosingAnyEditorCancelsTheRequestOfTheOneThatLaunchedIt)
{
    inFreshProcess ([this]
    {
        LocalHttpServer server (LocalHttpServer::Behaviour::trickle, 200, "\n");
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());

        auto& launcher = openEditor();
        RuvaneProcessor secondProcessor;
        auto second = openOther (secondProcessor);
        ASSERT_TRUE (qmtest::pumpUntil ([&]
        {
            return server.requestsReceived() == 1 && UpdateCheckTestAccess::isRequestPending();
        }, 15000));

        second.reset();
        EXPECT_TRUE (qmtest::pumpUntil ([&] { return server.clientClosedEarly(); }, 10000));
        waitForTheJob();
        EXPECT_FALSE (EditorAccess::updateButton (launcher).isVisible());
    });
}

TEST_F (UpdateCheck, HandBackToAClosedEditorDoesNothing)
{
    inFreshProcess ([this]
    {
        // The cut-off text of a cancelled request is scanned like any other: here it already
        // holds a newer version, so the job stores it and hands it back to an editor that is
        // gone.
        LocalHttpServer server (LocalHttpServer::Behaviour::trickle, 200, "Quillmaren: 1.5\n");
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());

        openEditor();
        ASSERT_TRUE (qmtest::pumpUntil ([&]
        {
            return server.requestsReceived() == 1 && UpdateCheckTestAccess::isRequestPending();
        }, 15000));
        qmtest::pumpMessages (100); // let the first bytes of the body arrive

        editor.reset();
        waitForTheJob();
        EXPECT_TRUE (server.clientClosedEarly());
        EXPECT_EQ (qmtest::readSetting (settingsKeys::latestKnownVersion), "1.5");
        EXPECT_TRUE (EditorAccess::updateButton (openEditor()).isVisible()); // later editors know it
    });
}

//==============================================================================
// A host that asks whether there is an editor creates one and destroys it at once, before it
// opens the real one.
TEST_F (UpdateCheck, ThrowawayEditorDoesNotUseUpTheCheck)
{
    inFreshProcess ([this]
    {
        LocalHttpServer server (LocalHttpServer::Behaviour::respond, 200, "Quillmaren: 1.0.1\n");
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());

        openEditor();
        editor.reset(); // the probe, gone before its check could finish

        auto& real = openEditor();
        EXPECT_TRUE (qmtest::pumpUntil ([&] { return EditorAccess::updateButton (real).isVisible(); }, 15000));
        waitForTheJob();
        EXPECT_EQ (qmtest::readSetting (settingsKeys::latestKnownVersion), "1.0.1");

        // That check finished: it counts, and nobody asks again.
        const int requests = server.requestsReceived();
        RuvaneProcessor other;
        EXPECT_TRUE (EditorAccess::updateButton (*openOther (other)).isVisible());
        qmtest::pumpMessages (300);
        EXPECT_FALSE (UpdateCheckTestAccess::isJobRunning());
        EXPECT_EQ (server.requestsReceived(), requests);
    });
}

TEST_F (UpdateCheck, CheckThatEndedWithoutAnAnswerStillCounts)
{
    inFreshProcess ([this]
    {
        // Refused connection (the test processes' default address): finished, no result.
        auto& e = openEditor();
        waitForTheJob();
        EXPECT_FALSE (EditorAccess::updateButton (e).isVisible());

        LocalHttpServer server (LocalHttpServer::Behaviour::respond, 200, "Quillmaren: 1.0.1\n");
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.versionFileUrl());
        openEditor();
        qmtest::pumpMessages (300);
        EXPECT_FALSE (UpdateCheckTestAccess::isJobRunning());
        EXPECT_EQ (server.requestsReceived(), 0);
    });
}

TEST_F (UpdateCheck, StoredTextThatIsNoVersionShowsNothing)
{
    inFreshProcess ([this]
    {
        // What an earlier build could have stored from a hostile version file.
        qmtest::writeSetting (settingsKeys::checkForUpdates, false);
        qmtest::writeSetting (settingsKeys::latestKnownVersion, "2." + juce::String::repeatedString ("9", 200));
        EXPECT_FALSE (EditorAccess::updateButton (openEditor()).isVisible());

        qmtest::writeSetting (settingsKeys::latestKnownVersion, "2.0");
        EXPECT_TRUE (EditorAccess::updateButton (openEditor()).isVisible());
    });
}

TEST (VersionFile, LocalAddressFromTheEnvironmentOnlyOnTheLoopback)
{
    UpdateCheckTestAccess::setVersionFileUrl ({});
    const auto makers = juce::String (quillmaren::makerWebsite) + "/version.txt";
    const struct
    {
        const char* value;
        bool honoured;
    } cases[] = {
        { "http://127.0.0.1:8123/version.txt", true },
        { "http://127.0.0.1:1/v", true },
        { "http://127.0.0.2:8123/version.txt", false },
        { "http://localhost:8123/version.txt", false },
        { "https://127.0.0.1:8123/version.txt", false },
        { "http://127.0.0.1.evil.example:80/version.txt", false },
        { "http://127.0.0.1:8123@evil.example/version.txt", false },
        { "http://127.0.0.1:/version.txt", false },
        { "http://127.0.0.1:70000/version.txt", false },
        { "http://127.0.0.1:8123", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        ::setenv ("QUILLMAREN_VERSION_FILE_URL", c.value, 1);
        EXPECT_EQ (versionFileUrl(), c.honoured ? juce::String (c.value) : makers) << c.value;
    }
    ::unsetenv ("QUILLMAREN_VERSION_FILE_URL");
    EXPECT_EQ (versionFileUrl(), makers);
    UpdateCheckTestAccess::setVersionFileUrl ("http://127.0.0.1:9/version.txt");
}

//==============================================================================
// Servers that never finish their answer, or send far more than a version file: the job reads
// a few KB at most and ends within its time limit, whatever the server does.
namespace
{
long peakResidentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return -1;
}
} // namespace

// The network library buffers what arrives in one step (up to about 1.6 MB) by growing a block
// piece by piece; AddressSanitizer keeps every freed piece in its quarantine, so the same
// reading costs more there. Reading such an answer whole costs hundreds of MB or more.
#if defined(__SANITIZE_ADDRESS__)
constexpr long maxPeakGrowthKilobytes = 192 * 1024;
#else
constexpr long maxPeakGrowthKilobytes = 64 * 1024;
#endif

class UpdateCheckBounded : public UpdateCheck,
                           public ::testing::WithParamInterface<const char*>
{
};

TEST_P (UpdateCheckBounded, JobEndsInTimeWithLittleMemoryAndStoresNothing)
{
    inFreshProcess ([this]
    {
        qmtest::VersionServer server (GetParam());
        ASSERT_TRUE (server.isListening());
        UpdateCheckTestAccess::setVersionFileUrl (server.url());

        const long peakBefore = peakResidentKilobytes();
        const auto start = std::chrono::steady_clock::now();
        auto& e = openEditor();
        ASSERT_TRUE (qmtest::pumpUntil ([&] { return server.requests() == 1; }, 10000));

        // The limit is 10 s for the whole check; the slowest of these servers needs it all.
        EXPECT_TRUE (qmtest::pumpUntil ([] { return ! UpdateCheckTestAccess::isJobRunning(); }, 13000));
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (seconds, 12.0);
        EXPECT_FALSE (UpdateCheckTestAccess::isRequestPending());
        EXPECT_TRUE (qmtest::pumpUntil ([&] { return server.count ("closed") == 1; }, 5000))
            << "the server was not left while it was still sending";

        const long grown = peakResidentKilobytes() - peakBefore;
        std::printf ("%s: the check ended after %.1f s; peak memory %+ld kB\n", GetParam(), seconds, grown);
        EXPECT_LT (grown, maxPeakGrowthKilobytes);

        qmtest::pumpMessages (50);
        EXPECT_FALSE (EditorAccess::updateButton (e).isVisible());
        EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));
    });
}

INSTANTIATE_TEST_SUITE_P (Servers, UpdateCheckBounded,
                          ::testing::Values ("endless", "trickle", "hugeline", "slowbody"),
                          [] (const ::testing::TestParamInfo<const char*>& info) { return std::string (info.param); });
