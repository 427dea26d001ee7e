#include "ui/RuvaneEditor.h"

#include "plugin/Edition.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Process-wide state of the update check. Internal linkage, so that each deliverable loaded
// into one host process keeps its own set, whatever the loader does with exported symbols.
namespace
{
// The process's one attempt. It is taken by the first editor that starts a check, handed back
// when an editor closes while the request is still under way (hosts create and destroy a
// throwaway editor to learn whether there is one, and that must not use the attempt up), and
// spent for good once a request has run to its end, whatever came back.
enum class Attempt
{
    open,    // nobody has checked yet, or the last check was abandoned before it finished
    running, // a job is checking
    spent    // a check ran to its end (or could not be made): no more checks in this process
};

std::mutex updateFetchMutex;
Attempt attempt = Attempt::open;                     // guarded by updateFetchMutex
std::uint64_t currentAttemptId = 0;                  // guarded by updateFetchMutex
juce::WebInputStream* pendingUpdateStream = nullptr; // guarded by updateFetchMutex; not owning

std::atomic<int> runningJobs { 0 };

std::mutex urlOverrideMutex;
juce::String urlOverride; // guarded by urlOverrideMutex; set by the tests only

const juce::String versionLinePrefix { "Quillmaren:" };

// The version file is one short line. Nothing past this is read, however much the server sends.
constexpr int maxVersionFileBytes = 4096;
// The whole check, connection included, ends within this time, however slowly the server
// sends; the connection alone has its own, shorter limit.
constexpr auto maxCheckDuration = std::chrono::seconds (10);
constexpr int connectionTimeoutMs = 3000;
// Longer than any version this maker will publish.
constexpr int maxVersionLength = 32;

// An address that a developer may put in QUILLMAREN_VERSION_FILE_URL to try a version file
// served on this machine. Nothing else is honoured, so the variable can never send the
// check anywhere but the loopback.
bool isLoopbackHttpAddress (const juce::String& address)
{
    const juce::String start ("http://127.0.0.1:");
    if (! address.startsWith (start))
        return false;

    const auto port = address.substring (start.length()).upToFirstOccurrenceOf ("/", false, false);
    return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789")
           && port.getIntValue() > 0 && port.getIntValue() < 65536
           && address.substring (start.length() + port.length()).startsWith ("/");
}

// Settles the attempt of a job that is leaving: a check that got its whole answer, hit the
// reading or time limit, or failed, is spent; one that an editor abandoned has already been
// handed back (and perhaps taken again by a later editor, whose attempt this is not).
void settleAttemptLocked (std::uint64_t id)
{
    if (attempt == Attempt::running && currentAttemptId == id)
        attempt = Attempt::spent;
}

// Publishes the job's stream for cancellation and takes it back on every way out of the
// request, an exception included, before the stream itself is destroyed.
class PendingStream
{
public:
    PendingStream (juce::WebInputStream& s, std::uint64_t id) : stream (s), attemptId (id) {}
    ~PendingStream() { withdraw(); }

    // False when the attempt was abandoned before the request began: then there is none.
    bool publish()
    {
        const std::lock_guard<std::mutex> lock (updateFetchMutex);
        if (attempt != Attempt::running || currentAttemptId != attemptId)
            return false;
        pendingUpdateStream = &stream;
        return true;
    }

    void withdraw()
    {
        const std::lock_guard<std::mutex> lock (updateFetchMutex);
        if (pendingUpdateStream == &stream)
            pendingUpdateStream = nullptr;
        settleAttemptLocked (attemptId);
    }

    // The time limit's way to stop the request; it leaves the attempt as it is.
    void cancelIfStillPending()
    {
        const std::lock_guard<std::mutex> lock (updateFetchMutex);
        if (pendingUpdateStream == &stream)
            stream.cancel();
    }

    JUCE_DECLARE_NON_COPYABLE (PendingStream)

private:
    juce::WebInputStream& stream;
    const std::uint64_t attemptId;
};

// Cancels the request when the check's time is up. Stopped and joined on every way out of the
// request, before the registration and the stream go.
class Deadline
{
public:
    explicit Deadline (PendingStream& p) : pending (p)
    {
        watcher = std::thread ([this]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (! wake.wait_for (lock, maxCheckDuration, [this] { return finished; }))
                pending.cancelIfStillPending();
        });
    }

    ~Deadline()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        wake.notify_all();
        watcher.join();
    }

    JUCE_DECLARE_NON_COPYABLE (Deadline)

private:
    PendingStream& pending;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread watcher;
};

// Reads at most maxVersionFileBytes of the answer. Returns an empty text when there is no
// request (the attempt was abandoned first) or no connection.
std::vector<char> fetchVersionFile (const juce::String& address, std::uint64_t attemptId, bool& hitTheLimit)
{
    std::vector<char> bytes;
    hitTheLimit = false;

    juce::WebInputStream stream (juce::URL (address), false);
    stream.withConnectionTimeout (connectionTimeoutMs);

    PendingStream pending (stream, attemptId);
    if (! pending.publish())
        return bytes;

    const Deadline deadline (pending);

    // The lock is not held while connecting or reading, so that a cancel from the message
    // thread, or the deadline, can interrupt both.
    if (stream.connect (nullptr))
    {
        bytes.resize ((size_t) maxVersionFileBytes);
        int total = 0;
        while (total < maxVersionFileBytes)
        {
            const int got = stream.read (bytes.data() + total, maxVersionFileBytes - total);
            if (got <= 0)
                break;
            total += got;
        }
        bytes.resize ((size_t) total);
        hitTheLimit = total == maxVersionFileBytes;
    }

    return bytes;
    // Leaving: the deadline stops, the pointer is withdrawn, then the stream is destroyed, so
    // a cancel never reaches a destroyed stream.
}

// The text to scan. Only the ASCII version line matters: other bytes become DEL, which no
// version contains, so that a broken or cut multi-byte sequence is never decoded. A text cut
// off by the reading limit loses its unfinished last line, which could hold half a version.
juce::String versionFileText (std::vector<char> bytes, bool cutByTheLimit)
{
    std::string text (bytes.begin(), bytes.end());

    if (text.rfind ("\xEF\xBB\xBF", 0) == 0)
        text.erase (0, 3);
    if (const auto nul = text.find ('\0'); nul != std::string::npos)
        text.resize (nul);
    else if (cutByTheLimit)
    {
        const auto lastBreak = text.find_last_of ("\r\n");
        text.resize (lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }

    for (auto& c : text)
        if ((unsigned char) c >= 0x80)
            c = 0x7f;

    return juce::String (text);
}

// What a stored or announced version may look like: short, printable, no blanks inside.
bool looksLikeVersion (const juce::String& version)
{
    if (version.isEmpty() || version.length() > maxVersionLength)
        return false;

    for (auto p = version.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p >= 0x7f)
            return false;

    return true;
}

// Runs on the job's own thread. Touches nothing of the editor: the hand-back holds the editor's
// safe pointer, which is followed on the message thread alone.
void runUpdateJob (const juce::String& address, std::uint64_t attemptId,
                   const std::function<void()>& handBack)
{
    bool cut = false;
    auto bytes = fetchVersionFile (address, attemptId, cut);
    const auto lines = juce::StringArray::fromLines (versionFileText (std::move (bytes), cut));

    for (const auto& line : lines)
    {
        if (! line.startsWith (versionLinePrefix))
            continue;

        const auto version = line.fromFirstOccurrenceOf (":", false, false).trim();

        if (looksLikeVersion (version) && isNewerVersion (version, quillmaren::versionString))
        {
            {
                juce::ApplicationProperties settings;
                settings.setStorageParameters (makeSettingsOptions());
                if (auto* user = settings.getUserSettings())
                {
                    user->setValue (settingsKeys::latestKnownVersion, version);
                    user->saveIfNeeded();
                }
            }

            juce::MessageManager::callAsync (handBack);
        }

        break; // only the first prefixed line counts
    }
}

// Counts a job in at launch and out on every way it leaves.
struct RunningJob
{
    RunningJob() { ++runningJobs; }
    ~RunningJob() { --runningJobs; }
    JUCE_DECLARE_NON_COPYABLE (RunningJob)
};
} // namespace

//==============================================================================
bool isNewerVersion (const juce::String& a, const juce::String& b)
{
    const auto fieldsA = juce::StringArray::fromTokens (a, ".", "");
    const auto fieldsB = juce::StringArray::fromTokens (b, ".", "");
    const int common = juce::jmin (fieldsA.size(), fieldsB.size());

    for (int i = 0; i < common; ++i)
    {
        const int na = fieldsA[i].getIntValue();
        const int nb = fieldsB[i].getIntValue();

        if (na != nb)
            return na > nb;
    }

    return fieldsA.size() > fieldsB.size();
}

bool isNewerVersionKnown()
{
    juce::ApplicationProperties settings;
    settings.setStorageParameters (makeSettingsOptions());

    auto* user = settings.getUserSettings();
    if (user == nullptr)
        return false;

    const auto known = user->getValue (settingsKeys::latestKnownVersion, quillmaren::versionString);
    return looksLikeVersion (known) && isNewerVersion (known, quillmaren::versionString);
}

void cancelPendingUpdateFetch()
{
    const std::lock_guard<std::mutex> lock (updateFetchMutex);

    // A check that has not finished is abandoned: the next editor may make the attempt again.
    if (attempt == Attempt::running)
        attempt = Attempt::open;

    if (pendingUpdateStream != nullptr)
        pendingUpdateStream->cancel();
}

juce::String versionFileUrl()
{
    {
        const std::lock_guard<std::mutex> lock (urlOverrideMutex);
        if (urlOverride.isNotEmpty())
            return urlOverride;
    }

    if (const char* local = std::getenv ("QUILLMAREN_VERSION_FILE_URL"))
        if (isLoopbackHttpAddress (juce::String (local)))
            return juce::String (local);

    return juce::String (quillmaren::makerWebsite) + "/version.txt";
}

namespace
{
// The job runs code of this bundle on a detached thread, and a host may unload the bundle soon
// after closing its last editor. Unloading runs this destructor: it cancels a request still in
// flight and gives the job a bounded moment to leave before the code goes away.
struct UpdateJobDrainAtUnload
{
    ~UpdateJobDrainAtUnload()
    {
        if (runningJobs.load() == 0)
            return;

        cancelPendingUpdateFetch();

        for (int i = 0; i < 500 && runningJobs.load() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        // The counter drops just before the thread's last few steps; let them finish too.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
};

UpdateJobDrainAtUnload updateJobDrainAtUnload;
} // namespace

void RuvaneEditor::startUpdateCheck()
{
    // Take the process's attempt, unless a check is under way or one has finished.
    std::uint64_t attemptId = 0;
    {
        const std::lock_guard<std::mutex> lock (updateFetchMutex);
        if (attempt != Attempt::open)
            return;
        attempt = Attempt::running;
        attemptId = ++currentAttemptId;
    }

    // Without settings, or with checks switched off, the attempt is spent all the same: no
    // editor of this process checks later.
    const auto giveUp = [attemptId]
    {
        const std::lock_guard<std::mutex> lock (updateFetchMutex);
        settleAttemptLocked (attemptId);
    };

    {
        juce::ApplicationProperties settings;
        settings.setStorageParameters (makeSettingsOptions());
        if (settings.getUserSettings() == nullptr)
            return giveUp();
    }

    if (! checkForUpdates)
        return giveUp();

    juce::Component::SafePointer<RuvaneEditor> safeThis (this);
    const auto address = versionFileUrl();

    // Shows this editor's update button, if the editor is still open.
    std::function<void()> handBack = [safeThis]
    {
        if (auto* e = safeThis.getComponent())
            e->updateButton.setVisible (true);
    };

    auto job = std::make_shared<RunningJob>(); // counted from here, so that unloading waits
    const bool launched = juce::Thread::launch ([address, attemptId, handBack, job]() mutable
    {
        try
        {
            runUpdateJob (address, attemptId, handBack);
        }
        catch (...)
        {
            // Out of memory or threads: the check ends without a result. The request's own
            // clean-up has already run while the exception left it.
        }
        job.reset();
    });

    if (! launched)
        giveUp();
}

//==============================================================================
void UpdateCheckState::setVersionFileUrl (const juce::String& url)
{
    const std::lock_guard<std::mutex> lock (urlOverrideMutex);
    urlOverride = url;
}

bool UpdateCheckState::isJobRunning()
{
    return runningJobs.load() > 0;
}

bool UpdateCheckState::isRequestPending()
{
    const std::lock_guard<std::mutex> lock (updateFetchMutex);
    return pendingUpdateStream != nullptr;
}
