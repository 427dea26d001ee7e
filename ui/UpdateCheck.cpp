#include "ui/RuvaneEditor.h"

#include "plugin/Edition.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Process-wide state of the update check. Internal linkage, so that each deliverable loaded
// into one host process keeps its own set, whatever the loader does with exported symbols.
namespace
{
std::atomic<bool> updateCheckStarted { false };
std::mutex updateFetchMutex;
juce::WebInputStream* pendingUpdateStream = nullptr; // guarded by updateFetchMutex; not owning

std::atomic<int> runningJobs { 0 };

std::mutex urlOverrideMutex;
juce::String urlOverride; // guarded by urlOverrideMutex; set by the tests only

const juce::String versionLinePrefix { "Quillmaren:" };

// Runs on the job's own thread. Touches nothing of the editor but the safe pointer, which it
// only copies into the hand-back; the pointer is followed on the message thread alone.
void runUpdateJob (const juce::String& address, juce::Component::SafePointer<RuvaneEditor> editor)
{
    juce::String text;

    {
        juce::WebInputStream stream (juce::URL (address), false);
        stream.withConnectionTimeout (3000);

        {
            const std::lock_guard<std::mutex> lock (updateFetchMutex);
            pendingUpdateStream = &stream;
        }

        // The lock is not held while connecting or reading, so that a cancel from the
        // message thread can interrupt both.
        if (stream.connect (nullptr))
            text = stream.readEntireStreamAsString();

        {
            const std::lock_guard<std::mutex> lock (updateFetchMutex);
            pendingUpdateStream = nullptr;
        }
        // The stream is destroyed here, after the pointer is gone: a cancel never reaches it.
    }

    const auto lines = juce::StringArray::fromLines (text);

    for (const auto& line : lines)
    {
        if (! line.startsWith (versionLinePrefix))
            continue;

        const auto version = line.fromFirstOccurrenceOf (":", false, false).trim();

        if (isNewerVersion (version, quillmaren::versionString))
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

            juce::MessageManager::callAsync ([editor]
            {
                if (auto* e = editor.getComponent())
                    e->updateButton.setVisible (true);
            });
        }

        break; // only the first prefixed line counts
    }
}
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

    return isNewerVersion (user->getValue (settingsKeys::latestKnownVersion, quillmaren::versionString),
                           quillmaren::versionString);
}

void cancelPendingUpdateFetch()
{
    const std::lock_guard<std::mutex> lock (updateFetchMutex);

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
    // The first editor of the process claims the check, whether or not it then runs it.
    bool expected = false;
    if (! updateCheckStarted.compare_exchange_strong (expected, true))
        return;

    {
        juce::ApplicationProperties settings;
        settings.setStorageParameters (makeSettingsOptions());
        if (settings.getUserSettings() == nullptr)
            return;
    }

    if (! checkForUpdates)
        return;

    juce::Component::SafePointer<RuvaneEditor> safeThis (this);
    const auto address = versionFileUrl();

    ++runningJobs;
    const bool launched = juce::Thread::launch ([address, safeThis]
    {
        runUpdateJob (address, safeThis);
        --runningJobs;
    });

    if (! launched)
        --runningJobs;
}

//==============================================================================
void updateCheckTesting::setVersionFileUrl (const juce::String& url)
{
    const std::lock_guard<std::mutex> lock (urlOverrideMutex);
    urlOverride = url;
}

bool updateCheckTesting::isJobRunning()
{
    return runningJobs.load() > 0;
}

bool updateCheckTesting::isRequestPending()
{
    const std::lock_guard<std::mutex> lock (updateFetchMutex);
    return pendingUpdateStream != nullptr;
}
