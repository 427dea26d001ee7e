// The update check: version comparison, and the check itself against a real HTTP server on
// 127.0.0.1. The check runs at most once per process, so every scenario runs in a process of
// its own (a death-test style child that re-executes this program), whichever way the tests
// are started.

#include "ui/tests/EditorTestSupport.h"

#include <cstdio>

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
    updateCheckTesting::setVersionFileUrl ({});
    EXPECT_EQ (versionFileUrl(), juce::String (quillmaren::makerWebsite) + "/version.txt");
    EXPECT_TRUE (versionFileUrl().startsWith ("https://"));
    updateCheckTesting::setVersionFileUrl ("http://127.0.0.1:9/version.txt");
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
                qmtest::pumpUntil ([] { return ! updateCheckTesting::isJobRunning(); }, 10000);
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
        ASSERT_TRUE (qmtest::pumpUntil ([] { return ! updateCheckTesting::isJobRunning(); }, 15000));
        qmtest::pumpMessages (20);
    }
};

TEST_F (UpdateCheck, NewerVersionShowsTheButtonStoresItAndLaterEditorsShowItAtOnce)
{
    inFreshProcess ([this]
    {
        LocalHttpServer server (LocalHttpServer::Behaviour::respond, 200, "Latest releases\nQuillmaren: 1.0.1\n");
        ASSERT_TRUE (server.isListening());
        updateCheckTesting::setVersionFileUrl (server.versionFileUrl());

        auto& e = openEditor();
        EXPECT_FALSE (e.updateButton.isVisible()); // the editor never waits for the network
        ASSERT_TRUE (qmtest::pumpUntil ([&] { return e.updateButton.isVisible(); }, 15000));
        EXPECT_EQ (e.updateButton.getBounds(), juce::Rectangle<int> (498, 4, 110, 20));
        EXPECT_EQ (qmtest::readSetting (settingsKeys::latestKnownVersion), "1.0.1");
        EXPECT_EQ (server.requestsReceived(), 1);
        EXPECT_EQ (server.lastRequestLine(), "GET /version.txt HTTP/1.1");
        waitForTheJob();

        // Another plug-in instance in the same process: button from construction on, and no
        // request of its own.
        RuvaneProcessor second;
        auto other = openOther (second);
        EXPECT_TRUE (other->updateButton.isVisible());
        EXPECT_FALSE (updateCheckTesting::isJobRunning());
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
        updateCheckTesting::setVersionFileUrl (server.versionFileUrl());

        auto& e = openEditor();
        waitForTheJob();
        EXPECT_EQ (server.requestsReceived(), 1);

        if (c.stored != nullptr)
        {
            EXPECT_TRUE (e.updateButton.isVisible());
            EXPECT_EQ (qmtest::readSetting (settingsKeys::latestKnownVersion), c.stored);
        }
        else
        {
            EXPECT_FALSE (e.updateButton.isVisible());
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
        VersionFileCase { "ErrorStatusWithAVersionLine", 500, "Quillmaren: 1.5\n", "1.5" }),
    [] (const ::testing::TestParamInfo<VersionFileCase>& info) { return std::string (info.param.name); });

TEST_F (UpdateCheck, RefusedConnectionShowsNothing)
{
    inFreshProcess ([this]
    {
        // The default address of the test processes: a port on 127.0.0.1 that refuses.
        auto& e = openEditor();
        waitForTheJob();
        EXPECT_FALSE (e.updateButton.isVisible());
        EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));
    });
}

TEST_F (UpdateCheck, SwitchedOffMeansNoRequestInThatProcessEvenAfterSwitchingOn)
{
    inFreshProcess ([this]
    {
        LocalHttpServer server (LocalHttpServer::Behaviour::respond, 200, "Quillmaren: 3.0\n");
        ASSERT_TRUE (server.isListening());
        updateCheckTesting::setVersionFileUrl (server.versionFileUrl());
        qmtest::writeSetting (settingsKeys::checkForUpdates, false);
        qmtest::writeSetting (settingsKeys::latestKnownVersion, "1.3"); // found by an earlier process

        auto& e = openEditor();
        EXPECT_FALSE (updateCheckTesting::isJobRunning()); // never launched
        EXPECT_TRUE (e.updateButton.isVisible());          // the stored version still counts

        e.handleSettingsMenuResult (RuvaneEditor::menuCheckForUpdates); // on again
        ASSERT_EQ (qmtest::readSetting (settingsKeys::checkForUpdates), "1");
        auto& reopened = openEditor();
        EXPECT_TRUE (reopened.checkForUpdates);
        EXPECT_FALSE (updateCheckTesting::isJobRunning());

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
        updateCheckTesting::setVersionFileUrl (server.versionFileUrl());

        auto& first = openEditor();
        RuvaneProcessor secondProcessor;
        auto second = openOther (secondProcessor);

        ASSERT_TRUE (qmtest::pumpUntil ([&] { return first.updateButton.isVisible(); }, 15000));
        waitForTheJob();
        EXPECT_FALSE (second->updateButton.isVisible()); // opened before the version was known
        EXPECT_EQ (server.requestsReceived(), 1);

        RuvaneProcessor thirdProcessor;
        EXPECT_TRUE (openOther (thirdProcessor)->updateButton.isVisible());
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
        updateCheckTesting::setVersionFileUrl (server.versionFileUrl());

        openEditor();
        ASSERT_TRUE (qmtest::pumpUntil ([&]
        {
            return server.requestsReceived() == 1 && updateCheckTesting::isRequestPending();
        }, 15000));

        editor.reset(); // returns without waiting for the job

        // The client side goes away long before the server would have given up.
        EXPECT_TRUE (qmtest::pumpUntil ([&] { return server.clientClosedEarly(); }, 10000));
        EXPECT_TRUE (qmtest::pumpUntil ([] { return ! updateCheckTesting::isJobRunning(); }, 10000));
        EXPECT_FALSE (updateCheckTesting::isRequestPending());

        qmtest::pumpMessages (50);
        EXPECT_FALSE (qmtest::settingExists (settingsKeys::latestKnownVersion));
        EXPECT_FALSE (openEditor().updateButton.isVisible());
        EXPECT_EQ (server.requestsReceived(), 1);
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
        updateCheckTesting::setVersionFileUrl (server.versionFileUrl());

        auto& launcher = openEditor();
        RuvaneProcessor secondProcessor;
        auto second = openOther (secondProcessor);
        ASSERT_TRUE (qmtest::pumpUntil ([&]
        {
            return server.requestsReceived() == 1 && updateCheckTesting::isRequestPending();
        }, 15000));

        second.reset();
        EXPECT_TRUE (qmtest::pumpUntil ([&] { return server.clientClosedEarly(); }, 10000));
        waitForTheJob();
        EXPECT_FALSE (launcher.updateButton.isVisible());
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
        updateCheckTesting::setVersionFileUrl (server.versionFileUrl());

        openEditor();
        ASSERT_TRUE (qmtest::pumpUntil ([&]
        {
            return server.requestsReceived() == 1 && updateCheckTesting::isRequestPending();
        }, 15000));
        qmtest::pumpMessages (100); // let the first bytes of the body arrive

        editor.reset();
        waitForTheJob();
        EXPECT_TRUE (server.clientClosedEarly());
        EXPECT_EQ (qmtest::readSetting (settingsKeys::latestKnownVersion), "1.5");
        EXPECT_TRUE (openEditor().updateButton.isVisible()); // later editors know it
    });
}
